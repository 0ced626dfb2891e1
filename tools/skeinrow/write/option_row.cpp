/*
 * Builds OptionRow values that bind a command-line option to the field it fills, and reads an
 * option's typed values through its row. Each factory starts from RowOf and sets only the
 * destination and bounds its kind uses. ReadOptionValues then hands kOwn rows to their reader and
 * parses each of the other rows' strings with ReadValue, which dispatches on row.kind. The parse
 * helpers use std::from_chars, so a value must fill the whole string, and a refused value becomes
 * a usage failure worded by BadValue.
 */
#include "tools/skeinrow/write/option_row.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

constexpr int64_t kLeastInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMostInt32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMostInt64 = std::numeric_limits<int64_t>::max();

// A whole number of any size, written with nothing around it, in [low, high].
bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  int64_t parsed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  // from_chars leaves stop short of end on trailing text such as "12mm", and reports
  // result_out_of_range for numbers beyond int64_t, so both are refused along with out-of-bounds
  // values; value is untouched on refusal.
  if (status != std::errc() || stop != end || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

OptionRow RowOf(const char* name, ValueKind kind, const char* wanted, const HelpEntry& help) {
  OptionRow row;
  row.name = name;
  row.kind = kind;
  row.wanted = wanted;
  row.help = help;
  return row;
}

// Reads the i-th value of an option by its row; true when it is one the option takes.
bool ReadValue(const OptionRow& row, int i, const std::string& value) {
  switch (row.kind) {
    case ValueKind::kWhole:
      // A pair row reads its first string into whole and its second into secondWhole, both checked
      // against the same low and high, which WholePairRow sets to the full int32_t range.
      return ParseWhole(value, row.low, row.high, *(i == 0 ? row.whole : row.secondWhole));
    case ValueKind::kCount:
      return ParseCount(value, row.low, row.high, *row.count);
    case ValueKind::kNumber:
      // ParseFinite already refuses inf and nan, so Holds only ever sees finite values.
      return ParseFinite(value, *row.number) && row.range.Holds(*row.number);
    case ValueKind::kDegrees: {
      double degrees = 0.0;
      // The value is refused whenever its conversion by Radians is not finite, even for a row
      // stored in degrees, so both kinds of storing accept the same inputs.
      if (!ParseFinite(value, degrees) || !std::isfinite(Radians(degrees))) return false;
      *row.number = row.inRadians ? Radians(degrees) : degrees;
      return true;
    }
    case ValueKind::kMillimetres:
      return ParseMillimetres(value, *row.number) && row.range.Holds(*row.number);
    case ValueKind::kChoice:
      for (size_t k = 0; k < row.choiceCount; ++k) {
        // Names are compared exactly and in table order; several names may share one value, as
        // center and centre do in placement.cpp.
        if (value == row.choices[k].name) {
          row.choose(row.choices[k].value);
          return true;
        }
      }
      return false;
    // A flag takes no values, so the loop in ReadOptionValues never reaches it, and kOwn rows go
    // to their reader before ReadValue is called; both fall through to a refusal.
    case ValueKind::kFlag:
    case ValueKind::kOwn:
      break;
  }
  return false;
}

}  // namespace

OptionRow FlagRow(const char* name, bool& flag, const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kFlag, "", help);
  // With values at 0, ReadOptionValues reads no strings for this row and never writes flag itself.
  row.values = 0;
  row.flag = &flag;
  return row;
}

OptionRow WholeRow(const char* name, int32_t& whole, int64_t low, int64_t high, const char* wanted,
                   const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kWhole, wanted, help);
  row.whole = &whole;
  row.low = low;
  row.high = high;
  return row;
}

OptionRow WholePairRow(const char* name, int32_t& first, int32_t& second, const char* wanted,
                       const HelpEntry& help) {
  // Reuses WholeRow with the whole int32_t range, then raises values to 2 so the second string
  // lands in secondWhole.
  OptionRow row = WholeRow(name, first, kLeastInt32, kMostInt32, wanted, help);
  row.values = 2;
  row.secondWhole = &second;
  return row;
}

OptionRow CountRow(const char* name, int64_t& count, int64_t low, const char* wanted,
                   const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kCount, wanted, help);
  row.count = &count;
  row.low = low;
  // Only low limits a count; text beyond the largest int64_t already fails inside from_chars as
  // out of range.
  row.high = kMostInt64;
  return row;
}

OptionRow NumberRow(const char* name, double& number, NumberRange range, const char* wanted,
                    const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kNumber, wanted, help);
  row.number = &number;
  row.range = range;
  return row;
}

OptionRow DegreesRow(const char* name, double& number, bool inRadians, const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kDegrees,
                        "a finite number of degrees, within 5.7e307 either way", help);
  row.number = &number;
  row.inRadians = inRadians;
  return row;
}

OptionRow MillimetresRow(const char* name, double& millimetres, NumberRange range,
                         const char* wanted, const HelpEntry& help) {
  OptionRow row = NumberRow(name, millimetres, range, wanted, help);
  // Built as a number row to keep range and number, then retagged so ReadValue parses it with
  // ParseMillimetres instead of ParseFinite.
  row.kind = ValueKind::kMillimetres;
  return row;
}

OptionRow OwnRow(const char* name, OwnReader read, const HelpEntry& help) {
  OptionRow row = RowOf(name, ValueKind::kOwn, "", help);
  row.read = std::move(read);
  return row;
}

OptionRow WithAlias(OptionRow row, const char* alias) {
  // The row is taken by value so the call can wrap a factory inline, as in WithAlias(FlagRow(...),
  // "-v").
  row.alias = alias;
  return row;
}

Status ReadOptionValues(const OptionRow& row, const std::string& name, const std::string* values) {
  // An own reader gets only the first string; OwnRow leaves values at its default of 1.
  if (row.kind == ValueKind::kOwn) return row.read(name, values[0]);
  for (int i = 0; i < row.values; ++i) {
    // Reading stops at the first refused value; for a pair, a bad second value leaves the first
    // already stored.
    if (!ReadValue(row, i, values[i])) return UsageFailure(BadValue(name, values[i], row.wanted));
  }
  return Status{};
}

std::string BadValue(const std::string& name, const std::string& value, const char* wanted) {
  return name + " wants " + wanted + ", not '" + value + "'";
}

bool ParseWhole(const std::string& text, int64_t low, int64_t high, int32_t& value) {
  int64_t parsed = 0;
  if (!ParseCount(text, low, high, parsed)) return false;
  // The narrowing is exact only when the bounds lie within int32_t, as WholePairRow's do.
  value = static_cast<int32_t>(parsed);
  return true;
}

bool ParseFinite(const std::string& text, double& value) {
  double parsed = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, parsed);
  if (status != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool ParseMillimetres(const std::string& text, double& millimetres) {
  Length length;
  if (!ParseLength(text, length) || length.unit == LengthUnit::kPixel) return false;
  if (length.unit == LengthUnit::kBare) length.unit = LengthUnit::kMillimetre;
  // At 25.4 dpi a pixel is a millimetre.
  millimetres = LengthInPixels(length, kMillimetresPerInch);
  // Passing kMillimetresPerInch as the dpi turns the pixel count into millimetres: 2 in at 25.4
  // dpi is 50.8 pixels, which is 50.8 mm. A huge length can still become infinite in the
  // conversion, and that is refused here.
  return std::isfinite(millimetres);
}

}  // namespace skeinrow
