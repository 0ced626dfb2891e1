#include "tools/skeinrow/travel/travel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/drawing/order.h"
#include "tools/skeinrow/shapes/pieces.h"

namespace skeinrow {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// True when pixel (column, row) is covered by the shape whose runs `rows` indexes.
bool CoveredAt(const InkRows& rows, double column, double row) {
  if (!(column >= INT32_MIN && column <= INT32_MAX && row >= INT32_MIN && row <= INT32_MAX)) {
    return false;
  }
  return CoveredIn(rows, static_cast<int32_t>(column), static_cast<int32_t>(row));
}

// True when every point of the segment from a to b (corner coordinates) lies in a covered
// pixel of the shape, checked every kTravelCheckStep pixels: no point of it is then
// further than half a step from a covered pixel.
constexpr double kTravelCheckStep = 0.25;
bool SegmentOnShape(const InkRows& rows, Point a, Point b) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const int64_t steps =
      std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length / kTravelCheckStep)));
  for (int64_t k = 0; k <= steps; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(steps);
    if (!CoveredAt(rows, std::floor(a.x + t * (b.x - a.x)), std::floor(a.y + t * (b.y - a.y))))
      return false;
  }
  return true;
}

// Drops each point equal to the one before it.
void DropRepeats(Path& points) {
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

// The polyline with as few points as a greedy straightening gives: from each kept point
// the furthest later point that a segment on the shape reaches (searched by doubling,
// then halving), neighbouring points always kept.
Path Straighten(const InkRows& rows, const Path& points) {
  Path kept;
  if (points.empty()) return kept;
  const size_t last = points.size() - 1;
  size_t i = 0;
  kept.push_back(points[0]);
  while (i < last) {
    size_t good = i + 1;
    size_t step = 1;
    size_t bad = kNone;
    while (good < last) {
      const size_t probe = std::min(last, i + 2 * step);
      if (!SegmentOnShape(rows, points[i], points[probe])) {
        bad = probe;
        break;
      }
      good = probe;
      step *= 2;
    }
    while (bad != kNone && bad - good > 1) {
      const size_t middle = good + (bad - good) / 2;
      if (SegmentOnShape(rows, points[i], points[middle])) {
        good = middle;
      } else {
        bad = middle;
      }
    }
    kept.push_back(points[good]);
    i = good;
  }
  return kept;
}

// A way from one piece end to another: through a piece, or between ends of one junction.
struct Edge {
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
  std::vector<Edge> edges;
  std::vector<size_t> touchFirst;  // per end, and one past: the ends its run touches
  std::vector<size_t> touches;
};

// The run of an end: its piece's first or last run.
const CoveredRun& EndRun(const EndGraph& graph, size_t end) {
  const Piece& piece = graph.pieces->pieces[end / 2];
  return graph.pieces->runs[piece.firstRun + (end % 2 == 0 ? 0 : piece.runCount - 1)];
}

size_t FindRoot(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Lists of (from, to) pairs as per-`from` slices.
void Slice(size_t count, std::vector<std::pair<size_t, Edge>>& pairs, std::vector<size_t>& first,
           std::vector<Edge>& edges) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const std::pair<size_t, Edge>& a, const std::pair<size_t, Edge>& b) {
                     return a.first < b.first;
                   });
  first.assign(count + 1, pairs.size());
  for (size_t k = pairs.size(); k-- > 0;) first[pairs[k].first] = k;
  for (size_t k = count; k-- > 0;) first[k] = std::min(first[k], first[k + 1]);
  edges.clear();
  for (const std::pair<size_t, Edge>& pair : pairs) edges.push_back(pair.second);
}

