#include "tools/skeinrow/travel/routing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace skeinrow {
namespace {

// No index: a straightening step's first point off the shape not yet found, a
// breadth-first entry with nothing before it, a junction search that did not find its end.
constexpr size_t kNoIndex = static_cast<size_t>(-1);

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
    size_t bad = kNoIndex;
    while (good < last) {
      const size_t probe = std::min(last, i + 2 * step);
      if (!SegmentOnShape(rows, points[i], points[probe])) {
        bad = probe;
        break;
      }
      good = probe;
      step *= 2;
    }
    while (bad != kNoIndex && bad - good > 1) {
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

// The pen's way from end a to end b of one junction: the runs of the ends between, one
// touching the next (breadth-first).
void RouteInJunction(const EndGraph& graph, size_t a, size_t b, EndSearch& search, Route& route) {
  if (a == b) return;
  std::vector<size_t>& order = search.order;
  const size_t stamp = ++search.searches;
  order.clear();
  order.push_back(a);
  order.push_back(kNoIndex);
  search.seen[a] = stamp;
  size_t found = kNoIndex;
  for (size_t k = 0; k < order.size() && found == kNoIndex; k += 2) {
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
  if (found == kNoIndex) return;  // not in one junction: cannot happen for ends of an edge
  std::vector<size_t> way;
  for (size_t k = found; k != kNoIndex; k = order[k + 1]) way.push_back(order[k]);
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

// The pen's way from `from` to `to` through the pixels: along the piece it leaves to
// that piece's end, along the ends of the way (through a piece, or within a junction),
// along the piece it enters to the run of `to`; its points are the ends' vertices and
// pixel centres between.
Path WayThroughPixels(const EndGraph& graph, const PenPlace& from, const PenPlace& to,
                      EndSearch& search) {
  std::vector<size_t> way;  // ends from the pen to the entry
  for (size_t e = to.end; e != kNoEnd; e = search.from[e]) way.push_back(e);
  std::reverse(way.begin(), way.end());
  const PieceSet& pieces = *graph.pieces;
  Route route;
  const Piece& penPiece = pieces.pieces[from.end / 2];
  route.run = pieces.runs[penPiece.firstRun + from.run];
  route.column = ColumnIn(route.run, from.at.x);
  route.points.push_back(from.at);
  route.Mark();
  RouteAlongPiece(pieces, from.end / 2, from.run, EndRunIndex(pieces, from.end), route);
  for (size_t k = 1; k < way.size(); ++k) {
    if (way[k] == (way[k - 1] ^ 1)) {
      RouteThroughPiece(graph, way[k - 1], route);
    } else {
      RouteInJunction(graph, way[k - 1], way[k], search, route);
    }
  }
  RouteAlongPiece(pieces, to.end / 2, EndRunIndex(pieces, to.end), to.run, route);
  route.MoveTo(ColumnIn(route.run, to.at.x));
  route.points.push_back(to.at);
  return std::move(route.points);
}

}  // namespace

Path TravelAlongInk(const EndGraph& graph, const InkRows& rows, const PenPlace& from,
                    const PenPlace& to, EndSearch& search, Point centre) {
  Path way = WayThroughPixels(graph, from, to, search);
  DropRepeats(way);
  Path travel = Straighten(rows, way);
  for (Point& p : travel) {
    p.x -= centre.x;
    p.y -= centre.y;
  }
  return travel;
}

}  // namespace skeinrow
