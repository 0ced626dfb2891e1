// The canvas that holds the finished path.
#ifndef QUARNET_PATH_BOUNDS_H
#define QUARNET_PATH_BOUNDS_H

#include "path/records.h"
#include "path/threads.h"

namespace quarnet {

// The canvas centred on the origin that holds every vertex: 2 * ceil of the largest
// absolute x, and likewise for y, each at least 0. NaN coordinates are passed over.
// The x and the y maximum are two tasks, which run side by side on the call's team
// from kPairTaskVertices vertices on when that is worth its start (path/threads.h);
// the second form takes a team of `threads` whose start is taken to cost nothing.
CanvasSize MeasureBounds(PointList list, Team& team);
CanvasSize MeasureBounds(PointList list, int32_t threads = 1);

}  // namespace quarnet

#endif  // QUARNET_PATH_BOUNDS_H
