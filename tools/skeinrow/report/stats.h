// What the paths cost a plotter, and the --stats line that says it.
#ifndef QUARNET_TOOLS_SKEINROW_REPORT_STATS_H
#define QUARNET_TOOLS_SKEINROW_REPORT_STATS_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// What a hobby servo plotter's pen takes to lift, and again to lower: the time --stats
// counts for each unless --lift-time says otherwise.
constexpr double kDefaultLiftSeconds = 0.3;

// The machine file --stats times.
enum class MachineFile { kGcode, kHpgl, kDst };

// What timing a machine file needs besides what its writer counted.
struct MachineTiming {
  MachineFile file = MachineFile::kGcode;
  PenKind pen = PenKind::kZAxis;                         // with G-code
  double feed = 1000.0;                                  // mm per minute: drawing and travel
  double liftSeconds = kDefaultLiftSeconds;              // each lift, and each lowering, of a pen
  double stitchesPerMinute = kDefaultStitchesPerMinute;  // with DST
};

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

// The drawing's part of the --stats line: "161 vertices, 12 pieces, 4 pen-downs, 3 pen
// lifts, drawn 6044.3 px (1599.2 mm), pen-down travel 120.0 px (31.8 mm, 2.0 % of the
// drawn length), pen-up travel 473.6 px (125.3 mm)", lengths with one decimal however
// long, millimetres only with a dpi above 0, and ", 2 shapes drawn in more than one path
// in a pass (parted by the turn)" when splitShapes is above 0.
std::string DescribeDrawing(const DrawingStats& stats, int64_t pieces, int64_t splitShapes,
                            double dpi);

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
