// What the paths cost a plotter, and the --stats line that says it.
#ifndef QUARNET_TOOLS_SKEINROW_REPORT_STATS_H
#define QUARNET_TOOLS_SKEINROW_REPORT_STATS_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/machine_tally.h"
#include "tools/skeinrow/write/option_row.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// What a hobby servo plotter's pen takes to lift, and again to lower: the time --stats
// counts for each unless --lift-time says otherwise.
constexpr double kDefaultLiftSeconds = 0.3;

// The machine file --stats times.
enum class MachineFile { kGcode, kHpgl, kDst };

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

// What timing a machine file needs besides what its writer counted.
struct MachineTiming {
  MachineFile file = MachineFile::kGcode;
  PenKind pen = PenKind::kZAxis;                         // with G-code
  double feed = 1000.0;                                  // mm per minute: drawing and travel
  double liftSeconds = kDefaultLiftSeconds;              // each lift, and each lowering, of a pen
  double stitchesPerMinute = kDefaultStitchesPerMinute;  // with DST
};

// Adds the rows of --lift-time and --spm, bound to `timing` (which must outlive them), to
// `rows`: the file, the pen and the feed follow from the format and the G-code job.
void AddTimingOptions(MachineTiming& timing, OptionRows& rows);

// The drawing's part of the --stats line: "161 vertices, 12 pieces, 4 pen-downs, 3 pen
// lifts, drawn 6044.3 px (1599.2 mm), pen-down travel 120.0 px (31.8 mm, 2.0 % of the
// drawn length), pen-up travel 473.6 px (125.3 mm)", lengths with one decimal however
// long, millimetres only with a dpi above 0, and ", 2 shapes drawn in more than one path
// in a pass (parted by the turn)" when splitShapes is above 0.
std::string DescribeDrawing(const DrawingStats& stats, int64_t pieces, int64_t splitShapes,
                            double dpi);

// What the rows of the lattice passed by, for the --stats line after DescribeDrawing:
// ", 2 shapes too small for a row drawn as a dot", ", 5 pieces between rows drawn as
// the way between their neighbours" and ", 3 pieces between rows left to the rows
// around", each only when its count is above 0.
std::string DescribeRowless(int64_t dots, int64_t joined, int64_t leftOut);

// The machine's part, from what the writer counted: "; on the machine about 4.1 min:
// drawn 2428.9 mm in 2.4 min and pen-up travel 295.9 mm in 0.3 min at 1000 mm/min", then
// for a pen (G-code other than a laser, HPGL) ", 12 lowerings and 12 lifts in 0.1 min at
// 0.3 s each", for a laser ", the laser turned on 12 times and off at no cost", for
// G-code ", 25 dwells (G4) of 5.0 s in 0.1 min" (their P words read in the flavour's
// unit). For DST instead: "; on the machine: sewn 2428.9 mm, jumped 295.9 mm; " and what
// DescribeStitches says of the counts at the stitches per minute.
std::string DescribeMachineTime(const MachineTiming& timing, const MachineTally& tally,
                                const StitchCounts& counts);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_REPORT_STATS_H
