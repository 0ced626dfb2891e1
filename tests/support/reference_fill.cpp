/*
 * Computes what Skeinrow should return, one plain loop per step. DecodeRequest turns the eight
 * numbers into integers as the call reads them. TraceZigZag finds the covered rows and picks
 * alternating edge points down them. ReferenceFill jitters, centres and turns those points, then
 * sizes a canvas around them. The jitter generator is seeded afresh in each ReferenceFill, so
 * calls share no state.
 */
#include "tests/support/reference_fill.h"

#include <cmath>
#include <utility>

namespace quarnet_reference {
namespace {

// Marks a sampled row with no covered pixel. Real columns are 0 or more, so the gap filling tests
// x < 0.
constexpr double kMissing = -100.0;

// The jitter generator: one 32-bit state word.
uint32_t NextDraw(uint32_t& state) {
  // Wraps modulo 2^32; each draw is state bits 16 to 30, from 0 to 32767.
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFFu;
}

double Displacement(uint32_t& state, double amplitude) {
  // r from 0 to 9999 gives a displacement in [-amplitude, amplitude); r = 7500 gives (0.75 - 0.5)
  // * a * 2 = 0.5a.
  const int32_t r = static_cast<int32_t>(NextDraw(state) % 10000u);
  return ((r * 0.0001 - 0.5) * amplitude) * 2.0;
}

// Twice the ceiling of the largest magnitude. Coordinates of any request stay far
// below 2^52, where this is exact.
double Side(double largest) { return 2.0 * std::ceil(largest); }

// acc keeps the largest magnitude seen, starting from 0. A NaN fails both tests, so a NaN angle
// leaves a canvas of 0 by 0.
void Widen(double& acc, double v) {
  if (acc < v) acc = v;
  if (-v > acc) acc = -v;
}

}  // namespace

int32_t DecodeInteger(double number) {
  // The negated test also rejects NaN. The cast truncates toward zero: -2.9 gives -2, and
  // -2147483648.9 gives -2147483648.
  if (!(number > -2147483649.0 && number < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(number);
}

Request DecodeRequest(const unsigned char* pixels, const double numbers[8]) {
  Request request;
  request.pixels = pixels;
  request.width = DecodeInteger(numbers[0]);
  request.height = DecodeInteger(numbers[1]);
  request.spacing = DecodeInteger(numbers[2]);
  request.angle = numbers[3];
  request.threshold = DecodeInteger(numbers[4]);
  request.jitterX = DecodeInteger(numbers[5]);
  request.jitterY = DecodeInteger(numbers[6]);
  request.seed = DecodeInteger(numbers[7]);
  return request;
}

ZigZag TraceZigZag(const Request& r) {
  ZigZag path;
  if (r.width <= 0 || r.height <= 0) return path;
  // The leftmost and rightmost covered column of every row, -1 for none.
  std::vector<int32_t> left(static_cast<size_t>(r.height), -1);
  std::vector<int32_t> right(static_cast<size_t>(r.height), -1);
  for (int32_t row = 0; row < r.height; ++row) {
    for (int32_t column = 0; column < r.width; ++column) {
      const size_t pixel = static_cast<size_t>(row) * static_cast<size_t>(r.width) + column;
      // Covered means alpha strictly above the threshold: 255 covers nothing, and any negative
      // threshold covers every pixel.
      if (static_cast<int32_t>(r.pixels[4 * pixel + 3]) > r.threshold) {
        if (left[row] < 0) left[row] = column;
        right[row] = column;
      }
    }
    if (left[row] >= 0) {
      if (!path.covered) path.firstRow = row;
      path.covered = true;
      path.lastRow = row;
    }
  }
  if (!path.covered) return path;

  const int64_t span = int64_t{path.lastRow} - path.firstRow;
  // Rows 2 to 9 at spacing 3 give span 7 and count 2. Spacing 0 or less, or a span below the
  // spacing, gives 1, so one covered row still yields its left and right edge.
  path.count = r.spacing > 0 ? static_cast<int32_t>(span / r.spacing) : 1;
  if (path.count < 1) path.count = 1;
  path.vertices.resize(static_cast<size_t>(path.count) + 1);
  for (int32_t k = 0; k <= path.count; ++k) {
    // span * k is taken in 64 bits. With the example above, vertices fall on rows 2, 2 + 7/2 = 5
    // and 9.
    const int64_t row = path.firstRow + span * k / path.count;
    // Vertex 0 and vertex count sit on firstRow and lastRow, which are covered, so only inner
    // vertices can be missing.
    const int32_t column = k % 2 == 0 ? left[row] : right[row];
    path.vertices[k].x = column >= 0 ? column : kMissing;
    path.vertices[k].y = static_cast<double>(row);
  }
  std::vector<Vertex>& v = path.vertices;
  // Vertex 1 has no vertex two back, so it copies vertex 0. Later gaps copy two back, which keeps
  // them on the same side. count >= 1 guarantees v[1] exists.
  if (v[1].x < 0) v[1].x = v[0].x;
  for (int32_t k = 2; k < path.count; ++k) {
    if (v[k].x < 0) v[k].x = v[k - 2].x;
  }
  return path;
}

Answer ReferenceFill(const Request& r) {
  Answer answer;
  // No values only for a negative height, or a negative width with a positive height. A negative
  // width with height 0 falls through to nothing covered with that width.
  if (r.height < 0 || int64_t{r.width} * r.height < 0) return answer;
  ZigZag path = TraceZigZag(r);
  if (!path.covered) {
    answer.kind = AnswerKind::kNothingCovered;
    answer.canvasWidth = r.width;
    answer.canvasHeight = r.height;
    return answer;
  }
  std::vector<Vertex>& v = path.vertices;
  if (r.jitterX > 0 || r.jitterY > 0) {
    // Cubes the seed with 32-bit wraparound. Each vertex draws x then y even when one amplitude is
    // 0, so the draws depend only on vertex order.
    const uint32_t s = static_cast<uint32_t>(r.seed);
    uint32_t state = s * s * s * 654321u;
    const double ax = r.jitterX;
    const double ay = r.jitterY;
    for (Vertex& vertex : v) {
      vertex.x += Displacement(state, ax);
      vertex.y += Displacement(state, ay);
    }
  }
  const double c = std::cos(r.angle);
  const double s = std::sin(r.angle);
  double mx = 0.0;
  double my = 0.0;
  for (Vertex& vertex : v) {
    // Each vertex is centred on the buffer's middle, then turned by the angle.
    const double dx = vertex.x - r.width * 0.5;
    const double dy = vertex.y - r.height * 0.5;
    vertex.x = c * dx + s * dy;
    vertex.y = c * dy - s * dx;
    Widen(mx, vertex.x);
    Widen(my, vertex.y);
  }
  answer.kind = AnswerKind::kFull;
  answer.canvasWidth = Side(mx);
  answer.canvasHeight = Side(my);
  answer.vertices = std::move(v);
  return answer;
}

}  // namespace quarnet_reference
