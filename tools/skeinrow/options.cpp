/*
 * Reads skeinrow's command line into Options and checks it. ParseOptions walks the arguments with
 * a Cursor and looks each option up in kOptionTable. A flag sets its bool member; any other option
 * hands its values to its entry's reader, which checks them and stores them in Options, or in
 * Given for lengths that need a dpi. Once every argument is read, it takes the format from the
 * output name when --format is absent, fills in the per-shape and travel defaults, refuses options
 * that do not belong together, and turns pending lengths into pixels. When --width or --height
 * sets the size, that last step waits until the caller passes the image's size to
 * ResolveMachineSize after ParseOptions succeeds.
 */
#include "tools/skeinrow/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>

#include "tools/skeinrow/geometry.h"
#include "tools/skeinrow/numbers.h"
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
  // Only the last strlen(suffix) characters are compared. The size test comes first because a
  // suffix longer than the text would need a start before the text.
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A whole decimal number in [low, high], written with nothing around it.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int32_t& value) {
  int64_t parsed = 0;
  const char* end = text.data() + text.size();
  // from_chars takes an optional '-' and digits only, so '+4', ' 4' and '4px' fail, the last by
  // stopping early, and a number beyond int64 fails as out of range. The bounds are checked in 64
  // bits before the cast, so the int32 holds the value whenever low and high fit in one.
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// A finite decimal number, written with nothing around it.
bool ParseFinite(const std::string& text, double& value) {
  double parsed = 0.0;
  const char* end = text.data() + text.size();
  // from_chars reads plain or exponent notation ('0.5', '1e3'), and a value too large for a double
  // fails as out of range. 'inf' and 'nan', which it does read, are refused by the isfinite test.
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string BadValue(const std::string& name, const std::string& value, const char* wanted) {
  // The message every reader gives: BadValue("--dpi", "x", "a number") gives "--dpi wants a
  // number, not 'x'".
  return name + " wants " + wanted + ", not '" + value + "'";
}

// What the command line said beyond the options' values: which options were given
// (by their main name), and lengths that wait for the dpi.
struct Given {
  // Main names only. An alias is recorded by its entry's name, so '-o' is recorded as '--output'
  // and Has needs only one spelling.
  std::set<std::string> names;
  // Filled by ReadSpacing and ReadStrokeWidth. An empty text means the length was not given or,
  // for the spacing, was a bare whole number already stored, so ResolveLengths skips it.
  PendingLength spacing;
  PendingLength stroke;
  bool Has(const char* name) const { return names.count(name) > 0; }
};

// Turns the spacing and the stroke width into pixels at options.dpi, which a length in
// a physical unit needs. A spacing with a unit is rounded to the nearest whole pixel,
// and is at least 1.
bool ResolveLengths(const PendingLength& spacing, const PendingLength& stroke, Options& options,
                    std::string& error) {
  const struct {
    const char* name;
    const PendingLength& pending;
  } lengths[] = {{"--spacing", spacing}, {"--stroke-width", stroke}};
  // Both lengths are checked for a missing dpi before either is converted, so this refusal leaves
  // options as they were parsed. A dpi of 0 means no --dpi was read, since ReadDpi takes only
  // values above 0.
  for (const auto& length : lengths) {
    if (!length.pending.text.empty() && NeedsDpi(length.pending.length) && options.dpi == 0.0) {
      error = std::string(length.name) + " " + length.pending.text +
              " needs --dpi, --width or --height to be turned into pixels";
      return false;
    }
  }
  if (!spacing.text.empty()) {
    const double pixels = std::round(LengthInPixels(spacing.length, options.dpi));
    // The negated comparison refuses a NaN as well as a value beyond int32. A spacing that rounds
    // to 0, such as a tiny length at a low dpi, becomes 1 pixel.
    if (!(pixels <= std::numeric_limits<int32_t>::max())) {
      error = BadValue("--spacing", spacing.text, "a length of at most 2147483647 pixels");
      return false;
    }
    options.spacing = pixels < 1.0 ? 1 : static_cast<int32_t>(pixels);
  }
  if (!stroke.text.empty()) {
    // Not rounded: the stroke width may stay a fraction of a pixel. It must still come out finite
    // and above 0 after conversion.
    options.strokeWidth = LengthInPixels(stroke.length, options.dpi);
    if (!(options.strokeWidth > 0.0) || !std::isfinite(options.strokeWidth)) {
      error = BadValue("--stroke-width", stroke.text, "a finite width above 0");
      return false;
    }
  }
  return true;
}

// A length on the machine in millimetres: a number with mm, cm or in, or (when
// bareIsMm) a bare number of millimetres. False for pixels or anything else.
bool ParseMillimetres(const std::string& text, bool bareIsMm, double& millimetres) {
  Length length;
  // Pixels are refused because these lengths are on the machine, whatever the image's resolution.
  // A bare number counts as millimetres only where the caller allows it: --pen-up-z and
  // --stitch-length do, --width and --height do not.
  if (!ParseLength(text, length) || length.unit == LengthUnit::kPixel) return false;
  if (length.unit == LengthUnit::kBare) {
    if (!bareIsMm) return false;
    length.unit = LengthUnit::kMillimetre;
  }
  // At 25.4 dpi a pixel is a millimetre.
  millimetres = LengthInPixels(length, kMillimetresPerInch);
  // A finite number going in can still give an infinite count of millimetres, such as an enormous
  // number of inches, and that is refused here.
  return std::isfinite(millimetres);
}

// Reads the values of one option (`values` holds as many as its table entry says) into
// options and given; on a bad value answers false with the reason in error.
using ReadValues = bool (*)(const std::string& name, const std::string* values, Options& options,
                            Given& given, std::string& error);

// ParseInteger's bounds, held as int64 so that they compare with its 64-bit parsed value.
constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

bool ReadSpacing(const std::string& name, const std::string* values, Options& options, Given& given,
                 std::string& error) {
  // Bare numbers are whole pixels; lengths with a unit are rounded once the dpi is known.
  Length length;
  // A bare whole number is stored at once and leaves given.spacing.text empty. A bare '4.5' or '0'
  // fails both tests, since the second one wants a unit. '0.5mm' is kept as text and turned into
  // pixels once the dpi is known.
  const bool bareWhole = ParseInteger(values[0], 1, kMaxInt32, options.spacing);
  if (bareWhole ||
      (ParseLength(values[0], length) && length.unit != LengthUnit::kBare && length.value > 0.0)) {
    given.spacing.text = bareWhole ? "" : values[0];
    given.spacing.length = length;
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

bool ReadMinArea(const std::string& name, const std::string* values, Options& options, Given&,
                 std::string& error) {
  if (ParseInteger(values[0], 0, kMaxInt32, options.minArea)) return true;
  error = BadValue(name, values[0], "a whole number of pixels, 0 or more");
  return false;
}

bool ReadDpi(const std::string& name, const std::string* values, Options& options, Given&,
             std::string& error) {
  // Any finite value above 0 is taken, fractions included, such as 72 or 254.5.
  if (ParseFinite(values[0], options.dpi) && options.dpi > 0.0) return true;
  error = BadValue(name, values[0], "a number of pixels per inch above 0");
  return false;
}

bool ReadAngle(const std::string& name, const std::string* values, Options& options, Given&,
               std::string& error) {
  // --angle and --degrees both write options.angle, so whichever comes later on the command line
  // wins, as with any option given twice.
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
  // Any int32 is taken here, negatives and values beyond 255 included. thresholdGiven has been set
  // before the check.
  if (ParseInteger(values[0], kMinInt32, kMaxInt32, options.threshold)) return true;
  error = BadValue(name, values[0], "a whole number");
  return false;
}

bool ReadJitter(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  int32_t* const amplitudes[] = {&options.jitterX, &options.jitterY};
  // X and Y are two separate arguments read in order. The message quotes the first one that fails,
  // and an X already read stays written when only Y fails.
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
  // Parsed straight into int64 rather than through ParseInteger, so the limit is not held to
  // int32: any whole number from 1 to the int64 maximum is taken.
  const auto [stop, status] = std::from_chars(value.data(), end, pixels);
  if (status == std::errc() && stop == end && pixels >= 1) {
    options.maxPixels = pixels;
    return true;
  }
  error = BadValue(name, value, "a whole number of pixels, 1 or more");
  return false;
}

struct FormatName {
  const char* name;
  Format format;
};

// The names --format accepts, matched exactly, so only lower case works, unlike a file's
// extension.
constexpr FormatName kFormatNames[] = {{"svg", Format::kSvg},
                                       {"json", Format::kJson},
                                       {"gcode", Format::kGcode},
                                       {"hpgl", Format::kHpgl},
                                       {"dst", Format::kDst}};

// The format that an output file's name ends in (any case), as --format would name it.
struct FormatSuffix {
  const char* suffix;
  Format format;
};

// Several extensions give one format: .gcode, .nc and .ngc give G-code, and .hpgl and .plt give
// HPGL. Each suffix carries its dot, so 'x.plt' matches.
constexpr FormatSuffix kFormatSuffixes[] = {
    {".json", Format::kJson}, {".gcode", Format::kGcode}, {".nc", Format::kGcode},
    {".ngc", Format::kGcode}, {".hpgl", Format::kHpgl},   {".plt", Format::kHpgl},
    {".dst", Format::kDst},
};

// The format an output file's name asks for by its extension, any case: true and
// format set for a known one, true and format left as it is for a name without an
// extension (standard output, /dev/stdout, "plot"), false for any other extension.
bool FormatOfName(const std::string& output, Format& format) {
  // Only the last path component is looked at, so a dot in a directory name, as in 'out.d/plot',
  // is not taken for an extension.
  const size_t slash = output.find_last_of('/');
  const std::string name = output.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return true;  // none, or a hidden file's name
  std::string lower = name;
  // Lower-cased through unsigned char, which std::tolower needs for bytes above 127, so that
  // 'PLOT.DST' matches '.dst'.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (EndsWith(lower, ".svg")) {
    format = Format::kSvg;
    return true;
  }
  for (const FormatSuffix& suffix : kFormatSuffixes) {
    if (EndsWith(lower, suffix.suffix)) {
      format = suffix.format;
      return true;
    }
  }
  // An unknown extension such as 'plot.txt'. ParseOptions asks this only when --format was not
  // given, so naming a format lets such a name be written.
  return false;
}

bool ReadFormat(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  for (const FormatName& format : kFormatNames) {
    if (values[0] == format.name) {
      options.format = format.format;
      return true;
    }
  }
  error = BadValue(name, values[0], "svg, json, gcode, hpgl or dst");
  return false;
}

bool ReadSize(const std::string& name, const std::string* values, Options& options, Given&,
              std::string& error) {
  double millimetres = 0.0;
  // A bare number is refused here, so '--width 80' fails, and ParseOptions then finds a unit
  // written apart from it, as in '80 mm'.
  if (ParseMillimetres(values[0], false, millimetres) && millimetres > 0.0) {
    (name == "--width" ? options.widthMm : options.heightMm) = millimetres;
    return true;
  }
  error = BadValue(name, values[0], "a length above 0 such as 80mm, 8cm or 3.2in");
  return false;
}

bool ReadOrigin(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  const std::string& value = values[0];
  // Both spellings of centre are taken. Any other word is refused, including one that differs only
  // in case.
  if (value == "bottom-left" || value == "center" || value == "centre") {
    options.origin = value == "bottom-left" ? Origin::kBottomLeft : Origin::kCentre;
    return true;
  }
  error = BadValue(name, value, "bottom-left or center");
  return false;
}

bool ReadFeed(const std::string& name, const std::string* values, Options& options, Given&,
              std::string& error) {
  if (ParseFinite(values[0], options.feed) && options.feed > 0.0) return true;
  error = BadValue(name, values[0], "a number of millimetres per minute above 0");
  return false;
}

bool ReadMachine(const std::string& name, const std::string* values, Options& options, Given&,
                 std::string& error) {
  const std::string& value = values[0];
  if (value == "pen" || value == "laser" || value == "servo") {
    options.pen = value == "pen"     ? PenKind::kZAxis
                  : value == "laser" ? PenKind::kLaser
                                     : PenKind::kServo;
    return true;
  }
  error = BadValue(name, value, "pen, laser or servo");
  return false;
}

bool ReadPenUpZ(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  if (ParseMillimetres(values[0], true, options.penUpZ) && options.penUpZ > 0.0) return true;
  error = BadValue(name, values[0], "a height above 0, in millimetres");
  return false;
}

// --power, --servo-down and --servo-up: the S word of a spindle command, 0 or more.
bool ReadSpindleValue(const std::string& name, const std::string* values, Options& options, Given&,
                      std::string& error) {
  // The option's name picks which S value is written. The table sends only these three names here.
  double& value = name == "--power"        ? options.power
                  : name == "--servo-down" ? options.servoDown
                                           : options.servoUp;
  if (ParseFinite(values[0], value) && value >= 0.0) return true;
  error = BadValue(name, values[0], "a number, 0 or more (the S word)");
  return false;
}

// A command put into the G-code as a line of its own: printable ASCII only, so that it
// stays one line (no line break, no control character), no %, which marks where a
// program starts and ends, and comments that close on the line and do not nest.
bool ReadPenCommand(const std::string& name, const std::string* values, Options& options, Given&,
                    std::string& error) {
  const std::string& value = values[0];
  // An empty command is refused, so a --pen-down or --pen-up that is given is never an empty line.
  bool fits = !value.empty();
  bool inComment = false;
  // inComment records whether a '(' is open. 'M3 S30 (down)' passes; 'G4 (a(b))' fails at the
  // second '('; 'x)' fails at a ')' with none open; and '(x' fails at the end because its comment
  // is still open.
  for (const char c : value) {
    if (c < ' ' || c > '~' || c == '%') fits = false;
    if (c == '(' || c == ')') {
      fits = fits && inComment == (c == ')');  // opens outside a comment, closes inside one
      inComment = c == '(';
    }
  }
  if (fits && !inComment) {
    (name == "--pen-down" ? options.penDownCommand : options.penUpCommand) = value;
    return true;
  }
  error = name +
          " wants one line of G-code: printable ASCII without %, its comments closed and "
          "not nested";
  return false;
}

constexpr double kShortestStitchMm = 0.2;  // two of the format's 0.1 mm steps
constexpr double kLongestStitchMm = 12.1;  // one record

bool ReadStitchLength(const std::string& name, const std::string* values, Options& options, Given&,
                      std::string& error) {
  // Both ends are included, so 0.2 mm and 12.1 mm pass, and '0.5cm' passes as 5 mm.
  if (ParseMillimetres(values[0], true, options.stitchLength) &&
      options.stitchLength >= kShortestStitchMm && options.stitchLength <= kLongestStitchMm) {
    return true;
  }
  error = BadValue(name, values[0], "a length from 0.2mm to 12.1mm");
  return false;
}

bool ReadTravel(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  const std::string& value = values[0];
  if (value == "ink" || value == "lift") {
    // Because --travel is then recorded as given, ResolveTracing keeps this choice instead of
    // putting its default in.
    options.travelAlongInk = value == "ink";
    return true;
  }
  error = BadValue(name, value, "ink (the pen stays down along the shape) or lift");
  return false;
}

bool ReadLiftTime(const std::string& name, const std::string* values, Options& options, Given&,
                  std::string& error) {
  // 0 is allowed, and then --stats counts no time for the pen's lifts and lowerings.
  if (ParseFinite(values[0], options.liftSeconds) && options.liftSeconds >= 0.0) return true;
  error = BadValue(name, values[0], "a number of seconds, 0 or more");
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
  Length length;
  // Any unit is taken, bare and px included. The width is only stored here, and ResolveLengths
  // later turns it into pixels, or refuses it when its unit needs a dpi and none is known.
  if (ParseLength(values[0], length) && length.value > 0.0) {
    given.stroke.text = values[0];
    given.stroke.length = length;
    return true;
  }
  error = BadValue(name, values[0], "a number of pixels above 0, or a length such as 0.3mm");
  return false;
}

bool ReadOutput(const std::string& name, const std::string* values, Options& options, Given&,
                std::string& error) {
  // '-' is taken here, and ParseOptions later clears it to mean standard output. An empty name, as
  // from -o '', is refused.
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
  // The bool member that a flag sets, null for an option that takes values. For a flag, `read` is
  // null instead.
  bool Options::*flag;
  ReadValues read;
};

// The most values any entry takes (--jitter's X and Y). ReadOption sizes its array of values by
// it.
constexpr int kMostValues = 2;

// FindOption searches this in order. Several names share a reader that tells them apart by the
// name it is passed: --width and --height, --power and the two servo settings, and --pen-down and
// --pen-up.
const OptionEntry kOptionTable[] = {
    {"--help", "-h", 0, &Options::help, nullptr},
    {"--version", nullptr, 0, &Options::version, nullptr},
    {"--underlay", nullptr, 0, &Options::underlay, nullptr},
    {"--per-shape", nullptr, 0, &Options::perShape, nullptr},
    {"--whole-image", nullptr, 0, &Options::wholeImage, nullptr},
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
    {"--width", nullptr, 1, nullptr, ReadSize},
    {"--height", nullptr, 1, nullptr, ReadSize},
    {"--origin", nullptr, 1, nullptr, ReadOrigin},
    {"--feed", nullptr, 1, nullptr, ReadFeed},
    {"--machine", nullptr, 1, nullptr, ReadMachine},
    {"--pen-up-z", nullptr, 1, nullptr, ReadPenUpZ},
    {"--power", nullptr, 1, nullptr, ReadSpindleValue},
    {"--servo-down", nullptr, 1, nullptr, ReadSpindleValue},
    {"--servo-up", nullptr, 1, nullptr, ReadSpindleValue},
    {"--pen-down", nullptr, 1, nullptr, ReadPenCommand},
    {"--pen-up", nullptr, 1, nullptr, ReadPenCommand},
    {"--stitch-length", nullptr, 1, nullptr, ReadStitchLength},
    {"--travel", nullptr, 1, nullptr, ReadTravel},
    {"--lift-time", nullptr, 1, nullptr, ReadLiftTime},
};

// The table's entry for an option name, or null.
const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& entry : kOptionTable) {
    // Both the name and the alias must match in full, so a prefix such as '--spac' is an unknown
    // option.
    if (name == entry.name || (entry.alias != nullptr && name == entry.alias)) return &entry;
  }
  return nullptr;
}

// Reads one option `arg` (its name, or --name=value) and its values from the cursor.
bool ReadOption(const std::string& arg, Cursor& cursor, Options& options, Given& given,
                std::string& error) {
  // Everything before the first '=' is the name, so '--output=a=b' names --output with the value
  // 'a=b'.
  const size_t equals = arg.find('=');
  const bool hasInline = equals != std::string::npos;
  const std::string name = arg.substr(0, equals);
  const OptionEntry* entry = FindOption(name);
  // Only long options that take a value may be written --name=value.
  if (entry == nullptr || (hasInline && (entry->values == 0 || name.compare(0, 2, "--") != 0))) {
    error = "unknown option '" + arg + "' (try --help)";
    return false;
  }
  // Recorded before the value is read. A bad value ends the parse anyway.
  given.names.insert(entry->name);
  if (entry->values == 0) {
    options.*(entry->flag) = true;
    return true;
  }
  std::string values[kMostValues];
  if (hasInline) {
    // '--name=value' carries only one value, so '--jitter=1' is refused with the two-value form it
    // needs.
    if (entry->values != 1) {
      error = name + " takes two values: " + name + " X Y";
      return false;
    }
    values[0] = arg.substr(equals + 1);
  } else {
    // The values are taken as they come, even one that starts with '-', so '--angle -1' reads -1
    // as the angle.
    if (cursor.argc - cursor.next < entry->values) {
      error = name + (entry->values == 1 ? " needs a value" : " needs two values");
      return false;
    }
    for (int i = 0; i < entry->values; ++i) values[i] = cursor.argv[cursor.next++];
  }
  return entry->read(name, values, options, given, error);
}

// True for a unit that a length may end in: px, mm, cm or in.
bool IsUnitName(const std::string& text) {
  Length length;
  // Asks ParseLength about '1' followed by the word, so 'mm' or 'in' count as units, while an
  // empty word or a number ('1' then '5' reads as 15, bare) does not.
  return !text.empty() && ParseLength("1" + text, length) && length.unit != LengthUnit::kBare;
}

// The reason for a unit written apart from its number: "--spacing 1 mm".
std::string SpacedUnit(const std::string& name, const std::string& number,
                       const std::string& unit) {
  // Gives, for example, "--spacing 1 mm: a unit must follow the number without a space (--spacing
  // 1mm)".
  return name + " " + number + " " + unit + ": a unit must follow the number without a space (" +
         name + " " + number + unit + ")";
}

// An option that belongs to some outputs or settings only, and the rule it breaks.
struct Belonging {
  const char* name;
  bool applies;
  const char* where;
};

// Per shape or over the whole image, and how a shape's pieces are joined: the machine
// formats trace per shape unless --whole-image is given, and --travel is along the ink
// unless given, except for a laser. False when --whole-image meets --per-shape or
// --one-path-per-shape.
bool ResolveTracing(const Given& given, Options& options, std::string& error) {
  if (options.wholeImage && options.perShape) {
    // --one-path-per-shape has already set perShape by now, so the message names whichever of the
    // two was given.
    error = std::string("--whole-image and ") +
            (given.Has("--one-path-per-shape") ? "--one-path-per-shape" : "--per-shape") +
            " ask for different traces: give one of them";
    return false;
  }
  // Machine formats trace per shape by default. This runs before CheckCombinations, so --min-area
  // and --travel are accepted for gcode, hpgl and dst without --per-shape.
  if (IsMachineFormat(options.format) && !options.wholeImage) options.perShape = true;
  if (!given.Has("--travel")) {
    // Without --travel the pen stays down along a shape between its pieces. A G-code laser is the
    // exception: it lifts between pieces.
    options.travelAlongInk = !(options.format == Format::kGcode && options.pen == PenKind::kLaser);
  }
  return true;
}

// The options that make no sense together, and a machine format without a size.
bool CheckCombinations(const Given& given, const Options& options, std::string& error) {
  const bool machine = IsMachineFormat(options.format);
  const bool gcode = options.format == Format::kGcode;
  // The outputs whose pen lifts take time: G-code for a Z-axis or servo pen, and HPGL. --lift-time
  // is therefore refused for a laser and for DST.
  const bool penFormat =
      (gcode && options.pen != PenKind::kLaser) || options.format == Format::kHpgl;
  const char* const kPerShapeOnly =
      "applies with --per-shape only (the default of gcode, hpgl and dst without --whole-image)";
  // An entry is checked only when its option was given. --lift-time has two entries, so it needs
  // both a pen format and --stats, and the first entry it breaks gives the message.
  const Belonging belongings[] = {
      {"--underlay", options.format == Format::kSvg, "applies to SVG output only"},
      {"--stroke-width", options.format == Format::kSvg, "applies to SVG output only"},
      {"--min-area", options.perShape, kPerShapeOnly},
      {"--travel", options.perShape, kPerShapeOnly},
      {"--lift-time", penFormat,
       "applies to a pen's gcode (not --machine laser) and hpgl output only"},
      {"--lift-time", options.stats, "applies with --stats only: it times the pen's lifts"},
      {"--origin", machine, "applies to gcode, hpgl and dst output only"},
      {"--feed", machine, "applies to gcode, hpgl and dst output only"},
      {"--machine", gcode, "applies to gcode output only"},
      {"--pen-down", gcode, "applies to gcode output only"},
      {"--pen-up", gcode, "applies to gcode output only"},
      {"--pen-up-z", gcode && options.pen == PenKind::kZAxis,
       "applies to gcode output for a Z-axis pen (--machine pen) only"},
      {"--power", gcode && options.pen == PenKind::kLaser, "applies with --machine laser only"},
      {"--servo-down", gcode && options.pen == PenKind::kServo,
       "applies with --machine servo only"},
      {"--servo-up", gcode && options.pen == PenKind::kServo, "applies with --machine servo only"},
      {"--stitch-length", options.format == Format::kDst, "applies to dst output only"},
  };
  for (const Belonging& belonging : belongings) {
    if (given.Has(belonging.name) && !belonging.applies) {
      error = std::string(belonging.name) + " " + belonging.where;
      return false;
    }
  }
  // int{bool} counts each size option given as 1: --dpi with --width makes 2, which is refused.
  const int sizes =
      int{given.Has("--dpi")} + int{given.Has("--width")} + int{given.Has("--height")};
  if (sizes > 1) {
    error = "give one of --dpi, --width and --height: each sets the image's size";
    return false;
  }
  // Machine output maps pixels to millimetres, which needs one of the three.
  if (machine && sizes == 0) {
    error =
        "machine output needs the image's size: give --dpi N, --width LENGTH or --height LENGTH";
    return false;
  }
  // The laser's pen-down line needs an S word. --power gives it, or a --pen-down command replaces
  // that line altogether.
  if (gcode && options.pen == PenKind::kLaser && !given.Has("--power") &&
      options.penDownCommand.empty()) {
    error = "--machine laser needs --power S, the laser's power as its M4 S word";
    return false;
  }
  return true;
}

// The image's page in millimetres at `dpi` must be a finite size, with room for a
// document twice as wide and high (a turned or jittered path, the strokes' width).
bool CheckPageSize(int imageWidth, int imageHeight, double dpi, std::string& error) {
  // The larger side covers both. For a side of 1000 pixels the check is that 4000 pixels at this
  // dpi give a finite number of millimetres, which fails only for a dpi small enough to overflow a
  // double.
  const double side = std::max(imageWidth, imageHeight);
  if (std::isfinite(PixelsToMillimetres(4.0 * side, dpi))) return true;
  error = "--dpi " + GivenNumber(dpi) + " makes the " + std::to_string(imageWidth) + " x " +
          std::to_string(imageHeight) +
          " image's page too large for a number of millimetres: give a larger dpi";
  return false;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Argument 0 is the program's name, so reading starts at 1.
  Cursor cursor{argc, argv, 1};
  Given given;
  bool optionsEnded = false;
  int inputs = 0;
  // The option, and its last value, when the argument before was an option's value.
  std::string optionBefore;
  std::string valueBefore;
  while (cursor.next < argc) {
    const std::string arg = argv[cursor.next++];
    // Moved out and cleared at once, so only the argument straight after an option's value is
    // checked for a unit standing apart.
    const std::string option = std::move(optionBefore);
    optionBefore.clear();
    // The argument is an input when it comes after '--', is '-' itself (standard input), is empty,
    // or does not start with '-'.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      // A unit word straight after an option's value, such as 'mm' in '--spacing 1 mm', is refused
      // here instead of being read as the input's name. After '--' such a word is a file name.
      if (!optionsEnded && !option.empty() && IsUnitName(arg)) {
        error = SpacedUnit(option, valueBefore, arg);
        return false;
      }
      // Each input overwrites the one before, and the count decides afterwards whether exactly one
      // was given.
      options.input = arg;
      ++inputs;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Where the cursor stood before the option, so that a later cursor shows that ReadOption took
    // values from the following arguments.
    const int first = cursor.next;
    const size_t equals = arg.find('=');
    const bool read = ReadOption(arg, cursor, options, given, error);
    // The option is remembered when it took a value from the next argument or after '='. '--width
    // 80' leaves --width and '80'; '--jitter 1 2' leaves '2', its last value; a flag leaves
    // nothing; and a --name=value that fails is not remembered.
    if (cursor.next > first || (equals != std::string::npos && read)) {
      optionBefore = arg.substr(0, equals);
      valueBefore = cursor.next > first ? argv[cursor.next - 1] : arg.substr(equals + 1);
    }
    if (!read) {
      // "--width 80 mm": the number alone is refused, and the unit is the next word.
      if (!optionBefore.empty() && cursor.next < argc && IsUnitName(argv[cursor.next])) {
        error = SpacedUnit(optionBefore, valueBefore, argv[cursor.next]);
      }
      return false;
    }
  }

  // Help and version need no input file and skip every later check. The arguments after them are
  // still read, and a bad option among them still fails.
  if (options.help || options.version) return true;
  if (inputs != 1) {
    error = inputs == 0 ? "no input PNG file given (try --help)"
                        : "give exactly one input PNG file (try --help)";
    return false;
  }
  // '-' names standard output, which is held as an empty name from here on.
  if (options.output == "-") options.output.clear();
  // A --format given wins over the file name, so 'plot.txt' is written when --format names a
  // format.
  if (!given.Has("--format") && !FormatOfName(options.output, options.format)) {
    error = "-o " + options.output +
            ": skeinrow writes .svg, .json, .gcode/.nc/.ngc, .hpgl/.plt and .dst; give --format "
            "to write one of them under another name";
    return false;
  }
  // Must come before ResolveTracing, which refuses --whole-image together with per-shape tracing.
  if (options.onePathPerShape) options.perShape = true;
  if (!ResolveTracing(given, options, error) || !CheckCombinations(given, options, error)) {
    return false;
  }
  // With --width or --height the dpi, and so the lengths in units, wait for the image.
  if (options.widthMm > 0.0 || options.heightMm > 0.0) {
    // Kept in options for ResolveMachineSize, which resolves them once the image's size has given
    // the dpi.
    options.pendingSpacing = given.spacing;
    options.pendingStroke = given.stroke;
    return true;
  }
  // Only --dpi, or no size at all, reaches here. Lengths that need a dpi are resolved now, or
  // refused when there is none.
  return ResolveLengths(given.spacing, given.stroke, options, error);
}

bool ResolveMachineSize(int imageWidth, int imageHeight, Options& options, std::string& error) {
  if (options.widthMm > 0.0) {
    // An 800-pixel-wide image at --width 80mm gives 800 × 25.4 / 80 = 254 dpi. CheckCombinations
    // has refused giving both a width and a height.
    options.dpi = imageWidth * kMillimetresPerInch / options.widthMm;
  } else if (options.heightMm > 0.0) {
    options.dpi = imageHeight * kMillimetresPerInch / options.heightMm;
  } else if (options.dpi > 0.0) {
    // A --dpi given directly needs only the page check, since ParseOptions has already resolved
    // its lengths.
    return CheckPageSize(imageWidth, imageHeight, options.dpi, error);
  } else {
    // No size at all, which CheckCombinations allows only for SVG and JSON output: nothing is
    // derived.
    return true;
  }
  // An extreme ratio can overflow to infinity or underflow to 0, for instance a huge image at a
  // tiny width. Both are refused here, and the negated test catches a NaN too.
  if (!(options.dpi > 0.0) || !std::isfinite(options.dpi)) {
    error = "the image is too small or too large for that size on the machine";
    return false;
  }
  // The page is checked first, then the lengths that waited in pendingSpacing and pendingStroke
  // are turned into pixels at the new dpi.
  return CheckPageSize(imageWidth, imageHeight, options.dpi, error) &&
         ResolveLengths(options.pendingSpacing, options.pendingStroke, options, error);
}

std::string UsageText() {
  // The defaults and rules in this text are written out by hand, not read from Options or the
  // checks above, so a changed default or rule has to be changed here as well.
  return R"(Usage: skeinrow [options] INPUT.png
Traces a zig-zag fill path over the covered pixels of a PNG image with the Quarnet
Lua module, and writes it as SVG or JSON, or for a machine as G-code, HPGL or
Tajima DST.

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
  --threshold T          a pixel is covered when its coverage (0 to 255) exceeds T
                         (default 0 for alpha, 96 for dark: above paper's shade)
  --jitter X Y           largest random shift of each vertex in x and y (default 0 0)
  --seed S               seed of the jitter (default 0)
Plotting:
  --direction DEG        the strokes run at DEG degrees (counter-clockwise) over the
                         artwork, which stays where it is (default 0: across rows)
  --per-shape            each 8-connected shape is split into pieces whose rows are
                         one run each, and every piece gets a zig-zag of its own:
                         no stroke crosses a hole, a bay or a gap; shapes are drawn
                         nearest-first; the default for gcode, hpgl and dst
  --whole-image          one zig-zag over the whole image, as the module traces it,
                         across every gap: the default for svg and json, and what
                         gcode, hpgl and dst give with it instead of per shape
  --travel ink|lift      per shape, between a shape's pieces: ink (the default) keeps
                         the pen down and travels along the shape, so that a shape
                         is one pen-down (a needle's underpath); lift lifts the pen
                         or turns the laser off (the default for --machine laser,
                         which would burn the travel twice)
  --one-path-per-shape   --per-shape with one zig-zag over each whole shape, which
                         crosses its holes and bays
  --min-area N           with --per-shape, leave out shapes of fewer than N pixels
  --crosshatch           a second pass at the direction + 90 degrees, as a layer of
                         its own (for another pen)
  --dpi N                the image's resolution: the SVG gets its width and height in
                         millimetres, and lengths in mm, cm or in become pixels
  --width LENGTH         the image's width on paper or machine, such as 80mm, 8cm or
                         3.2in; the height follows (sets the dpi; one of the three)
  --height LENGTH        the same by the image's height
  --stats                after writing, print on standard error the vertex count,
                         the pieces traced, the pen-downs and lifts, the drawn length
                         and the pen-down travel in it, and the pen-up travel; for a
                         machine the time the file takes: drawing and travel at
                         --feed, the pen's lifts and lowerings (--lift-time) and the
                         file's dwells (G4); for DST the stitches, jumps and trims
Machines (millimetres, x to the right, y up; they need --dpi, --width or --height):
  --origin WHERE         bottom-left (default): the image's bottom-left corner is 0 0;
                         center: its centre is
  --feed MM_PER_MIN      G-code drawing speed, and the rate --stats times drawing and
                         travel at (default 1000)
  --lift-time SECONDS    what --stats counts for each lift of a pen (gcode, hpgl),
                         and again for each lowering (default 0.3)
  --machine KIND         G-code pen: pen (default) draws at Z0 and lifts to --pen-up-z
                         (default 2, mm); laser: M4 S --power draws, M5 stops (--power
                         is required); servo: M3 S --servo-down draws (default 30),
                         M3 S --servo-up lifts (default 50), each followed by G4 P0.2
  --pen-down CMD         a G-code line of one's own that puts the pen down, and one
  --pen-up CMD           that lifts it (printable ASCII, no %, comments closed)
  --stitch-length LEN    DST: the longest stitch, 0.2mm to 12.1mm (default 3mm; a
                         bare number is millimetres)
Output:
  --format FORMAT        svg (default), json, gcode, hpgl or dst; without it the
                         name -o gives decides: .svg, .json, .gcode/.nc/.ngc,
                         .hpgl/.plt, .dst (any case); another extension is refused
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
