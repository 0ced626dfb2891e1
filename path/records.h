// Plain records shared by the fill path stages and the Lua binding.
#ifndef QUARNET_PATH_RECORDS_H
#define QUARNET_PATH_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace quarnet {

// Bytes per pixel of the buffers the fill reads; the fourth holds the coverage.
constexpr int kBytesPerPixel = 4;

// The decoded arguments of one fill call.
struct FillRequest {
  const unsigned char* pixels = nullptr;  // width * height RGBA pixels, row-major
  int32_t width = 0;
  int32_t height = 0;
  int32_t spacing = 0;
  double angle = 0.0;  // radians
  int32_t threshold = 0;
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
};

// One 32-bit entry per pixel, row-major: 1 where the pixel is covered, 0 elsewhere.
struct CoverageMask {
  int32_t* cells = nullptr;
};

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// count + 1 vertices in path order, where count is the number of intervals.
struct PointList {
  Point* points = nullptr;
  int32_t count = 0;
};

// The first and last rows holding a covered pixel; `found` is false when none does.
struct CoveredRows {
  bool found = false;
  int32_t firstRow = 0;
  int32_t lastRow = 0;
};

// The size of a canvas centred on the origin. Both sides are even; they can exceed
// the 32-bit range for extreme jitter, so they are kept in 64 bits.
struct CanvasSize {
  int64_t width = 0;
  int64_t height = 0;
};

// What a fill call answers. vertexCount 0 is the nothing-covered answer, in which
// canvas is 0 x 0 and points is null.
struct FillResult {
  CanvasSize canvas;
  int32_t vertexCount = 0;
  const Point* points = nullptr;
};

}  // namespace quarnet

#endif  // QUARNET_PATH_RECORDS_H
