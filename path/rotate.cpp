#include "path/rotate.h"

#include <cmath>

namespace quarnet {
namespace {

// Below this many vertices the rotation runs on the calling thread.
constexpr int32_t kParallelRotateVertices = int32_t{1} << 14;

}  // namespace

void RotateAboutCentre(PointList list, int32_t width, int32_t height, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double centreX = static_cast<double>(width) * 0.5;
  const double centreY = static_cast<double>(height) * 0.5;
  Point* const points = list.points;
#pragma omp parallel for schedule(static) if (list.count >= kParallelRotateVertices)
  for (int32_t k = 0; k <= list.count; ++k) {
    const double dx = points[k].x - centreX;
    const double dy = points[k].y - centreY;
    points[k].x = c * dx + s * dy;
    points[k].y = c * dy - s * dx;
  }
}

}  // namespace quarnet
