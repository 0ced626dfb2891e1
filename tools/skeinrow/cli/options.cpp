#include "tools/skeinrow/cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include "tools/skeinrow/cli/hints.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/layers/tones.h"
#include "tools/skeinrow/numbers.h"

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

// A length on the machine in millimetres: a number with mm, cm or in, or (when
// bareIsMm) a bare number of millimetres. False for pixels or anything else.
bool ParseMillimetres(const std::string& text, bool bareIsMm, double& millimetres) {
  Length length;
  if (!ParseLength(text, length) || length.unit == LengthUnit::kPixel) return false;
  if (length.unit == LengthUnit::kBare) {
    if (!bareIsMm) return false;
    length.unit = LengthUnit::kMillimetre;
  }
  // At 25.4 dpi a pixel is a millimetre.
  millimetres = LengthInPixels(length, kMillimetresPerInch);
  return std::isfinite(millimetres);
}

// Which options the command line gave, by their main name.
struct Given {
  std::set<std::string> names;
  bool Has(const char* name) const { return names.count(name) > 0; }
};

constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr double kShortestStitchMm = 0.2;  // two of the format's 0.1 mm steps
constexpr int kMostValues = 2;

// How an option's values are read.
enum class ValueKind {
  kFlag,         // no value: sets `flag`
  kWhole,        // whole numbers in [low, high] into `whole` (and `secondWhole`)
  kCount,        // a whole number in [low, high] into `count`
  kNumber,       // a finite number within `range` into `number`
  kDegrees,      // a finite number of degrees whose radians are finite, into `number`
  kMillimetres,  // a length on the machine within `range`, in millimetres, into `number`
  kChoice,       // one of `choices`, set by `choose`
  kOwn,          // read by `read`, which gives its own refusal
};

// The numbers a kNumber or kMillimetres value may take: above low (or at it, when
// lowIncluded) and at most high.
struct NumberRange {
  double low = -kUnbounded;
  bool lowIncluded = true;
  double high = kUnbounded;
  bool Holds(double value) const {
    return (value > low || (lowIncluded && value == low)) && value <= high;
  }
};

constexpr NumberRange kAnyNumber{};
constexpr NumberRange kAboveZero{0.0, false, kUnbounded};
constexpr NumberRange kZeroOrMore{0.0, true, kUnbounded};
constexpr NumberRange kStitchRange{kShortestStitchMm, true, kLongestStitchMm};

// A name a kChoice option takes, and the value it stands for.
struct ChoiceName {
  const char* name;
  int value;
};

struct OptionRow;
using SetChoice = void (*)(Options& options, int value);
// Reads an option's value; `name` is the option as typed (-o or --output).
using ReadOwn = Status (*)(const OptionRow& row, const std::string& name, const std::string& value,
                           Options& options);

// Stores an on or off choice into the flag.
template <bool Options::*field>
void ChooseOn(Options& options, int value) {
  options.*field = value != 0;
}

// Stores a choice's value into the enum field.
template <typename Enum, Enum Options::*field>
void Choose(Options& options, int value) {
  options.*field = static_cast<Enum>(value);
}

// One option of the command line: its names, how many values it takes, how they are
// read, where they go and, for a refused value, what the option wants
// ("NAME wants WANTED, not 'VALUE'").
struct OptionRow {
  const char* name = nullptr;
  const char* alias = nullptr;  // a second name, or null
  ValueKind kind = ValueKind::kFlag;
  int values = 1;
  bool Options::*flag = nullptr;
  int32_t Options::*whole = nullptr;
  int32_t Options::*secondWhole = nullptr;
  int64_t Options::*count = nullptr;
  double Options::*number = nullptr;
  std::string Options::*text = nullptr;
  int64_t low = 0;  // kWhole, kCount
  int64_t high = 0;
  NumberRange range;
  bool bareIsMm = false;   // kMillimetres: a bare number is millimetres
  bool inRadians = false;  // kDegrees: kept as radians
  const ChoiceName* choices = nullptr;
  size_t choiceCount = 0;
  SetChoice choose = nullptr;
  ReadOwn read = nullptr;
  const char* wanted = "";
};

constexpr OptionRow Flag(const char* name, const char* alias, bool Options::*flag) {
  OptionRow row;
  row.name = name;
  row.alias = alias;
  row.values = 0;
  row.flag = flag;
  return row;
}

constexpr OptionRow Whole(const char* name, int32_t Options::*whole, int64_t low, int64_t high,
                          const char* wanted) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kWhole;
  row.whole = whole;
  row.low = low;
  row.high = high;
  row.wanted = wanted;
  return row;
}

constexpr OptionRow WholePair(const char* name, int32_t Options::*first, int32_t Options::*second,
                              const char* wanted) {
  OptionRow row = Whole(name, first, kMinInt32, kMaxInt32, wanted);
  row.values = 2;
  row.secondWhole = second;
  return row;
}

constexpr OptionRow Count(const char* name, int64_t Options::*count, int64_t low,
                          const char* wanted) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kCount;
  row.count = count;
  row.low = low;
  row.high = kMaxInt64;
  row.wanted = wanted;
  return row;
}