EndGraph BuildEndGraph(const PieceSet& pieces, const std::vector<Point>& at) {
  EndGraph graph;
  graph.pieces = &pieces;
  graph.at = at;
  const size_t ends = at.size();
  // Bottom runs against the top runs of the row below: the top runs are in row order
  // already (pieces are numbered by their first run); the bottom runs are sorted.
  std::vector<size_t> bottoms;
  for (size_t k = 0; k < pieces.pieces.size(); ++k) bottoms.push_back(2 * k + 1);
  const auto runOf = [&](size_t end) -> const CoveredRun& { return EndRun(graph, end); };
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
      if (up.begin <= down.end && down.begin <= up.end) touching.emplace_back(bottoms[i], 2 * j);
      if (up.end < down.end) {
        ++i;
      } else {
        ++j;
      }
    }
    b = bEnd;
  }
  std::vector<size_t> parent(ends);
  for (size_t e = 0; e < ends; ++e) parent[e] = e;
  for (const std::pair<size_t, size_t>& pair : touching) {
    const size_t a = FindRoot(parent, pair.first);
    const size_t c = FindRoot(parent, pair.second);
    parent[std::max(a, c)] = std::min(a, c);
  }
  graph.junction.resize(ends);
  for (size_t e = 0; e < ends; ++e) graph.junction[e] = FindRoot(parent, e);

  std::vector<std::pair<size_t, Edge>> pairs;
  for (size_t k = 0; k < count; ++k) {
    const double length = Distance(at[2 * k], at[2 * k + 1]);
    pairs.push_back({2 * k, Edge{2 * k + 1, length}});
    pairs.push_back({2 * k + 1, Edge{2 * k, length}});
  }
  for (const std::pair<size_t, size_t>& pair : touching) {
    const double length = Distance(at[pair.first], at[pair.second]);
    pairs.push_back({pair.first, Edge{pair.second, length}});
    pairs.push_back({pair.second, Edge{pair.first, length}});
  }
  // Along each junction, its ends in order across the row: the way from one end to the
  // next of them, without the detour through the vertex of an end between.
  std::vector<size_t> byJunction(ends);
  for (size_t e = 0; e < ends; ++e) byJunction[e] = e;
  std::sort(byJunction.begin(), byJunction.end(), [&](size_t a, size_t b) {
    if (graph.junction[a] != graph.junction[b]) return graph.junction[a] < graph.junction[b];
    if (at[a].x != at[b].x) return at[a].x < at[b].x;
    return a < b;
  });
  for (size_t k = 1; k < ends; ++k) {
    const size_t a = byJunction[k - 1];
    const size_t b = byJunction[k];
    if (graph.junction[a] != graph.junction[b]) continue;
    const double length = Distance(at[a], at[b]);
    pairs.push_back({a, Edge{b, length}});
    pairs.push_back({b, Edge{a, length}});
  }
  Slice(ends, pairs, graph.edgeFirst, graph.edges);

  std::vector<std::pair<size_t, Edge>> touchPairs;
  for (const std::pair<size_t, size_t>& pair : touching) {
    touchPairs.push_back({pair.first, Edge{pair.second, 0.0}});
    touchPairs.push_back({pair.second, Edge{pair.first, 0.0}});
  }
  std::vector<Edge> touchEdges;
  Slice(ends, touchPairs, graph.touchFirst, touchEdges);
  for (const Edge& edge : touchEdges) graph.touches.push_back(edge.to);
  return graph;
}

// The pen's way along the shape's pixels: the pixel it is in, the run that holds it,
// and the points so far (corner coordinates; pixel centres between the ends).
struct Route {
  int32_t column = 0;
  CoveredRun run;
  Path points;

  void Mark() { points.push_back(Point{column + 0.5, run.row + 0.5}); }
  // Along the run to a column of it.
  void MoveTo(int32_t target) {
    if (target == column) return;
    column = target;
    Mark();
  }
  // Into a run of a neighbouring row that touches the pen's run: along the pen's run
  // only as far as needed to step to it, then the step.
  void StepInto(const CoveredRun& next) {
    if (next.row == run.row) return;
    MoveTo(std::min(std::max(column, std::max(run.begin, next.begin - 1)),
                    std::min(run.end - 1, next.end)));
    column = std::min(std::max(column, next.begin), next.end - 1);
    run = next;
    Mark();
  }
};

// The column of x's pixel, brought into the run.
int32_t ColumnIn(const CoveredRun& run, double x) {
  const double column = std::floor(x);
  if (!(column >= run.begin)) return run.begin;
  if (column >= run.end - 1) return run.end - 1;
  return static_cast<int32_t>(column);
}

// Searches for the piece to draw next and the way to it; reused from step to step, it
// resets only the ends it reached.
struct Search {
  std::vector<double> cost;
  std::vector<size_t> from;
  std::vector<size_t> reached;
  std::vector<size_t> order;  // breadth-first within a junction: (end, where from) pairs
  std::vector<size_t> seen;   // per end: the breadth-first search that reached it, plus 1
  size_t searches = 0;
};

using SearchEntry = std::pair<double, size_t>;  // cost, end
using SearchQueue =
    std::priority_queue<SearchEntry, std::vector<SearchEntry>, std::greater<SearchEntry>>;

// Forgets what the last search reached and starts a search from `start`.
void BeginSearch(size_t start, Search& search, SearchQueue& queue) {
  for (size_t end : search.reached) {
    search.cost[end] = std::numeric_limits<double>::infinity();
    search.from[end] = kNone;
  }
  search.reached.clear();
  search.cost[start] = 0.0;
  search.reached.push_back(start);
  queue.push({0.0, start});
}

