// Writing a drawing for a machine: G-code for pen plotters, lasers and servo pens,
// HPGL for plotters that speak it, and Tajima DST for embroidery machines.
//
// Machine coordinates are millimetres, x to the right and y up, with the origin at the
// image's bottom-left corner or at its centre.
#ifndef QUARNET_TOOLS_SKEINROW_MACHINE_H
#define QUARNET_TOOLS_SKEINROW_MACHINE_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/drawing.h"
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

// What the G-code asks of the machine.
struct GcodeSettings {
  double feed = 1000.0;  // mm per minute, pen down
  PenKind pen = PenKind::kZAxis;
  double penUpZ = 2.0;
  double power = 0.0;
  double servoDown = 30.0;
  double servoUp = 50.0;
  std::string penDownCommand;  // replaces the pen's own line when not empty
  std::string penUpCommand;
};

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

// The dwells of G-code text: each G4 command (G4, G04, G4.0) and the seconds of its P
// word, added to tally; comments in parentheses and after ';' are left out.
void CountDwells(const std::string& gcode, MachineTally& tally);

// G-code of a drawing in millimetres: G21 and G90, the pen lifted, then every path
// reached with G0 and drawn with G1 at the feed, the pen put down before it and lifted
// after it; M0 and a comment to change the pen before the second layer; the pen lifted
// and M2 at the end. Its moves, pen commands and dwells are counted into tally.
std::string FormatGcode(const Drawing& millimetres, const GcodeSettings& settings,
                        MachineTally& tally);

constexpr double kHpglUnitsPerMillimetre = 40.0;  // a plotter unit is 0.025 mm

// HPGL of a drawing in millimetres: IN; and SP1;, every path as PU to its start and PD
// through its vertices in whole plotter units, SP2; before the second layer, and
// PU;SP0; at the end, its moves and pen commands counted into tally (from the plotter's
// 0,0). Fails when a coordinate lies beyond the language's range.
Status FormatHpgl(const Drawing& millimetres, std::string& text, MachineTally& tally);

// What a DST file holds besides its records.
struct DstSettings {
  double stitchLength = 3.0;  // mm, the longest stitch
  std::string label;          // up to 16 characters are kept
};

constexpr int kDstUnitsPerMillimetre = 10;       // a step of the format is 0.1 mm
constexpr int kDstLongestRecord = 121;           // units: 1 + 3 + 9 + 27 + 81
constexpr double kDstTrimMoveMillimetres = 5.0;  // longer moves between paths cut the thread

// What a DST file holds, counted.
struct DstCounts {
  int64_t stitches = 0;       // needle penetrations
  int64_t jumps = 0;          // moves without one (trims among them)
  int64_t trims = 0;          // runs of three empty jumps that cut the thread
  int64_t colourChanges = 0;  // one before every layer after the first
  int64_t records = 0;        // everything above: the header's ST
};

// A Tajima DST file of a drawing in millimetres: a 512-byte header, then three-byte
// records. Each path is reached by a run of jump records of at most 12.1 mm (a move
// longer than kDstTrimMoveMillimetres starts with three empty jumps, which machines take
// as a trim), begins with a stitch where it starts, and is sewn as stitches of at most
// the stitch length cut evenly along each of its segments; positions are rounded from
// the absolute coordinates, so no error adds up. A colour change comes before each
// layer after the first; an end record closes the file. The records' moves are counted
// into tally: stitches drawn, jumps travel, a lowering for each needle put down after a
// jump. Fails when the design does not fit the format (extents or counts beyond what
// its header can say).
Status FormatDst(const Drawing& millimetres, const DstSettings& settings, std::string& bytes,
                 DstCounts& counts, MachineTally& tally);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_MACHINE_H