constexpr OptionRow Number(const char* name, double Options::*number, NumberRange range,
                           const char* wanted) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kNumber;
  row.number = number;
  row.range = range;
  row.wanted = wanted;
  return row;
}

// Past about 5.7e307 degrees an angle in radians is no longer a finite number.
constexpr OptionRow Degrees(const char* name, double Options::*number, bool inRadians) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kDegrees;
  row.number = number;
  row.inRadians = inRadians;
  row.wanted = "a finite number of degrees, within 5.7e307 either way";
  return row;
}

constexpr OptionRow Millimetres(const char* name, double Options::*number, bool bareIsMm,
                                NumberRange range, const char* wanted) {
  OptionRow row = Number(name, number, range, wanted);
  row.kind = ValueKind::kMillimetres;
  row.bareIsMm = bareIsMm;
  return row;
}

constexpr OptionRow WithAlias(OptionRow row, const char* alias) {
  row.alias = alias;
  return row;
}

template <size_t N>
constexpr OptionRow Choice(const char* name, const ChoiceName (&choices)[N], SetChoice choose,
                           const char* wanted) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kChoice;
  row.choices = choices;
  row.choiceCount = N;
  row.choose = choose;
  row.wanted = wanted;
  return row;
}

constexpr OptionRow Own(const char* name, const char* alias, ReadOwn read,
                        std::string Options::*text = nullptr) {
  OptionRow row;
  row.name = name;
  row.alias = alias;
  row.kind = ValueKind::kOwn;
  row.read = read;
  row.text = text;
  return row;
}

// --spacing: a bare whole number of pixels, or a length with a unit, rounded once the
// dpi is known.
Status ReadSpacing(const OptionRow&, const std::string& name, const std::string& value,
                   Options& options) {
  Length length;
  const bool bareWhole = ParseInteger(value, 1, kMaxInt32, options.spacing);
  if (bareWhole ||
      (ParseLength(value, length) && length.unit != LengthUnit::kBare && length.value > 0.0)) {
    options.spacingLength.text = bareWhole ? "" : value;
    options.spacingLength.length = length;
    return Status{};
  }
  return UsageFailure(
      BadValue(name, value, "a whole number of pixels, 1 or more, or a length such as 0.5mm"));
}

// --stroke-width: pixels, or a length with a unit.
Status ReadStrokeWidth(const OptionRow&, const std::string& name, const std::string& value,
                       Options& options) {
  Length length;
  if (ParseLength(value, length) && length.value > 0.0) {
    options.strokeWidth.text = value;
    options.strokeWidth.length = length;
    return Status{};
  }
  return UsageFailure(
      BadValue(name, value, "a number of pixels above 0, or a length such as 0.3mm"));
}

// -o: a file name, not empty.
Status ReadOutput(const OptionRow& row, const std::string& name, const std::string& value,
                  Options& options) {
  if (value.empty()) return UsageFailure(name + " needs a file name");
  options.*(row.text) = value;
  return Status{};
}

// A command put into the G-code as a line of its own: printable ASCII only, so that it
// stays one line (no line break, no control character), no %, which marks where a
// program starts and ends, and comments that close on the line and do not nest.
Status ReadPenCommand(const OptionRow& row, const std::string& name, const std::string& value,
                      Options& options) {
  bool fits = !value.empty();
  bool inComment = false;
  for (const char c : value) {
    if (c < ' ' || c > '~' || c == '%') fits = false;
    if (c == '(' || c == ')') {
      fits = fits && inComment == (c == ')');  // opens outside a comment, closes inside one
      inComment = c == '(';
    }
  }
  if (fits && !inComment) {
    options.*(row.text) = value;
    return Status{};
  }
  return UsageFailure(name +
                      " wants one line of G-code: printable ASCII without %, its comments closed "
                      "and not nested");
}

// --start-code and --end-code: lines of G-code separated by newlines, each as
// --pen-down takes it.
Status ReadCode(const OptionRow& row, const std::string& name, const std::string& value,
                Options& options) {
  size_t at = 0;
  while (at <= value.size()) {
    const size_t end = std::min(value.find('\n', at), value.size());
    Options line;
    const Status read = ReadPenCommand(row, name, value.substr(at, end - at), line);
    if (!read.ok) {
      return UsageFailure(name +
                          " wants lines of G-code separated by newlines, each printable ASCII "
                          "without %, its comments closed and not nested");
    }
    at = end + 1;
  }
  options.*(row.text) = value;
  return Status{};
}

// --park X,Y: two lengths on the machine, a bare number in millimetres.
Status ReadPark(const OptionRow&, const std::string& name, const std::string& value,
                Options& options) {
  const size_t comma = value.find(',');
  double x = 0.0;
  double y = 0.0;
  if (comma == std::string::npos || !ParseMillimetres(value.substr(0, comma), true, x) ||
      !ParseMillimetres(value.substr(comma + 1), true, y)) {
    return UsageFailure(BadValue(name, value, "a position X,Y such as 0,0 or 10mm,200mm"));
  }
  options.park = Point{x, y};
  return Status{};
}

// Splits text at commas; an empty part (",," or a comma at either end) stays empty.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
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

constexpr int64_t kLowestLevelThreshold = 0;
constexpr int64_t kHighestLevelThreshold = 254;

