#include "tools/skeinrow/turn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace skeinrow {
namespace {

constexpr int kBytesPerPixel = 4;
// Sides within this much of a whole number are taken as that number, so that a
// quarter turn, whose cosine is not exactly 0, does not add a column.
constexpr double kSideSlack = 1e-9;
constexpr size_t kParallelBytes = 1 << 20;  // smaller buffers are turned on one thread

// A side of the turned buffer; one that no buffer could have is refused like a
// buffer that memory can't hold.
int32_t TurnedSide(double side) {
  const double whole = std::ceil(side - kSideSlack);
  if (!(whole <= std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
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
  // Rows side by side; each row is computed on its own, so the thread count does not
  // matter. Along a row the source point moves by (c, -s) per pixel: only the columns
  // whose source can lie in the image are visited, with a column to spare on each
  // side, and every pixel is still checked.
#pragma omp parallel for schedule(static) if (turned.pixels.size() >= kParallelBytes)
  for (int32_t j = 0; j < turned.height; ++j) {
    const double dy = j + 0.5 - turnedHalfH;
    double first = 0.0;
    double last = turned.width - 1.0;
    // (x0 + slope * t) within [0, side) for t = i + 0.5 - turnedHalfW.
    const auto narrow = [&](double x0, double slope, double side) {
      if (slope == 0.0) {
        if (x0 < 0.0 || x0 >= side) last = -1.0;
        return;
      }
      double low = (0.0 - x0) / slope;
      double high = (side - x0) / slope;
      if (low > high) std::swap(low, high);
      first = std::max(first, std::floor(low + turnedHalfW - 0.5) - 1.0);
      last = std::min(last, std::ceil(high + turnedHalfW - 0.5) + 1.0);
    };
    narrow(s * dy + halfW, c, w);
    narrow(c * dy + halfH, -s, h);
    unsigned char* row =
        turned.pixels.data() + static_cast<size_t>(j) * turned.width * kBytesPerPixel;
    if (!(first <= last)) continue;
    const int32_t begin = static_cast<int32_t>(first);
    const int32_t end = static_cast<int32_t>(last) + 1;
    // The source point of the row's first visited pixel, then a step per pixel.
    const double dx = begin + 0.5 - turnedHalfW;
    double sx = c * dx + s * dy + halfW;
    double sy = c * dy - s * dx + halfH;
    const unsigned char* source = image.pixels.data();
    for (int32_t i = begin; i < end; ++i, sx += c, sy -= s) {
      // Inside the image the conversion's truncation is the floor.
      if (!(sx >= 0.0 && sy >= 0.0 && sx < w && sy < h)) continue;
      const size_t at =
          (static_cast<size_t>(sy) * image.width + static_cast<size_t>(sx)) * kBytesPerPixel;
      std::memcpy(row + static_cast<size_t>(i) * kBytesPerPixel, source + at, kBytesPerPixel);
    }
  }
  return turned;
}

}  // namespace skeinrow
