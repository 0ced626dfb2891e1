// Lengths on the command line: pixels, or millimetres and inches turned into pixels
// with the image's resolution.
#ifndef QUARNET_TOOLS_SKEINROW_UNITS_H
#define QUARNET_TOOLS_SKEINROW_UNITS_H

#include <string>

namespace skeinrow {

constexpr double kMillimetresPerInch = 25.4;

enum class LengthUnit {
  kBare,        // a number without a unit: pixels
  kPixel,       // px
  kMillimetre,  // mm
  kCentimetre,  // cm
  kMetre,       // m
  kInch,        // in
};

// A length as written: a finite number and its unit.
struct Length {
  double value = 0.0;
  LengthUnit unit = LengthUnit::kBare;
};

// Reads "3", "3px", "0.5mm", "0.05cm", "0.001m" or "0.02in": a finite decimal number
// directly followed by an optional unit in any case ("80MM"), nothing around them.
// False for anything else.
bool ParseLength(const std::string& text, Length& length);

// True when the unit is a physical one, which needs a resolution.
bool NeedsDpi(const Length& length);

// The length in pixels at `dpi` pixels per inch (bare numbers and px are pixels
// whatever the dpi; a physical unit needs dpi > 0).
double LengthInPixels(const Length& length, double dpi);

// Pixels at `dpi` pixels per inch as millimetres.
double PixelsToMillimetres(double pixels, double dpi);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_UNITS_H
