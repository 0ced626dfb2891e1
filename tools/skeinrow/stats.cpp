/*
 * Totals a drawing's paths, vertices and pen-down length, and the pen-up travel and lifts between
 * consecutive paths of each layer, in their stored order.
 */
#include "tools/skeinrow/stats.h"

#include <cmath>

namespace skeinrow {

DrawingStats MeasureDrawing(const Drawing& drawing) {
  DrawingStats stats;
  for (const Layer& layer : drawing.layers) {
    for (size_t k = 0; k < layer.paths.size(); ++k) {
      const Path& path = layer.paths[k];
      ++stats.paths;
      stats.vertices += static_cast<int64_t>(path.size());
      for (size_t i = 1; i < path.size(); ++i) {
        stats.drawn += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
      }
      // Travel from one layer's last path to the next layer's first is not counted.
      if (k == 0) continue;
      const Point& before = layer.paths[k - 1].back();
      stats.travel += std::hypot(path.front().x - before.x, path.front().y - before.y);
      ++stats.lifts;
    }
  }
  return stats;
}

}  // namespace skeinrow
