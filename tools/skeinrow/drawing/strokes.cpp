/*
 * Removes strokes shorter than a minimum length, splitting a path wherever one goes.
 * DropShortStrokes works on bare point lists; DropShortStrokesOf runs it on each path of every
 * layer and hands each surviving part its length's share of the path's pen-down travel.
 */
#include "tools/skeinrow/drawing/strokes.h"

#include <utility>

#include "tools/skeinrow/drawing/measure.h"

namespace skeinrow {

std::vector<std::vector<quarnet::Point>> DropShortStrokes(
    const std::vector<std::vector<quarnet::Point>>& paths, double minLength) {
  std::vector<std::vector<quarnet::Point>> kept;
  for (const std::vector<quarnet::Point>& path : paths) {
    std::vector<quarnet::Point> part;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      if (Distance(path[i], path[i + 1]) >= minLength) {
        // A part opens with the first vertex of its first kept stroke; later kept strokes add only
        // their far end.
        if (part.empty()) part.push_back(path[i]);
        part.push_back(path[i + 1]);
      } else if (!part.empty()) {
        kept.push_back(std::move(part));
        part.clear();
      }
    }
    // A one-point path has no strokes; it survives only when nothing is dropped.
    if (path.size() == 1 && minLength <= 0.0) part = path;
    if (!part.empty()) kept.push_back(std::move(part));
  }
  return kept;
}

void DropShortStrokesOf(Drawing& drawing, double minLength) {
  // Zero, negative or NaN lengths leave the drawing as it is.
  if (!(minLength > 0.0)) return;
  for (Layer& layer : drawing.layers) {
    std::vector<DrawnPath> kept;
    for (DrawnPath& path : layer.paths) {
      const double whole = PathLength(path.points);
      for (Path& part : DropShortStrokes({path.points}, minLength)) {
        // For example, a path 10 long with travel 4 whose kept part is 6 long gives the part
        // travel 2.4; a path of zero length passes on no travel.
        const double share = whole > 0.0 ? PathLength(part) / whole : 0.0;
        kept.push_back(DrawnPath{std::move(part), path.shape, path.travel * share});
      }
    }
    layer.paths = std::move(kept);
  }
}

}  // namespace skeinrow
