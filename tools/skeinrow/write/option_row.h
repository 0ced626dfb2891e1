// One option of the command line, declared once: its names, how its values are read and
// where they go, what a refused value should have been, and where --help lists it and
// with what words.
//
// A row is bound to the record its values fill: each writer declares the rows of its
// settings beside them (gcode_options.h for GcodeJob, stitch_options.h for
// StitchSettings, placement.h for Placement, report/stats.h for MachineTiming), and the
// command line gathers every row, bound to the records its options hold, and reads argv
// by them. The row lives here, in the first folder whose records take options, so that
// the writers can declare rows without knowing the command line.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_OPTION_ROW_H
#define QUARNET_TOOLS_SKEINROW_WRITE_OPTION_ROW_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tools/skeinrow/status.h"

namespace skeinrow {

// How an option's values are read.
enum class ValueKind {
  kFlag,         // no value: sets `flag`
  kWhole,        // whole numbers in [low, high] into `whole` (and `secondWhole`)
  kCount,        // a whole number in [low, high] into `count`
  kNumber,       // a finite number within `range` into `number`
  kDegrees,      // a finite number of degrees whose radians are finite, into `number`
  kMillimetres,  // a length on the machine within `range`, in millimetres, into `number`
  kChoice,       // one of `choices`, whose value `choose` stores
  kOwn,          // read by `read`, which stores it and gives its own refusal
};

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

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

// A name a kChoice option takes, and the value it stands for.
struct ChoiceName {
  const char* name;
  int value;
};

// The sections of --help, in the order it lists them.
enum class HelpSection {
  kInput,
  kPath,
  kPlotting,
  kLayers,
  kMachines,
  kGcode,
  kEmbroidery,
  kOutput
};

// How --help lists an option: in its section, by rank (lowest first), as the option's
// names, the value's name after them, and the text beside them.
struct HelpEntry {
  HelpSection section = HelpSection::kOutput;
  int rank = 0;
  const char* valueName = nullptr;  // such as "N" or "on|off"; null for a flag
  const char* text = "";            // its lines, a '\n' between two
};

// Reads the value of a kOwn option and stores it; `name` is the option as typed (-o
// or --output). A failure of the command line, naming the option, for a value it does
// not take.
using OwnReader = std::function<Status(const std::string& name, const std::string& value)>;

// One option. Of the destinations only those of its kind are set; they point into the
// record the row was made for, which must outlive the row.
struct OptionRow {
  const char* name = nullptr;
  const char* alias = nullptr;  // a second name, or null
  ValueKind kind = ValueKind::kFlag;
  int values = 1;  // 0 for a flag, 2 for a pair of whole numbers
  bool* flag = nullptr;
  int32_t* whole = nullptr;
  int32_t* secondWhole = nullptr;
  int64_t* count = nullptr;
  double* number = nullptr;
  int64_t low = 0;  // kWhole, kCount
  int64_t high = 0;
  NumberRange range;       // kNumber, kMillimetres
  bool inRadians = false;  // kDegrees: stored as radians
  const ChoiceName* choices = nullptr;
  size_t choiceCount = 0;
  std::function<void(int)> choose;
  OwnReader read;
  // What the option wants, for a refused value: "NAME wants WANTED, not 'VALUE'".
  const char* wanted = "";
  HelpEntry help;
};

using OptionRows = std::vector<OptionRow>;

// An option without a value, which sets `flag`.
OptionRow FlagRow(const char* name, bool& flag, const HelpEntry& help);

// A whole number in [low, high].
OptionRow WholeRow(const char* name, int32_t& whole, int64_t low, int64_t high, const char* wanted,
                   const HelpEntry& help);

// Two whole numbers of any int32_t size, such as --jitter X Y.
OptionRow WholePairRow(const char* name, int32_t& first, int32_t& second, const char* wanted,
                       const HelpEntry& help);

// A whole number from low up to the largest int64_t.
OptionRow CountRow(const char* name, int64_t& count, int64_t low, const char* wanted,
                   const HelpEntry& help);

// A finite number within range.
OptionRow NumberRow(const char* name, double& number, NumberRange range, const char* wanted,
                    const HelpEntry& help);

// A finite number of degrees, stored as it is or as radians. Past about 5.7e307 degrees
// an angle in radians is no longer a finite number, and is refused.
OptionRow DegreesRow(const char* name, double& number, bool inRadians, const HelpEntry& help);

// A length on the machine (a bare number is millimetres) within range, stored in
// millimetres.
OptionRow MillimetresRow(const char* name, double& millimetres, NumberRange range,
                         const char* wanted, const HelpEntry& help);

// An option read by its own reader.
OptionRow OwnRow(const char* name, OwnReader read, const HelpEntry& help);

// The row with a second name.
OptionRow WithAlias(OptionRow row, const char* alias);

// One of `choices`, stored into `field` as the choice's value (an enum, or a bool for
// on and off).
template <typename Field, size_t N>
OptionRow ChoiceRow(const char* name, const ChoiceName (&choices)[N], Field& field,
                    const char* wanted, const HelpEntry& help) {
  OptionRow row;
  row.name = name;
  row.kind = ValueKind::kChoice;
  row.choices = choices;
  row.choiceCount = N;
  row.choose = [&field](int value) { field = static_cast<Field>(value); };
  row.wanted = wanted;
  row.help = help;
  return row;
}

// An own reader that reads by `read` into `field` (which must outlive it).
template <typename Field>
OwnReader ReaderInto(Field& field,
                     Status (*read)(const std::string& name, const std::string& value, Field& to)) {
  return [&field, read](const std::string& name, const std::string& value) {
    return read(name, value, field);
  };
}

// Reads the values of an option (`name` as typed; `values` holds row.values of them)
// by its row into where they go. A failure of the command line for a value the option
// does not take: "NAME wants WANTED, not 'VALUE'", or its own reader's refusal.
Status ReadOptionValues(const OptionRow& row, const std::string& name, const std::string* values);

// What a refused value says: "NAME wants WANTED, not 'VALUE'".
std::string BadValue(const std::string& name, const std::string& value, const char* wanted);

// A whole decimal number in [low, high], written with nothing around it.
bool ParseWhole(const std::string& text, int64_t low, int64_t high, int32_t& value);

// A finite decimal number, written with nothing around it.
bool ParseFinite(const std::string& text, double& value);

// A length on the machine in millimetres: a number with mm, cm, m or in, or a bare
// number of millimetres. False for pixels or anything else.
bool ParseMillimetres(const std::string& text, double& millimetres);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_OPTION_ROW_H
