/*
 * Builds the tone levels a picture is cut into and prepares the channel they are cut from.
 * EvenToneLevels spreads thresholds evenly and hands them to ToneLevelsAt, which checks them and
 * gives each level its direction and spacing. DarknessCoverage writes each pixel's darkness into
 * its fourth byte. BlurCoverage then box-averages that same byte in place, using exact integer
 * running sums, first along each row and then down each column.
 */
#include "tools/skeinrow/layers/tones.h"

#include <algorithm>
#include <cmath>

#include "path/records.h"
#include "tools/skeinrow/read/darkness.h"

namespace skeinrow {
namespace {

// 254 rather than 255, so that even the darkest level still has a byte value (255) above its
// threshold.
constexpr int32_t kHighestThreshold = 254;
constexpr double kRightAngle = 90.0;
constexpr double kHalfTurn = 180.0;
// Levels past this count reuse the directions from the start of the table.
constexpr size_t kDirectionCount = sizeof(kToneDirections) / sizeof(kToneDirections[0]);

}  // namespace

double CrosshatchDirection(const ToneLevel& level) {
  // fmod keeps the sign of its first argument, so a direction of -135 gives -45, which the next
  // line lifts to 135.
  const double turned = std::fmod(level.direction + kRightAngle, kHalfTurn);
  return turned < 0.0 ? turned + kHalfTurn : turned;
}

Status EvenToneLevels(int32_t count, int32_t spacing, std::vector<ToneLevel>& levels) {
  if (count < 1 || count > kMaxToneLevels) {
    return UsageFailure("the number of levels must be 1 to " + std::to_string(kMaxToneLevels));
  }
  std::vector<int32_t> thresholds;
  for (int32_t k = 0; k < count; ++k)
    thresholds.push_back(static_cast<int32_t>(kFullByte) * (k + 1) / (count + 1));
  return ToneLevelsAt(thresholds, spacing, levels);
}

Status ToneLevelsAt(const std::vector<int32_t>& thresholds, int32_t spacing,
                    std::vector<ToneLevel>& levels) {
  if (thresholds.empty() || thresholds.size() > static_cast<size_t>(kMaxToneLevels)) {
    return UsageFailure("give 1 to " + std::to_string(kMaxToneLevels) + " level thresholds");
  }
  if (spacing < 1) {
    return UsageFailure("the spacing of the levels must be at least 1 pixel");
  }
  for (size_t k = 0; k < thresholds.size(); ++k) {
    if (thresholds[k] < 0 || thresholds[k] > kHighestThreshold) {
      return UsageFailure("a level threshold must be 0 to " + std::to_string(kHighestThreshold));
    }
    if (k > 0 && thresholds[k] <= thresholds[k - 1]) {
      return UsageFailure("level thresholds must rise from the lightest level to the darkest");
    }
  }
  std::vector<ToneLevel> made(thresholds.size());
  // Worked from spacing 8, the rounded three-quarters sequence is 6, 5, 4, 3, 2, 2. Spacing 1
  // stays 1, because (3 + 2) / 4 = 1.
  int64_t step = spacing;
  for (size_t k = 0; k < made.size(); ++k) {
    if (k > 0) {
      step = std::max<int64_t>(
          1, (step * kSpacingTighteningNumerator + kSpacingTighteningDenominator / 2) /
                 kSpacingTighteningDenominator);
    }
    made[k].threshold = thresholds[k];
    made[k].direction = kToneDirections[k % kDirectionCount];
    made[k].spacing = static_cast<int32_t>(step);
  }
  // Only the darkest level crosshatches, and a single level never does.
  made.back().crosshatch = made.size() >= 2;
  // Nothing is written to `levels` until every check has passed.
  levels = std::move(made);
  return Status{};
}

Status DarknessCoverage(RgbaImage& image, bool invert) {
  if (!PixelsMatchSize(image)) {
    return Failure("the image's pixels do not match its size");
  }
  unsigned char* pixel = image.pixels.data();
  // The pixel count comes from the buffer, which was checked against the image's size.
  const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
  for (size_t i = 0; i < count; ++i, pixel += quarnet::kBytesPerPixel)
    pixel[3] = Darkness(pixel, invert);
  return Status{};
}

Status BlurCoverage(RgbaImage& image, int32_t radius) {
  if (radius < 0 || radius > kMaxBlurRadius) {
    return UsageFailure("the blur radius must be 0 to " + std::to_string(kMaxBlurRadius) +
                        " pixels");
  }
  if (!PixelsMatchSize(image)) {
    return Failure("the image's pixels do not match its size");
  }
  // Returns before allocating, so a radius of 0 or an empty image costs nothing.
  if (radius == 0 || image.pixels.empty()) return Status{};
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t r = static_cast<size_t>(radius);
  // Row sums of the window, then column sums of those: at most
  // 255 (2 kMaxBlurRadius + 1) in 32 bits, and their column sums in 64.
  std::vector<uint32_t> rowSums;
  std::vector<uint64_t> columnSums;
  // Both buffers are sized before any pixel is written, so running out of memory leaves the image
  // untouched.
  const Status room = CatchOutOfMemory(
      [&] {
        rowSums.resize(width * height);
        columnSums.resize(width);
        return Status{};
      },
      "out of memory blurring the image");
  if (!room.ok) return room;
  unsigned char* pixels = image.pixels.data();
  auto coverage = [&](size_t x, size_t y) -> uint32_t {
    return pixels[(y * width + x) * quarnet::kBytesPerPixel + 3];
  };
  for (size_t y = 0; y < height; ++y) {
    uint32_t sum = 0;
    // Primes the sum with columns 0 to r-1, so the first step, which adds column r, gives the
    // window 0..r at x = 0.
    for (size_t x = 0; x < std::min(width, r); ++x) sum += coverage(x, y);
    for (size_t x = 0; x < width; ++x) {
      if (x + r < width) sum += coverage(x + r, y);
      // Once x > r, the column that left the window is dropped. With r = 2 at x = 3, column 0 goes
      // and columns 1..5 remain.
      if (x > r) sum -= coverage(x - r - 1, y);
      rowSums[y * width + x] = sum;
    }
  }
  // Primes each column with rows 0 to r-1, in the same way as the row pass.
  for (size_t y = 0; y < std::min(height, r); ++y)
    for (size_t x = 0; x < width; ++x) columnSums[x] += rowSums[y * width + x];
  for (size_t y = 0; y < height; ++y) {
    if (y + r < height)
      for (size_t x = 0; x < width; ++x) columnSums[x] += rowSums[(y + r) * width + x];
    if (y > r)
      for (size_t x = 0; x < width; ++x) columnSums[x] -= rowSums[(y - r - 1) * width + x];
    // Counts the rows in the clipped window. With height 10 and r = 2, y = 0 gives 3 rows and y =
    // 5 gives 5.
    const uint64_t rows = std::min(height, y + r + 1) - (y > r ? y - r : 0);
    for (size_t x = 0; x < width; ++x) {
      const uint64_t columns = std::min(width, x + r + 1) - (x > r ? x - r : 0);
      const uint64_t count = rows * columns;
      pixels[(y * width + x) * quarnet::kBytesPerPixel + 3] =
          static_cast<unsigned char>((columnSums[x] + count / 2) / count);
    }
  }
  return Status{};
}

}  // namespace skeinrow
