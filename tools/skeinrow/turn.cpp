#include "tools/skeinrow/turn.h"

#include <cmath>
#include <cstring>

namespace skeinrow {
namespace {

constexpr int kBytesPerPixel = 4;
// Sides within this much of a whole number are taken as that number, so that a
// quarter turn, whose cosine is not exactly 0, does not add a column.
constexpr double kSideSlack = 1e-9;

int32_t TurnedSide(double side) {
  const double whole = std::ceil(side - kSideSlack);
  return whole < 1.0 ? 1 : static_cast<int32_t>(whole);
}

}  // namespace

RgbaImage TurnAgainst(const RgbaImage& image, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double w = image.width;
  const double h = image.height;
  RgbaImage turned;
  if (image.width == 0 || image.height == 0) {
    turned.width = image.width;
    turned.height = image.height;
    return turned;
  }
  turned.width = TurnedSide(std::fabs(c) * w + std::fabs(s) * h);
  turned.height = TurnedSide(std::fabs(s) * w + std::fabs(c) * h);
  turned.pixels.assign(static_cast<size_t>(turned.width) * turned.height * kBytesPerPixel, 0);
  const double halfW = w * 0.5;
  const double halfH = h * 0.5;
  const double turnedHalfW = turned.width * 0.5;
  const double turnedHalfH = turned.height * 0.5;
  unsigned char* out = turned.pixels.data();
  for (int32_t j = 0; j < turned.height; ++j) {
    const double dy = j + 0.5 - turnedHalfH;
    for (int32_t i = 0; i < turned.width; ++i, out += kBytesPerPixel) {
      const double dx = i + 0.5 - turnedHalfW;
      const double sx = std::floor(c * dx + s * dy + halfW);
      const double sy = std::floor(c * dy - s * dx + halfH);
      if (sx < 0.0 || sy < 0.0 || sx >= w || sy >= h) continue;
      const size_t at =
          (static_cast<size_t>(sy) * image.width + static_cast<size_t>(sx)) * kBytesPerPixel;
      std::memcpy(out, image.pixels.data() + at, kBytesPerPixel);
    }
  }
  return turned;
}

}  // namespace skeinrow
