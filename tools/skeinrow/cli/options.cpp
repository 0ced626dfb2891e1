#include "tools/skeinrow/cli/options.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tools/skeinrow/cli/combinations.h"
#include "tools/skeinrow/cli/hints.h"
#include "tools/skeinrow/cli/option_rows.h"

namespace skeinrow {
namespace {

// One option being read: its name and the arguments still to come.
struct Cursor {
  int argc;
  const char* const* argv;
  int next;  // index of the next unread argument
};

constexpr int kMostValues = 2;

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The row of an option name, or null.
const OptionRow* FindOption(const OptionRows& rows, const std::string& name) {
  for (const OptionRow& row : rows) {
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  }
  return nullptr;
}

// Reads one option `arg` (its name, or --name=value) and its values from the cursor by
// the rows, and notes it as given.
Status ReadOption(const std::string& arg, const OptionRows& rows, Cursor& cursor, Given& given) {
  const size_t equals = arg.find('=');
  const bool hasInline = equals != std::string::npos;
  const std::string name = arg.substr(0, equals);
  const OptionRow* row = FindOption(rows, name);
  // Only long options that take a value may be written --name=value.
  if (row == nullptr || (hasInline && (row->values == 0 || name.compare(0, 2, "--") != 0))) {
    std::vector<std::string> names;
    for (const OptionRow& known : rows) names.push_back(known.name);
    const std::string meant = row == nullptr ? ClosestName(name, names) : std::string();
    return UsageFailure("unknown option '" + arg + "'" +
                        (meant.empty() ? " (try --help)" : "; did you mean " + meant + "?"));
  }
  given.names.insert(row->name);
  if (row->values == 0) {
    *row->flag = true;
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
  return ReadOptionValues(*row, name, values);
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
  const OptionRows rows = OptionRowsOf(options);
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
    const Status read = ReadOption(arg, rows, cursor, given);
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

}  // namespace skeinrow
