/*
 * Checks a parsed command line for options that do not fit together. CheckBelonging walks a table
 * that pairs each option with whether it applies under the chosen format, pen, trace, levels and
 * --stats, and it reports the first option given that does not apply. CheckCombinations runs that
 * check first. It then checks the groups where only one option may be given, the count of
 * --level-hatch entries against the levels, and the laser's power. Both read only the Given names
 * and the already parsed Options, so the options must be read before either is called, and each
 * stops at the first rule broken.
 */
#include "tools/skeinrow/cli/combinations.h"

namespace skeinrow {
namespace {

// An option that belongs to some outputs or settings only, and the rule it breaks.
struct Belonging {
  // The option's main name, as Given stores it.
  const char* name;
  // Worked out from the parsed Options; false makes the option an error when it was given.
  bool applies;
  // The text that follows the name in the failure message.
  const char* where;
};

// The first option given that applies only to other outputs or settings, said with the
// rule it breaks; ok when every option given applies.
Status CheckBelonging(const Given& given, const Options& options) {
  const bool machine = IsMachineFormat(options.format);
  const bool perShape = TracesPerShape(options);
  const bool gcode = options.format == Format::kGcode;
  const bool dst = options.format == Format::kDst;
  const bool levels = given.Has("--levels");
  const bool layers = DrawsLayers(options);
  // The laser is left out because it has no pen to lift, so --lift-time has nothing to time there.
  const bool penFormat =
      (gcode && options.gcode.pen != PenKind::kLaser) || options.format == Format::kHpgl;
  // Shared by every row that needs TracesPerShape, so those messages read alike.
  const char* const kPerShapeOnly =
      "applies with --per-shape only (the default of gcode, hpgl and dst without --whole-image)";
  // Some options have two rows, such as --lift-time, --lock-stitch, --fill-underlay,
  // --fill-underlay-spacing and --spm. Each row must hold, and the earlier row is reported first.
  // For example, --lift-time with SVG output fails on its format row before its --stats row is
  // reached.
  const Belonging belongings[] = {
      {"--underlay", options.format == Format::kSvg, "applies to SVG output only"},
      {"--stroke-width", options.format == Format::kSvg, "applies to SVG output only"},
      {"--min-area", perShape, kPerShapeOnly},
      {"--travel", perShape, kPerShapeOnly},
      {"--lift-time", penFormat,
       "applies to a pen's gcode (not --machine laser) and hpgl output only"},
      {"--lift-time", options.stats, "applies with --stats only: it times the pen's lifts"},
      {"--origin", machine, "applies to gcode, hpgl and dst output only"},
      {"--feed", gcode || options.format == Format::kHpgl,
       "applies to gcode and hpgl output only (dst: --spm)"},
      {"--machine", gcode, "applies to gcode output only"},
      {"--pen-down", gcode, "applies to gcode output only"},
      {"--pen-up", gcode, "applies to gcode output only"},
      {"--pen-up-z", gcode && options.gcode.pen == PenKind::kZAxis,
       "applies to gcode output for a Z-axis pen (--machine pen) only"},
      {"--power", gcode && options.gcode.pen == PenKind::kLaser,
       "applies with --machine laser only"},
      {"--servo-down", gcode && options.gcode.pen == PenKind::kServo,
       "applies with --machine servo only"},
      {"--servo-up", gcode && options.gcode.pen == PenKind::kServo,
       "applies with --machine servo only"},
      {"--flavor", gcode, "applies to gcode output only"},
      {"--start-code", gcode, "applies to gcode output only"},
      {"--end-code", gcode, "applies to gcode output only"},
      {"--end", gcode, "applies to gcode output only"},
      {"--park", gcode, "applies to gcode output only"},
      {"--stitch-length", dst, "applies to dst output only"},
      {"--least-stitch", dst, "applies to dst output only"},
      {"--lock-stitches", dst, "applies to dst output only"},
      {"--lock-stitch", dst, "applies to dst output only"},
      {"--lock-stitch", options.stitches.lockStitches, "applies with --lock-stitches on only"},
      {"--trim-length", dst, "applies to dst output only"},
      {"--fill-underlay", dst, "applies to dst output only (--underlay is the SVG's picture)"},
      {"--fill-underlay", options.pattern != Pattern::kMeander,
       "is sewn across the zig-zag's rows: leave out --pattern meander"},
      {"--fill-underlay-spacing", dst, "applies to dst output only"},
      {"--fill-underlay-spacing", options.stitches.fillUnderlay,
       "applies with --fill-underlay only"},
      {"--stagger", dst, "applies to dst output only"},
      {"--spm", dst, "applies to dst output only"},
      {"--spm", options.stats, "applies with --stats only: it times the sewing"},
      {"--level-hatch", levels, "applies with --levels only"},
      {"--blur", levels, "applies with --levels only"},
      {"--invert", levels, "applies with --levels only"},
      {"--threshold", !layers, "applies without --levels, --colors and --palette only"},
      {"--coverage", !layers, "applies without --levels, --colors and --palette only"},
      {"--crosshatch", !levels, "with --levels: give :cross in --level-hatch instead"},
      {"--direction", !levels, "with --levels: give each level's direction in --level-hatch"},
      {"--whole-image", !layers, "draws one path: --levels, --colors and --palette draw layers"},
      {"--outline", perShape, kPerShapeOnly},
      {"--min-stroke", perShape, kPerShapeOnly},
      {"--pattern", perShape, kPerShapeOnly},
  };
  // Rows are checked in table order, and the first failing row gives the only message.
  for (const Belonging& belonging : belongings) {
    if (given.Has(belonging.name) && !belonging.applies) {
      // For example: "--underlay applies to SVG output only".
      return UsageFailure(std::string(belonging.name) + " " + belonging.where);
    }
  }
  return Status{};
}

}  // namespace

Status CheckCombinations(const Given& given, const Options& options) {
  const Status belonging = CheckBelonging(given, options);
  // Misplaced options are reported before the rules about groups below.
  if (!belonging.ok) return belonging;
  const bool levels = given.Has("--levels");
  // The bools are counted as ints. For example, --levels with --palette sums to 2 and is refused.
  if (int{levels} + int{given.Has("--colors")} + int{given.Has("--palette")} > 1) {
    return UsageFailure("give one of --levels, --colors and --palette: each makes the layers");
  }
  // ReadLevels sets levelCount to 0 when thresholds were given, so the thresholds are counted
  // instead: "--levels 60,120,180" gives 3 levels, and --level-hatch must then list 3 hatches.
  // Without --levels, a given --level-hatch has already failed in CheckBelonging.
  const size_t levelCount = options.levelCount > 0 ? static_cast<size_t>(options.levelCount)
                                                   : options.levelThresholds.size();
  // When no hatches were given there is nothing to match, so the check is skipped.
  if (!options.levelHatches.empty() && options.levelHatches.size() != levelCount) {
    return UsageFailure("--level-hatch gives " + std::to_string(options.levelHatches.size()) +
                        " hatches for " + std::to_string(levelCount) +
                        " levels: give one DEGREES:SPACING a level");
  }
  const int sizes =
      int{given.Has("--dpi")} + int{given.Has("--width")} + int{given.Has("--height")};
  if (sizes > 1) {
    return UsageFailure("give one of --dpi, --width and --height: each sets the image's size");
  }
  // A non-empty penDownCommand in the options also meets this rule, even without --power.
  if (options.format == Format::kGcode && options.gcode.pen == PenKind::kLaser &&
      !given.Has("--power") && options.gcode.penDownCommand.empty()) {
    return UsageFailure("--machine laser needs --power S, the laser's power as its M4 S word");
  }
  return Status{};
}

}  // namespace skeinrow
