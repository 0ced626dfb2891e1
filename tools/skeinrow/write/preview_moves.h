// The moves a machine makes with a file, read back from the command's HPGL and G-code,
// from the sewing plan and from a drawing in millimetres, for the preview to draw.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_MOVES_H
#define QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_MOVES_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/rgb.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// One move of the machine in millimetres, x to the right and y up, from where the move
// before it ended: drawn (the pen down, the laser on, a stitch) or travelled (the pen
// up, a jump), with the pen or thread loaded (counted from 0 in the order the file
// loads them) and that pen's colour. A drawn move of length zero is the pen put down
// where it stands: a dot. Travel of length zero is never recorded.
struct MachineMove {
  Point to;
  bool penDown = false;
  int32_t pen = 0;
  Rgb colour;
};

// The moves in order, and where the machine stands before the first.
struct MachineMoves {
  Point start{0.0, 0.0};
  std::vector<MachineMove> moves;
};

// The farthest a move may reach from the origin, either way, in millimetres: beyond
// every format the command writes (LinuxCNC reads up to 999,999,999.999).
constexpr double kFarthestPreviewMillimetres = 1e9;

// Whether p lies within kFarthestPreviewMillimetres of the origin, either way.
inline bool WithinPreviewReach(Point p) {
  return std::fabs(p.x) <= kFarthestPreviewMillimetres &&
         std::fabs(p.y) <= kFarthestPreviewMillimetres;
}

// The pens' colours of a drawing: each layer's #rrggbb, black for a layer that names
// none (a hatch pass, drawn with the one pen) or one that can't be read.
std::vector<Rgb> PenColoursOf(const Drawing& drawing);

// The moves of HPGL as the command writes it (FormatHpgl): IN, SP n (pen n - 1; SP0 or
// SP puts the pen away, and nothing is drawn until a pen is taken), PU and PD with
// pairs of plotter units (40 a millimetre; PD at the pen's own place is a dot), PA and
// PR for absolute and relative pairs; DF and VS are read and change nothing. The
// plotter starts at 0,0 with the pen up. A failure names the byte where the text stops
// making sense: another command, a number that isn't one, an odd count of coordinates,
// a position beyond kFarthestPreviewMillimetres.
Status MovesFromHpgl(const std::string& text, const std::vector<Rgb>& penColours,
                     MachineMoves& moves);

// The moves of G-code for the job (FormatGcodeFor), read as its flavour reads them:
// comments in ( ) and after ;, G0 and G1 (modal) with X, Y and Z, G20/G21 and G90/G91,
// M0 (the next pen; on Marlin the rest of its line is a message), M2 and M30 (the end:
// nothing after them is read). The machine starts at job.start with the pen up. How
// the pen goes down and up follows the job's pen: a Z nearer 0 than job.penUpZ draws;
// the laser draws from M3 or M4 to M5 (on GRBL, in laser mode, not during G0); the
// servo draws at an M3 S (Marlin: M280 P0 S) nearer job.servoDown than job.servoUp.
// A line that is one of the job's own pen-down or pen-up lines (penDownCommand,
// penUpCommand, and not both) puts the pen down or lifts it, whatever else it says.
// Other G codes (G4, G28, G92...) take their words for themselves and move nothing on
// the page; arcs (G2, G3) are refused. A failure names the line: a character or word
// that isn't G-code, a number that isn't one, a comment left open, a position beyond
// kFarthestPreviewMillimetres.
Status MovesFromGcode(const std::string& text, const GcodeJob& job,
                      const std::vector<Rgb>& penColours, MachineMoves& moves);

// The moves of a sewing plan, in its 0.1 mm steps from the start at 0,0: a stitch
// after a stitch draws thread between the two needle points; the first stitch after a
// jump, a trim or a colour change is the frame's move to it, then the needle going down
// there (a dot). Jumps are travel, trims lift the thread, a colour change loads the
// next thread.
Status MovesFromStitches(const StitchPlan& plan, const std::vector<Rgb>& threadColours,
                         MachineMoves& moves);

// The moves of a drawing in millimetres (DrawingOnMachine), as the SVG or JSON shows
// it: from 0,0, each path reached pen up and drawn pen down through its vertices (a
// single vertex is a dot), layer i drawn with pen i. Fails on a vertex that isn't
// finite or lies beyond kFarthestPreviewMillimetres.
Status MovesFromDrawing(const Drawing& millimetres, const std::vector<Rgb>& penColours,
                        MachineMoves& moves);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_MOVES_H