Status ReadLevels(const OptionRow&, const std::string& name, const std::string& value,
                  Options& options) {
  const char* const wanted =
      "a number of levels from 1 to 16, or thresholds rising from 0 to 254 such as 60,120,180";
  options.levelCount = 0;
  options.levelThresholds.clear();
  if (value.find(',') == std::string::npos) {
    if (ParseInteger(value, 1, kMaxToneLevels, options.levelCount)) return Status{};
    return UsageFailure(BadValue(name, value, wanted));
  }
  for (const std::string& part : SplitAt(value, ',')) {
    int32_t threshold = 0;
    if (!ParseInteger(part, kLowestLevelThreshold, kHighestLevelThreshold, threshold)) {
      return UsageFailure(BadValue(name, value, wanted));
    }
    options.levelThresholds.push_back(threshold);
  }
  std::vector<ToneLevel> levels;
  if (!ToneLevelsAt(options.levelThresholds, 1, levels).ok) {
    return UsageFailure(BadValue(name, value, wanted));
  }
  return Status{};
}

Status ReadLevelHatch(const OptionRow&, const std::string& name, const std::string& value,
                      Options& options) {
  options.levelHatches.clear();
  for (const std::string& part : SplitAt(value, ',')) {
    const std::vector<std::string> fields = SplitAt(part, ':');
    LevelHatch hatch;
    const bool read = (fields.size() == 2 || (fields.size() == 3 && fields[2] == "cross")) &&
                      ParseFinite(fields[0], hatch.direction) &&
                      std::isfinite(Radians(hatch.direction)) &&
                      ParseInteger(fields[1], 1, kMaxInt32, hatch.spacing);
    if (!read || options.levelHatches.size() == static_cast<size_t>(kMaxToneLevels)) {
      return UsageFailure(
          BadValue(name, value,
                   "DEGREES:SPACING for each level, lightest first, such as 45:6,135:4,0:3:cross "
                   "(spacing in whole pixels, 1 or more; :cross adds a pass at +90 degrees)"));
    }
    hatch.crosshatch = fields.size() == 3;
    options.levelHatches.push_back(hatch);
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

constexpr size_t kHexColourDigits = 6;

Status ReadPalette(const OptionRow&, const std::string& name, const std::string& value,
                   Options& options) {
  options.palette.clear();
  for (std::string part : SplitAt(value, ',')) {
    if (!part.empty() && part[0] == '#') part.erase(0, 1);
    bool read = part.size() == kHexColourDigits &&
                options.palette.size() < static_cast<size_t>(kMaxInkColours);
    unsigned char channels[3] = {0, 0, 0};
    for (size_t k = 0; read && k < kHexColourDigits; k += 2) {
      const int high = HexDigit(part[k]);
      const int low = HexDigit(part[k + 1]);
      read = high >= 0 && low >= 0;
      channels[k / 2] = static_cast<unsigned char>(high * 16 + (low < 0 ? 0 : low));
    }
    if (!read) {
      return UsageFailure(BadValue(
          name, value,
          "1 to 255 ink colours as #rrggbb, separated by commas, such as #f0d020,#203080"));
    }
    options.palette.push_back(Rgb{channels[0], channels[1], channels[2]});
  }
  return Status{};
}

Status ReadMinStroke(const OptionRow&, const std::string& name, const std::string& value,
                     Options& options) {
  Length length;
  if (ParseLength(value, length) && length.value > 0.0) {
    options.minStroke.text = value;
    options.minStroke.length = length;
    return Status{};
  }
  return UsageFailure(
      BadValue(name, value, "a number of pixels above 0, or a length such as 0.5mm"));
}

constexpr ChoiceName kCoverageNames[] = {{"auto", static_cast<int>(Coverage::kAuto)},
                                         {"alpha", static_cast<int>(Coverage::kAlpha)},
                                         {"dark", static_cast<int>(Coverage::kDark)}};
constexpr ChoiceName kFormatNames[] = {{"svg", static_cast<int>(Format::kSvg)},
                                       {"json", static_cast<int>(Format::kJson)},
                                       {"gcode", static_cast<int>(Format::kGcode)},
                                       {"hpgl", static_cast<int>(Format::kHpgl)},
                                       {"dst", static_cast<int>(Format::kDst)}};
constexpr ChoiceName kOriginNames[] = {{"bottom-left", static_cast<int>(Origin::kBottomLeft)},
                                       {"center", static_cast<int>(Origin::kCentre)},
                                       {"centre", static_cast<int>(Origin::kCentre)}};
constexpr ChoiceName kPenNames[] = {{"pen", static_cast<int>(PenKind::kZAxis)},
                                    {"laser", static_cast<int>(PenKind::kLaser)},
                                    {"servo", static_cast<int>(PenKind::kServo)}};
constexpr ChoiceName kFlavorNames[] = {{"grbl", static_cast<int>(GcodeFlavor::kGrbl)},
                                       {"marlin", static_cast<int>(GcodeFlavor::kMarlin)},
                                       {"linuxcnc", static_cast<int>(GcodeFlavor::kLinuxcnc)}};
constexpr ChoiceName kEndNames[] = {{"home", static_cast<int>(EndPosition::kHome)},
                                    {"stay", static_cast<int>(EndPosition::kStay)}};
constexpr ChoiceName kOnOffNames[] = {{"on", 1}, {"off", 0}};
constexpr ChoiceName kPatternNames[] = {{"zigzag", static_cast<int>(Pattern::kZigZag)},
                                        {"meander", static_cast<int>(Pattern::kMeander)}};
constexpr ChoiceName kTravelNames[] = {{"ink", static_cast<int>(Travel::kAlongInk)},
                                       {"lift", static_cast<int>(Travel::kLift)}};

// Every option of the command line.
constexpr OptionRow kOptionTable[] = {
    Flag("--help", "-h", &Options::help),
    Flag("--version", nullptr, &Options::version),
    Flag("--underlay", nullptr, &Options::underlay),
    Flag("--per-shape", nullptr, &Options::perShape),
    Flag("--whole-image", nullptr, &Options::wholeImage),
    Flag("--one-path-per-shape", nullptr, &Options::onePathPerShape),
    Flag("--crosshatch", nullptr, &Options::crosshatch),
    Flag("--stats", nullptr, &Options::stats),
    Own("--spacing", nullptr, ReadSpacing),
    Number("--angle", &Options::angle, kAnyNumber, "a finite number of radians"),
    Degrees("--degrees", &Options::angle, true),
    Whole("--threshold", &Options::threshold, kMinInt32, kMaxInt32, "a whole number"),
    WholePair("--jitter", &Options::jitterX, &Options::jitterY, "whole numbers of pixels"),
    Whole("--seed", &Options::seed, kMinInt32, kMaxInt32, "a whole number"),
    Choice("--format", kFormatNames, Choose<Format, &Options::format>,
           "svg, json, gcode, hpgl or dst"),
    Choice("--coverage", kCoverageNames, Choose<Coverage, &Options::coverage>,
           "auto, alpha or dark"),
    Count("--max-pixels", &Options::maxPixels, 1, "a whole number of pixels, 1 or more"),
    Own("--stroke-width", nullptr, ReadStrokeWidth),
    Own("--output", "-o", ReadOutput, &Options::output),
    Degrees("--direction", &Options::direction, false),
    Whole("--min-area", &Options::minArea, 0, kMaxInt32, "a whole number of pixels, 0 or more"),
    Number("--dpi", &Options::dpi, kAboveZero, "a number of pixels per inch above 0"),
    Millimetres("--width", &Options::widthMm, true, kAboveZero,
                "a length above 0 such as 80 (mm), 8cm or 3.2in"),
    Millimetres("--height", &Options::heightMm, true, kAboveZero,
                "a length above 0 such as 80 (mm), 8cm or 3.2in"),
    Choice("--origin", kOriginNames, Choose<Origin, &Options::origin>, "bottom-left or center"),
    Number("--feed", &Options::feed, kAboveZero, "a number of millimetres per minute above 0"),
    Choice("--machine", kPenNames, Choose<PenKind, &Options::pen>, "pen, laser or servo"),
    Millimetres("--pen-up-z", &Options::penUpZ, true, kAboveZero,
                "a height above 0, in millimetres"),
    Number("--power", &Options::power, kZeroOrMore, "a number, 0 or more (the S word)"),
    Number("--servo-down", &Options::servoDown, kZeroOrMore, "a number, 0 or more (the S word)"),
    Number("--servo-up", &Options::servoUp, kZeroOrMore, "a number, 0 or more (the S word)"),
    Own("--pen-down", nullptr, ReadPenCommand, &Options::penDownCommand),
    Own("--pen-up", nullptr, ReadPenCommand, &Options::penUpCommand),
    Choice("--flavor", kFlavorNames, Choose<GcodeFlavor, &Options::flavor>,
           "grbl, marlin or linuxcnc"),
    Own("--start-code", nullptr, ReadCode, &Options::startCode),
    Own("--end-code", nullptr, ReadCode, &Options::endCode),
    Choice("--end", kEndNames, Choose<EndPosition, &Options::end>,
           "home (back to where the program started) or stay"),
    Own("--park", nullptr, ReadPark),
    Millimetres("--stitch-length", &Options::stitchLength, true, kStitchRange,
                "a length from 0.2mm to 12.1mm"),
    Millimetres("--least-stitch", &Options::leastStitch, true, kZeroOrMore,
                "a length, 0 or more, such as 0.3 (mm)"),
    Choice("--lock-stitches", kOnOffNames, ChooseOn<&Options::lockStitches>, "on or off"),
    Millimetres("--lock-stitch", &Options::lockStitch, true, kAboveZero,
                "a length above 0, such as 0.8 (mm)"),
    Millimetres("--trim-length", &Options::trimLength, true, kAboveZero,
                "a length above 0, such as 5 (mm)"),
    Flag("--fill-underlay", nullptr, &Options::fillUnderlay),
    Millimetres("--fill-underlay-spacing", &Options::fillUnderlaySpacing, true, kAboveZero,
                "a length above 0, such as 2 (mm)"),
    Choice("--stagger", kOnOffNames, ChooseOn<&Options::stagger>, "on or off"),
    Number("--spm", &Options::stitchesPerMinute, kAboveZero,
           "a number of stitches per minute above 0"),
    Choice("--travel", kTravelNames, Choose<Travel, &Options::travel>,
           "ink (the pen stays down along the shape) or lift"),
    Number("--lift-time", &Options::liftSeconds, kZeroOrMore, "a number of seconds, 0 or more"),
    Own("--levels", nullptr, ReadLevels),
    Own("--level-hatch", nullptr, ReadLevelHatch),
    Whole("--blur", &Options::blur, 0, kMaxBlurRadius, "a whole number of pixels from 0 to 1000"),
    Flag("--invert", nullptr, &Options::invert),
    WithAlias(Whole("--colors", &Options::colourCount, 1, kMaxInkColours,
                    "a whole number of ink colours from 1 to 255"),
              "--colours"),
    Own("--palette", nullptr, ReadPalette),
    Flag("--outline", nullptr, &Options::outline),
    Own("--min-stroke", nullptr, ReadMinStroke),
    Choice("--pattern", kPatternNames, Choose<Pattern, &Options::pattern>, "meander or zigzag"),
};

// The table's row for an option name, or null.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptionTable) {
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  }
  return nullptr;
}

