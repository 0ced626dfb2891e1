#include "tools/skeinrow/turn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "path/threads.h"
#include "tools/skeinrow/geometry.h"

namespace skeinrow {
namespace {

// Sides within this much of a whole number are taken as that number, so that a
// quarter turn, whose cosine is not exactly 0, does not add a column.
constexpr double kSideSlack = 1e-9;
// The longest gap within a row of the turned buffer that may be closed.
constexpr int32_t kLongestClosedGap = 16;

// A side of the turned buffer, at least 1.
double TurnedSide(double side) { return std::max(1.0, std::ceil(side - kSideSlack)); }

std::string Whole(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Fills row j of the turned buffer from the image under its pixels' centres. Along
// the row the source point moves by (c, -s) per pixel: only the columns whose source
// can lie in the image are visited, with a column to spare on each side, and every
// pixel is still checked.
void TurnRow(const RgbaImage& image, const Turn& turn, RgbaImage& turned, int32_t j) {
  const double c = turn.c;
  const double s = turn.s;
  const double w = image.width;
  const double h = image.height;
  const double turnedHalfW = turned.width * 0.5;
  const double dy = j + 0.5 - turned.height * 0.5;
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
  narrow(s * dy + w * 0.5, c, w);
  narrow(c * dy + h * 0.5, -s, h);
  if (!(first <= last)) return;
  unsigned char* row =
      turned.pixels.data() + static_cast<size_t>(j) * turned.width * kBytesPerPixel;
  const int32_t begin = static_cast<int32_t>(first);
  const int32_t end = static_cast<int32_t>(last) + 1;
  // The source point of the row's first visited pixel, then a step per pixel.
  const double dx = begin + 0.5 - turnedHalfW;
  double sx = c * dx + s * dy + w * 0.5;
  double sy = c * dy - s * dx + h * 0.5;
  const unsigned char* source = image.pixels.data();
  for (int32_t i = begin; i < end; ++i, sx += c, sy -= s) {
    // Inside the image the conversion's truncation is the floor.
    if (!(sx >= 0.0 && sy >= 0.0 && sx < w && sy < h)) continue;
    const size_t at =
        (static_cast<size_t>(sy) * image.width + static_cast<size_t>(sx)) * kBytesPerPixel;
    std::memcpy(row + static_cast<size_t>(i) * kBytesPerPixel, source + at, kBytesPerPixel);
  }
}

// Puts every covered image pixel that the nearest-pixel turn missed where its centre
// lands in the turned buffer. Runs on the calling thread, in image order.
void KeepCoveredPixels(const RgbaImage& image, const Turn& turn, int32_t threshold,
                       RgbaImage& turned) {
  const double halfW = image.width * 0.5;
  const double halfH = image.height * 0.5;
  const double turnedHalfW = turned.width * 0.5;
  const double turnedHalfH = turned.height * 0.5;
  for (int32_t y = 0; y < image.height; ++y) {
    const unsigned char* row =
        image.pixels.data() + static_cast<size_t>(y) * image.width * kBytesPerPixel;
    for (int32_t x = 0; x < image.width; ++x) {
      const unsigned char* pixel = row + static_cast<size_t>(x) * kBytesPerPixel;
      if (!(pixel[kCoverageByte] > threshold)) continue;
      const Point at = UnturnPoint(turn, Point{x + 0.5 - halfW, y + 0.5 - halfH});
      const double i = std::floor(at.x + turnedHalfW);
      const double j = std::floor(at.y + turnedHalfH);
      const int32_t column = static_cast<int32_t>(std::min(std::max(i, 0.0), turned.width - 1.0));
      const int32_t line = static_cast<int32_t>(std::min(std::max(j, 0.0), turned.height - 1.0));
      unsigned char* target =
          turned.pixels.data() +
          (static_cast<size_t>(line) * turned.width + static_cast<size_t>(column)) * kBytesPerPixel;
      if (!(target[kCoverageByte] > threshold)) std::memcpy(target, pixel, kBytesPerPixel);
    }
  }
}

// True when the image pixel under the centre of turned pixel (i, j), or one of its eight
// neighbours, is covered.
bool NearCoveredSource(const RgbaImage& image, const Turn& turn, const RgbaImage& turned,
                       int32_t threshold, int32_t i, int32_t j) {
  const Point at =
      TurnPoint(turn, Point{i + 0.5 - turned.width * 0.5, j + 0.5 - turned.height * 0.5});
  const double x = std::floor(at.x + image.width * 0.5);
  const double y = std::floor(at.y + image.height * 0.5);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const double px = x + dx;
      const double py = y + dy;
      if (!(px >= 0.0 && py >= 0.0 && px < image.width && py < image.height)) continue;
      const size_t index =
          (static_cast<size_t>(py) * image.width + static_cast<size_t>(px)) * kBytesPerPixel;
      if (image.pixels[index + kCoverageByte] > threshold) return true;
    }
  }
  return false;
}

// Closes the short gaps between covered pixels of row j that lie along the image's
// ink: the nearest-pixel turn of a stair-stepped edge that runs nearly along the rows
// leaves such gaps, which would split the row into runs. A gap is closed when every
// pixel of it has a covered image pixel at most one pixel from its centre's source, so
// a slit in the artwork wider than two pixels stays open.
void CloseRowGaps(const RgbaImage& image, const Turn& turn, int32_t threshold, RgbaImage& turned,
                  int32_t j) {
  unsigned char* row =
      turned.pixels.data() + static_cast<size_t>(j) * turned.width * kBytesPerPixel;
  const auto covered = [&](int32_t i) {
    return row[static_cast<size_t>(i) * kBytesPerPixel + kCoverageByte] > threshold;
  };
  int32_t last = -1;  // the last covered column so far
  for (int32_t i = 0; i < turned.width; ++i) {
    if (!covered(i)) continue;
    if (last >= 0 && i - last - 1 <= kLongestClosedGap) {
      bool near = true;
      for (int32_t k = last + 1; k < i && near; ++k) {
        near = NearCoveredSource(image, turn, turned, threshold, k, j);
      }
      for (int32_t k = last + 1; k < i && near; ++k) {
        std::memcpy(row + static_cast<size_t>(k) * kBytesPerPixel,
                    row + static_cast<size_t>(last) * kBytesPerPixel, kBytesPerPixel);
      }
    }
    last = i;
  }
}

}  // namespace

