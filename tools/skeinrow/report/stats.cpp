/*
 * Registers the timing options and turns tallies of a drawing and of a machine run into the text
 * that --stats prints. EstimatePlotTime converts lengths at the feed rate, and each pen move at a
 * fixed cost, into minutes. DescribeRowless and DescribeMachineTime return fragments that begin
 * with a separator, so callers append them to the line DescribeDrawing builds.
 */
#include "tools/skeinrow/report/stats.h"

#include <cmath>

#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

constexpr double kPercent = 100.0;
constexpr double kSecondsPerMinute = 60.0;

// The singular is used only for exactly 1, so 0 reads "0 vertices".
std::string Count(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void AddTimingOptions(MachineTiming& timing, OptionRows& rows) {
  // Each row is bound to a field of `timing`, so parsing the option writes straight into it.
  rows.push_back(NumberRow("--lift-time", timing.liftSeconds, kZeroOrMore,
                           "a number of seconds, 0 or more",
                           {HelpSection::kMachines, 3, "SECONDS",
                            "what --stats counts for each lift of a pen (gcode, hpgl),\n"
                            "and again for each lowering (default 0.3)"}));
  rows.push_back(NumberRow("--spm", timing.stitchesPerMinute, kAboveZero,
                           "a number of stitches per minute above 0",
                           {HelpSection::kEmbroidery, 9, "N",
                            "stitches per minute, for the sewing time --stats gives\n"
                            "(default 600)"}));
}

PlotTime EstimatePlotTime(const MachineTally& tally, double feed, double liftSeconds) {
  PlotTime time;
  // Lengths divided by the feed per minute give minutes: 1200 mm drawn at 600 mm/min takes 2 min.
  time.drawMinutes = tally.drawn / feed;
  time.travelMinutes = tally.travel / feed;
  // Each lowering and each lift costs liftSeconds: 10 of each at 0.3 s is 6 s, or 0.1 min.
  time.penMinutes =
      static_cast<double>(tally.lowerings + tally.lifts) * liftSeconds / kSecondsPerMinute;
  time.dwellMinutes = tally.dwellSeconds / kSecondsPerMinute;
  time.totalMinutes = time.drawMinutes + time.travelMinutes + time.penMinutes + time.dwellMinutes;
  return time;
}

std::string DescribeDrawing(const DrawingStats& stats, int64_t pieces, int64_t splitShapes,
                            double dpi) {
  // Millimetres appear only for a positive dpi; `length` adds them in parentheses after the pixel
  // length.
  const auto millimetres = [dpi](double pixels) {
    return StatsNumber(PixelsToMillimetres(pixels, dpi)) + " mm";
  };
  const auto length = [&](double pixels) {
    return StatsNumber(pixels) + " px" + (dpi > 0.0 ? " (" + millimetres(pixels) + ")" : "");
  };
  // Pen-down travel as a percentage of the drawn length, 0 when nothing is drawn so that nothing
  // is divided by zero. For example, 50 px of travel over 200 px drawn gives 25 %.
  const double share = stats.drawn > 0.0 ? kPercent * stats.inkTravel / stats.drawn : 0.0;
  std::string line =
      Count(stats.vertices, "vertex", "vertices") + ", " + Count(pieces, "piece", "pieces") + ", " +
      Count(stats.paths, "pen-down", "pen-downs") + ", " +
      Count(stats.lifts, "pen lift", "pen lifts") + ", drawn " + length(stats.drawn) +
      ", pen-down travel " + StatsNumber(stats.inkTravel) + " px (" +
      (dpi > 0.0 ? millimetres(stats.inkTravel) + ", " : "") + StatsNumber(share) +
      " % of the drawn length), pen-up travel " + length(stats.travel);
  if (splitShapes > 0) {
    line += ", " + Count(splitShapes, "shape", "shapes") +
            " drawn in more than one path in a pass (parted by the turn)";
  }
  return line;
}

// Each clause is added only for a positive count, so all zeros give an empty string.
std::string DescribeRowless(int64_t dots, int64_t joined, int64_t leftOut) {
  std::string text;
  if (dots > 0)
    text += ", " + Count(dots, "shape", "shapes") + " too small for a row drawn as a dot";
  if (joined > 0) {
    text += ", " + Count(joined, "piece", "pieces") +
            " between rows drawn as the way between their neighbours";
  }
  if (leftOut > 0) {
    text += ", " + Count(leftOut, "piece", "pieces") + " between rows left to the rows around";
  }
  return text;
}

std::string DescribeMachineTime(const MachineTiming& timing, const MachineTally& tally,
                                const StitchCounts& counts) {
  // A DST file reports sewn and jumped lengths and passes the stitch counts to DescribeStitches
  // with stitches per minute. It skips the feed-based estimate below.
  if (timing.file == MachineFile::kDst) {
    return "; on the machine: sewn " + StatsNumber(tally.drawn) + " mm, jumped " +
           StatsNumber(tally.travel) + " mm; " + DescribeStitches(counts, timing.stitchesPerMinute);
  }
  const bool gcode = timing.file == MachineFile::kGcode;
  // Only G-code with a laser counts as a laser; every other file counts as a pen, so `pen` is true
  // even outside G-code.
  const bool laser = gcode && timing.pen == PenKind::kLaser;
  const bool pen = !laser;
  // A laser passes 0 lift seconds, so its lowerings add nothing to penMinutes or the total.
  const PlotTime time = EstimatePlotTime(tally, timing.feed, pen ? timing.liftSeconds : 0.0);
  std::string line = "; on the machine about " + StatsNumber(time.totalMinutes) + " min: drawn " +
                     StatsNumber(tally.drawn) + " mm in " + StatsNumber(time.drawMinutes) +
                     " min and pen-up travel " + StatsNumber(tally.travel) + " mm in " +
                     StatsNumber(time.travelMinutes) + " min at " + GcodeNumber(timing.feed) +
                     " mm/min";
  if (pen) {
    line += ", " + Count(tally.lowerings, "lowering", "lowerings") + " and " +
            Count(tally.lifts, "lift", "lifts") + " in " + StatsNumber(time.penMinutes) +
            " min at " + GcodeNumber(timing.liftSeconds) + " s each";
  } else if (laser) {
    line +=
        ", the laser turned on " + Count(tally.lowerings, "time", "times") + " and off at no cost";
  }
  // Dwells are reported for every G-code file, laser or pen.
  if (gcode) {
    line += ", " + Count(tally.dwells, "dwell", "dwells") + " (G4) of " +
            StatsNumber(tally.dwellSeconds) + " s in " + StatsNumber(time.dwellMinutes) + " min";
  }
  return line;
}

}  // namespace skeinrow
