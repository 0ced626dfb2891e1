#include "path/bounds.h"

#include <cmath>
#include <cstdint>

#include "path/threads.h"

namespace quarnet {
namespace {

// Half-sides past this are clamped so that doubling stays in range; the coordinates
// of a fill stay far below it.
constexpr double kLargestHalfSide = 2305843009213693952.0;  // 2^61
// About what one vertex's two comparisons take the calling thread.
constexpr int64_t kBoundsNanosPerVertex = 1;

// The largest absolute x (or y, with useY), starting from +0.
double LargestMagnitude(const Point* points, int32_t count, bool useY) {
  double acc = 0.0;
  for (int32_t k = 0; k <= count; ++k) {
    const double v = useY ? points[k].y : points[k].x;
    if (acc < v) acc = v;
    if (-v > acc) acc = -v;
  }
  return acc;
}

int64_t Side(double largest) {
  const double half = std::ceil(largest);
  if (!(half < kLargestHalfSide)) return 2 * static_cast<int64_t>(kLargestHalfSide);
  return 2 * static_cast<int64_t>(half);
}

}  // namespace

CanvasSize MeasureBounds(PointList list, int32_t threads) {
  Team team;
  team.threads = threads;
  return MeasureBounds(list, team);
}

CanvasSize MeasureBounds(PointList list, Team& team) {
  double mx = 0.0;
  double my = 0.0;
  const bool share = WorthATeam(team, list.count, kPairTaskVertices / 2,
                                int64_t{list.count} * kBoundsNanosPerVertex);
  ShareItems(team, share, 2, [&](int64_t task) {
    if (task == 0) {
      mx = LargestMagnitude(list.points, list.count, false);
    } else {
      my = LargestMagnitude(list.points, list.count, true);
    }
  });
  CanvasSize canvas;
  canvas.width = Side(mx);
  canvas.height = Side(my);
  return canvas;
}

}  // namespace quarnet
