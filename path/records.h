// Plain records shared by the stages of the fill path.
#ifndef QUARNET_PATH_RECORDS_H
#define QUARNET_PATH_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace quarnet {

// Bytes per pixel of the buffers the fill reads; the fourth holds the coverage.
constexpr int kBytesPerPixel = 4;
// Where a pixel's coverage lies among its bytes, and the most it can be.
constexpr int kCoverageByte = 3;
constexpr int32_t kFullCoverage = 255;

// The fewest vertices a point list has room for: the one interval, two vertices, of a
// path over a single row, which a buffer of one row or none still needs.
constexpr int32_t kMinPathPoints = 2;

// Which pixels count as covered: a view of the pixel buffer, nothing of its own.
// Entry i is 1 when the fourth byte of pixel i, read as 0..255, is greater than
// threshold (a signed 32-bit comparison), and 0 otherwise. It is computed where it is
// read, so reading an entry reads that one coverage byte.
struct CoverageMask {
  const unsigned char* pixels = nullptr;  // width * height RGBA pixels, row-major
  int32_t width = 0;
  int32_t height = 0;
  int32_t threshold = 0;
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

}  // namespace quarnet

#endif  // QUARNET_PATH_RECORDS_H
