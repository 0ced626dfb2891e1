/*
 * Adds up a drawing's vertices, non-empty paths, pen-down length and recorded pen-down travel, and
 * the pen-up distance from each path's end to the next non-empty path's start within a layer. A
 * layer's first path adds no travel or lift, so moves between layers are not counted.
 */
#include "tools/skeinrow/drawing/measure.h"

namespace skeinrow {

DrawingStats MeasureDrawing(const Drawing& drawing) {
  DrawingStats stats;
  for (const Layer& layer : drawing.layers) {
    const Path* before = nullptr;  // the layer's last path with a vertex
    for (const DrawnPath& drawn : layer.paths) {
      const Path& path = drawn.points;
      if (path.empty()) continue;
      ++stats.paths;
      stats.vertices += static_cast<int64_t>(path.size());
      stats.inkTravel += drawn.travel;
      for (size_t i = 1; i < path.size(); ++i) {
        stats.drawn += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
      }
      if (before != nullptr) {
        stats.travel +=
            std::hypot(path.front().x - before->back().x, path.front().y - before->back().y);
        ++stats.lifts;
      }
      before = &path;
    }
  }
  return stats;
}

}  // namespace skeinrow
