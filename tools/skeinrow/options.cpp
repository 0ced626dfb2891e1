#include "tools/skeinrow/options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "tools/skeinrow/geometry.h"
#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

// One option being read: its name and the arguments still to come.
struct Cursor {
  int argc;
  const char* const* argv;
  int next;  // index of the next unread argument
};

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A whole decimal number in [low, high], written with nothing around it.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int32_t& value) {
  int64_t parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// A finite decimal number, written with nothing around it.
bool ParseFinite(const std::string& text, double& value) {
  double parsed = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string BadValue(const std::string& name, const std::string& value, const char* wanted) {
  return name + " wants " + wanted + ", not '" + value + "'";
}

// What the command line said beyond the options' values: lengths wait for --dpi.
struct Given {
  bool format = false;
  bool stroke = false;
  bool minArea = false;
  std::string spacingText;  // empty when not given
  Length spacingLength;
  std::string strokeText;
  Length strokeLength;
};

// Turns the spacing and the stroke width into pixels now that the dpi is known. A
// spacing with a unit is rounded to the nearest whole pixel, and is at least 1.
bool ResolveLengths(const Given& given, Options& options, std::string& error) {
  const struct {
    const char* name;
    const std::string& text;
    const Length& length;
  } lengths[] = {{"--spacing", given.spacingText, given.spacingLength},
                 {"--stroke-width", given.strokeText, given.strokeLength}};
  for (const auto& length : lengths) {
    if (!length.text.empty() && NeedsDpi(length.length) && options.dpi == 0.0) {
      error =
          std::string(length.name) + " " + length.text + " needs --dpi to be turned into pixels";
      return false;
    }
  }
  if (!given.spacingText.empty()) {
    const double pixels = std::round(LengthInPixels(given.spacingLength, options.dpi));
    if (!(pixels <= std::numeric_limits<int32_t>::max())) {
      error = BadValue("--spacing", given.spacingText, "a length of at most 2147483647 pixels");
      return false;
    }
    options.spacing = pixels < 1.0 ? 1 : static_cast<int32_t>(pixels);
  }
  if (!given.strokeText.empty()) {
    options.strokeWidth = LengthInPixels(given.strokeLength, options.dpi);
    if (!(options.strokeWidth > 0.0) || !std::isfinite(options.strokeWidth)) {
      error = BadValue("--stroke-width", given.strokeText, "a finite width above 0");
      return false;
    }
  }
  return true;
}

// Reads the values of one option (`values` holds as many as its table entry says) into
// options and given; on a bad value answers false with the reason in error.
using ReadValues = bool (*)(const std::string& name, const std::string* values, Options& options,
                            Given& given, std::string& error);

constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

bool ReadSpacing(const std::string& name, const std::string* values, Options& options, Given& given,
                 std::string& error) {
  // Bare numbers are whole pixels; lengths with a unit are rounded once the dpi is known.
  Length length;
  const bool bareWhole = ParseInteger(values[0], 1, kMaxInt32, options.spacing);
  if (bareWhole ||
      (ParseLength(values[0], length) && length.unit != LengthUnit::kBare && length.value > 0.0)) {
    given.spacingText = bareWhole ? "" : values[0];
    given.spacingLength = length;
    return true;
  }
  error =
      BadValue(name, values[0], "a whole number of pixels, 1 or more, or a length such as 0.5mm");
  return false;
}

bool ReadDirection(const std::string& name, const std::string* values, Options& options, Given&,
                   std::string& error) {
  // Like --degrees, it must stay a finite number of radians.
  if (ParseFinite(values[0], options.direction) && std::isfinite(Radians(options.direction))) {
    return true;
  }
  error = BadValue(name, values[0], "a finite number of degrees, within 5.7e307 either way");
  return false;
}

bool ReadMinArea(const std::string& name, const std::string* values, Options& options, Given& given,
                 std::string& error) {
  given.minArea = true;
  if (ParseInteger(values[0], 0, kMaxInt32, options.minArea)) return true;
  error = BadValue(name, values[0], "a whole number of pixels, 0 or more");
  return false;
}

bool ReadDpi(const std::string& name, const std::string* values, Options& options, Given&,
             std::string& error) {
  if (ParseFinite(values[0], options.dpi) && options.dpi > 0.0) return true;
  error = BadValue(name, values[0], "a number of pixels per inch above 0");
  return false;
}

bool ReadAngle(const std::string& name, const std::string* values, Options& options, Given&,
               std::string& error) {
  if (ParseFinite(values[0], options.angle)) return true;
  error = BadValue(name, values[0], "a finite number of radians");
  return false;
}

bool ReadDegrees(const std::string& name, const std::string* values, Options& options, Given&,
                 std::string& error) {
  // Past about 5.7e307 degrees the angle in radians is no longer a finite number.
  double degrees = 0.0;
  if (ParseFinite(values[0], degrees) && std::isfinite(Radians(degrees))) {
    options.angle = Radians(degrees);
    return true;
  }
  error = BadValue(name, values[0], "a finite number of degrees, within 5.7e307 either way");
  return false;
}

bool ReadThreshold(const std::string& name, const std::string* values, Options& options, Given&,
                   std::string& error) {
  options.thresholdGiven = true;
  if (ParseInteger(values[0], kMinInt32, kMaxInt32, options.threshold)) return true;
  error = BadValue(name, values[0], "a whole number");
  return false;
}

bool ReadJitter(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  int32_t* const amplitudes[] = {&options.jitterX, &options.jitterY};
  for (int i = 0; i < 2; ++i) {
    if (!ParseInteger(values[i], kMinInt32, kMaxInt32, *amplitudes[i])) {
      error = BadValue(name, values[i], "whole numbers of pixels");
      return false;
    }
  }
  return true;
}

bool ReadSeed(const std::string& name, const std::string* values, Options& options, Given&,
              std::string& error) {
  if (ParseInteger(values[0], kMinInt32, kMaxInt32, options.seed)) return true;
  error = BadValue(name, values[0], "a whole number");
  return false;
}

bool ReadMaxPixels(const std::string& name, const std::string* values, Options& options, Given&,
                   std::string& error) {
  const std::string& value = values[0];
  int64_t pixels = 0;
  const char* end = value.data() + value.size();
  const auto [stop, status] = std::from_chars(value.data(), end, pixels);
  if (status == std::errc() && stop == end && pixels >= 1) {
    options.maxPixels = pixels;
    return true;
  }
  error = BadValue(name, value, "a whole number of pixels, 1 or more");
  return false;
}

bool ReadFormat(const std::string& name, const std::string* values, Options& options, Given& given,
                std::string& error) {
  given.format = true;
  if (values[0] == "svg" || values[0] == "json") {
    options.format = values[0] == "svg" ? Format::kSvg : Format::kJson;
    return true;
  }
  error = BadValue(name, values[0], "svg or json");
  return false;
}

bool ReadCoverage(const std::string& name, const std::string* values, Options& options, Given&,
                  std::string& error) {
  const std::string& value = values[0];
  if (value == "auto" || value == "alpha" || value == "dark") {
    options.coverage = value == "auto"    ? Coverage::kAuto
                       : value == "alpha" ? Coverage::kAlpha
                                          : Coverage::kDark;
    return true;
  }
  error = BadValue(name, value, "auto, alpha or dark");
  return false;
}

bool ReadStrokeWidth(const std::string& name, const std::string* values, Options&, Given& given,
                     std::string& error) {
  given.stroke = true;
  Length length;
  if (ParseLength(values[0], length) && length.value > 0.0) {
    given.strokeText = values[0];
    given.strokeLength = length;
    return true;
  }
  error = BadValue(name, values[0], "a number of pixels above 0, or a length such as 0.3mm");
  return false;
}

bool ReadOutput(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  if (!values[0].empty()) {
    options.output = values[0];
    return true;
  }
  error = name + " needs a file name";
  return false;
}

// One option of the command line: a flag (no values, sets `flag`) or an option that
// takes `values` values, read by `read`. `alias` is a second name, or null.
struct OptionEntry {
  const char* name;
  const char* alias;
  int values;
  bool Options::*flag;
  ReadValues read;
};

constexpr int kMostValues = 2;

const OptionEntry kOptionTable[] = {
    {"--help", "-h", 0, &Options::help, nullptr},
    {"--version", nullptr, 0, &Options::version, nullptr},
    {"--underlay", nullptr, 0, &Options::underlay, nullptr},
    {"--per-shape", nullptr, 0, &Options::perShape, nullptr},
    {"--one-path-per-shape", nullptr, 0, &Options::onePathPerShape, nullptr},
    {"--crosshatch", nullptr, 0, &Options::crosshatch, nullptr},
    {"--stats", nullptr, 0, &Options::stats, nullptr},
    {"--spacing", nullptr, 1, nullptr, ReadSpacing},
    {"--angle", nullptr, 1, nullptr, ReadAngle},
    {"--degrees", nullptr, 1, nullptr, ReadDegrees},
    {"--threshold", nullptr, 1, nullptr, ReadThreshold},
    {"--jitter", nullptr, 2, nullptr, ReadJitter},
    {"--seed", nullptr, 1, nullptr, ReadSeed},
    {"--format", nullptr, 1, nullptr, ReadFormat},
    {"--coverage", nullptr, 1, nullptr, ReadCoverage},
    {"--max-pixels", nullptr, 1, nullptr, ReadMaxPixels},
    {"--stroke-width", nullptr, 1, nullptr, ReadStrokeWidth},
    {"--output", "-o", 1, nullptr, ReadOutput},
    {"--direction", nullptr, 1, nullptr, ReadDirection},
    {"--min-area", nullptr, 1, nullptr, ReadMinArea},
    {"--dpi", nullptr, 1, nullptr, ReadDpi},
};

// The table's entry for an option name, or null.
const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& entry : kOptionTable) {
    if (name == entry.name || (entry.alias != nullptr && name == entry.alias)) return &entry;
  }
  return nullptr;
}

