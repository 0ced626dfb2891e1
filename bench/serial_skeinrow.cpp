/*
 * A single-threaded Lua C function answering in Skeinrow's shape, from a plain algorithm of its
 * own. It marks pixels whose alpha byte exceeds the threshold and picks evenly spaced rows from
 * the first covered row to the last. On each row it takes the first covered column, from the left
 * on even picks and from the right on odd ones. The points are jittered by a seeded generator and
 * turned about the buffer's centre.
 */
#include "bench/serial_skeinrow.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>

namespace quarnet_bench {
namespace {

struct Vertex {
  double x;
  double y;
};

int32_t ToInt32(lua_Number n) {
  // NaN and out-of-range values fail the negated test and become INT32_MIN. A negative height, or
  // a negative width * height, then returns no values.
  if (!(n > -2147483649.0 && n < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// Twice the ceiling of a half-side; half-sides past 2^61 are clamped.
double Side(double half) {
  const double up = std::ceil(half);
  // Side(3.2) = 2 * 4 = 8; NaN also fails the test and gets the clamped side.
  if (!(up < 2305843009213693952.0)) return 2.0 * 2305843009213693952.0;
  return 2.0 * static_cast<double>(static_cast<int64_t>(up));
}

double LargestMagnitude(const Vertex* v, int32_t n, bool useY) {
  double acc = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    const double value = useY ? v[k].y : v[k].x;
    // Keeps the largest absolute value, starting from 0, so n = 0 gives 0.
    if (acc < value) acc = value;
    if (-value > acc) acc = -value;
  }
  return acc;
}

}  // namespace

int SerialSkeinrow(lua_State* L) {
  const unsigned char* pixels = static_cast<const unsigned char*>(lua_topointer(L, 1));
  const int32_t width = ToInt32(lua_tonumber(L, 2));
  const int32_t height = ToInt32(lua_tonumber(L, 3));
  const int32_t spacing = ToInt32(lua_tonumber(L, 4));
  const double angle = lua_tonumber(L, 5);
  const int32_t threshold = ToInt32(lua_tonumber(L, 6));
  const int32_t jitterX = ToInt32(lua_tonumber(L, 7));
  const int32_t jitterY = ToInt32(lua_tonumber(L, 8));
  const int32_t seed = ToInt32(lua_tonumber(L, 9));
  const int64_t size = int64_t{width} * height;
  if (height < 0 || size < 0) return 0;

  // The points live in a userdata so that a Lua error cannot leak them.
  const int32_t capacity = height > 2 ? height : 2;
  Vertex* points = static_cast<Vertex*>(lua_newuserdata(L, sizeof(Vertex) * capacity));
  int32_t* mask = static_cast<int32_t*>(std::calloc(size > 0 ? size : 1, sizeof(int32_t)));
  if (mask == nullptr) return 0;

  for (int64_t i = 0; i < size; ++i) {
    if (pixels[4 * i + 3] > threshold) mask[i] = 1;
  }
  int64_t first = 0;
  while (first < size && mask[first] == 0) ++first;
  if (first >= size) {
    std::free(mask);
    lua_settop(L, 0);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 4;
  }
  int64_t last = size - 1;
  while (mask[last] == 0) --last;
  const int32_t firstRow = static_cast<int32_t>(first / width);
  const int32_t lastRow = static_cast<int32_t>(last / width);

  // For spacing 4 over rows 10 to 53, 43 / 4 = 10 intervals give 11 points at rows 10 + 43k / 10,
  // the last exactly row 53. A spacing of 0 or less, or a span shorter than the spacing, gives two
  // points.
  int32_t count = spacing > 0 ? (lastRow - firstRow) / spacing : 1;
  if (count < 1) count = 1;
  for (int32_t k = 0; k <= count; ++k) {
    const int32_t row = firstRow + static_cast<int32_t>(int64_t{lastRow - firstRow} * k / count);
    const int32_t* line = mask + int64_t{row} * width;
    // -100 marks a row with no covered pixel. The fill below gives it the x of the point two back,
    // which was scanned from the same side.
    int32_t column = -100;
    if (k % 2 == 0) {
      for (int32_t c = 0; c < width; ++c) {
        if (line[c] != 0) {
          column = c;
          break;
        }
      }
    } else {
      for (int32_t c = width - 1; c >= 0; --c) {
        if (line[c] != 0) {
          column = c;
          break;
        }
      }
    }
    points[k].x = column;
    points[k].y = row;
  }
  std::free(mask);

  if (points[1].x < 0) points[1].x = points[0].x;
  for (int32_t k = 2; k < count; ++k) {
    if (points[k].x < 0) points[k].x = points[k - 2].x;
  }

  if (jitterX > 0 || jitterY > 0) {
    const uint32_t s = static_cast<uint32_t>(seed);
    uint32_t state = s * s * s * 654321u;
    for (int32_t k = 0; k <= count; ++k) {
      state = state * 214013u + 2531011u;
      // Each draw keeps bits 16 to 30 of the state and reduces them to 0 to 9999. Each point
      // therefore moves by at least -jitter and under +jitter on each axis.
      const int32_t rx = static_cast<int32_t>((state >> 16) & 0x7FFF) % 10000;
      state = state * 214013u + 2531011u;
      const int32_t ry = static_cast<int32_t>((state >> 16) & 0x7FFF) % 10000;
      points[k].x += ((rx * 0.0001 - 0.5) * jitterX) * 2;
      points[k].y += ((ry * 0.0001 - 0.5) * jitterY) * 2;
    }
  }

  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (int32_t k = 0; k <= count; ++k) {
    const double dx = points[k].x - width * 0.5;
    const double dy = points[k].y - height * 0.5;
    points[k].x = c * dx + s * dy;
    points[k].y = c * dy - s * dx;
  }
  const double mx = LargestMagnitude(points, count + 1, false);
  const double my = LargestMagnitude(points, count + 1, true);

  lua_settop(L, 1);  // points
  lua_pushnumber(L, Side(mx));
  lua_pushnumber(L, Side(my));
  lua_pushnumber(L, count + 1);
  lua_createtable(L, 0, 0);
  for (int32_t k = 0; k <= count; ++k) {
    // Keys 2k + 1 and 2k + 2 hold point k's x and y, so the table gets 2 * (count + 1) entries.
    lua_pushnumber(L, 2.0 * k + 1);
    lua_pushnumber(L, points[k].x);
    lua_settable(L, -3);
    lua_pushnumber(L, 2.0 * k + 2);
    lua_pushnumber(L, points[k].y);
    lua_settable(L, -3);
  }
  lua_remove(L, 1);
  return 4;
}

}  // namespace quarnet_bench
