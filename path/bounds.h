// The canvas that holds the finished path.
#ifndef QUARNET_PATH_BOUNDS_H
#define QUARNET_PATH_BOUNDS_H

#include "path/records.h"

namespace quarnet {

// The canvas centred on the origin that holds every vertex: 2 * ceil of the largest
// absolute x, and likewise for y, each at least 0. NaN coordinates are passed over.
// Runs on the calling thread, or on the call's team of `threads` (path/threads.h).
CanvasSize MeasureBounds(PointList list, int32_t threads = 1);

}  // namespace quarnet

#endif  // QUARNET_PATH_BOUNDS_H