// Offers each end one edge from `end`, reached at `cost`, its way: through the piece
// of `end` when it is drawn at kRetraceCost times the piece's length, else at the
// edge's length.
void ReachNeighbours(const EndGraph& graph, const std::vector<char>& drawn, size_t end, double cost,
                     Search& search, SearchQueue& queue) {
  for (size_t k = graph.edgeFirst[end]; k < graph.edgeFirst[end + 1]; ++k) {
    const Edge& edge = graph.edges[k];
    const bool retrace = edge.to == (end ^ 1) && drawn[end / 2];
    const double next = cost + (retrace ? kRetraceCost : 1.0) * edge.length;
    if (next < search.cost[edge.to]) {
      if (search.cost[edge.to] == std::numeric_limits<double>::infinity())
        search.reached.push_back(edge.to);
      search.cost[edge.to] = next;
      search.from[edge.to] = end;
      queue.push({next, edge.to});
    }
  }
}

// A Dijkstra search from `start` over the ends, a way through a drawn piece counting
// kRetraceCost times its length, a way through an undrawn one (whose strokes will cover
// the travel) or between ends of a junction its length; the ends on the way to each end
// reached are in Search::from. It stops when `target` is reached, or reaches every end
// when `target` is kNone (Search::reached, with their costs in Search::cost). Answers
// whether the target was reached.
bool SearchWays(const EndGraph& graph, const std::vector<char>& drawn, size_t start, size_t target,
                Search& search) {
  SearchQueue queue;
  BeginSearch(start, search, queue);
  while (!queue.empty()) {
    const SearchEntry top = queue.top();
    queue.pop();
    const size_t end = top.second;
    if (top.first > search.cost[end]) continue;
    if (end == target) return true;
    ReachNeighbours(graph, drawn, end, top.first, search, queue);
  }
  return false;
}

// One step of the walk: the end a piece is entered by and how it is drawn. A kBack step
// is entered by the far end of its kOut step.
struct Step {
  size_t entry = 0;
  VisitForm form = VisitForm::kWhole;
};

// The end the pen is at after a step.
size_t ExitOf(const Step& step) {
  return step.form == VisitForm::kOutAndBack ? step.entry : step.entry ^ 1;
}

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

// The halves of piece end / 2 entered by `end`, kNone when the piece is not one run a
// row over at least three sampled rows, its path is not its zig-zag's, or a stroke of
// them passes further than kInkReach from the ink. The vertex of sampled row i is the
// traced path's vertex i, moved along its row to the run's other end when the halves
// take that end, so any jitter moves it as it moved the traced vertex.
const Halves& HalvesAt(HalvesMaker& maker, size_t end) {
  Halves& halves = maker.made[end];
  if (halves.state != Halves::kUnknown) return halves;
  halves.state = Halves::kNone;
  const OutAndBack& settings = *maker.settings;
  if (settings.spacing <= 0 || settings.ink == nullptr) return halves;
  const Piece& piece = maker.pieces->pieces[end / 2];
  if (static_cast<int64_t>(piece.runCount) != int64_t{piece.box.bottom} - piece.box.top)
    return halves;
  const CoveredRun* runs = maker.pieces->runs.data() + piece.firstRun;
  const Path plain = ZigZagOver(runs, piece.runCount, settings.spacing);
  const Path& path = (*maker.paths)[end / 2];
  if (plain.size() < 3 || plain.size() != path.size()) return halves;
  const size_t n = plain.size() - 1;
  std::vector<size_t> samples;
  for (size_t i = 0; i <= n; i += 2) samples.push_back(i);
  for (size_t i = n % 2 == 1 ? n : n - 1;; i -= 2) {
    samples.push_back(i);
    if (i == 1) break;
  }
  if (end % 2 == 1) {
    for (size_t& i : samples) i = n - i;
  }
  std::vector<Point> corners;  // the vertices before jitter, from the buffer's corner
  for (size_t p = 0; p < samples.size(); ++p) {
    const size_t i = samples[p];
    const size_t run = static_cast<size_t>(static_cast<int64_t>(plain[i].y) - piece.box.top);
    const bool left = (samples[0] + p) % 2 == 0;
    const double column = left ? runs[run].begin : runs[run].end - 1;
    corners.push_back(Point{column, plain[i].y});
    halves.vertices.push_back(Point{path[i].x + (column - plain[i].x), path[i].y});
    halves.runOf.push_back(run);
  }
  for (size_t p = 1; p < corners.size(); ++p) {
    if (!SegmentNearInk(*settings.ink, OnImage(settings.frame, corners[p - 1]),
                        OnImage(settings.frame, corners[p]), maker.scratch)) {
      halves.vertices.clear();
      halves.runOf.clear();
      return halves;
    }
  }
  halves.outCount = n / 2 + 1;
  const Path& v = halves.vertices;
  for (size_t p = 1; p < v.size(); ++p) {
    const double length = std::hypot(v[p].x - v[p - 1].x, v[p].y - v[p - 1].y);
    if (p < halves.outCount) {
      halves.outLength += length;
    } else if (p == halves.outCount) {
      halves.turn = length;
    } else {
      halves.backLength += length;
    }
  }
  halves.state = Halves::kMade;
  return halves;
}

