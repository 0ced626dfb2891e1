// Drawing a shape's pieces in one go: the order in which the pen visits them, each
// entered from one of its ends, and the pen-down travel from one piece to the next,
// routed through the shape's own pixels.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/skeinrow/drawing.h"
#include "tools/skeinrow/pieces.h"
#include "tools/skeinrow/regions.h"

namespace skeinrow {

// How much more a way through a drawn piece counts than a way through undrawn ink when
// the next piece is chosen: a retraced stroke is drawn twice.
constexpr double kRetraceCost = 2.0;

// One piece in drawing order: which piece (its index in its PieceSet), whether its path
// is drawn last vertex first, and the pen-down travel that leads to it from the end of
// the piece drawn before (empty for the first): the last vertex of that piece, the
// route, then this piece's entry vertex.
struct PieceVisit {
  size_t piece = 0;
  bool reversed = false;
  std::vector<Point> travel;
};

// The order in which one shape's pieces are drawn in one pen-down walk. `shape` is the
// shape of `ink` that `pieces` splits (DecomposeRegion) and `paths` the traced path of
// each of its pieces, in the order of pieces.pieces, relative to the centre of the
// width x height buffer that `ink` was labelled in; every path is assumed to run from
// its piece's top row to its bottom row, as a zig-zag does.
// The walk starts at the first piece's first vertex. From the end where the pen is, the
// next piece is the one with the end nearest by travel along the ink (a Dijkstra search
// over the pieces' ends: through a piece, and between ends whose runs touch across a
// row boundary), where passing through a drawn piece counts kRetraceCost times its
// length, so that a way past drawn strokes is taken only when it is much shorter. The
// piece is entered at that end, or at its other end when the end it would leave by
// leads to no undrawn piece while the end it is reached at still does: the travel then
// runs through the piece before its strokes cover it (a comb's teeth, a U's bar).
// With `withTravel`, each visit's travel is routed run by run through the pixels of
// the pieces on the way, between pixel centres, then straightened where a straight
// line stays in covered pixels of the shape (checked every quarter pixel), so every
// point of it lies in a covered pixel (apart from the ends' own vertices when jitter
// moved them off the ink). Pieces with an empty path are left out.
std::vector<PieceVisit> PlanVisits(const RegionSet& ink, size_t shape, const PieceSet& pieces,
                                   const std::vector<Path>& paths, int32_t width, int32_t height,
                                   bool withTravel);

// One pass of one shape in drawing order: `pieceSets` holds the pieces of each shape of
// `ink` (the turned buffer's shapes, labelled in a width x height buffer) and `paths`
// the traced path of every piece, set after set, relative to that buffer's centre.
// Each shape of `ink` becomes one path when alongInk (its pieces joined by their
// visits' travel, Path::travel its length), or one path per piece in visit order
// otherwise. The shapes are put in order nearest-first from the buffer's top-left
// corner, as OrderShapes puts them.
std::vector<Path> LinkPieces(const RegionSet& ink, const std::vector<PieceSet>& pieceSets,
                             std::vector<Path> paths, int32_t width, int32_t height, bool alongInk);

// Puts paths in a drawing order as OrderPaths does, keeping together each run of
// consecutive paths with the same Path::shape and the order within it: a run moves as
// one path from its first path's first vertex to its last path's last vertex, and when
// it is entered from that end its paths and each path's vertices are reversed. Paths
// that each fill a shape of their own are put in OrderPaths' order.
void OrderShapes(std::vector<Path>& paths, Point start);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_H