// Reads one option `arg` (its name, or --name=value) and its values from the cursor.
bool ReadOption(const std::string& arg, Cursor& cursor, Options& options, Given& given,
                std::string& error) {
  const size_t equals = arg.find('=');
  const bool hasInline = equals != std::string::npos;
  const std::string name = arg.substr(0, equals);
  const OptionEntry* entry = FindOption(name);
  // Only long options that take a value may be written --name=value.
  if (entry == nullptr || (hasInline && (entry->values == 0 || name.compare(0, 2, "--") != 0))) {
    error = "unknown option '" + arg + "' (try --help)";
    return false;
  }
  if (entry->values == 0) {
    options.*(entry->flag) = true;
    return true;
  }
  std::string values[kMostValues];
  if (hasInline) {
    if (entry->values != 1) {
      error = name + " takes two values: " + name + " X Y";
      return false;
    }
    values[0] = arg.substr(equals + 1);
  } else {
    if (cursor.argc - cursor.next < entry->values) {
      error = name + (entry->values == 1 ? " needs a value" : " needs two values");
      return false;
    }
    for (int i = 0; i < entry->values; ++i) values[i] = cursor.argv[cursor.next++];
  }
  return entry->read(name, values, options, given, error);
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  Cursor cursor{argc, argv, 1};
  Given given;
  bool optionsEnded = false;
  int inputs = 0;
  while (cursor.next < argc) {
    const std::string arg = argv[cursor.next++];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options.input = arg;
      ++inputs;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!ReadOption(arg, cursor, options, given, error)) return false;
  }

  if (options.help || options.version) return true;
  if (inputs != 1) {
    error = inputs == 0 ? "no input PNG file given (try --help)"
                        : "give exactly one input PNG file (try --help)";
    return false;
  }
  if (options.output == "-") options.output.clear();
  if (!given.format && EndsWith(options.output, ".json")) options.format = Format::kJson;
  if (options.format == Format::kJson && (options.underlay || given.stroke)) {
    error = std::string(options.underlay ? "--underlay" : "--stroke-width") +
            " applies to SVG output only";
    return false;
  }
  if (options.onePathPerShape) options.perShape = true;
  if (given.minArea && !options.perShape) {
    error = "--min-area applies with --per-shape only";
    return false;
  }
  return ResolveLengths(given, options, error);
}

