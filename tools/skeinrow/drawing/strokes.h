// Strokes too short to be worth the pen's time, left out of paths and drawings.
#ifndef QUARNET_TOOLS_SKEINROW_DRAWING_STROKES_H
#define QUARNET_TOOLS_SKEINROW_DRAWING_STROKES_H

#include <vector>

#include "path/records.h"
#include "tools/skeinrow/drawing/drawing.h"

namespace skeinrow {

// The paths without their strokes (segments from one vertex to the next) shorter than
// minLength: a path is split where a stroke is dropped, and what is left of it without
// a stroke goes, so a path of one point goes when minLength is above 0. Lengths are in
// the points' own unit.
std::vector<std::vector<quarnet::Point>> DropShortStrokes(
    const std::vector<std::vector<quarnet::Point>>& paths, double minLength);

// Leaves out every stroke (from one vertex to the next) shorter than minLength pixels
// (DropShortStrokes): a path is split where one goes. Each remaining part keeps its
// shape and the share of the path's pen-down travel that its length is of the path's.
void DropShortStrokesOf(Drawing& drawing, double minLength);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_DRAWING_STROKES_H
