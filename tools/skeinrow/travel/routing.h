// The pen-down travel from one piece to the next, routed through the shape's own pixels
// and straightened where a straight line stays on the shape. Shared by the travel
// stage's own files.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_ROUTING_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_ROUTING_H

#include <cstddef>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/travel/end_graph.h"

namespace skeinrow {

// Where a travel leaves or reaches a piece: the piece's end it leaves or enters by, the
// vertex drawn last or first (corner coordinates) and the run it lies on, from its
// piece's first.
struct PenPlace {
  size_t end = 0;
  Point at;
  size_t run = 0;
};

// The travel from `from` to `to` along the way the last SearchWays from from.end to
// to.end found (EndSearch::from): run by run through the pixels of the pieces on the
// way, between pixel centres, then straightened where a straight line stays in covered
// pixels of the shape whose runs `rows` indexes (checked every quarter pixel); moved by
// -centre, from corner coordinates to the buffer's centre.
Path TravelAlongInk(const EndGraph& graph, const InkRows& rows, const PenPlace& from,
                    const PenPlace& to, EndSearch& search, Point centre);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_ROUTING_H
