/*
 * Builds the table of command-line rows. Each row ties an option name to the field of Options it
 * fills, how its value is read (flag, whole number, number, choice or its own reader), and its
 * help entry. OptionRowsOf adds the rows group by group: some come from this file, and the
 * placement, gcode, stitch and timing groups are added from their own parts of Options. The
 * readers here check a value's form and range and fail with a usage message that names what was
 * wanted. The lambdas capture the Options by reference, so that Options must outlive the rows.
 */
#include "tools/skeinrow/cli/option_rows.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/layers/tones.h"
#include "tools/skeinrow/write/gcode_options.h"
#include "tools/skeinrow/write/stitch_options.h"

namespace skeinrow {
namespace {

constexpr int64_t kLeastInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMostInt32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kLowestLevelThreshold = 0;
// The range accepted for each threshold of --levels.
constexpr int64_t kHighestLevelThreshold = 254;
// The digits of rrggbb once any leading # is dropped.
constexpr size_t kHexColourDigits = 6;

// Each table maps a word accepted on the command line to its enum value, stored as an int.
constexpr ChoiceName kCoverageNames[] = {{"auto", static_cast<int>(Coverage::kAuto)},
                                         {"alpha", static_cast<int>(Coverage::kAlpha)},
                                         {"dark", static_cast<int>(Coverage::kDark)}};
constexpr ChoiceName kFormatNames[] = {{"svg", static_cast<int>(Format::kSvg)},
                                       {"json", static_cast<int>(Format::kJson)},
                                       {"gcode", static_cast<int>(Format::kGcode)},
                                       {"hpgl", static_cast<int>(Format::kHpgl)},
                                       {"dst", static_cast<int>(Format::kDst)}};
constexpr ChoiceName kPatternNames[] = {{"zigzag", static_cast<int>(Pattern::kZigZag)},
                                        {"meander", static_cast<int>(Pattern::kMeander)}};
constexpr ChoiceName kTravelNames[] = {{"ink", static_cast<int>(Travel::kAlongInk)},
                                       {"lift", static_cast<int>(Travel::kLift)}};

// --spacing: a bare whole number of pixels, or a length with a unit, rounded once the
// dpi is known.
Status ReadSpacing(const std::string& name, const std::string& value, Options& options) {
  Length length;
  // On success ParseWhole fills options.spacing, and `length` stays default because ParseLength is
  // then not reached.
  const bool bareWhole = ParseWhole(value, 1, kMostInt32, options.spacing);
  // A bare number that is not whole, such as "2.5", has unit kBare and is refused. So is a length
  // of 0 or less, such as "0mm".
  if (bareWhole ||
      (ParseLength(value, length) && length.unit != LengthUnit::kBare && length.value > 0.0)) {
    // The text is empty exactly when the spacing came as whole pixels. For example, "4" sets
    // spacing 4 with empty text, while "0.5mm" keeps "0.5mm".
    options.spacingLength.text = bareWhole ? "" : value;
    options.spacingLength.length = length;
    return Status{};
  }
  return UsageFailure(
      BadValue(name, value, "a whole number of pixels, 1 or more, or a length such as 0.5mm"));
}

// A length above 0 in pixels, or with a unit, kept as written until the dpi is known;
// `example` is such a length ("0.3mm").
Status ReadPendingLength(const std::string& name, const std::string& value, const char* example,
                         PendingLength& pending) {
  Length length;
  // Unlike --spacing, a bare number is taken here as pixels: "2" is accepted, while "0" and "-1mm"
  // are refused.
  if (ParseLength(value, length) && length.value > 0.0) {
    pending.text = value;
    pending.length = length;
    return Status{};
  }
  const std::string wanted =
      std::string("a number of pixels above 0, or a length such as ") + example;
  return UsageFailure(BadValue(name, value, wanted.c_str()));
}

Status ReadStrokeWidth(const std::string& name, const std::string& value, PendingLength& width) {
  return ReadPendingLength(name, value, "0.3mm", width);
}

Status ReadMinStroke(const std::string& name, const std::string& value, PendingLength& least) {
  return ReadPendingLength(name, value, "0.5mm", least);
}

// -o: a file name, not empty.
Status ReadOutput(const std::string& name, const std::string& value, std::string& output) {
  // Only the empty name is refused here; "-" passes through as written.
  if (value.empty()) return UsageFailure(name + " needs a file name");
  output = value;
  return Status{};
}

// Splits text at a separator; an empty part (",," or one at either end) stays empty.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  // Starting with one empty part means "" splits into one empty part, and "a,,b" splits into "a",
  // "" and "b". Parsers then reject those empty parts.
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// --levels: a number of levels, or thresholds rising from 0 to 254.
Status ReadLevels(const std::string& name, const std::string& value, Options& options) {
  const char* const wanted =
      "a number of levels from 1 to 16, or thresholds rising from 0 to 254 such as 60,120,180";
  // Both fields are cleared first so that a value from an earlier --levels cannot linger.
  // CheckCombinations relies on levelCount being 0 when thresholds are used.
  options.levelCount = 0;
  options.levelThresholds.clear();
  // Without a comma the value is a count, so a single threshold such as "128" cannot be given: it
  // is read as a count and refused.
  if (value.find(',') == std::string::npos) {
    if (ParseWhole(value, 1, kMaxToneLevels, options.levelCount)) return Status{};
    return UsageFailure(BadValue(name, value, wanted));
  }
  for (const std::string& part : SplitAt(value, ',')) {
    int32_t threshold = 0;
    // An empty part, from ",," or a trailing comma, fails here.
    if (!ParseWhole(part, kLowestLevelThreshold, kHighestLevelThreshold, threshold)) {
      return UsageFailure(BadValue(name, value, wanted));
    }
    options.levelThresholds.push_back(threshold);
  }
  std::vector<ToneLevel> levels;
  // The levels are built only to test the thresholds as a whole, and they are then dropped.
  if (!ToneLevelsAt(options.levelThresholds, 1, levels).ok) {
    return UsageFailure(BadValue(name, value, wanted));
  }
  return Status{};
}

// --level-hatch: DEGREES:SPACING or DEGREES:SPACING:cross for each level.
Status ReadLevelHatch(const std::string& name, const std::string& value,
                      std::vector<LevelHatch>& hatches) {
  // The list is cleared so that a repeated --level-hatch replaces the earlier one rather than
  // adding to it.
  hatches.clear();
  for (const std::string& part : SplitAt(value, ',')) {
    const std::vector<std::string> fields = SplitAt(part, ':');
    LevelHatch hatch;
    // There must be exactly two fields, or three with the literal "cross". The direction must stay
    // finite once turned into radians, and the spacing must be a whole number of pixels, 1 or
    // more.
    const bool read = (fields.size() == 2 || (fields.size() == 3 && fields[2] == "cross")) &&
                      ParseFinite(fields[0], hatch.direction) &&
                      std::isfinite(Radians(hatch.direction)) &&
                      ParseWhole(fields[1], 1, kMostInt32, hatch.spacing);
    // The size is checked before the push, so the part after kMaxToneLevels entries is the one
    // refused.
    if (!read || hatches.size() == static_cast<size_t>(kMaxToneLevels)) {
      return UsageFailure(
          BadValue(name, value,
                   "DEGREES:SPACING for each level, lightest first, such as 45:6,135:4,0:3:cross "
                   "(spacing in whole pixels, 1 or more; :cross adds a pass at +90 degrees)"));
    }
    // Only the three-field form reaches this line with three fields, and that form always ends in
    // "cross".
    hatch.crosshatch = fields.size() == 3;
    hatches.push_back(hatch);
  }
  return Status{};
}

// A hex digit's value, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// --palette: #rrggbb colours separated by commas, the # optional.
Status ReadPalette(const std::string& name, const std::string& value, std::vector<Rgb>& palette) {
  palette.clear();
  // The part is taken by value so that its # can be erased without touching the value shown in the
  // message.
  for (std::string part : SplitAt(value, ',')) {
    if (!part.empty() && part[0] == '#') part.erase(0, 1);
    // The count is checked before adding, so one colour past kMaxInkColours fails. A lone "#"
    // leaves an empty part and fails too.
    bool read =
        part.size() == kHexColourDigits && palette.size() < static_cast<size_t>(kMaxInkColours);
    unsigned char channels[3] = {0, 0, 0};
    // k takes 0, 2 and 4, filling channels 0, 1 and 2. For example, "f0d020" gives 240, 208 and
    // 32.
    for (size_t k = 0; read && k < kHexColourDigits; k += 2) {
      const int high = HexDigit(part[k]);
      const int low = HexDigit(part[k + 1]);
      read = high >= 0 && low >= 0;
      // When a digit is bad, `read` is false, this value is never used, and the loop stops.
      channels[k / 2] = static_cast<unsigned char>(high * 16 + (low < 0 ? 0 : low));
    }
    if (!read) {
      return UsageFailure(BadValue(
          name, value,
          "1 to 255 ink colours as #rrggbb, separated by commas, such as #f0d020,#203080"));
    }
    palette.push_back(Rgb{channels[0], channels[1], channels[2]});
  }
  return Status{};
}

// The flags the command began with: --help, --version, --underlay, the traces per shape
// and whole, --crosshatch and --stats.
void AddFirstFlags(Options& options, OptionRows& rows) {
  // Each help entry gives a section, a number ordering it within that section, the value's
  // placeholder (nullptr for a flag) and the text.
  rows.push_back(WithAlias(
      FlagRow("--help", options.help, {HelpSection::kOutput, 5, nullptr, "show this text"}), "-h"));
  rows.push_back(FlagRow("--version", options.version,
                         {HelpSection::kOutput, 6, nullptr, "show the version"}));
  rows.push_back(FlagRow("--underlay", options.underlay,
                         {HelpSection::kOutput, 4, nullptr,
                          "draw the image, turned like the path, faintly under it"}));
  rows.push_back(FlagRow("--per-shape", options.perShape,
                         {HelpSection::kPlotting, 2, nullptr,
                          "each 8-connected shape is split into pieces whose rows are\n"
                          "one run each, and every piece gets a zig-zag of its own:\n"
                          "no stroke crosses a hole, a bay or a gap; shapes are drawn\n"
                          "nearest-first; the default for gcode, hpgl and dst"}));
  rows.push_back(FlagRow("--whole-image", options.wholeImage,
                         {HelpSection::kPlotting, 3, nullptr,
                          "one zig-zag over the whole image, as the module traces it,\n"
                          "across every gap: the default for svg and json, and what\n"
                          "gcode, hpgl and dst give with it instead of per shape"}));
  rows.push_back(FlagRow("--one-path-per-shape", options.onePathPerShape,
                         {HelpSection::kPlotting, 5, nullptr,
                          "--per-shape with one zig-zag over each whole shape, which\n"
                          "crosses its holes and bays"}));
  rows.push_back(FlagRow("--crosshatch", options.crosshatch,
                         {HelpSection::kPlotting, 7, nullptr,
                          "a second pass at the direction + 90 degrees, as a layer of\n"
                          "its own (for another pen; with --colors in each ink's layer)"}));
  rows.push_back(FlagRow("--stats", options.stats,
                         {HelpSection::kLayers, 10, nullptr,
                          "after writing, print on standard error the vertex count,\n"
                          "the pieces traced, the pen-downs and lifts, the drawn length\n"
                          "and the pen-down travel in it, and the pen-up travel; for a\n"
                          "machine the time the file takes: drawing and travel at\n"
                          "--feed, the pen's lifts and lowerings (--lift-time) and the\n"
                          "file's dwells (G4) in its flavour's unit; for DST the\n"
                          "stitches, lock stitches, jumps, trims, colour changes and\n"
                          "the sewing time at --spm"}));
}

// The path's numbers (--spacing to --seed), the format, and what is read as covered.
void AddPathAndInputRows(Options& options, OptionRows& rows) {
  // This row has its own reader because ReadSpacing writes two fields, spacing and spacingLength,
  // which a single-field reader could not.
  rows.push_back(OwnRow("--spacing",
                        [&options](const std::string& name, const std::string& value) {
                          return ReadSpacing(name, value, options);
                        },
                        {HelpSection::kPath, 1, "N",
                         "rows between vertices: a whole number of pixels >= 1, or a\n"
                         "length such as 0.5mm or 0.02in (needs --dpi), drawn within\n"
                         "1 % of it: the image is resampled when whole pixels would\n"
                         "be further off (a note says so when that would pass\n"
                         "--max-pixels) (default 4)"}));
  rows.push_back(NumberRow("--angle", options.angle, kAnyNumber, "a finite number of radians",
                           {HelpSection::kPath, 2, "RADIANS",
                            "turns the whole result, artwork with it, about the image\n"
                            "centre, as the module's angle does (default 0)"}));
  // This writes options.angle, the same field --angle sets, but from degrees.
  rows.push_back(DegreesRow("--degrees", options.angle, true,
                            {HelpSection::kPath, 3, "D", "the same turn in degrees"}));
  // Any int32 is accepted; the help states the defaults.
  rows.push_back(WholeRow("--threshold", options.threshold, kLeastInt32, kMostInt32,
                          "a whole number",
                          {HelpSection::kPath, 4, "T",
                           "a pixel is covered when its coverage (0 to 255) exceeds T\n"
                           "(default 0 for alpha, 96 for dark: above paper's shade)"}));
  // This one row reads two values, X and Y, into two fields.
  rows.push_back(WholePairRow("--jitter", options.jitterX, options.jitterY,
                              "whole numbers of pixels",
                              {HelpSection::kPath, 5, "X Y",
                               "largest random shift of each vertex in x and y (default 0 0)"}));
  rows.push_back(WholeRow("--seed", options.seed, kLeastInt32, kMostInt32, "a whole number",
                          {HelpSection::kPath, 6, "S", "seed of the jitter (default 0)"}));
  rows.push_back(ChoiceRow("--format", kFormatNames, options.format,
                           "svg, json, gcode, hpgl or dst",
                           {HelpSection::kOutput, 1, "FORMAT",
                            "svg (default), json, gcode, hpgl or dst; without it the\n"
                            "name -o gives decides: .svg, .json, .gcode/.nc/.ngc,\n"
                            ".hpgl/.plt, .dst (any case); another extension is refused"}));
  rows.push_back(ChoiceRow("--coverage", kCoverageNames, options.coverage, "auto, alpha or dark",
                           {HelpSection::kInput, 1, "MODE",
                            "what counts as covered: alpha (the alpha channel), dark\n"
                            "(dark ink on a light page: 255 - luminance, times alpha)\n"
                            "or auto (default): alpha when the image has transparent\n"
                            "pixels, dark otherwise; standard error says which"}));
  // The lower bound of 1 keeps a limit of 0 pixels from being given.
  rows.push_back(CountRow("--max-pixels", options.maxPixels, 1,
                          "a whole number of pixels, 1 or more",
                          {HelpSection::kInput, 2, "N",
                           "refuse images of more than N pixels (default 400000000:\n"
                           "a metre square at 500 dpi)"}));
}

// The SVG's stroke width and the output file, the direction and the least area of the
// shapes, and the image's size.
void AddOutputAndSizeRows(Options& options, OptionRows& rows) {
  // ReaderInto pairs the field with a reader of the (name, value, field) form, so no lambda is
  // needed.
  rows.push_back(OwnRow("--stroke-width", ReaderInto(options.strokeWidth, ReadStrokeWidth),
                        {HelpSection::kOutput, 3, "W",
                         "SVG line width, in pixels or as a length such as 0.3mm\n"
                         "(default 1)"}));
  // WithAlias lets "-o" fill the same field as --output.
  rows.push_back(WithAlias(OwnRow("--output", ReaderInto(options.output, ReadOutput),
                                  {HelpSection::kOutput, 2, "FILE",
                                   "write to FILE (replaced whole, never left half written;\n"
                                   "a FIFO, device or socket is written through);\n"
                                   "standard output when absent or -"}),
                           "-o"));
  rows.push_back(DegreesRow("--direction", options.direction, false,
                            {HelpSection::kPlotting, 1, "DEG",
                             "the strokes run at DEG degrees (counter-clockwise) over the\n"
                             "artwork, which stays where it is (default 0: across rows)"}));
  // 0 is allowed here, unlike the other pixel counts.
  rows.push_back(WholeRow("--min-area", options.minArea, 0, kMostInt32,
                          "a whole number of pixels, 0 or more",
                          {HelpSection::kPlotting, 6, "N",
                           "with --per-shape, leave out shapes of fewer than N pixels\n"
                           "(per level and per colour with --levels and --colors)"}));
  rows.push_back(NumberRow("--dpi", options.dpi, kAboveZero, "a number of pixels per inch above 0",
                           {HelpSection::kLayers, 7, "N",
                            "the image's resolution: the SVG gets its width and height in\n"
                            "millimetres, and lengths in mm, cm or in become pixels"}));
  // The field is named in millimetres, and the wanted text shows cm and in forms accepted beside a
  // bare number.
  rows.push_back(MillimetresRow("--width", options.widthMm, kAboveZero,
                                "a length above 0 such as 80 (mm), 8cm or 3.2in",
                                {HelpSection::kLayers, 8, "LENGTH",
                                 "the image's width on paper or machine, such as 80 (mm), 8cm\n"
                                 "or 3.2in; the height follows (sets the dpi; one of the three)"}));
  rows.push_back(MillimetresRow(
      "--height", options.heightMm, kAboveZero, "a length above 0 such as 80 (mm), 8cm or 3.2in",
      {HelpSection::kLayers, 9, "LENGTH", "the same by the image's height"}));
}

// The travel between a shape's pieces, the layers, and the outline and strokes of the
// shapes.
void AddShapeAndLayerRows(Options& options, OptionRows& rows) {
  rows.push_back(ChoiceRow("--travel", kTravelNames, options.travel,
                           "ink (the pen stays down along the shape) or lift",
                           {HelpSection::kPlotting, 4, "ink|lift",
                            "per shape, between a shape's pieces: ink (the default) keeps\n"
                            "the pen down and travels along the shape, so that a shape\n"
                            "is one pen-down (a needle's underpath); lift lifts the pen\n"
                            "or turns the laser off (the default for --machine laser,\n"
                            "which would burn the travel twice)"}));
  // Like --spacing, this row has its own reader because one value sets either levelCount or
  // levelThresholds.
  rows.push_back(OwnRow("--levels",
                        [&options](const std::string& name, const std::string& value) {
                          return ReadLevels(name, value, options);
                        },
                        {HelpSection::kLayers, 1, "N|T1,T2,...",
                         "tone levels of the darkness (255 - luminance, times alpha):\n"
                         "N levels evenly spread, or thresholds rising from 0 to 254;\n"
                         "level k covers the pixels darker than its threshold, so\n"
                         "darker tones gather more passes; each a layer, 45, 135, 0,\n"
                         "90 degrees and on, the spacing tightened by 3/4 a level,\n"
                         "the darkest of two or more crosshatched"}));
  rows.push_back(OwnRow("--level-hatch", ReaderInto(options.levelHatches, ReadLevelHatch),
                        {HelpSection::kLayers, 2, "LIST",
                         "each level's DEGREES:SPACING (whole pixels), lightest first,\n"
                         ":cross for a second pass, such as 45:6,135:4,0:3:cross"}));
  // The upper bound comes from kMaxBlurRadius, and the message gives that range as 0 to 1000.
  rows.push_back(WholeRow("--blur", options.blur, 0, kMaxBlurRadius,
                          "a whole number of pixels from 0 to 1000",
                          {HelpSection::kLayers, 3, "RADIUS",
                           "with --levels, the darkness averaged over a square of side\n"
                           "2 RADIUS + 1 pixels first (0 to 1000)"}));
  rows.push_back(FlagRow("--invert", options.invert,
                         {HelpSection::kLayers, 4, nullptr,
                          "with --levels, light ink on a dark page: luminance instead"}));
  // "--colours" is an alias that fills the same colourCount field.
  rows.push_back(
      WithAlias(WholeRow("--colors", options.colourCount, 1, kMaxInkColours,
                         "a whole number of ink colours from 1 to 255",
                         {HelpSection::kLayers, 5, "N",
                          "N ink colours (1 to 255) by Leptonica's median cut, the\n"
                          "paper (the lightest colour, transparency) left out; one layer\n"
                          "an ink, light to dark, named and drawn in its colour"}),
                "--colours"));
  rows.push_back(OwnRow("--palette", ReaderInto(options.palette, ReadPalette),
                        {HelpSection::kLayers, 6, "LIST",
                         "the inks given as #rrggbb,#rrggbb,...: each pixel takes the\n"
                         "nearest of them and white paper"}));
  rows.push_back(FlagRow("--outline", options.outline,
                         {HelpSection::kPlotting, 9, nullptr,
                          "per shape, each shape's contour after its fill, on the ink"}));
  rows.push_back(OwnRow("--min-stroke", ReaderInto(options.minStroke, ReadMinStroke),
                        {HelpSection::kPlotting, 10, "LENGTH",
                         "per shape, leave out strokes shorter than LENGTH (pixels, or\n"
                         "a length such as 0.5mm)"}));
  rows.push_back(ChoiceRow("--pattern", kPatternNames, options.pattern, "meander or zigzag",
                           {HelpSection::kPlotting, 8, "KIND",
                            "per shape, each piece: zigzag (strokes from one row's end to\n"
                            "the next row's other end; the default for svg and json) or\n"
                            "meander (each row end to end, the next reached along the\n"
                            "edge: every covered pixel within about spacing + 1 pixel\n"
                            "of a stroke; the default for gcode, hpgl and dst)"}));
}

}  // namespace

// The order of the Add calls is the order in which the rows are pushed.
OptionRows OptionRowsOf(Options& options) {
  OptionRows rows;
  AddFirstFlags(options, rows);
  AddPathAndInputRows(options, rows);
  AddOutputAndSizeRows(options, rows);
  // Each of these four groups receives only its own part of Options.
  AddPlacementOptions(options.placement, rows);
  AddGcodeOptions(options.gcode, rows);
  AddStitchOptions(options.stitches, rows);
  AddTimingOptions(options.timing, rows);
  AddShapeAndLayerRows(options, rows);
  return rows;
}

}  // namespace skeinrow
