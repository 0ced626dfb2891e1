// The skeinrow command line: what the user typed, and how it is read. What each stage
// takes follows from it and the image (settings.h); no stage reads it.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_OPTIONS_H
#define QUARNET_TOOLS_SKEINROW_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/layers/colours.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/units.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// What the command writes: drawings for the screen (SVG) and for programs (JSON), or
// files a machine reads: G-code, HPGL and Tajima DST.
enum class Format { kSvg, kJson, kGcode, kHpgl, kDst };

// True for the formats a machine reads, whose coordinates are millimetres.
inline bool IsMachineFormat(Format format) {
  return format == Format::kGcode || format == Format::kHpgl || format == Format::kDst;
}

// --travel, between the pieces of a shape: not given (along the ink, except for
// --machine laser, which would burn the travel twice), ink or lift.
enum class Travel { kNotGiven, kAlongInk, kLift };

// --pattern: how each piece is filled. Not given: the zig-zag.
enum class Pattern { kNotGiven, kZigZag, kMeander };

// One level's hatch as --level-hatch gives it: DEG:SPACING, or DEG:SPACING:cross.
struct LevelHatch {
  double direction = 0.0;  // degrees
  int32_t spacing = 1;     // pixels
  bool crosshatch = false;
};

// A length as written, kept until the image's resolution is known: empty text when
// not given.
struct PendingLength {
  std::string text;
  Length length;
};

// Everything the command line asks for, as typed. The defaults suit a first try.
struct Options {
  std::string input;   // a PNG file, or "-" for standard input
  std::string output;  // empty for standard output ("-" is read as empty)
  Coverage coverage = Coverage::kAuto;
  Format format = Format::kSvg;  // --format, else what -o's name ends in
  int32_t spacing = 4;           // a bare whole number of pixels
  PendingLength spacingLength;   // a spacing with a unit, which replaces it
  double angle = 0.0;            // radians (--angle, or --degrees turned into radians)
  int32_t threshold = 0;
  bool thresholdGiven = false;  // without --threshold it depends on the coverage
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
  PendingLength strokeWidth;              // empty for the SVG's default
  int64_t maxPixels = kDefaultMaxPixels;  // images with more are refused
  bool underlay = false;
  // Plotter fills. Per shape (TracesPerShape) with --per-shape or --one-path-per-shape,
  // and for the machine formats unless --whole-image asks for the single path.
  bool perShape = false;
  bool wholeImage = false;
  bool onePathPerShape = false;
  int32_t minArea = 0;  // shapes of fewer pixels are left out (per shape)
  Travel travel = Travel::kNotGiven;
  double direction = 0.0;  // degrees, counter-clockwise on screen
  bool crosshatch = false;
  // Tone levels (--levels N or --levels T1,T2,...), their hatches, blur and inversion.
  int32_t levelCount = 0;
  std::vector<int32_t> levelThresholds;
  std::vector<LevelHatch> levelHatches;  // empty for the defaults
  int32_t blur = 0;
  bool invert = false;
  // Ink colours: --colors N, or --palette's colours.
  int32_t colourCount = 0;
  std::vector<Rgb> palette;
  bool outline = false;
  PendingLength minStroke;  // empty: every stroke is kept
  Pattern pattern = Pattern::kNotGiven;
  // The image's size: pixels per inch, or its width or height on the machine in
  // millimetres; 0 when not given (at most one of them is).
  double dpi = 0.0;
  double widthMm = 0.0;
  double heightMm = 0.0;
  bool stats = false;
  // The writers' settings as the options give them (their rows: write/gcode_options.h,
  // write/stitch_options.h, AddPlacementOptions, AddTimingOptions). What follows from
  // the image (the placement's scale) and the format (the timed file) is settled with
  // the other stages' settings (settings.h).
  Placement placement;
  GcodeJob gcode;
  StitchSettings stitches;
  MachineTiming timing;
  bool help = false;
  bool version = false;
};

// Reads argv into options. A failure of the command line for a bad option, a bad
// value, options that make no sense together or a missing input file, with a one-line
// reason. --help and --version need no input.
Status ParseOptions(int argc, const char* const* argv, Options& options);

// True when the options ask for tone levels or ink colours.
bool DrawsLayers(const Options& options);

// True when the options trace each shape on its own.
bool TracesPerShape(const Options& options);

// The spacing and the stroke width in pixels at `dpi` pixels per inch (0 when the
// image's size is not known), as the options give them: a spacing with a unit is
// rounded to the nearest whole pixel, and is at least 1; a stroke width not given
// stays as it is. A failure of the command line when a length with a unit has no
// dpi, or is out of range.
Status ResolveLengths(const Options& options, double dpi, int32_t& spacing, double& strokeWidth);

// The text that --help prints: every option's row (option_rows.h) under its section's
// heading.
std::string UsageText();

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_OPTIONS_H
