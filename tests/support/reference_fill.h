// An independent model of the Skeinrow call for the tests: the fill written the
// obvious way, one plain loop per step on the calling thread, sharing no code with
// path/ or binding/. Tests compare the module with it on requests of every size, so
// that a fault on any branch of the module shows as a difference.
#ifndef QUARNET_TESTS_SUPPORT_REFERENCE_FILL_H
#define QUARNET_TESTS_SUPPORT_REFERENCE_FILL_H

#include <cstdint>
#include <vector>

namespace quarnet_reference {

// A Lua number as the call reads an integer argument: truncated toward zero; NaN,
// the infinities and numbers outside the signed 32-bit range become -2147483648.
int32_t DecodeInteger(double number);

// The decoded arguments of one call.
struct Request {
  const unsigned char* pixels = nullptr;  // width * height RGBA pixels, row-major
  int32_t width = 0;
  int32_t height = 0;
  int32_t spacing = 0;
  double angle = 0.0;
  int32_t threshold = 0;
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
};

// The request for the eight numbers that follow the pixels, decoded as the call does.
Request DecodeRequest(const unsigned char* pixels, const double numbers[8]);

struct Vertex {
  double x = 0.0;
  double y = 0.0;
};

// The path in buffer coordinates after the gaps are filled: vertex k lies on row
// firstRow + (lastRow - firstRow) * k / count, at the leftmost covered column of that
// row for even k and the rightmost for odd k, or at the column of vertex k - 2 when
// the row holds no covered pixel (vertex 1 falls back to vertex 0).
struct ZigZag {
  bool covered = false;  // false: no pixel is covered, or width * height is 0
  int32_t firstRow = 0;
  int32_t lastRow = 0;
  int32_t count = 0;  // intervals; the path has count + 1 vertices
  std::vector<Vertex> vertices;
};

// The zig-zag path of a request; pixels are read only when width * height > 0.
ZigZag TraceZigZag(const Request& request);

enum class AnswerKind { kNoValues, kNothingCovered, kFull };

// What the call returns when its working memory is granted. For kNothingCovered the
// canvas is the decoded width and height; for kFull, the vertices are centred and
// turned and the canvas holds them.
struct Answer {
  AnswerKind kind = AnswerKind::kNoValues;
  double canvasWidth = 0.0;
  double canvasHeight = 0.0;
  std::vector<Vertex> vertices;  // empty unless kFull
};

// The answer to a request whose pixel buffer holds width * height pixels.
Answer ReferenceFill(const Request& request);

}  // namespace quarnet_reference

#endif  // QUARNET_TESTS_SUPPORT_REFERENCE_FILL_H
