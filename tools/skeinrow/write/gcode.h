// G-code for the firmwares that pen plotters, servo plotters and lasers run: GRBL,
// Marlin and LinuxCNC. Each reads its own dialect: how a servo pen moves, what a dwell's
// P word counts, how a laser is turned on and kept off while travelling, how long a
// line may be and how many digits a number may carry.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_GCODE_H
#define QUARNET_TOOLS_SKEINROW_WRITE_GCODE_H

#include <string>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/machine_tally.h"
#include "tools/skeinrow/write/placement.h"

namespace skeinrow {

// How a G-code machine puts its pen down and lifts it.
enum class PenKind {
  kZAxis,  // Z 0 draws, Z penUpZ lifts
  kLaser,  // M4 S power draws, M5 stops
  kServo,  // M3 S servoDown draws, M3 S servoUp lifts
};

// The firmware a G-code file is written for, named as slicers name it.
enum class GcodeFlavor { kGrbl, kMarlin, kLinuxcnc };

// What G4's P word counts.
enum class DwellUnit { kSeconds, kMilliseconds };

// What a firmware reads and how it drives a pen or a laser, from its documentation.
struct FlavorRules {
  GcodeFlavor flavor = GcodeFlavor::kLinuxcnc;
  const char* name = "";  // as --flavor spells it
  DwellUnit dwellUnit = DwellUnit::kSeconds;
  bool servoByM280 = false;  // a servo pen moved by M280 P0 S<angle>, not M3 S
  double leastServo = 0.0;   // the servo word's range
  double mostServo = 0.0;
  const char* laserOn = "M4";       // M4: power scaled with the speed (GRBL's laser mode)
  const char* programEnd = "M2";    // the program's last line
  bool parenthesisComments = true;  // (text) is a comment; otherwise only ; text
  bool messageOnStop = false;       // M0 shows the rest of its line to the operator
  int longestLine = 0;              // characters, without the newline
  int mostDigits = 0;               // digits a number may carry
  bool singlePrecision = false;     // numbers are read as 32-bit floats
  double largestNumber = 0.0;       // the largest magnitude written
  bool messageComment = false;      // (MSG, text) shows text to the operator
};

// The rules of each flavour.
const FlavorRules& RulesOf(GcodeFlavor flavor);

// The flavour that --flavor names ("grbl", "marlin", "linuxcnc"); false for any other.
bool FlavorNamed(const std::string& name, GcodeFlavor& flavor);

// Where the program leaves the machine: back at the start position, or where it stopped.
enum class EndPosition { kHome, kStay };

// Everything a G-code program asks of the machine besides its paths.
struct GcodeJob {
  GcodeFlavor flavor = GcodeFlavor::kLinuxcnc;
  PenKind pen = PenKind::kZAxis;
  double feed = 1000.0;  // mm per minute, pen down
  double penUpZ = 2.0;   // mm; the pen draws at Z0
  double power = 0.0;    // the laser's S word
  double servoDown = 30.0;
  double servoUp = 50.0;
  double servoSettleSeconds = 0.2;  // a dwell after each servo move
  // Lines the user gives: each replaces or adds to what the writer writes; several
  // lines are separated by '\n'.
  std::string penDownCommand;      // replaces the pen-down line when not empty
  std::string penUpCommand;        // replaces the pen-up line when not empty
  std::string startCode;           // before the program sets its units and modes
  std::string endCode;             // after the end position, before the program's end
  quarnet::Point start{0.0, 0.0};  // where the machine stands when the program starts
  EndPosition end = EndPosition::kHome;
  bool parkBeforePenChange = true;  // move to parkAt, pen up, before each pen change
  quarnet::Point parkAt{0.0, 0.0};
  // Each layer is drawn from whichever end of its path sequence lies nearer to where
  // the tool stands (the sequence and each path reversed), so that the first move
  // doesn't cross the page.
  bool nearestEndFirst = true;
};

// Whether the job's values keep their meaning once written for its flavour: a feed
// that isn't written as 0, a pen-up height, servo positions and pen lines that differ
// from the pen-down ones, laser power that isn't written as 0 unless it is 0, numbers
// within what the firmware reads, user lines of printable characters no longer than
// its longest line. A failure of the command line, with a one-line reason that names
// the option.
Status CheckGcodeJob(const GcodeJob& job);

// Whether the flavour reads a position `millimetres` from the origin (either way) as
// it is written: the reach of the image's page, checked before anything is traced.
// A failure of the command line, with a one-line reason that names the options that set
// the size.
Status CheckGcodeReach(GcodeFlavor flavor, double millimetres);

// A G-code program for the job's flavour: a comment saying the units, the user's start
// code, millimetres and absolute positions, the pen up (the laser off); then each layer,
// from its nearer end when asked, each path reached pen up with G0 and drawn with G1 at
// the feed; before every layer after the first the tool parked (when asked), a comment
// and M0 to change the pen; at the end the pen up, the end position, the user's end
// code and the flavour's program end. The moves, pen commands and dwells (in the
// flavour's unit) are counted into tally. Fails, writing nothing, when the job fails
// CheckGcodeJob or a coordinate or line goes beyond what the firmware reads.
Status FormatGcodeFor(const std::vector<MachineLayer>& layers, const GcodeJob& job,
                      std::string& text, MachineTally& tally);

// The dwells of G-code text read as the flavour reads them (G4 P seconds on GRBL and
// LinuxCNC; G4 P milliseconds or G4 S seconds on Marlin), added to tally; comments
// left out.
void CountDwellsFor(const std::string& gcode, GcodeFlavor flavor, MachineTally& tally);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_GCODE_H