// A whole number of any size, written with nothing around it, in [low, high].
bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  int64_t parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Reads the i-th value of an option (as typed: `name`) by its row into options; true
// when the value is one the option takes.
bool ReadValue(const OptionRow& row, int i, const std::string& value, Options& options) {
  switch (row.kind) {
    case ValueKind::kWhole:
      return ParseInteger(value, row.low, row.high,
                          options.*(i == 0 ? row.whole : row.secondWhole));
    case ValueKind::kCount:
      return ParseCount(value, row.low, row.high, options.*(row.count));
    case ValueKind::kNumber:
      return ParseFinite(value, options.*(row.number)) && row.range.Holds(options.*(row.number));
    case ValueKind::kDegrees: {
      double degrees = 0.0;
      if (!ParseFinite(value, degrees) || !std::isfinite(Radians(degrees))) return false;
      options.*(row.number) = row.inRadians ? Radians(degrees) : degrees;
      return true;
    }
    case ValueKind::kMillimetres:
      return ParseMillimetres(value, row.bareIsMm, options.*(row.number)) &&
             row.range.Holds(options.*(row.number));
    case ValueKind::kChoice:
      for (size_t k = 0; k < row.choiceCount; ++k) {
        if (value == row.choices[k].name) {
          row.choose(options, row.choices[k].value);
          return true;
        }
      }
      return false;
    case ValueKind::kFlag:
    case ValueKind::kOwn:
      break;
  }
  return false;
}

