// Where a drawing lands on a machine, for the writers of machine files (G-code, HPGL
// and Tajima DST).
//
// Machine coordinates are millimetres, x to the right and y up, with the origin at the
// image's bottom-left corner or at its centre.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H
#define QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/write/option_row.h"

namespace skeinrow {

// Where the machine's origin lies on the image.
enum class Origin { kBottomLeft, kCentre };

// How the drawing's pixels (from the image's centre, y down) land on the machine.
struct Placement {
  double millimetresPerPixel = 1.0;
  double imageWidth = 0.0;  // pixels
  double imageHeight = 0.0;
  Origin origin = Origin::kBottomLeft;
};

// Adds the row of --origin, bound to `placement` (which must outlive it), to `rows`:
// the rest of the placement follows from the image.
void AddPlacementOptions(Placement& placement, OptionRows& rows);

// The point in machine millimetres.
Point ToMachine(const Placement& placement, Point pixel);

// The drawing in machine millimetres: every vertex mapped by ToMachine.
Drawing DrawingOnMachine(const Drawing& drawing, const Placement& placement);

// One pass with one pen or thread, as the G-code and DST writers take it: the
// direction of its strokes over the artwork (degrees), its name (empty when it has
// none), and its paths in millimetres in drawing order.
struct MachineLayer {
  double direction = 0.0;
  std::string name;
  std::vector<Path> paths;
};

// The layers of a drawing in millimetres, each path's vertices as they are.
std::vector<MachineLayer> MachineLayersOf(const Drawing& millimetres);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H
