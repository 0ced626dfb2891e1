#include "tools/skeinrow/options.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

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

// Reads one option that takes values. `inlineValue` holds the text after '=' when
// the option was written as --name=value.
bool ReadValued(const std::string& name, const std::string* inlineValue, Cursor& cursor,
                Options& options, bool& formatGiven, bool& strokeGiven, std::string& error) {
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
    if (ParseInteger(value, 1, kMax, options.spacing)) return true;
    error = BadValue(name, value, "a whole number of pixels, 1 or more");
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
    formatGiven = true;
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
    strokeGiven = true;
    if (ParseFinite(value, options.strokeWidth) && options.strokeWidth > 0.0) return true;
    error = BadValue(name, value, "a number above 0");
  } else {  // -o, --output
    if (!value.empty()) {
      options.output = value;
      return true;
    }
    error = name + " needs a file name";
  }
  return false;
}

bool IsValued(const std::string& name) {
  static const char* const kValued[] = {
      "--spacing", "--angle",  "--degrees",  "--threshold",    "--jitter",
      "--seed",    "--format", "--coverage", "--stroke-width", "--output",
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
  bool formatGiven = false;
  bool strokeGiven = false;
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
    if (arg == "--underlay") {
      options.underlay = true;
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
                    formatGiven, strokeGiven, error)) {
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
  if (!formatGiven && EndsWith(options.output, ".json")) options.format = Format::kJson;
  if (options.format == Format::kJson && (options.underlay || strokeGiven)) {
    error = std::string(options.underlay ? "--underlay" : "--stroke-width") +
            " applies to SVG output only";
    return false;
  }
  return true;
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
  --spacing N            rows between vertices, a whole number >= 1 (default 4)
  --angle RADIANS        rotation of the path about the image centre (default 0)
  --degrees D            the same rotation in degrees
  --threshold T          a pixel is covered when its coverage exceeds T
                         (default 0 for alpha, 96 for dark: above paper's shade)
  --jitter X Y           largest random shift of each vertex in x and y (default 0 0)
  --seed S               seed of the jitter (default 0)
Output:
  --format svg|json      default svg, or json when -o names a .json file
  -o, --output FILE      write to FILE (replaced whole, never left half written;
                         a FIFO, device or socket is written through);
                         standard output when absent or -
  --stroke-width W       SVG line width in pixels (default 1)
  --underlay             draw the image, rotated like the path, faintly under it
  -h, --help             show this text
  --version              show the version

Exit status: 0 on success (also when nothing is covered: the path is then empty),
1 when the input, the module or the output fails, 2 for a bad command line.
)";
}

}  // namespace skeinrow