// Reads one option `arg` (its name, or --name=value) and its values from the cursor.
Status ReadOption(const std::string& arg, Cursor& cursor, Options& options, Given& given) {
  const size_t equals = arg.find('=');
  const bool hasInline = equals != std::string::npos;
  const std::string name = arg.substr(0, equals);
  const OptionRow* row = FindOption(name);
  // Only long options that take a value may be written --name=value.
  if (row == nullptr || (hasInline && (row->values == 0 || name.compare(0, 2, "--") != 0))) {
    std::vector<std::string> names;
    for (const OptionRow& known : kOptionTable) names.push_back(known.name);
    const std::string meant = row == nullptr ? ClosestName(name, names) : std::string();
    return UsageFailure("unknown option '" + arg + "'" +
                        (meant.empty() ? " (try --help)" : "; did you mean " + meant + "?"));
  }
  given.names.insert(row->name);
  if (row->values == 0) {
    options.*(row->flag) = true;
    return Status{};
  }
  std::string values[kMostValues];
  if (hasInline) {
    if (row->values != 1) return UsageFailure(name + " takes two values: " + name + " X Y");
    values[0] = arg.substr(equals + 1);
  } else {
    if (cursor.argc - cursor.next < row->values) {
      return UsageFailure(name + (row->values == 1 ? " needs a value" : " needs two values"));
    }
    for (int i = 0; i < row->values; ++i) values[i] = cursor.argv[cursor.next++];
  }
  if (row->kind == ValueKind::kOwn) return row->read(*row, name, values[0], options);
  for (int i = 0; i < row->values; ++i) {
    if (!ReadValue(*row, i, values[i], options)) {
      return UsageFailure(BadValue(name, values[i], row->wanted));
    }
  }
  return Status{};
}

// The format that an output file's name ends in (any case), as --format would name it.
struct FormatSuffix {
  const char* suffix;
  Format format;
};

constexpr FormatSuffix kFormatSuffixes[] = {
    {".json", Format::kJson}, {".gcode", Format::kGcode}, {".nc", Format::kGcode},
    {".ngc", Format::kGcode}, {".hpgl", Format::kHpgl},   {".plt", Format::kHpgl},
    {".dst", Format::kDst},
};

// The format an output file's name asks for by its extension, any case: true and
// format set for a known one, true and format left as it is for a name without an
// extension (standard output, /dev/stdout, "plot"), false for any other extension.
bool FormatOfName(const std::string& output, Format& format) {
  const size_t slash = output.find_last_of('/');
  const std::string name = output.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return true;  // none, or a hidden file's name
  std::string lower = name;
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
  return false;
}

