// The order in which one shape's pieces are drawn, each entered by one of its ends and
// drawn whole or out and back: a depth-first walk over the junctions, a greedy walk, and
// the cheaper of the two. Shared by the travel stage's own files.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_WALK_ORDER_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_WALK_ORDER_H

#include <cstddef>
#include <vector>

#include "tools/skeinrow/travel/end_graph.h"
#include "tools/skeinrow/travel/out_and_back.h"
#include "tools/skeinrow/travel/travel.h"

namespace skeinrow {

// One step of the walk: the end a piece is entered by and how it is drawn. A kBack step
// is entered by the far end of its kOut step.
struct WalkStep {
  size_t entry = 0;
  VisitForm form = VisitForm::kWhole;
};

// The end the pen is at after a step.
size_t ExitOf(const WalkStep& step);

// The order of the pieces, each as the end it is entered by: a depth-first walk over the
// junctions, each piece a way between the junctions of its two ends. From the start's
// junction, the pieces of a spanning tree lead to the junctions found from them, and
// every other piece (closing a loop) hangs from the junction it is found at. At each
// junction the walk first runs out every branch that does not hold the goal, nearest
// first: it travels to the branch's far side through pieces not drawn yet and draws
// them on the way back, so that its strokes cover that travel; then it draws the piece
// towards the goal and goes on from there. A branch's piece whose halves pay
// (OutAndBackPays) is drawn out and back instead, the pieces beyond between its halves.
std::vector<WalkStep> WalkOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                size_t start, size_t goal, HalvesMaker& maker);

// How much further than the nearest undrawn piece end the greedy walk looks for one
// that leads away from the goal: twice the nearest's cost and this many pixels.
constexpr double kChoiceSlack = 8.0;

// The greedy order of the pieces, each as the end it is entered by: from the end the
// pen is at, among the ends of undrawn pieces within twice the nearest's travel (and
// kChoiceSlack), the one whose piece's other end lies furthest from the goal. The piece
// is entered by its other end when the end it would be left by leads to no undrawn piece
// while the end reached still does: the travel then runs through it before its strokes
// cover it, unless its halves pay (OutAndBackPays) and it is drawn out and back.
std::vector<WalkStep> GreedyOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                  size_t start, size_t goal, EndSearch& search, HalvesMaker& maker);

// The travel an order costs as SearchWays counts it, from each piece's exit to the next
// one's entry, and what its halves draw beyond the traced paths; infinite when an entry
// is out of reach.
double OrderCost(const EndGraph& graph, const std::vector<char>& leftOut,
                 const std::vector<WalkStep>& order, EndSearch& search, HalvesMaker& maker);

// The order of the `toDraw` pieces not left out, from `start` towards `goal`: the
// depth-first walk (WalkOrder), best where the pieces form a tree (a band, a comb), or
// the greedy one (GreedyOrder), better where they close loops, when it costs less by
// OrderCost.
std::vector<WalkStep> CheaperOrder(const EndGraph& graph, const std::vector<char>& leftOut,
                                   size_t start, size_t goal, size_t toDraw, EndSearch& search,
                                   HalvesMaker& maker);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_WALK_ORDER_H
