#include "tools/skeinrow/travel/travel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/travel/end_graph.h"
#include "tools/skeinrow/travel/out_and_back.h"
#include "tools/skeinrow/travel/routing.h"
#include "tools/skeinrow/travel/walk_order.h"

namespace skeinrow {
namespace {

// The ends of the first `count` pieces, from their traced paths: each piece's first and
// last vertex (corner coordinates, `centre` added), the pieces left out for an empty
// path, and how many are left to draw.
struct PieceEnds {
  std::vector<Point> at;      // per end
  std::vector<char> leftOut;  // per piece
  size_t toDraw = 0;
};

PieceEnds EndsOfPaths(const std::vector<Path>& paths, size_t count, Point centre) {
  PieceEnds ends;
  ends.at.resize(2 * count);
  ends.leftOut.assign(count, 0);
  for (size_t k = 0; k < count; ++k) {
    if (paths[k].empty()) {
      ends.leftOut[k] = 1;
      continue;
    }
    ends.at[2 * k] = Point{paths[k].front().x + centre.x, paths[k].front().y + centre.y};
    ends.at[2 * k + 1] = Point{paths[k].back().x + centre.x, paths[k].back().y + centre.y};
    ++ends.toDraw;
  }
  return ends;
}

// The first `count` pieces of `pieces`, those whose paths are given: `pieces` itself
// when that is all of them, else a copy cut short in `usable`.
const PieceSet& PiecesWithPaths(const PieceSet& pieces, size_t count, PieceSet& usable) {
  if (count == pieces.pieces.size()) return pieces;
  usable = pieces;
  usable.pieces.resize(count);
  return usable;
}

// What every walk over one shape's ends shares: the graph of the ends, the traced paths,
// the pieces left out and the number to draw, where the walk starts and ends, the
// shape's runs the travel is routed through (none without travel), and the buffer's
// centre in corner coordinates.
struct ShapeWalk {
  const EndGraph* graph = nullptr;
  const std::vector<Path>* paths = nullptr;
  const PieceEnds* ends = nullptr;
  size_t start = 0;
  size_t goal = 0;
  const InkRows* rows = nullptr;
  Point centre;
};

// The walk starts at one end of a longest way through the shape (when its pieces form a
// tree, the leaf furthest from any end is one) and ends at the other, its goal. A lone
// piece is drawn as traced.
void ChooseStartAndGoal(const EndGraph& graph, const PieceEnds& ends, EndSearch& search,
                        ShapeWalk& walk) {
  size_t first = 0;
  while (ends.leftOut[first / 2]) first += 2;
  walk.start = ends.toDraw == 1 ? first : FarLeaf(graph, ends.leftOut, first, search);
  walk.goal = FarLeaf(graph, ends.leftOut, walk.start, search);
}

// A visit as its travel needs it: where the pen enters its piece and where it leaves it.
struct VisitPlaces {
  PenPlace entry;  // the end entered by, the first vertex drawn and its run
  PenPlace exit;   // the end left by (ExitOf), the last vertex drawn and its run
};

// The run, from its piece's first, of the row that a traced path's end vertex `at`
// (corner coordinates) lies on: a piece's path runs from its first lattice row to its
// last, not always from its first run to its last. The nearest row, brought within the
// piece's rows (jitter may move the vertex off them), and that row's first run.
size_t RunOfVertex(const PieceSet& pieces, size_t piece, Point at) {
  const Piece& own = pieces.pieces[piece];
  const double nearest = std::floor(at.y + 0.5);
  const CoveredRun* first = pieces.runs.data() + own.firstRun;
  const CoveredRun* last = first + own.runCount - 1;
  if (!(nearest > first->row)) return 0;
  if (nearest >= last->row) return own.runCount - 1;
  const auto row = static_cast<int32_t>(nearest);
  const CoveredRun* run = std::lower_bound(
      first, last, row, [](const CoveredRun& r, int32_t value) { return r.row < value; });
  return static_cast<size_t>(run - first);
}

// The visit of one step and the places its travel reaches and leaves: a whole piece
// from its entry to its other end, or the half or halves its form draws, made from the
// end the out half enters by.
PieceVisit VisitOf(const ShapeWalk& walk, const WalkStep& step, HalvesMaker& maker,
                   VisitPlaces& places) {
  const PieceSet& pieces = *walk.graph->pieces;
  PieceVisit visit{step.entry / 2, step.entry % 2 == 1, step.form, {}, {}};
  const Point entry = walk.graph->at[step.entry];
  const Point exit = walk.graph->at[step.entry ^ 1];
  places.entry = PenPlace{step.entry, entry, RunOfVertex(pieces, step.entry / 2, entry)};
  places.exit = PenPlace{ExitOf(step), exit, RunOfVertex(pieces, step.entry / 2, exit)};
  if (step.form == VisitForm::kWhole) return visit;
  const size_t from = step.form == VisitForm::kBack ? step.entry ^ 1 : step.entry;
  visit.reversed = from % 2 == 1;
  const Halves& halves = HalvesAt(maker, from);
  const size_t begin = step.form == VisitForm::kBack ? halves.outCount : 0;
  const size_t end = step.form == VisitForm::kOut ? halves.outCount : halves.vertices.size();
  for (size_t p = begin; p < end; ++p) visit.vertices.push_back(halves.vertices[p]);
  places.entry.run = halves.runOf[begin];
  places.exit.run = halves.runOf[end - 1];
  places.entry.at =
      Point{visit.vertices.front().x + walk.centre.x, visit.vertices.front().y + walk.centre.y};
  places.exit.at =
      Point{visit.vertices.back().x + walk.centre.x, visit.vertices.back().y + walk.centre.y};
  return visit;
}

// The visits of an order, step by step, with the places of each in `places`.
std::vector<PieceVisit> VisitsOf(const ShapeWalk& walk, const std::vector<WalkStep>& order,
                                 HalvesMaker& maker, std::vector<VisitPlaces>& places) {
  std::vector<PieceVisit> visits;
  places.resize(order.size());
  for (size_t k = 0; k < order.size(); ++k)
    visits.push_back(VisitOf(walk, order[k], maker, places[k]));
  return visits;
}

// Routes each visit's travel from the place the visit before left its piece, searching
// the way with the pieces drawn so far counted as drawn (SearchWays); a visit whose
// entry is out of reach has none.
void RouteVisits(const ShapeWalk& walk, const std::vector<VisitPlaces>& places, EndSearch& search,
                 std::vector<PieceVisit>& visits) {
  std::vector<char> drawn = walk.ends->leftOut;
  for (size_t k = 0; k < visits.size(); ++k) {
    if (k > 0 &&
        SearchWays(*walk.graph, drawn, places[k - 1].exit.end, places[k].entry.end, search)) {
      visits[k].travel = TravelAlongInk(*walk.graph, *walk.rows, places[k - 1].exit,
                                        places[k].entry, search, walk.centre);
    }
    drawn[visits[k].piece] = 1;
  }
}

// The length the visits draw, travel included.
double DrawnLength(const std::vector<PieceVisit>& visits, const std::vector<Path>& paths) {
  double length = 0.0;
  for (const PieceVisit& visit : visits) {
    if (!visit.travel.empty()) length += PathLength(visit.travel);
    length += visit.form == VisitForm::kWhole ? PathLength(paths[visit.piece])
                                              : PathLength(visit.vertices);
  }
  return length;
}

// One walk's visits and the length they draw.
struct PlannedWalk {
  std::vector<PieceVisit> visits;
  double length = 0.0;
};

// The walk with the pieces that pay for it drawn out and back as `settings` allows
// (none without a spacing): its order (CheaperOrder), the visits of it, their travel
// routed when the walk has rows to route through, and the length drawn.
PlannedWalk PlanWalk(const ShapeWalk& walk, const OutAndBack& settings, EndSearch& search) {
  HalvesMaker maker = HalvesMakerFor(*walk.graph->pieces, *walk.paths, settings);
  const std::vector<WalkStep> order = CheaperOrder(*walk.graph, walk.ends->leftOut, walk.start,
                                                   walk.goal, walk.ends->toDraw, search, maker);
  std::vector<VisitPlaces> places;
  PlannedWalk planned;
  planned.visits = VisitsOf(walk, order, maker, places);
  if (walk.rows != nullptr) RouteVisits(walk, places, search, planned.visits);
  planned.length = DrawnLength(planned.visits, *walk.paths);
  return planned;
}

// Appends a visit, whole, of each piece neither left out nor visited (none, in one
// 8-connected shape): each is drawn after the walk with a pen lift before it.
void AddUnreached(const std::vector<char>& leftOut, std::vector<PieceVisit>& visits) {
  std::vector<char> drawn = leftOut;
  for (const PieceVisit& visit : visits) drawn[visit.piece] = 1;
  for (size_t piece = 0; piece < drawn.size(); ++piece) {
    if (!drawn[piece]) visits.push_back(PieceVisit{piece, false, VisitForm::kWhole, {}, {}});
  }
}

}  // namespace

std::vector<PieceVisit> PlanVisits(const RegionSet& ink, size_t shape, const PieceSet& pieces,
                                   const std::vector<Path>& paths, int32_t width, int32_t height,
                                   bool withTravel, const OutAndBack& outAndBack) {
  const size_t count = std::min(pieces.pieces.size(), paths.size());
  const Point centre{width * 0.5, height * 0.5};
  const PieceEnds ends = EndsOfPaths(paths, count, centre);
  if (ends.toDraw == 0) return {};
  PieceSet usable;
  const EndGraph graph = BuildEndGraph(PiecesWithPaths(pieces, count, usable), ends.at);
  const InkRows rows = withTravel ? IndexRows(ink, ink.regions[shape]) : InkRows{};
  EndSearch search = SearchOverEnds(ends.at.size());
  ShapeWalk walk{&graph, &paths, &ends, 0, 0, withTravel ? &rows : nullptr, centre};
  ChooseStartAndGoal(graph, ends, search, walk);
  // Every piece whole, and with the pieces that pay for it drawn out and back
  // (OutAndBackPays): the shorter once routed and drawn.
  PlannedWalk planned = PlanWalk(walk, OutAndBack{}, search);
  if (withTravel && outAndBack.spacing > 0 && ends.toDraw > 1) {
    PlannedWalk halves = PlanWalk(walk, outAndBack, search);
    if (halves.length < planned.length) planned = std::move(halves);
  }
  AddUnreached(ends.leftOut, planned.visits);
  return std::move(planned.visits);
}

}  // namespace skeinrow
