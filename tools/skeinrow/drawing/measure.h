// Lengths on a drawing: how far apart two points are, how long a path is, and what a
// drawing's paths cost a plotter.
#ifndef QUARNET_TOOLS_SKEINROW_DRAWING_MEASURE_H
#define QUARNET_TOOLS_SKEINROW_DRAWING_MEASURE_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tools/skeinrow/drawing/drawing.h"

namespace skeinrow {

// How far apart two points are.
inline double Distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The length of a path: its strokes' lengths added in order.
inline double PathLength(const Path& path) {
  double length = 0.0;
  for (size_t k = 1; k < path.size(); ++k) length += Distance(path[k - 1], path[k]);
  return length;
}

// Lengths in pixels.
struct DrawingStats {
  int64_t vertices = 0;
  int64_t paths = 0;       // pen-downs: the paths that hold a vertex
  double drawn = 0.0;      // length of every path, pen down
  double inkTravel = 0.0;  // of it, pen-down travel between a shape's pieces (Path::travel)
  double travel = 0.0;     // pen up, from each path's last vertex to the next one's first
  int64_t lifts = 0;       // pen lifts between paths: paths - 1 in each layer that has any
};

// What the drawing's paths cost a plotter, measured on their vertices, within each layer
// (the moves from the machine's home and between pens depend on the machine).
DrawingStats MeasureDrawing(const Drawing& drawing);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_DRAWING_MEASURE_H
