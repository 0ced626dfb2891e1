// Writing a drawing for a machine: G-code for pen plotters, lasers and servo pens,
// HPGL for plotters that speak it, and Tajima DST for embroidery machines.
//
// Machine coordinates are millimetres, x to the right and y up, with the origin at the
// image's bottom-left corner or at its centre.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H
#define QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// Where the machine's origin lies on the image.
enum class Origin { kBottomLeft, kCentre };

// How a G-code machine puts its pen down and lifts it.
enum class PenKind {
  kZAxis,  // Z 0 draws, Z penUpZ lifts
  kLaser,  // M4 S power draws, M5 stops
  kServo,  // M3 S servoDown draws, M3 S servoUp lifts
};

// How the drawing's pixels (from the image's centre, y down) land on the machine.
struct Placement {
  double millimetresPerPixel = 1.0;
  double imageWidth = 0.0;  // pixels
  double imageHeight = 0.0;
  Origin origin = Origin::kBottomLeft;
};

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

// What a machine file makes the machine do, counted by its writer as it writes each
// move and pen command, so that the time --stats gives is the file's own.
struct MachineTally {
  double drawn = 0.0;         // mm moved pen down (a needle's stitches)
  double travel = 0.0;        // mm moved pen up: from the origin, between paths and layers
  int64_t lowerings = 0;      // the pen put down (a laser turned on, a needle's first stitch)
  int64_t lifts = 0;          // the pen lifted after drawing (a laser turned off)
  int64_t dwells = 0;         // G4 commands in the file
  double dwellSeconds = 0.0;  // what they wait, their P words taken as seconds
};

// The time a file takes, in minutes: its moves at the feed, the pen's lifts and
// lowerings, and its dwells.
struct PlotTime {
  double drawMinutes = 0.0;
  double travelMinutes = 0.0;
  double penMinutes = 0.0;
  double dwellMinutes = 0.0;
  double totalMinutes = 0.0;
};

// Drawing and travel at `feed` mm per minute (a rapid move's speed depends on the
// machine, so travel is timed at the feed too), `liftSeconds` for each lift and for
// each lowering (0 for a laser or a needle), and the file's dwells.
PlotTime EstimatePlotTime(const MachineTally& tally, double feed, double liftSeconds);

constexpr double kHpglUnitsPerMillimetre = 40.0;  // a plotter unit is 0.025 mm

// HPGL of a drawing in millimetres: IN; and SP1;, every path as PU to its start and PD
// through its vertices in whole plotter units, SP2; before the second layer, and
// PU;SP0; at the end, its moves and pen commands counted into tally (from the plotter's
// 0,0). Fails when a coordinate lies beyond the language's range.
Status FormatHpgl(const Drawing& millimetres, std::string& text, MachineTally& tally);

constexpr int kDstUnitsPerMillimetre = 10;       // a step of the format is 0.1 mm
constexpr int kDstLongestRecord = 121;           // units: 1 + 3 + 9 + 27 + 81
constexpr double kDstTrimMoveMillimetres = 5.0;  // longer moves between paths cut the thread

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_PLACEMENT_H
