// Centring and rotation of the vertices.
#ifndef QUARNET_PATH_ROTATE_H
#define QUARNET_PATH_ROTATE_H

#include <cstdint>

#include "path/records.h"
#include "path/threads.h"

namespace quarnet {

// Moves the origin to (width * 0.5, height * 0.5) and rotates every vertex by angle:
// with c = cos(angle), s = sin(angle), dx = x - width * 0.5, dy = y - height * 0.5,
// the vertex becomes (c * dx + s * dy, c * dy - s * dx).
// Runs on the calling thread, or on the call's team when the vertices are worth its
// start (path/threads.h); the second form takes a team of `threads` whose start is
// taken to cost nothing.
void RotateAboutCentre(PointList list, int32_t width, int32_t height, double angle, Team& team);
void RotateAboutCentre(PointList list, int32_t width, int32_t height, double angle,
                       int32_t threads = 1);

}  // namespace quarnet

#endif  // QUARNET_PATH_ROTATE_H