// True when piece end / 2, entered by `end` and left by the same end, is better drawn
// out and back than travelled through and drawn back whole: its halves are made and
// shorter than its traced path and a travel between its ends.
bool OutAndBackPays(HalvesMaker& maker, const EndGraph& graph, size_t end) {
  const Halves& halves = HalvesAt(maker, end);
  if (halves.state != Halves::kMade) return false;
  const double whole = PathLength((*maker.paths)[end / 2]);
  const Point a = graph.at[end];
  const Point b = graph.at[end ^ 1];
  return halves.outLength + halves.turn + halves.backLength <
         whole + std::hypot(a.x - b.x, a.y - b.y);
}

// The end that no other piece's end touches (a leaf: the pen can leave it only through
// its own piece) furthest by travel from `from`, among the pieces not left out; `from`
// itself when there is none.
size_t FarLeaf(const EndGraph& graph, const std::vector<char>& leftOut, size_t from,
               Search& search) {
  SearchWays(graph, std::vector<char>(leftOut.size(), 0), from, kNone, search);
  size_t far = from;
  for (size_t end : search.reached) {
    if (leftOut[end / 2] || graph.touchFirst[end] != graph.touchFirst[end + 1]) continue;
    if (search.cost[end] > search.cost[far] || (search.cost[end] == search.cost[far] && end < far))
      far = end;
  }
  return far;
}

// The order of the pieces, each as the end it is entered by: a depth-first walk over the
// junctions, each piece a way between the junctions of its two ends. From the start's
// junction, the pieces of a spanning tree lead to the junctions found from them, and
// every other piece (closing a loop) hangs from the junction it is found at. At each
// junction the walk first runs out every branch that does not hold the goal, nearest
// first: it travels to the branch's far side through pieces not drawn yet and draws
// them on the way back, so that its strokes cover that travel; then it draws the piece
// towards the goal and goes on from there.
std::vector<Step> WalkOrder(const EndGraph& graph, const std::vector<char>& leftOut, size_t start,
                            size_t goal, HalvesMaker& maker) {
  const size_t ends = graph.at.size();
  // The ends at each junction.
  std::vector<size_t> atFirst(ends + 1, 0);
  for (size_t e = 0; e < ends; ++e) {
    if (!leftOut[e / 2]) ++atFirst[graph.junction[e] + 1];
  }
  for (size_t j = 0; j < ends; ++j) atFirst[j + 1] += atFirst[j];
  std::vector<size_t> atEnds(atFirst[ends]);
  {
    std::vector<size_t> fill(atFirst.begin(), atFirst.end() - 1);
    for (size_t e = 0; e < ends; ++e) {
      if (!leftOut[e / 2]) atEnds[fill[graph.junction[e]]++] = e;
    }
  }
  // The spanning tree: for each junction the end of the piece it was found through (its
  // parent's way in), and each piece's end at the junction it hangs from.
  std::vector<size_t> parentEnd(ends, kNone);      // per junction: the end at it of that piece
  std::vector<char> found(ends, 0);                // per junction
  std::vector<char> placed(ends / 2, 0);           // per piece
  std::vector<std::vector<size_t>> hanging(ends);  // per junction: ends of pieces hung there
  std::vector<size_t> stack = {graph.junction[start]};
  found[graph.junction[start]] = 1;
  while (!stack.empty()) {
    const size_t node = stack.back();
    stack.pop_back();
    for (size_t k = atFirst[node]; k < atFirst[node + 1]; ++k) {
      const size_t end = atEnds[k];
      if (placed[end / 2]) continue;
      placed[end / 2] = 1;
      hanging[node].push_back(end);
      const size_t other = graph.junction[end ^ 1];
      if (found[other]) continue;
      found[other] = 1;
      parentEnd[other] = end ^ 1;
      stack.push_back(other);
    }
  }
  // The junctions on the way from the start to the goal.
  std::vector<char> towardGoal(ends, 0);
  for (size_t node = graph.junction[goal]; node != kNone;) {
    towardGoal[node] = 1;
    node = parentEnd[node] == kNone ? kNone : graph.junction[parentEnd[node] ^ 1];
  }
  // The walk, as a stack of junctions with the branches still to run at each.
  struct Frame {
    size_t node;
    Step back;  // the piece to draw back when done, entered at this junction
    std::vector<size_t> left;
  };
  std::vector<Step> order;
  std::vector<Frame> frames;
  frames.push_back(
      Frame{graph.junction[start], Step{kNone, VisitForm::kWhole}, hanging[graph.junction[start]]});
  Point pen = graph.at[start];
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.left.empty()) {
      if (frame.back.entry != kNone) {
        order.push_back(frame.back);
        pen = graph.at[ExitOf(frame.back)];
      }
      frames.pop_back();
      continue;
    }
    // The goal's branch last; of the others the one whose end here is nearest the pen.
    size_t pick = kNone;
    double best = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < frame.left.size(); ++k) {
      const size_t end = frame.left[k];
      const size_t other = graph.junction[end ^ 1];
      const bool ahead =
          towardGoal[frame.node] && towardGoal[other] && parentEnd[other] == (end ^ 1);
      const double distance = ahead ? std::numeric_limits<double>::max()
                                    : std::hypot(graph.at[end].x - pen.x, graph.at[end].y - pen.y);
      if (pick == kNone || distance < best) {
        pick = k;
        best = distance;
      }
    }
    const size_t end = frame.left[pick];
    frame.left.erase(frame.left.begin() + static_cast<std::ptrdiff_t>(pick));
    const size_t other = graph.junction[end ^ 1];
    const bool tree = parentEnd[other] == (end ^ 1);
    const bool ahead = towardGoal[frame.node] && towardGoal[other] && tree;
    if (ahead) {
      order.push_back(Step{end, VisitForm::kWhole});
      pen = graph.at[end ^ 1];
      frames.push_back(Frame{other, Step{kNone, VisitForm::kWhole}, hanging[other]});
    } else if (OutAndBackPays(maker, graph, end)) {
      // Out through half its rows and back through the others, the pieces beyond drawn
      // between: no travel through it.
      if (!tree || hanging[other].empty()) {
        order.push_back(Step{end, VisitForm::kOutAndBack});
        pen = graph.at[end];
      } else {
        order.push_back(Step{end, VisitForm::kOut});
        pen = graph.at[end ^ 1];
        frames.push_back(Frame{other, Step{end ^ 1, VisitForm::kBack}, hanging[other]});
      }
    } else {
      frames.push_back(Frame{other, Step{end ^ 1, VisitForm::kWhole},
                             tree ? hanging[other] : std::vector<size_t>{}});
    }
  }
  return order;
}