// True for a unit that a length may end in: px, mm, cm or in.
bool IsUnitName(const std::string& text) {
  Length length;
  return !text.empty() && ParseLength("1" + text, length) && length.unit != LengthUnit::kBare;
}

// The reason for a unit written apart from its number: "--spacing 1 mm".
std::string SpacedUnit(const std::string& name, const std::string& number,
                       const std::string& unit) {
  return name + " " + number + " " + unit + ": a unit must follow the number without a space (" +
         name + " " + number + unit + ")";
}

// An option that belongs to some outputs or settings only, and the rule it breaks.
struct Belonging {
  const char* name;
  bool applies;
  const char* where;
};

// The options that make no sense together, and a machine format without a size.
Status CheckCombinations(const Given& given, const Options& options) {
  const bool machine = IsMachineFormat(options.format);
  const bool perShape = TracesPerShape(options);
  const bool gcode = options.format == Format::kGcode;
  const bool dst = options.format == Format::kDst;
  const bool levels = given.Has("--levels");
  const bool layers = DrawsLayers(options);
  const bool penFormat =
      (gcode && options.pen != PenKind::kLaser) || options.format == Format::kHpgl;
  const char* const kPerShapeOnly =
      "applies with --per-shape only (the default of gcode, hpgl and dst without --whole-image)";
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
      {"--pen-up-z", gcode && options.pen == PenKind::kZAxis,
       "applies to gcode output for a Z-axis pen (--machine pen) only"},
      {"--power", gcode && options.pen == PenKind::kLaser, "applies with --machine laser only"},
      {"--servo-down", gcode && options.pen == PenKind::kServo,
       "applies with --machine servo only"},
      {"--servo-up", gcode && options.pen == PenKind::kServo, "applies with --machine servo only"},
      {"--flavor", gcode, "applies to gcode output only"},
      {"--start-code", gcode, "applies to gcode output only"},
      {"--end-code", gcode, "applies to gcode output only"},
      {"--end", gcode, "applies to gcode output only"},
      {"--park", gcode, "applies to gcode output only"},
      {"--stitch-length", dst, "applies to dst output only"},
      {"--least-stitch", dst, "applies to dst output only"},
      {"--lock-stitches", dst, "applies to dst output only"},
      {"--lock-stitch", dst, "applies to dst output only"},
      {"--lock-stitch", options.lockStitches, "applies with --lock-stitches on only"},
      {"--trim-length", dst, "applies to dst output only"},
      {"--fill-underlay", dst, "applies to dst output only (--underlay is the SVG's picture)"},
      {"--fill-underlay", options.pattern != Pattern::kMeander,
       "is sewn across the zig-zag's rows: leave out --pattern meander"},
      {"--fill-underlay-spacing", dst, "applies to dst output only"},
      {"--fill-underlay-spacing", options.fillUnderlay, "applies with --fill-underlay only"},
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
  for (const Belonging& belonging : belongings) {
    if (given.Has(belonging.name) && !belonging.applies) {
      return UsageFailure(std::string(belonging.name) + " " + belonging.where);
    }
  }
  if (int{levels} + int{given.Has("--colors")} + int{given.Has("--palette")} > 1) {
    return UsageFailure("give one of --levels, --colors and --palette: each makes the layers");
  }
  const size_t levelCount = options.levelCount > 0 ? static_cast<size_t>(options.levelCount)
                                                   : options.levelThresholds.size();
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
  if (gcode && options.pen == PenKind::kLaser && !given.Has("--power") &&
      options.penDownCommand.empty()) {
    return UsageFailure("--machine laser needs --power S, the laser's power as its M4 S word");
  }
  return Status{};
}

// The image's page in millimetres at `dpi` must be a finite size, with room for a
// document twice as wide and high (a turned or jittered path, the strokes' width).
Status CheckPageSize(int imageWidth, int imageHeight, double dpi) {
  const double side = std::max(imageWidth, imageHeight);
  if (std::isfinite(PixelsToMillimetres(4.0 * side, dpi))) return Status{};
  return UsageFailure("--dpi " + GivenNumber(dpi) + " makes the " + std::to_string(imageWidth) +
                      " x " + std::to_string(imageHeight) +
                      " image's page too large for a number of millimetres: give a larger dpi");
}

}  // namespace

bool DrawsLayers(const Options& options) {
  return options.levelCount > 0 || !options.levelThresholds.empty() || options.colourCount > 0 ||
         !options.palette.empty();
}

bool TracesPerShape(const Options& options) {
  return DrawsLayers(options) || options.perShape || options.onePathPerShape ||
         (IsMachineFormat(options.format) && !options.wholeImage);
}

