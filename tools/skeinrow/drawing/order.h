// Drawing order: which path the pen draws next, and from which end.
#ifndef QUARNET_TOOLS_SKEINROW_DRAWING_ORDER_H
#define QUARNET_TOOLS_SKEINROW_DRAWING_ORDER_H

#include <vector>

#include "tools/skeinrow/drawing/drawing.h"

namespace skeinrow {

// Puts paths in a drawing order that keeps pen-up travel short: starting from `start`,
// the next path is always the one with an end nearest to where the pen is (greedy
// nearest neighbour); a path nearer by its last vertex is reversed, a zig-zag reading
// the same either way. Ties go to the earlier path, its first vertex before its last.
// Paths without vertices are dropped; each keeps its shape and travel. The ends are
// kept in a grid of about one end a cell, searched in rings about the pen, so that any layout (one
// row, one column, every end on one spot) takes about linear time when the nearest end lies near
// the pen.
void OrderPaths(std::vector<DrawnPath>& paths, Point start);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_DRAWING_ORDER_H
