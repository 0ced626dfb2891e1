// What the machine writers are given: the drawing's paths in machine millimetres (x to
// the right, y up), layer by layer, each layer drawn with one pen or one thread.
#ifndef QUARNET_TOOLS_SKEINROW_MACHINE_PATHS_H
#define QUARNET_TOOLS_SKEINROW_MACHINE_PATHS_H

#include <vector>

#include "path/records.h"

namespace skeinrow {

// Vertices in millimetres, drawn (or sewn) in order without lifting the pen.
using MillimetrePath = std::vector<quarnet::Point>;

// One pass with one pen: the direction of its strokes over the artwork (degrees), and
// its paths in drawing order.
struct MachineLayer {
  double direction = 0.0;
  std::vector<MillimetrePath> paths;
};

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_MACHINE_PATHS_H
