/*
 * Builds a graph over the two ends of every piece of one shape and searches it for the cheapest
 * ways between ends. BuildEndGraph first finds which bottom runs touch top runs on the next row,
 * groups those ends into junctions with a union-find, then lists edges through each piece, across
 * each touching pair and between x-neighbours within a junction, kept as per-end slices of one
 * array. SearchWays is a Dijkstra search whose EndSearch state carries over between calls and is
 * reset only where the last search reached, and FarLeaf uses it to find the furthest leaf end.
 */
#include "tools/skeinrow/travel/end_graph.h"

#include <algorithm>
#include <limits>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/travel/travel.h"

namespace skeinrow {
namespace {

// The run of an end of `pieces`: its piece's first or last run.
const CoveredRun& RunOfEnd(const PieceSet& pieces, size_t end) {
  // Even ends take the piece's first run and odd ends its last, so end 5 is piece 2's last run.
  const Piece& piece = pieces.pieces[end / 2];
  return pieces.runs[piece.firstRun + EndRunIndex(pieces, end)];
}

// The root of i's set, halving the way to it.
size_t FindRoot(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Lists of (from, to) pairs as per-`from` slices.
void Slice(size_t count, std::vector<std::pair<size_t, EndEdge>>& pairs, std::vector<size_t>& first,
           std::vector<EndEdge>& edges) {
  // The stable sort keeps each end's pairs in the order they were added, so a piece's own edge
  // comes before its touching and junction edges.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const std::pair<size_t, EndEdge>& a, const std::pair<size_t, EndEdge>& b) {
                     return a.first < b.first;
                   });
  first.assign(count + 1, pairs.size());
  // Walking backwards leaves first[e] at the lowest index of e's pairs, while an end with no pairs
  // still holds pairs.size().
  for (size_t k = pairs.size(); k-- > 0;) first[pairs[k].first] = k;
  // Filling from the right gives an end with no pairs an empty slice at the next end's start:
  // pairs from 0, 0, 2 with count 3 turn first from 0, 3, 2, 3 into 0, 2, 2, 3.
  for (size_t k = count; k-- > 0;) first[k] = std::min(first[k], first[k + 1]);
  edges.clear();
  for (const std::pair<size_t, EndEdge>& pair : pairs) edges.push_back(pair.second);
}

// The (bottom end, top end) pairs whose runs touch across a row boundary, row by row:
// each row's bottom runs against the top runs of the row below. The top runs are in row
// order already (pieces are numbered by their first run); the bottom runs are sorted.
std::vector<std::pair<size_t, size_t>> TouchingEnds(const PieceSet& pieces) {
  std::vector<size_t> bottoms;
  for (size_t k = 0; k < pieces.pieces.size(); ++k) bottoms.push_back(2 * k + 1);
  const auto runOf = [&](size_t end) -> const CoveredRun& { return RunOfEnd(pieces, end); };
  std::sort(bottoms.begin(), bottoms.end(), [&](size_t a, size_t b) {
    const CoveredRun& ra = runOf(a);
    const CoveredRun& rb = runOf(b);
    return ra.row != rb.row ? ra.row < rb.row : ra.begin < rb.begin;
  });
  std::vector<std::pair<size_t, size_t>> touching;
  size_t top = 0;  // piece index
  const size_t count = pieces.pieces.size();
  for (size_t b = 0; b < bottoms.size();) {
    const int32_t row = runOf(bottoms[b]).row;
    size_t bEnd = b;
    while (bEnd < bottoms.size() && runOf(bottoms[bEnd]).row == row) ++bEnd;
    while (top < count && pieces.pieces[top].box.top <= row) ++top;
    size_t tEnd = top;
    while (tEnd < count && pieces.pieces[tEnd].box.top == row + 1) ++tEnd;
    size_t i = b;
    size_t j = top;
    while (i < bEnd && j < tEnd) {
      const CoveredRun& up = runOf(bottoms[i]);
      const CoveredRun& down = runOf(2 * j);
      // The test is inclusive, so a bottom run with begin 2 and end 5 touches a top run with begin
      // 5 and end 7.
      if (up.begin <= down.end && down.begin <= up.end) touching.emplace_back(bottoms[i], 2 * j);
      // The run that ends first can overlap no later run on the other side, so it is the one
      // dropped, as in an interval merge.
      if (up.end < down.end) {
        ++i;
      } else {
        ++j;
      }
    }
    b = bEnd;
  }
  return touching;
}

// The junction of each of `ends` ends: the lowest end joined to it by touching pairs.
std::vector<size_t> JunctionsOf(size_t ends,
                                const std::vector<std::pair<size_t, size_t>>& touching) {
  std::vector<size_t> parent(ends);
  for (size_t e = 0; e < ends; ++e) parent[e] = e;
  for (const std::pair<size_t, size_t>& pair : touching) {
    const size_t a = FindRoot(parent, pair.first);
    const size_t c = FindRoot(parent, pair.second);
    // Hanging the larger root under the smaller keeps each set's root at its lowest end, which
    // names the junction.
    parent[std::max(a, c)] = std::min(a, c);
  }
  std::vector<size_t> junction(ends);
  for (size_t e = 0; e < ends; ++e) junction[e] = FindRoot(parent, e);
  return junction;
}

// Every way between two ends, both ways round: through each of `count` pieces, between
// the ends of each touching pair, and along each junction between neighbouring ends in
// order across the row (without the detour through the vertex of an end between).
std::vector<std::pair<size_t, EndEdge>> WaysBetweenEnds(
    const std::vector<Point>& at, const std::vector<size_t>& junction, size_t count,
    const std::vector<std::pair<size_t, size_t>>& touching) {
  std::vector<std::pair<size_t, EndEdge>> pairs;
  for (size_t k = 0; k < count; ++k) {
    // A piece's way is weighted by the straight line between its ends, not by its traced path's
    // length.
    const double length = Distance(at[2 * k], at[2 * k + 1]);
    pairs.push_back({2 * k, EndEdge{2 * k + 1, length}});
    pairs.push_back({2 * k + 1, EndEdge{2 * k, length}});
  }
  for (const std::pair<size_t, size_t>& pair : touching) {
    const double length = Distance(at[pair.first], at[pair.second]);
    pairs.push_back({pair.first, EndEdge{pair.second, length}});
    pairs.push_back({pair.second, EndEdge{pair.first, length}});
  }
  const size_t ends = at.size();
  std::vector<size_t> byJunction(ends);
  for (size_t e = 0; e < ends; ++e) byJunction[e] = e;
  // Sorting by junction, then x, puts each junction's ends side by side, so only neighbours are
  // linked: ends at x 1, 4 and 9 get edges 1–4 and 4–9 but not 1–9.
  std::sort(byJunction.begin(), byJunction.end(), [&](size_t a, size_t b) {
    if (junction[a] != junction[b]) return junction[a] < junction[b];
    if (at[a].x != at[b].x) return at[a].x < at[b].x;
    return a < b;
  });
  for (size_t k = 1; k < ends; ++k) {
    const size_t a = byJunction[k - 1];
    const size_t b = byJunction[k];
    if (junction[a] != junction[b]) continue;
    const double length = Distance(at[a], at[b]);
    pairs.push_back({a, EndEdge{b, length}});
    pairs.push_back({b, EndEdge{a, length}});
  }
  return pairs;
}

// The ends each of `ends` ends touches, as per-end slices of `touches`.
void SliceTouches(size_t ends, const std::vector<std::pair<size_t, size_t>>& touching,
                  std::vector<size_t>& touchFirst, std::vector<size_t>& touches) {
  std::vector<std::pair<size_t, EndEdge>> touchPairs;
  for (const std::pair<size_t, size_t>& pair : touching) {
    touchPairs.push_back({pair.first, EndEdge{pair.second, 0.0}});
    touchPairs.push_back({pair.second, EndEdge{pair.first, 0.0}});
  }
  std::vector<EndEdge> touchEdges;
  Slice(ends, touchPairs, touchFirst, touchEdges);
  for (const EndEdge& edge : touchEdges) touches.push_back(edge.to);
}

}  // namespace

