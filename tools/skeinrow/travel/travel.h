// Drawing a shape's pieces in one go: the order in which the pen visits them, each
// entered from one of its ends, and the pen-down travel from one piece to the next,
// routed through the shape's own pixels.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_TRAVEL_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_TRAVEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/turn.h"

namespace skeinrow {

// How much more a way through a drawn piece counts than a way through undrawn ink when
// the next piece is chosen: a retraced stroke is drawn twice.
constexpr double kRetraceCost = 2.0;

// What drawing a piece out and back needs: the lattice its path was traced on (a
// spacing of 0 draws every piece whole), and the shape's ink on the image with the
// frame that puts the buffer's points there, against which each stroke is checked
// (SegmentNearInk).
struct OutAndBack {
  int32_t spacing = 0;
  int32_t phase = 0;  // RowLattice::phase
  const InkRows* ink = nullptr;
  TurnFrame frame;
};

// How a visit draws its piece. A piece traced over n + 1 sampled rows (vertices 0 to n)
// is drawn whole by its traced path, or in two halves entered and left at the same end:
// out through every other sampled row from that end (0, 2, 4, ... from the top), back
// through the rows between (..., 3, 1), the vertex on each row at the end of its run
// opposite the vertex before, so that every stroke crosses the piece. kOutAndBack draws
// both halves in one visit, the turn between them a stroke; kOut and kBack draw one half
// each, with the pieces beyond the far end drawn between them.
enum class VisitForm { kWhole, kOut, kBack, kOutAndBack };

// One piece in drawing order: which piece (its index in its PieceSet), how it is drawn,
// whether it is drawn from its bottom end (last vertex first), the vertices drawn when
// not whole, and the pen-down travel that leads to it from the last vertex drawn before
// (empty for the first): that vertex, the route, then this visit's first vertex.
struct PieceVisit {
  size_t piece = 0;
  bool reversed = false;
  VisitForm form = VisitForm::kWhole;
  Path vertices;  // a half or both, as drawn; empty when whole
  Path travel;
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
// With withTravel and a spacing in `outAndBack`, a piece that the walk would enter by
// its far end after travelling through it (a dead end such as a comb's tooth, or a
// branch whose pieces beyond are drawn meanwhile) is drawn out and back instead, when
// every stroke of its halves stays within kInkReach of the ink and the halves are
// shorter than its path and that travel: the pen then returns with no travel back. The
// halves keep the traced path's jitter, each sampled row's offset moving that row's
// vertex.
std::vector<PieceVisit> PlanVisits(const RegionSet& ink, size_t shape, const PieceSet& pieces,
                                   const std::vector<Path>& paths, int32_t width, int32_t height,
                                   bool withTravel, const OutAndBack& outAndBack = OutAndBack{});

// One pass of one shape in drawing order: `pieceSets` holds the pieces of each shape of
// `ink` (the turned buffer's shapes, labelled in a width x height buffer) and `paths`
// the traced path of every piece, set after set, relative to that buffer's centre.
// Each shape of `ink` becomes one path when alongInk (its pieces joined by their
// visits' travel, DrawnPath::travel its length, and drawn out and back where PlanVisits
// finds it shorter), or one path per piece in visit order otherwise. The shapes are put in order
// nearest-first from the buffer's top-left corner, as OrderShapes puts them.
std::vector<DrawnPath> LinkPieces(const RegionSet& ink, const std::vector<PieceSet>& pieceSets,
                                  std::vector<Path> paths, int32_t width, int32_t height,
                                  bool alongInk, const OutAndBack& outAndBack = OutAndBack{});

// Puts paths in a drawing order as OrderPaths does, keeping together each run of
// consecutive paths with the same DrawnPath::shape and the order within it: a run moves as
// one path from its first path's first vertex to its last path's last vertex, and when
// it is entered from that end its paths and each path's vertices are reversed. Paths
// that each fill a shape of their own are put in OrderPaths' order.
void OrderShapes(std::vector<DrawnPath>& paths, Point start);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_TRAVEL_H
