/*
 * Maps drawing pixels, measured from the image centre with y down, to machine millimetres with y
 * up, from either the image's bottom-left corner or its centre. It also repackages a mapped
 * drawing's layers for the machine writers. Only the origin is an option, so the scale and image
 * size must be set in Placement before ToMachine runs.
 */
#include "tools/skeinrow/write/placement.h"

#include <utility>

namespace skeinrow {
namespace {

// center and centre both map to kCentre, though the refusal text names only center.
constexpr ChoiceName kOriginNames[] = {{"bottom-left", static_cast<int>(Origin::kBottomLeft)},
                                       {"center", static_cast<int>(Origin::kCentre)},
                                       {"centre", static_cast<int>(Origin::kCentre)}};

}  // namespace

void AddPlacementOptions(Placement& placement, OptionRows& rows) {
  rows.push_back(ChoiceRow("--origin", kOriginNames, placement.origin, "bottom-left or center",
                           {HelpSection::kMachines, 1, "WHERE",
                            "bottom-left (default): the image's bottom-left corner is 0 0;\n"
                            "center: its centre is"}));
}

Point ToMachine(const Placement& placement, Point pixel) {
  const double s = placement.millimetresPerPixel;
  // The y sign flips because pixels run down and the machine runs up; a centre origin needs no
  // shift.
  if (placement.origin == Origin::kCentre) return Point{pixel.x * s, -pixel.y * s};
  // For a 200 by 100 image at 0.5 mm per pixel, pixel (-100, 50) maps to ((-100 + 100) * 0.5, (50
  // - 50) * 0.5) = (0, 0), its bottom-left corner.
  return Point{(pixel.x + placement.imageWidth * 0.5) * s,
               (placement.imageHeight * 0.5 - pixel.y) * s};
}

Drawing DrawingOnMachine(const Drawing& drawing, const Placement& placement) {
  Drawing machine = drawing;
  for (Layer& layer : machine.layers) {
    for (DrawnPath& path : layer.paths) {
      for (Point& point : path.points) point = ToMachine(placement, point);
    }
  }
  // The canvas size is only scaled, not shifted, since it is a size and not a position.
  machine.canvasWidth = drawing.canvasWidth * placement.millimetresPerPixel;
  machine.canvasHeight = drawing.canvasHeight * placement.millimetresPerPixel;
  return machine;
}

std::vector<MachineLayer> MachineLayersOf(const Drawing& millimetres) {
  std::vector<MachineLayer> layers;
  for (const Layer& layer : millimetres.layers) {
    MachineLayer machine;
    machine.direction = layer.direction;
    machine.name = layer.name;
    // Points are copied unchanged, so the drawing must already be in millimetres, as
    // DrawingOnMachine gives it.
    for (const DrawnPath& path : layer.paths) machine.paths.push_back(path.points);
    layers.push_back(std::move(machine));
  }
  return layers;
}

}  // namespace skeinrow