// How much further than the nearest undrawn piece end the greedy walk looks for one
// that leads away from the goal: twice the nearest's cost and this many pixels.
constexpr double kChoiceSlack = 8.0;

// The greedy order of the pieces, each as the end it is entered by: from the end the
// pen is at, among the ends of undrawn pieces within twice the nearest's travel (and
// kChoiceSlack), the one whose piece's other end lies furthest from the goal. The piece
// is entered by its other end when the end it would be left by leads to no undrawn piece
// while the end reached still does: the travel then runs through it before its strokes
// cover it.
std::vector<Step> GreedyOrder(const EndGraph& graph, const std::vector<char>& leftOut, size_t start,
                              size_t goal, Search& search, HalvesMaker& maker) {
  const size_t ends = graph.at.size();
  SearchWays(graph, std::vector<char>(leftOut.size(), 0), goal, kNone, search);
  const std::vector<double> fromGoal = search.cost;
  std::vector<char> drawn = leftOut;
  std::vector<size_t> undrawnIn(ends, 0);  // per junction: ends of undrawn pieces
  size_t left = 0;
  for (size_t e = 0; e < ends; ++e) {
    if (!drawn[e / 2]) ++undrawnIn[graph.junction[e]];
  }
  for (char d : drawn) left += d ? 0 : 1;
  std::vector<Step> order;
  const auto draw = [&](size_t entry, VisitForm form) {
    order.push_back(Step{entry, form});
    drawn[entry / 2] = 1;
    --undrawnIn[graph.junction[entry]];
    --undrawnIn[graph.junction[entry ^ 1]];
    --left;
  };
  draw(start, VisitForm::kWhole);
  size_t pen = start ^ 1;
  while (left > 0) {
    SearchQueue queue;
    BeginSearch(pen, search, queue);
    size_t best = kNone;
    double limit = std::numeric_limits<double>::infinity();
    while (!queue.empty()) {
      const SearchEntry top = queue.top();
      queue.pop();
      const size_t end = top.second;
      if (top.first > search.cost[end]) continue;
      if (top.first > limit) break;
      if (!drawn[end / 2]) {
        if (best == kNone) {
          best = end;
          limit = 2.0 * top.first + kChoiceSlack;
        } else if (fromGoal[end ^ 1] > fromGoal[best ^ 1]) {
          best = end;
        }
        continue;
      }
      ReachNeighbours(graph, drawn, end, top.first, search, queue);  // a drawn piece's end
    }
    if (best == kNone) break;  // the rest is out of reach
    const bool through =
        undrawnIn[graph.junction[best ^ 1]] == 1 && undrawnIn[graph.junction[best]] > 1;
    if (through && OutAndBackPays(maker, graph, best)) {
      draw(best, VisitForm::kOutAndBack);
      pen = best;
      continue;
    }
    const size_t entry = through ? best ^ 1 : best;
    draw(entry, VisitForm::kWhole);
    pen = entry ^ 1;
  }
  return order;
}