Status ParseOptions(int argc, const char* const* argv, Options& options) {
  Cursor cursor{argc, argv, 1};
  Given given;
  bool optionsEnded = false;
  int inputs = 0;
  // The option, and its last value, when the argument before was an option's value.
  std::string optionBefore;
  std::string valueBefore;
  while (cursor.next < argc) {
    const std::string arg = argv[cursor.next++];
    const std::string option = std::move(optionBefore);
    optionBefore.clear();
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (!optionsEnded && !option.empty() && IsUnitName(arg)) {
        return UsageFailure(SpacedUnit(option, valueBefore, arg));
      }
      options.input = arg;
      ++inputs;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const int first = cursor.next;
    const size_t equals = arg.find('=');
    const Status read = ReadOption(arg, cursor, options, given);
    if (cursor.next > first || (equals != std::string::npos && read.ok)) {
      optionBefore = arg.substr(0, equals);
      valueBefore = cursor.next > first ? argv[cursor.next - 1] : arg.substr(equals + 1);
    }
    if (!read.ok) {
      // "--width 80 mm": the number alone is refused, and the unit is the next word.
      if (!optionBefore.empty() && cursor.next < argc && IsUnitName(argv[cursor.next])) {
        return UsageFailure(SpacedUnit(optionBefore, valueBefore, argv[cursor.next]));
      }
      return read;
    }
  }

  if (options.help || options.version) return Status{};
  if (inputs != 1) {
    return UsageFailure(inputs == 0 ? "no input PNG file given (try --help)"
                                    : "give exactly one input PNG file (try --help)");
  }
  options.thresholdGiven = given.Has("--threshold");
  if (options.output == "-") options.output.clear();
  if (!given.Has("--format") && !FormatOfName(options.output, options.format)) {
    return UsageFailure(
        "-o " + options.output +
        ": skeinrow writes .svg, .json, .gcode/.nc/.ngc, .hpgl/.plt and .dst; give --format "
        "to write one of them under another name");
  }
  if (options.wholeImage && (options.perShape || options.onePathPerShape)) {
    return UsageFailure(
        std::string("--whole-image and ") +
        (given.Has("--one-path-per-shape") ? "--one-path-per-shape" : "--per-shape") +
        " ask for different traces: give one of them");
  }
  const Status combined = CheckCombinations(given, options);
  if (!combined.ok) return combined;
  // With --width or --height the dpi, and so the lengths in units, wait for the image,
  // as they do for a machine format that may take the resolution the PNG stores.
  if (options.widthMm > 0.0 || options.heightMm > 0.0 ||
      (IsMachineFormat(options.format) && options.dpi == 0.0)) {
    return Status{};
  }
  int32_t spacing = 0;
  double strokeWidth = 0.0;
  return ResolveLengths(options, options.dpi, spacing, strokeWidth);
}

Status ResolveLengths(const Options& options, double dpi, int32_t& spacing, double& strokeWidth) {
  const struct {
    const char* name;
    const PendingLength& pending;
  } lengths[] = {{"--spacing", options.spacingLength},
                 {"--stroke-width", options.strokeWidth},
                 {"--min-stroke", options.minStroke}};
  for (const auto& length : lengths) {
    if (!length.pending.text.empty() && NeedsDpi(length.pending.length) && dpi == 0.0) {
      return UsageFailure(std::string(length.name) + " " + length.pending.text +
                          " needs --dpi, --width or --height to be turned into pixels");
    }
  }
  spacing = options.spacing;
  const PendingLength& spacingLength = options.spacingLength;
  if (!spacingLength.text.empty()) {
    const double pixels = std::round(LengthInPixels(spacingLength.length, dpi));
    if (!(pixels <= std::numeric_limits<int32_t>::max())) {
      return UsageFailure(
          BadValue("--spacing", spacingLength.text, "a length of at most 2147483647 pixels"));
    }
    spacing = pixels < 1.0 ? 1 : static_cast<int32_t>(pixels);
  }
  const PendingLength& stroke = options.strokeWidth;
  if (!stroke.text.empty()) {
    strokeWidth = LengthInPixels(stroke.length, dpi);
    if (!(strokeWidth > 0.0) || !std::isfinite(strokeWidth)) {
      return UsageFailure(BadValue("--stroke-width", stroke.text, "a finite width above 0"));
    }
  }
  return Status{};
}

Status ResolveDpi(const Options& options, int imageWidth, int imageHeight, double& dpi) {
  dpi = options.dpi;
  if (options.widthMm > 0.0) {
    dpi = imageWidth * kMillimetresPerInch / options.widthMm;
  } else if (options.heightMm > 0.0) {
    dpi = imageHeight * kMillimetresPerInch / options.heightMm;
  } else if (dpi > 0.0) {
    return CheckPageSize(imageWidth, imageHeight, dpi);
  } else {
    return Status{};
  }
  if (!(dpi > 0.0) || !std::isfinite(dpi)) {
    return UsageFailure("the image is too small or too large for that size on the machine");
  }
  return CheckPageSize(imageWidth, imageHeight, dpi);
}