size_t EndRunIndex(const PieceSet& pieces, size_t end) {
  return end % 2 == 0 ? 0 : pieces.pieces[end / 2].runCount - 1;
}

const CoveredRun& EndRun(const EndGraph& graph, size_t end) { return RunOfEnd(*graph.pieces, end); }

EndGraph BuildEndGraph(const PieceSet& pieces, const std::vector<Point>& at) {
  EndGraph graph;
  graph.pieces = &pieces;
  graph.at = at;
  const size_t ends = at.size();
  // The touching pairs come first because both the junctions and the edges are built from them.
  const std::vector<std::pair<size_t, size_t>> touching = TouchingEnds(pieces);
  graph.junction = JunctionsOf(ends, touching);
  std::vector<std::pair<size_t, EndEdge>> ways =
      WaysBetweenEnds(at, graph.junction, pieces.pieces.size(), touching);
  Slice(ends, ways, graph.edgeFirst, graph.edges);
  SliceTouches(ends, touching, graph.touchFirst, graph.touches);
  return graph;
}

EndSearch SearchOverEnds(size_t ends) {
  EndSearch search;
  search.cost.assign(ends, std::numeric_limits<double>::infinity());
  search.from.assign(ends, kNoEnd);
  search.seen.assign(ends, 0);
  return search;
}