// The travel an order costs as SearchWays counts it, from each piece's exit to the next
// one's entry; infinite when an entry is out of reach.
double OrderCost(const EndGraph& graph, const std::vector<char>& leftOut,
                 const std::vector<Step>& order, Search& search, HalvesMaker& maker) {
  std::vector<char> drawn = leftOut;
  double total = 0.0;
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0) {
      if (!SearchWays(graph, drawn, ExitOf(order[k - 1]), order[k].entry, search))
        return std::numeric_limits<double>::infinity();
      total += search.cost[order[k].entry];
    }
    const VisitForm form = order[k].form;
    if (form == VisitForm::kOut || form == VisitForm::kOutAndBack) {
      // What the halves draw beyond the traced path.
      const Halves& halves = HalvesAt(maker, order[k].entry);
      total += halves.outLength + halves.backLength -
               PathLength((*maker.paths)[order[k].entry / 2]) +
               (form == VisitForm::kOutAndBack ? halves.turn : 0.0);
    }
    drawn[order[k].entry / 2] = 1;
  }
  return total;
}

// The pen's way from end a to end b of one junction: the runs of the ends between, one
// touching the next (breadth-first).
void RouteInJunction(const EndGraph& graph, size_t a, size_t b, Search& search, Route& route) {
  if (a == b) return;
  std::vector<size_t>& order = search.order;
  const size_t stamp = ++search.searches;
  order.clear();
  order.push_back(a);
  order.push_back(kNone);
  search.seen[a] = stamp;
  size_t found = kNone;
  for (size_t k = 0; k < order.size() && found == kNone; k += 2) {
    const size_t end = order[k];
    for (size_t t = graph.touchFirst[end]; t < graph.touchFirst[end + 1]; ++t) {
      const size_t next = graph.touches[t];
      if (search.seen[next] == stamp) continue;
      search.seen[next] = stamp;
      order.push_back(next);
      order.push_back(k);
      if (next == b) {
        found = order.size() - 2;
        break;
      }
    }
  }
  if (found == kNone) return;  // not in one junction: cannot happen for ends of an edge
  std::vector<size_t> way;
  for (size_t k = found; k != kNone; k = order[k + 1]) way.push_back(order[k]);
  for (size_t k = way.size() - 1; k-- > 0;) route.StepInto(EndRun(graph, way[k]));
}

// The pen's way through piece end / 2 from that end to its other end, row by row.
void RouteThroughPiece(const EndGraph& graph, size_t end, Route& route) {
  const Piece& piece = graph.pieces->pieces[end / 2];
  const CoveredRun* runs = graph.pieces->runs.data() + piece.firstRun;
  if (end % 2 == 0) {
    for (size_t k = 1; k < piece.runCount; ++k) route.StepInto(runs[k]);
  } else {
    for (size_t k = piece.runCount - 1; k-- > 0;) route.StepInto(runs[k]);
  }
}

// The pen's way within piece `piece` from its run `from` to its run `to` (indices from
// its first run), row by row.
void RouteAlongPiece(const PieceSet& pieces, size_t piece, size_t from, size_t to, Route& route) {
  const CoveredRun* runs = pieces.runs.data() + pieces.pieces[piece].firstRun;
  while (from != to) {
    from = from < to ? from + 1 : from - 1;
    route.StepInto(runs[from]);
  }
}

// The run, from its piece's first, that an end's vertex lies on.
size_t EndRunIndex(const PieceSet& pieces, size_t end) {
  return end % 2 == 0 ? 0 : pieces.pieces[end / 2].runCount - 1;
}

}  // namespace