std::string UsageText() {
  return R"(Usage: skeinrow [options] INPUT.png
Traces a zig-zag fill path over the covered pixels of a PNG image with Quarnet's
fill, built in (the path the Lua module traces; no Lua is needed), and writes it as
SVG or JSON, or for a machine as G-code, HPGL or Tajima DST.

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
                         length such as 0.5mm or 0.02in (needs --dpi), drawn within
                         1 % of it: the image is resampled when whole pixels would
                         be further off (a note says so when that would pass
                         --max-pixels) (default 4)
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
                         (per level and per colour with --levels and --colors)
  --crosshatch           a second pass at the direction + 90 degrees, as a layer of
                         its own (for another pen; with --colors in each ink's layer)
  --pattern KIND         per shape, each piece: zigzag (strokes from one row's end to
                         the next row's other end; the default for svg and json) or
                         meander (each row end to end, the next reached along the
                         edge: every covered pixel within spacing/2 + 1 pixel of a
                         stroke; the default for gcode, hpgl and dst)
  --outline              per shape, each shape's contour after its fill, on the ink
  --min-stroke LENGTH    per shape, leave out strokes shorter than LENGTH (pixels, or
                         a length such as 0.5mm)
Layers (each traced per shape, one pen a layer, in the order drawn):
  --levels N|T1,T2,...   tone levels of the darkness (255 - luminance, times alpha):
                         N levels evenly spread, or thresholds rising from 0 to 254;
                         level k covers the pixels darker than its threshold, so
                         darker tones gather more passes; each a layer, 45, 135, 0,
                         90 degrees and on, the spacing tightened by 3/4 a level,
                         the darkest of two or more crosshatched
  --level-hatch LIST     each level's DEGREES:SPACING (whole pixels), lightest first,
                         :cross for a second pass, such as 45:6,135:4,0:3:cross
  --blur RADIUS          with --levels, the darkness averaged over a square of side
                         2 RADIUS + 1 pixels first (0 to 1000)
  --invert               with --levels, light ink on a dark page: luminance instead
  --colors N             N ink colours (1 to 255) by Leptonica's median cut, the
                         paper (the lightest colour, transparency) left out; one layer
                         an ink, light to dark, named and drawn in its colour
  --palette LIST         the inks given as #rrggbb,#rrggbb,...: each pixel takes the
                         nearest of them and white paper
  --dpi N                the image's resolution: the SVG gets its width and height in
                         millimetres, and lengths in mm, cm or in become pixels
  --width LENGTH         the image's width on paper or machine, such as 80 (mm), 8cm
                         or 3.2in; the height follows (sets the dpi; one of the three)
  --height LENGTH        the same by the image's height
  --stats                after writing, print on standard error the vertex count,
                         the pieces traced, the pen-downs and lifts, the drawn length
                         and the pen-down travel in it, and the pen-up travel; for a
                         machine the time the file takes: drawing and travel at
                         --feed, the pen's lifts and lowerings (--lift-time) and the
                         file's dwells (G4) in its flavour's unit; for DST the
                         stitches, lock stitches, jumps, trims, colour changes and
                         the sewing time at --spm
Machines (millimetres, x to the right, y up; the image's size comes from --dpi,
--width or --height, else from the resolution the PNG stores):
  --origin WHERE         bottom-left (default): the image's bottom-left corner is 0 0;
                         center: its centre is
  --feed MM_PER_MIN      G-code drawing speed, and the rate --stats times drawing and
                         travel at (default 1000)
  --lift-time SECONDS    what --stats counts for each lift of a pen (gcode, hpgl),
                         and again for each lowering (default 0.3)
G-code:
  --flavor FIRMWARE      linuxcnc (default: comments in parentheses, G4 P in seconds,
                         M2), grbl (M4 for a laser, lines of 79 characters) or marlin
                         (servo by M280 P0 S, G4 P in milliseconds, comments after ;)
  --machine KIND         pen (default): draws at Z0 and lifts to --pen-up-z; laser:
                         --power, turned off before every travel; servo: --servo-down
                         and --servo-up, each move followed by a 0.2 s dwell
  --pen-up-z LEN         --machine pen: the height the pen lifts to (default 2)
  --power S              --machine laser: the laser's power, the S word (required)
  --servo-down S         --machine servo: the angle that puts the pen down (default 30)
  --servo-up S           --machine servo: the angle that lifts it (default 50)
  --pen-down CMD         a G-code line of one's own that puts the pen down, and one
  --pen-up CMD           that lifts it (printable ASCII, no %, comments closed)
  --start-code LINES     G-code lines of one's own (newlines between them) at the start,
  --end-code LINES       and at the end, after the end position
  --end home|stay        where the program ends, the pen up: back at 0 0 (default) or
                         where the last stroke ended
  --park X,Y             where the tool waits, pen up, for each pen change (default 0,0)
Embroidery (DST):
  --stitch-length LEN    the longest stitch, 0.2 to 12.1 (default 3)
  --least-stitch LEN     shorter stitches are merged into their neighbours (default 0.3)
  --lock-stitches on|off tie-in and tie-off stitches at each run's ends (default on)
  --lock-stitch LEN      their length, up to 0.85 (default 0.8)
  --trim-length LEN      moves longer than this cut the thread first (default 5)
  --fill-underlay        a sparse pass across each fill's rows, sewn under them
  --fill-underlay-spacing LEN  its rows' spacing (default 2)
  --stagger on|off       each row's needle points shifted from the last (default on)
  --spm N                stitches per minute, for the sewing time --stats gives
                         (default 600)
Lengths: a number and its unit, px, mm, cm, m or in, in any case (80mm, 8CM, 0.08m,
3.2in). A bare number is millimetres for every length on the machine (--width,
--height, --pen-up-z, --park and the DST lengths), and pixels for the lengths on
the image (--spacing, --stroke-width).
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
1 when the input, memory or the output fails, 2 for a bad command line.
)";
}

}  // namespace skeinrow
