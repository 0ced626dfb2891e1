// Sewing a drawing: the stitches, jumps, trims and colour changes an embroidery machine
// makes of millimetre paths, planned in the 0.1 mm steps of Tajima DST (dst.h writes
// the file that holds them).
//
// Every run of stitches is tied in where it starts and tied off where it ends (and so
// before every trim and colour change): short stitches back and forth on the run's own
// first and last stitch, so that they lie on the ink. No stitch is shorter than the
// least stitch (shorter ones are merged into their neighbours) or longer than the
// stitch length. A move between runs is a run of jump records, cut by a trim when it is
// longer than the trim length or needs three jump records or more, which machines take
// as a trim anyway.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_STITCH_PLAN_H
#define QUARNET_TOOLS_SKEINROW_WRITE_STITCH_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/placement.h"

namespace skeinrow {

constexpr int kDstUnitsPerMillimetre = 10;       // a step of the format is 0.1 mm
constexpr int kDstLongestRecord = 121;           // units: 1 + 3 + 9 + 27 + 81
constexpr double kDstTrimMoveMillimetres = 5.0;  // longer moves between paths cut the thread
constexpr int64_t kDstMostExtent = 99999;        // the header's five digits, in 0.1 mm
constexpr int64_t kDstMostRecords = 9999999;     // the header's seven digits
constexpr int64_t kDstMostColourChanges = 999;   // three digits

// The failure of a design that needs more records than a DST header can count.
Status TooManyDstRecords();

constexpr double kDefaultLeastStitchMm = 0.3;  // shorter stitches are lost by most machines
constexpr double kDefaultLockStitchMm = 0.8;   // the tie-in's and tie-off's stitches
constexpr double kLongestLockStitchMm = 0.85;  // rounded to 0.1 mm steps, at most 1 mm
constexpr double kLongestStitchMm = 12.1;      // one DST record
constexpr double kDefaultUnderlaySpacingMm = 2.0;
constexpr double kDefaultStitchesPerMinute = 600.0;

struct StitchSettings {
  double stitchLength = 3.0;                    // mm, the longest stitch
  double leastStitch = kDefaultLeastStitchMm;   // mm
  bool lockStitches = true;                     // tie-in and tie-off on every run
  double lockStitch = kDefaultLockStitchMm;     // mm
  double trimLength = kDstTrimMoveMillimetres;  // mm: longer moves cut the thread first
  // A fill underlay: before a run's rows, a sparse pass across them (at 90 degrees),
  // its rows fillUnderlaySpacing apart; the run's rows are then sewn from its far end.
  // Only runs that are one zig-zag get it, not a shape's pieces joined by travel.
  bool fillUnderlay = false;
  double fillUnderlaySpacing = kDefaultUnderlaySpacingMm;
  bool stagger = true;  // each row's needle points shifted by a third of a stitch from the last
};

enum class StitchKind {
  kStitch,        // the frame moves, the needle goes down
  kJump,          // the frame moves, no needle
  kTrim,          // the thread is cut where the needle stands (three empty jumps in DST)
  kColourChange,  // the machine stops for the next thread
};

// A position in whole steps of 0.1 mm.
struct StitchPoint {
  int64_t x = 0;
  int64_t y = 0;
};

// One step of the plan and where it leaves the needle, in 0.1 mm steps from the start.
struct StitchStep {
  StitchKind kind = StitchKind::kStitch;
  int64_t x = 0;
  int64_t y = 0;
  bool lock = false;      // a tie-in or tie-off stitch
  bool underlay = false;  // a stitch of the fill underlay
};

struct StitchCounts {
  int64_t stitches = 0;  // needle penetrations, lock and underlay stitches among them
  int64_t jumps = 0;     // jump records that move the frame (not the trims' empty ones)
  int64_t trims = 0;
  int64_t lockStitches = 0;
  int64_t underlayStitches = 0;
  int64_t colourChanges = 0;
  int64_t records = 0;         // in DST: stitches, jumps, three per trim, colour changes
  int64_t mergedStitches = 0;  // needle points left out to keep stitches at the least length
  int64_t droppedRuns = 0;     // runs shorter than the least stitch, not sewn
};

struct StitchPlan {
  std::vector<StitchStep> steps;
  StitchCounts counts;
  double sewn = 0.0;    // mm of stitches
  double jumped = 0.0;  // mm of jumps
};

// Whether the settings can be sewn: a stitch length of at most 12.1 mm and at least
// twice the least stitch plus the 0.1 mm rounding, lock stitches from the least stitch
// to 0.85 mm, positive trim length and underlay spacing. A failure of the command
// line, with a one-line reason that names the options.
Status CheckStitchSettings(const StitchSettings& settings);

// The plan of a drawing in millimetres: layer by layer (a colour change between), each
// path a run from its first vertex, with lock stitches, the least and longest stitch,
// the underlay and the staggered needle points as asked, reached by jumps (and trims)
// from where the last run ended, starting at 0,0. Runs shorter than the least stitch
// are left out and counted. Fails when the settings fail CheckStitchSettings or a
// position is beyond the 9999.9 mm a DST header can say.
Status PlanStitches(const std::vector<MachineLayer>& layers, const StitchSettings& settings,
                    StitchPlan& plan);

// How long the machine sews the plan, in minutes, at `stitchesPerMinute`: one machine
// cycle for each record that moves the frame (a stitch or a jump), the stops for the
// colour changes left out.
double SewingMinutes(const StitchCounts& counts, double stitchesPerMinute);

// The DST part of the --stats line: "1147 stitches (24 lock, 0 underlay), 92 jumps,
// 4 trims, 1 colour change, 1240 records; sewn in about 2.1 min at 600 stitches/min".
std::string DescribeStitches(const StitchCounts& counts, double stitchesPerMinute);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_STITCH_PLAN_H
