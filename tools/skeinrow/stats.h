// What drawing the paths costs a plotter.
#ifndef QUARNET_TOOLS_SKEINROW_STATS_H
#define QUARNET_TOOLS_SKEINROW_STATS_H

#include <cstdint>

#include "tools/skeinrow/drawing.h"

namespace skeinrow {

// Lengths in pixels.
struct DrawingStats {
  int64_t vertices = 0;
  int64_t paths = 0;
  double drawn = 0.0;   // length of every path, pen down
  double travel = 0.0;  // pen up, from each path's last vertex to the next one's first
  int64_t lifts = 0;    // pen lifts between paths: paths - 1 in each layer
};

DrawingStats MeasureDrawing(const Drawing& drawing);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_STATS_H
