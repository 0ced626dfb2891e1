#include "tools/skeinrow/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace skeinrow {
namespace {

// Room for any double in fixed notation: DBL_MAX has 309 digits before the point.
constexpr size_t kNumberRoom = 400;

// `value` written by snprintf with `format` (one double), however long.
std::string Printed(const char* format, double value) {
  char text[kNumberRoom];
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length <= 0) return "?";
  return std::string(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length)
                                                                     : sizeof text - 1);
}

}  // namespace

std::string DocumentNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // Whole numbers in plain digits, at most 309 of them plus a sign; others in the
  // shortest form, which uses an exponent where that is shorter ("1e-07").
  char buffer[kNumberRoom];
  const auto result =
      value == std::trunc(value)
          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string GcodeNumber(double value) {
  std::string text = Printed("%.3f", value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

std::string StatsNumber(double value) { return Printed("%.1f", value); }

std::string SizeNumber(double value) { return Printed("%.0f", value); }

std::string GivenNumber(double value) { return Printed("%g", value); }

}  // namespace skeinrow