void BeginSearch(size_t start, EndSearch& search, SearchQueue& queue) {
  // Resetting only the ends the last search reached makes a search cost what it reaches rather
  // than the shape's whole end count.
  for (size_t end : search.reached) {
    search.cost[end] = std::numeric_limits<double>::infinity();
    search.from[end] = kNoEnd;
  }
  search.reached.clear();
  search.cost[start] = 0.0;
  search.reached.push_back(start);
  queue.push({0.0, start});
}

void ReachNeighbours(const EndGraph& graph, const std::vector<char>& drawn, size_t end, double cost,
                     EndSearch& search, SearchQueue& queue) {
  for (size_t k = graph.edgeFirst[end]; k < graph.edgeFirst[end + 1]; ++k) {
    const EndEdge& edge = graph.edges[k];
    // Only the edge to end ^ 1, the other end of the same piece, runs through that piece, so only
    // it pays kRetraceCost once the piece is drawn: from cost 1 over a drawn piece 3 long the next
    // cost is 1 + 2 × 3 = 7.
    const bool retrace = edge.to == (end ^ 1) && drawn[end / 2];
    const double next = cost + (retrace ? kRetraceCost : 1.0) * edge.length;
    if (next < search.cost[edge.to]) {
      if (search.cost[edge.to] == std::numeric_limits<double>::infinity())
        search.reached.push_back(edge.to);
      search.cost[edge.to] = next;
      search.from[edge.to] = end;
      // Older entries for this end stay in the queue and are skipped as stale when popped.
      queue.push({next, edge.to});
    }
  }
}

bool SearchWays(const EndGraph& graph, const std::vector<char>& drawn, size_t start, size_t target,
                EndSearch& search) {
  SearchQueue queue;
  BeginSearch(start, search, queue);
  while (!queue.empty()) {
    const SearchEntry top = queue.top();
    queue.pop();
    const size_t end = top.second;
    if (top.first > search.cost[end]) continue;
    // The target is checked when popped, so its cost and from chain are final when the search
    // stops; kNoEnd matches no end, so the queue is then emptied.
    if (end == target) return true;
    ReachNeighbours(graph, drawn, end, top.first, search, queue);
  }
  return false;
}

size_t FarLeaf(const EndGraph& graph, const std::vector<char>& leftOut, size_t from,
               EndSearch& search) {
  // Every piece counts as undrawn here, so no way pays the retrace cost.
  SearchWays(graph, std::vector<char>(leftOut.size(), 0), from, kNoEnd, search);
  size_t far = from;
  for (size_t end : search.reached) {
    // A leaf has an empty touch slice; ends that were never reached are absent from reached.
    if (leftOut[end / 2] || graph.touchFirst[end] != graph.touchFirst[end + 1]) continue;
    // Ties go to the lower end; far starts at from with cost 0, so from is kept only when no leaf
    // costs more or ties it with a lower index.
    if (search.cost[end] > search.cost[far] || (search.cost[end] == search.cost[far] && end < far))
      far = end;
  }
  return far;
}

}  // namespace skeinrow