std::vector<PieceVisit> PlanVisits(const RegionSet& ink, size_t shape, const PieceSet& pieces,
                                   const std::vector<Path>& paths, int32_t width, int32_t height,
                                   bool withTravel, const OutAndBack& outAndBack) {
  std::vector<PieceVisit> visits;
  const size_t count = std::min(pieces.pieces.size(), paths.size());
  const double halfW = width * 0.5;
  const double halfH = height * 0.5;
  std::vector<Point> at(2 * count);
  std::vector<char> drawn(count, 0);
  size_t left = 0;  // pieces still to draw
  for (size_t k = 0; k < count; ++k) {
    if (paths[k].empty()) {
      drawn[k] = 1;
      continue;
    }
    at[2 * k] = Point{paths[k].front().x + halfW, paths[k].front().y + halfH};
    at[2 * k + 1] = Point{paths[k].back().x + halfW, paths[k].back().y + halfH};
    ++left;
  }
  if (left == 0) return visits;
  PieceSet usable;  // the pieces whose paths are given
  const PieceSet* set = &pieces;
  if (count < pieces.pieces.size()) {
    usable = pieces;
    usable.pieces.resize(count);
    set = &usable;
  }
  const EndGraph graph = BuildEndGraph(*set, at);
  InkRows rows;
  if (withTravel) rows = IndexRows(ink, ink.regions[shape]);
  Search search;
  search.cost.assign(2 * count, std::numeric_limits<double>::infinity());
  search.from.assign(2 * count, kNone);
  search.seen.assign(2 * count, 0);

  // The walk starts at one end of a longest way through the shape (when its pieces form
  // a tree, the leaf furthest from any end is one) and ends at the other, its goal.
  size_t first = 0;
  while (drawn[first / 2]) first += 2;
  // A lone piece is drawn as traced.
  const size_t start = left == 1 ? first : FarLeaf(graph, drawn, first, search);
  const size_t goal = FarLeaf(graph, drawn, start, search);
  // Orders with the pieces that pay for it drawn out and back (OutAndBackPays), and
  // with every piece whole; of each kind the cheaper by OrderCost of the depth-first
  // walk, best where the pieces form a tree (a band, a comb), and the greedy order,
  // better where they close loops; of the two the shorter once routed and drawn.
  const auto chooseOrder = [&](HalvesMaker& maker) {
    std::vector<Step> order = WalkOrder(graph, drawn, start, goal, maker);
    if (left > 1) {
      std::vector<Step> greedy = GreedyOrder(graph, drawn, start, goal, search, maker);
      if (greedy.size() == order.size() && OrderCost(graph, drawn, greedy, search, maker) <
                                               OrderCost(graph, drawn, order, search, maker))
        order = std::move(greedy);
    }
    return order;
  };
  // The visits of an order, marking their pieces drawn; answers the length drawn, travel
  // included.
  const auto plan = [&](const std::vector<Step>& order, HalvesMaker& maker, std::vector<char>& done,
                        std::vector<PieceVisit>& planned) {
    double length = 0.0;
    size_t pen = kNone;  // the end the pen is at
    Point penAt;         // the last vertex drawn
    size_t penRun = 0;   // its run, from its piece's first
    for (const Step& step : order) {
      const size_t piece = step.entry / 2;
      PieceVisit visit{piece, step.entry % 2 == 1, step.form, {}, {}};
      size_t firstRun = EndRunIndex(*set, step.entry);
      size_t lastRun = EndRunIndex(*set, step.entry ^ 1);
      Point first = graph.at[step.entry];
      Point last = graph.at[step.entry ^ 1];
      if (step.form != VisitForm::kWhole) {
        // The halves were made from the end the out half enters by.
        const size_t from = step.form == VisitForm::kBack ? step.entry ^ 1 : step.entry;
        visit.reversed = from % 2 == 1;
        const Halves& halves = HalvesAt(maker, from);
        const size_t begin = step.form == VisitForm::kBack ? halves.outCount : 0;
        const size_t end = step.form == VisitForm::kOut ? halves.outCount : halves.vertices.size();
        for (size_t p = begin; p < end; ++p) visit.vertices.push_back(halves.vertices[p]);
        firstRun = halves.runOf[begin];
        lastRun = halves.runOf[end - 1];
        first = Point{visit.vertices.front().x + halfW, visit.vertices.front().y + halfH};
        last = Point{visit.vertices.back().x + halfW, visit.vertices.back().y + halfH};
      }
      if (withTravel && pen != kNone && SearchWays(graph, done, pen, step.entry, search)) {
        std::vector<size_t> way;  // ends from the pen to the entry
        for (size_t e = step.entry; e != kNone; e = search.from[e]) way.push_back(e);
        std::reverse(way.begin(), way.end());
        Route route;
        const Piece& penPiece = set->pieces[pen / 2];
        route.run = set->runs[penPiece.firstRun + penRun];
        route.column = ColumnIn(route.run, penAt.x);
        route.points.push_back(penAt);
        route.Mark();
        RouteAlongPiece(*set, pen / 2, penRun, EndRunIndex(*set, pen), route);
        for (size_t k = 1; k < way.size(); ++k) {
          if (way[k] == (way[k - 1] ^ 1)) {
            RouteThroughPiece(graph, way[k - 1], route);
          } else {
            RouteInJunction(graph, way[k - 1], way[k], search, route);
          }
        }
        RouteAlongPiece(*set, piece, EndRunIndex(*set, step.entry), firstRun, route);
        route.MoveTo(ColumnIn(route.run, first.x));
        route.points.push_back(first);
        DropRepeats(route.points);
        visit.travel = Straighten(rows, route.points);
        for (Point& p : visit.travel) {
          p.x -= halfW;
          p.y -= halfH;
        }
      }
      if (!visit.travel.empty()) length += PathLength(visit.travel);
      length +=
          visit.form == VisitForm::kWhole ? PathLength(paths[piece]) : PathLength(visit.vertices);
      planned.push_back(std::move(visit));
      done[piece] = 1;
      pen = ExitOf(step);
      penAt = last;
      penRun = lastRun;
    }
    return length;
  };
  const auto makerFor = [&](const OutAndBack& settings) {
    HalvesMaker maker;
    maker.pieces = set;
    maker.paths = &paths;
    maker.settings = &settings;
    maker.made.resize(2 * count);
    return maker;
  };
  const OutAndBack whole;
  HalvesMaker wholeMaker = makerFor(whole);
  std::vector<char> wholeDrawn = drawn;
  double length = plan(chooseOrder(wholeMaker), wholeMaker, wholeDrawn, visits);
  if (withTravel && outAndBack.spacing > 0 && left > 1) {
    HalvesMaker maker = makerFor(outAndBack);
    std::vector<char> halvesDrawn = drawn;
    std::vector<PieceVisit> halves;
    const double halvesLength = plan(chooseOrder(maker), maker, halvesDrawn, halves);
    if (halvesLength < length) {
      visits = std::move(halves);
      wholeDrawn = std::move(halvesDrawn);
    }
  }
  drawn = std::move(wholeDrawn);
  // Pieces the walk did not reach (none, in one 8-connected shape) are drawn after it,
  // each with a pen lift before it.
  for (size_t piece = 0; piece < count; ++piece) {
    if (!drawn[piece]) visits.push_back(PieceVisit{piece, false, VisitForm::kWhole, {}, {}});
  }
  return visits;
}