std::string UsageText() {
  return R"(Usage: skeinrow [options] INPUT.png
Traces a zig-zag fill path over the covered pixels of a PNG image with the Quarnet
Lua module, and writes it as SVG or JSON.

Input:
  INPUT.png              the image; - reads standard input
  --coverage MODE        what counts as covered: alpha (the alpha channel), dark
                         (dark ink on a light page: 255 - luminance, times alpha)
                         or auto (default): alpha when the image has transparent
                         pixels, dark otherwise; standard error says which
  --max-pixels N         refuse images of more than N pixels (default 400000000:
                         a metre square at 500 dpi)
Path:
  --spacing N            rows between vertices: a whole number of pixels >= 1, or a
                         length such as 0.5mm or 0.02in (needs --dpi), rounded to
                         whole pixels (default 4)
  --angle RADIANS        turns the whole result, artwork with it, about the image
                         centre, as the module's angle does (default 0)
  --degrees D            the same turn in degrees
  --threshold T          a pixel is covered when its coverage exceeds T
                         (default 0 for alpha, 96 for dark: above paper's shade)
  --jitter X Y           largest random shift of each vertex in x and y (default 0 0)
  --seed S               seed of the jitter (default 0)
Plotting:
  --direction DEG        the strokes run at DEG degrees (counter-clockwise) over the
                         artwork, which stays where it is (default 0: across rows)
  --per-shape            each 8-connected shape is split into pieces whose rows are
                         one run each, and every piece gets a zig-zag of its own:
                         no stroke crosses a hole, a bay or a gap; paths are drawn
                         nearest-first, joined along the ink where they can be
  --one-path-per-shape   --per-shape with one zig-zag over each whole shape, which
                         crosses its holes and bays
  --min-area N           with --per-shape, leave out shapes of fewer than N pixels
  --crosshatch           a second pass at the direction + 90 degrees, as a layer of
                         its own (for another pen)
  --dpi N                the image's resolution: the SVG gets its width and height in
                         millimetres, and lengths in mm, cm or in become pixels
  --stats                after writing, print on standard error the vertex count, the
                         pieces traced, the drawn length, the pen-up travel and the
                         pen lifts
Output:
  --format svg|json      default svg, or json when -o names a .json file
  -o, --output FILE      write to FILE (replaced whole, never left half written;
                         a FIFO, device or socket is written through);
                         standard output when absent or -
  --stroke-width W       SVG line width, in pixels or as a length such as 0.3mm
                         (default 1)
  --underlay             draw the image, turned like the path, faintly under it
  -h, --help             show this text
  --version              show the version

Exit status: 0 on success (also when nothing is covered: the path is then empty),
1 when the input, the module or the output fails, 2 for a bad command line.
)";
}

}  // namespace skeinrow
