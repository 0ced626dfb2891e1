#include "tools/skeinrow/options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerHalfTurn = 180.0;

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

// Reads one option that takes values. `inlineValue` holds the text after '=' when
// the option was written as --name=value.
bool ReadValued(const std::string& name, const std::string* inlineValue, Cursor& cursor,
                Options& options, Given& given, std::string& error) {
  const int wanted = name == "--jitter" ? 2 : 1;
  if (inlineValue != nullptr && wanted != 1) {
    error = name + " takes two values: " + name + " X Y";
    return false;
  }
  std::string values[2];
  if (inlineValue != nullptr) {
    values[0] = *inlineValue;
  } else {
    if (cursor.argc - cursor.next < wanted) {
      error = name + (wanted == 1 ? " needs a value" : " needs two values");
      return false;
    }
    for (int i = 0; i < wanted; ++i) values[i] = cursor.argv[cursor.next++];
  }

  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const std::string& value = values[0];
  if (name == "--spacing") {
    // Bare numbers are whole pixels; lengths with a unit are rounded once the dpi is known.
    Length length;
    const bool bareWhole = ParseInteger(value, 1, kMax, options.spacing);
    if (bareWhole ||
        (ParseLength(value, length) && length.unit != LengthUnit::kBare && length.value > 0.0)) {
      given.spacingText = bareWhole ? "" : value;
      given.spacingLength = length;
      return true;
    }
    error = BadValue(name, value, "a whole number of pixels, 1 or more, or a length such as 0.5mm");
  } else if (name == "--direction") {
    // Like --degrees, it must stay a finite number of radians.
    if (ParseFinite(value, options.direction) &&
        std::isfinite(options.direction * kPi / kDegreesPerHalfTurn)) {
      return true;
    }
    error = BadValue(name, value, "a finite number of degrees, within 5.7e307 either way");
  } else if (name == "--min-area") {
    given.minArea = true;
    if (ParseInteger(value, 0, kMax, options.minArea)) return true;
    error = BadValue(name, value, "a whole number of pixels, 0 or more");
  } else if (name == "--dpi") {
    if (ParseFinite(value, options.dpi) && options.dpi > 0.0) return true;
    error = BadValue(name, value, "a number of pixels per inch above 0");
  } else if (name == "--angle") {
    if (ParseFinite(value, options.angle)) return true;
    error = BadValue(name, value, "a finite number of radians");
  } else if (name == "--degrees") {
    // Past about 5.7e307 degrees the angle in radians is no longer a finite number.
    double degrees = 0.0;
    if (ParseFinite(value, degrees) && std::isfinite(degrees * kPi / kDegreesPerHalfTurn)) {
      options.angle = degrees * kPi / kDegreesPerHalfTurn;
      return true;
    }
    error = BadValue(name, value, "a finite number of degrees, within 5.7e307 either way");
  } else if (name == "--threshold") {
    options.thresholdGiven = true;
    if (ParseInteger(value, kMin, kMax, options.threshold)) return true;
    error = BadValue(name, value, "a whole number");
  } else if (name == "--jitter") {
    if (!ParseInteger(values[0], kMin, kMax, options.jitterX)) {
      error = BadValue(name, values[0], "whole numbers of pixels");
    } else if (!ParseInteger(values[1], kMin, kMax, options.jitterY)) {
      error = BadValue(name, values[1], "whole numbers of pixels");
    } else {
      return true;
    }
  } else if (name == "--seed") {
    if (ParseInteger(value, kMin, kMax, options.seed)) return true;
    error = BadValue(name, value, "a whole number");
  } else if (name == "--max-pixels") {
    int64_t pixels = 0;
    const char* end = value.data() + value.size();
    const auto [stop, status] = std::from_chars(value.data(), end, pixels);
    if (status == std::errc() && stop == end && pixels >= 1) {
      options.maxPixels = pixels;
      return true;
    }
    error = BadValue(name, value, "a whole number of pixels, 1 or more");
  } else if (name == "--format") {
    given.format = true;
    if (value == "svg" || value == "json") {
      options.format = value == "svg" ? Format::kSvg : Format::kJson;
      return true;
    }
    error = BadValue(name, value, "svg or json");
  } else if (name == "--coverage") {
    if (value == "auto" || value == "alpha" || value == "dark") {
      options.coverage = value == "auto"    ? Coverage::kAuto
                         : value == "alpha" ? Coverage::kAlpha
                                            : Coverage::kDark;
      return true;
    }
    error = BadValue(name, value, "auto, alpha or dark");
  } else if (name == "--stroke-width") {
    given.stroke = true;
    Length length;
    if (ParseLength(value, length) && length.value > 0.0) {
      given.strokeText = value;
      given.strokeLength = length;
      return true;
    }
    error = BadValue(name, value, "a number of pixels above 0, or a length such as 0.3mm");
  } else {  // -o, --output
    if (!value.empty()) {
      options.output = value;
      return true;
    }
    error = name + " needs a file name";
  }
  return false;
}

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

bool IsValued(const std::string& name) {
  static const char* const kValued[] = {
      "--spacing",   "--angle",    "--degrees",  "--threshold",    "--jitter",
      "--seed",      "--format",   "--coverage", "--stroke-width", "--output",
      "--direction", "--min-area", "--dpi",
  };
  if (name == "-o" || name == "--max-pixels") return true;
  for (const char* valued : kValued) {
    if (name == valued) return true;
  }
  return false;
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
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    bool* flag = arg == "--underlay"     ? &options.underlay
                 : arg == "--per-shape"  ? &options.perShape
                 : arg == "--crosshatch" ? &options.crosshatch
                 : arg == "--stats"      ? &options.stats
                                         : nullptr;
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (!IsValued(name) || (equals != std::string::npos && name.compare(0, 2, "--") != 0)) {
      error = "unknown option '" + arg + "' (try --help)";
      return false;
    }
    const std::string inlineValue = equals == std::string::npos ? "" : arg.substr(equals + 1);
    if (!ReadValued(name, equals == std::string::npos ? nullptr : &inlineValue, cursor, options,
                    given, error)) {
      return false;
    }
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
  --per-shape            each 8-connected shape gets a path of its own; paths are
                         drawn nearest-first to keep pen travel short
  --min-area N           with --per-shape, leave out shapes of fewer than N pixels
  --crosshatch           a second pass at the direction + 90 degrees, as a layer of
                         its own (for another pen)
  --dpi N                the image's resolution: the SVG gets its width and height in
                         millimetres, and lengths in mm, cm or in become pixels
  --stats                after writing, print on standard error the vertex count, the
                         drawn length, the pen-up travel and the pen lifts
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
