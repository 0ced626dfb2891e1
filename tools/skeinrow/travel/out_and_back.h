// A piece drawn out and back from one of its ends: its two halves, made once an end, and
// whether they pay against drawing the piece whole. Shared by the travel stage's own files.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_OUT_AND_BACK_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_OUT_AND_BACK_H

#include <cstddef>
#include <utility>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/travel/end_graph.h"
#include "tools/skeinrow/travel/travel.h"

namespace skeinrow {

// A piece drawn out and back from one of its ends: its vertices in drawing order (the
// first outCount the out half), the run of each (from the piece's first), and lengths.
struct Halves {
  enum State : char { kUnknown, kMade, kNone } state = kUnknown;
  Path vertices;  // relative to the buffer's centre, as the traced paths
  std::vector<size_t> runOf;
  size_t outCount = 0;
  double outLength = 0.0;
  double turn = 0.0;  // the stroke from the out half's last vertex to the back half's first
  double backLength = 0.0;
};

// Each end's halves, made when first asked for.
struct HalvesMaker {
  const PieceSet* pieces = nullptr;
  const std::vector<Path>* paths = nullptr;
  const OutAndBack* settings = nullptr;
  std::vector<Halves> made;  // per end
  std::vector<std::pair<double, double>> scratch;
};

// A maker of the halves of `pieces`, whose traced paths `paths` holds, with `settings`
// (no spacing makes none); every one of them must outlive it.
HalvesMaker HalvesMakerFor(const PieceSet& pieces, const std::vector<Path>& paths,
                           const OutAndBack& settings);

// The halves of piece end / 2 entered by `end`, kNone when the piece is not one run a
// row over at least three sampled rows, its path is not its zig-zag's, or a stroke of
// them passes further than kInkReach from the ink. The vertex of sampled row i is the
// traced path's vertex i, moved along its row to the run's other end when the halves
// take that end, so any jitter moves it as it moved the traced vertex.
const Halves& HalvesAt(HalvesMaker& maker, size_t end);

// True when piece end / 2, entered by `end` and left by the same end, is better drawn
// out and back than travelled through and drawn back whole: its halves are made and
// shorter than its traced path and a travel between its ends.
bool OutAndBackPays(HalvesMaker& maker, const EndGraph& graph, size_t end);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_OUT_AND_BACK_H