namespace {

// Groups of paths put in order as OrderPaths puts single paths, each group standing for
// one path from its first vertex to its last; a group entered from its last vertex is
// reversed, paths and vertices.
std::vector<DrawnPath> OrderGroups(std::vector<std::vector<DrawnPath>> groups, Point start) {
  std::vector<DrawnPath> stand;
  for (size_t g = 0; g < groups.size(); ++g) {
    DrawnPath ends;
    if (!groups[g].empty()) {
      ends.points = {groups[g].front().points.front(), groups[g].back().points.back()};
    }
    ends.shape = static_cast<int64_t>(g);
    stand.push_back(std::move(ends));
  }
  OrderPaths(stand, start);
  std::vector<DrawnPath> ordered;
  for (const DrawnPath& ends : stand) {
    std::vector<DrawnPath>& group = groups[static_cast<size_t>(ends.shape)];
    // OrderPaths reversed the stand-in when it now begins elsewhere.
    if (ends.points.front() != group.front().points.front()) {
      std::reverse(group.begin(), group.end());
      for (DrawnPath& path : group) std::reverse(path.points.begin(), path.points.end());
    }
    for (DrawnPath& path : group) ordered.push_back(std::move(path));
  }
  return ordered;
}

}  // namespace

std::vector<DrawnPath> LinkPieces(const RegionSet& ink, const std::vector<PieceSet>& pieceSets,
                                  std::vector<Path> paths, int32_t width, int32_t height,
                                  bool alongInk, const OutAndBack& outAndBack) {
  std::vector<std::vector<DrawnPath>> groups;
  size_t next = 0;  // the first path of the set
  for (size_t shape = 0; shape < pieceSets.size() && shape < ink.regions.size(); ++shape) {
    const PieceSet& set = pieceSets[shape];
    const size_t count = std::min(set.pieces.size(), paths.size() - std::min(next, paths.size()));
    std::vector<Path> own(
        std::make_move_iterator(paths.begin() + static_cast<ptrdiff_t>(next)),
        std::make_move_iterator(paths.begin() + static_cast<ptrdiff_t>(next + count)));
    next += count;
    const std::vector<PieceVisit> visits =
        PlanVisits(ink, shape, set, own, width, height, alongInk, outAndBack);
    if (visits.empty()) continue;
    std::vector<DrawnPath> group;
    for (const PieceVisit& visit : visits) {
      Path halves;
      if (visit.form != VisitForm::kWhole) {
        halves = visit.vertices;
      } else if (visit.reversed) {
        std::reverse(own[visit.piece].begin(), own[visit.piece].end());
      }
      Path& path = visit.form != VisitForm::kWhole ? halves : own[visit.piece];
      if (!alongInk || group.empty() || visit.travel.size() < 2) {
        group.push_back(DrawnPath{std::move(path)});
        continue;
      }
      DrawnPath& joined = group.back();
      joined.travel += PathLength(visit.travel);
      joined.points.insert(joined.points.end(), visit.travel.begin() + 1, visit.travel.end() - 1);
      joined.points.insert(joined.points.end(), path.begin(), path.end());
    }
    groups.push_back(std::move(group));
  }
  return OrderGroups(std::move(groups), Point{width * -0.5, height * -0.5});
}

void OrderShapes(std::vector<DrawnPath>& paths, Point start) {
  std::vector<std::vector<DrawnPath>> groups;
  for (size_t k = 0; k < paths.size(); ++k) {
    if (paths[k].points.empty()) continue;
    if (groups.empty() || groups.back().back().shape != paths[k].shape ||
        paths[k].shape == kNoShape) {
      groups.emplace_back();
    }
    groups.back().push_back(std::move(paths[k]));
  }
  paths = OrderGroups(std::move(groups), start);
}

}  // namespace skeinrow
