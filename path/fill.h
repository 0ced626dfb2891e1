// One whole fill: argument conversion, working memory and the stages in order.
#ifndef QUARNET_PATH_FILL_H
#define QUARNET_PATH_FILL_H

#include <cstddef>
#include <cstdint>

#include "path/records.h"

namespace quarnet {

// A number converted to a 32-bit integer by truncation toward zero; NaN, the
// infinities and numbers outside the signed 32-bit range give -2147483648.
int32_t NumberToInt32(double number);

// The two working buffers of one call. Both are null when they were not obtained.
struct WorkingBuffers {
  CoverageMask mask;
  size_t maskMapping = 0;  // bytes mapped for a large mask; 0 when it came from malloc
  Point* points = nullptr;
  int32_t pointCapacity = 0;
};

// Obtains the mask (width * height entries, not zero-filled) and room for
// max(height, 2) points, taking at most byteLimit bytes in all. A large mask is mapped
// on its own at a 2 MiB boundary and advised to use transparent huge pages, so that
// the threads building it fault it in cheaply; a smaller one comes from malloc. On
// failure, or for a negative size, nothing is kept and the answer holds null buffers.
// A mask of zero entries counts as obtained.
WorkingBuffers ObtainWorkingBuffers(int32_t width, int32_t height, size_t byteLimit);

// True when both buffers were obtained.
bool HasWorkingBuffers(const WorkingBuffers& buffers);

// Releases whatever the buffers hold. Safe on buffers that were not obtained.
void ReleaseWorkingBuffers(WorkingBuffers& buffers);

// Runs the stages on obtained buffers: the mask and covered rows, the zig-zag
// sampling and gap filling, the jitter when an amplitude is positive, the rotation
// and the bounds. With nothing covered (width * height 0 included) the answer is the
// nothing-covered one. The answer's points live in buffers.points.
FillResult TraceFill(const FillRequest& request, const WorkingBuffers& buffers);

}  // namespace quarnet

#endif  // QUARNET_PATH_FILL_H
