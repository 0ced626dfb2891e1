#include "path/rotate.h"

#include <algorithm>
#include <cmath>

#include "path/threads.h"

namespace quarnet {
namespace {

// The vertices a thread of a team takes at a time.
constexpr int64_t kRotateChunk = 2048;
// About what turning one vertex takes the calling thread.
constexpr int64_t kRotateNanosPerVertex = 3;

// The vertex moved to the centre and turned by the angle whose cosine is c and sine s.
Point Rotated(Point vertex, double c, double s, double centreX, double centreY) {
  const double dx = vertex.x - centreX;
  const double dy = vertex.y - centreY;
  Point rotated;
  rotated.x = c * dx + s * dy;
  rotated.y = c * dy - s * dx;
  return rotated;
}

}  // namespace

void RotateAboutCentre(PointList list, int32_t width, int32_t height, double angle,
                       int32_t threads) {
  Team team;
  team.threads = threads;
  RotateAboutCentre(list, width, height, angle, team);
}

void RotateAboutCentre(PointList list, int32_t width, int32_t height, double angle, Team& team) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double centreX = static_cast<double>(width) * 0.5;
  const double centreY = static_cast<double>(height) * 0.5;
  Point* const points = list.points;
  const int64_t vertices = int64_t{list.count} + 1;
  const bool share =
      WorthATeam(team, vertices, kRotateVerticesPerThread, vertices * kRotateNanosPerVertex);
  ShareItems(team, share, (vertices + kRotateChunk - 1) / kRotateChunk, [&](int64_t chunk) {
    const int64_t end = std::min(vertices, (chunk + 1) * kRotateChunk);
    for (int64_t k = chunk * kRotateChunk; k < end; ++k) {
      points[k] = Rotated(points[k], c, s, centreX, centreY);
    }
  });
}

}  // namespace quarnet
