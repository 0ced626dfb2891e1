// The ends of one shape's pieces and the ways between them, and the search for the
// cheapest way from one end to another. Shared by the travel stage's own files.
#ifndef QUARNET_TOOLS_SKEINROW_TRAVEL_END_GRAPH_H
#define QUARNET_TOOLS_SKEINROW_TRAVEL_END_GRAPH_H

#include <cstddef>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"

namespace skeinrow {

// No end: where a search's way begins, a junction found first, a search with no target.
constexpr size_t kNoEnd = static_cast<size_t>(-1);

// A way from one piece end to another: through a piece, or between ends of one junction.
struct EndEdge {
  size_t to = 0;
  double length = 0.0;
};

// The ends of one shape's pieces: end 2k is piece k's first vertex (on its top row), end
// 2k + 1 its last (on its bottom row). Ends whose runs touch across a row boundary (a
// piece's bottom run and another's top run) are joined into junctions.
struct EndGraph {
  const PieceSet* pieces = nullptr;
  std::vector<Point> at;          // per end, corner coordinates
  std::vector<size_t> junction;   // per end
  std::vector<size_t> edgeFirst;  // per end, and one past: its edges in `edges`
  std::vector<EndEdge> edges;
  std::vector<size_t> touchFirst;  // per end, and one past: the ends its run touches
  std::vector<size_t> touches;
};

// The run, from its piece's first, that an end's vertex lies on.
size_t EndRunIndex(const PieceSet& pieces, size_t end);

// The run of an end: its piece's first or last run.
const CoveredRun& EndRun(const EndGraph& graph, size_t end);

// The graph of the ends of `pieces`, whose vertices `at` holds (two a piece, corner
// coordinates): an edge through each piece, one between each pair of ends whose runs
// touch, and one between neighbours across the row within each junction, each as long
// as the straight line between its ends.
EndGraph BuildEndGraph(const PieceSet& pieces, const std::vector<Point>& at);

// Searches for the piece to draw next and the way to it; reused from step to step, it
// resets only the ends it reached.
struct EndSearch {
  std::vector<double> cost;
  std::vector<size_t> from;
  std::vector<size_t> reached;
  std::vector<size_t> order;  // breadth-first within a junction: (end, where from) pairs
  std::vector<size_t> seen;   // per end: the breadth-first search that reached it, plus 1
  size_t searches = 0;
};

// A search over the `ends` ends of one graph, nothing reached yet.
EndSearch SearchOverEnds(size_t ends);

using SearchEntry = std::pair<double, size_t>;  // cost, end
using SearchQueue =
    std::priority_queue<SearchEntry, std::vector<SearchEntry>, std::greater<SearchEntry>>;

// Forgets what the last search reached and starts a search from `start`.
void BeginSearch(size_t start, EndSearch& search, SearchQueue& queue);

// Offers each end one edge from `end`, reached at `cost`, its way: through the piece
// of `end` when it is drawn at kRetraceCost times the piece's length, else at the
// edge's length.
void ReachNeighbours(const EndGraph& graph, const std::vector<char>& drawn, size_t end, double cost,
                     EndSearch& search, SearchQueue& queue);

// A Dijkstra search from `start` over the ends, a way through a drawn piece counting
// kRetraceCost times its length, a way through an undrawn one (whose strokes will cover
// the travel) or between ends of a junction its length; the ends on the way to each end
// reached are in EndSearch::from. It stops when `target` is reached, or reaches every
// end when `target` is kNoEnd (EndSearch::reached, with their costs in EndSearch::cost).
// Answers whether the target was reached.
bool SearchWays(const EndGraph& graph, const std::vector<char>& drawn, size_t start, size_t target,
                EndSearch& search);

// The end that no other piece's end touches (a leaf: the pen can leave it only through
// its own piece) furthest by travel from `from`, among the pieces not left out; `from`
// itself when there is none.
size_t FarLeaf(const EndGraph& graph, const std::vector<char>& leftOut, size_t from,
               EndSearch& search);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRAVEL_END_GRAPH_H
