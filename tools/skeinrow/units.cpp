/*
 * Reads a length typed on the command line as a number and a unit, then gives it in pixels at a
 * resolution, or turns pixels back into millimetres. The suffix table serves only parsing, and
 * every physical unit converts through millimetres per inch.
 */
#include "tools/skeinrow/units.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace skeinrow {
namespace {

constexpr double kMillimetresPerCentimetre = 10.0;
constexpr double kMillimetresPerMetre = 1000.0;

struct UnitName {
  const char* name;
  LengthUnit unit;
};

// A number with nothing after it leaves an empty suffix, which matches the first row.
constexpr UnitName kUnits[] = {
    {"", LengthUnit::kBare},         {"px", LengthUnit::kPixel}, {"mm", LengthUnit::kMillimetre},
    {"cm", LengthUnit::kCentimetre}, {"m", LengthUnit::kMetre},  {"in", LengthUnit::kInch},
};

}  // namespace

bool ParseLength(const std::string& text, Length& length) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading '+' or space, so "+3" and " 3" fail. Text such as "inf" parses but
  // is refused by the isfinite test.
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  if (status != std::errc() || !std::isfinite(value)) return false;
  std::string suffix(stop, end);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const UnitName& unit : kUnits) {
    if (suffix == unit.name) {
      length.value = value;
      length.unit = unit.unit;
      return true;
    }
  }
  return false;
}

bool NeedsDpi(const Length& length) {
  return length.unit != LengthUnit::kBare && length.unit != LengthUnit::kPixel;
}

double LengthInPixels(const Length& length, double dpi) {
  switch (length.unit) {
    case LengthUnit::kMillimetre:
      return length.value * dpi / kMillimetresPerInch;
    case LengthUnit::kCentimetre:
      // Example: 0.5 cm at 300 dpi is 0.5 × 10 × 300 / 25.4 ≈ 59.06 pixels.
      return length.value * kMillimetresPerCentimetre * dpi / kMillimetresPerInch;
    case LengthUnit::kMetre:
      return length.value * kMillimetresPerMetre * dpi / kMillimetresPerInch;
    case LengthUnit::kInch:
      return length.value * dpi;
    case LengthUnit::kBare:
    case LengthUnit::kPixel:
      break;
  }
  return length.value;
}

double PixelsToMillimetres(double pixels, double dpi) { return pixels * kMillimetresPerInch / dpi; }

}  // namespace skeinrow