Status TurnAgainst(const RgbaImage& image, double angle, const TurnSettings& settings,
                   RgbaImage& turned) {
  turned = RgbaImage();
  if (angle == 0.0 || image.width == 0 || image.height == 0) {
    turned = image;
    return Status{};
  }
  const Turn turn = TurnBy(angle);
  const double w = image.width;
  const double h = image.height;
  const double width = TurnedSide(std::fabs(turn.c) * w + std::fabs(turn.s) * h);
  const double height = TurnedSide(std::fabs(turn.s) * w + std::fabs(turn.c) * h);
  if (width * height > static_cast<double>(settings.maxPixels) || width > INT32_MAX ||
      height > INT32_MAX) {
    return Failure("turning a " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " image for --direction needs a " + Whole(width) +
                   " x " + Whole(height) + " buffer, more than the limit of " +
                   std::to_string(settings.maxPixels) + " pixels (--max-pixels)");
  }
  turned.width = static_cast<int32_t>(width);
  turned.height = static_cast<int32_t>(height);
  turned.pixels.assign(static_cast<size_t>(turned.width) * turned.height * kBytesPerPixel, 0);
  // Rows side by side; each row is computed on its own, so the thread count does not
  // matter.
  const int64_t pixels = int64_t{turned.width} * turned.height;
  const int32_t threads = quarnet::TeamSize(pixels, kPixelsPerThread, settings.team);
  quarnet::ForEachIndex(turned.height, threads, 0,
                        [&](int64_t j) { TurnRow(image, turn, turned, static_cast<int32_t>(j)); });
  KeepCoveredPixels(image, turn, settings.threshold, turned);
  quarnet::ForEachIndex(turned.height, threads, 0, [&](int64_t j) {
    CloseRowGaps(image, turn, settings.threshold, turned, static_cast<int32_t>(j));
  });
  return Status{};
}

}  // namespace skeinrow
