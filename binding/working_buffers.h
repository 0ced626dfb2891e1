// The working memory of one fill call: the coverage mask and the room for the points.
#ifndef QUARNET_BINDING_WORKING_BUFFERS_H
#define QUARNET_BINDING_WORKING_BUFFERS_H

#include <cstddef>
#include <cstdint>

#include "path/records.h"

namespace quarnet {

// The two working buffers of one call. Both are null when they were not obtained.
struct WorkingBuffers {
  CoverageMask mask;
  size_t maskMapping = 0;  // bytes mapped for a large mask; 0 when it came from malloc
  Point* points = nullptr;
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

}  // namespace quarnet

#endif  // QUARNET_BINDING_WORKING_BUFFERS_H
