#include "path/bounds.h"

#include <cmath>
#include <cstdint>

#include "path/threads.h"

namespace quarnet {
namespace {

// Half-sides past this are clamped so that doubling stays in range; the coordinates
// of a fill stay far below it.
constexpr double kLargestHalfSide = 2305843009213693952.0;  // 2^61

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
  double mx = 0.0;
  double my = 0.0;
  RunPair(
      PairTeamSize(list.count, threads),
      [&] { mx = LargestMagnitude(list.points, list.count, false); },
      [&] { my = LargestMagnitude(list.points, list.count, true); });
  CanvasSize canvas;
  canvas.width = Side(mx);
  canvas.height = Side(my);
  return canvas;
}

}  // namespace quarnet
