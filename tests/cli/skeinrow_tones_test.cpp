// Tone levels: darkness as the dark coverage reads it, the levels' thresholds and
// hatches, and the exact box blur.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/stages_support.h"
#include "tools/skeinrow/layers/tones.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"

namespace stagetest {
namespace {

// Pseudo-random bytes, the same on every run.
std::vector<unsigned char> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<unsigned char> bytes(count);
  for (unsigned char& b : bytes) {
    // Each byte takes the top eight bits of the next state of this linear congruential step,
    // because the low bits of a power-of-two-modulus generator repeat with short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(seed >> 24);
  }
  return bytes;
}

skeinrow::RgbaImage NoiseImage(int32_t width, int32_t height, uint32_t seed) {
  skeinrow::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = NoiseBytes(static_cast<size_t>(width) * height * 4, seed);
  return image;
}

// On noise, DarknessCoverage without inversion must match the dark coverage byte for byte. The
// table then pins single pixels to exact values.
TEST(ToneDarkness, IsTheDarkCoverageAndItsInverse) {
  const skeinrow::RgbaImage noise = NoiseImage(37, 11, 7);
  skeinrow::RgbaImage ours = noise;
  skeinrow::RgbaImage dark = noise;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::DarknessCoverage(ours, false)).ok) << status.message;
  skeinrow::ApplyCoverage(skeinrow::Coverage::kDark, dark);
  EXPECT_EQ(ours.pixels, dark.pixels);

  struct Case {
    uint32_t rgb;
    unsigned char alpha;
    unsigned char dark;
    unsigned char inverted;
  };
  // Opaque black reads as darkness 255 and opaque white as 0, with inversion swapping them. Alpha
  // 0 gives 0 either way. Alpha 128 comes through as 128 on whichever side is dark, so darkness is
  // scaled by alpha.
  const Case cases[] = {{0x000000, 255, 255, 0}, {0xffffff, 255, 0, 255}, {0x000000, 0, 0, 0},
                        {0xffffff, 0, 0, 0},     {0x000000, 128, 128, 0}, {0xffffff, 128, 0, 128}};
  for (const Case& c : cases) {
    skeinrow::RgbaImage pixel = PaintedImage(
        1, 1, [&](int32_t, int32_t) { return c.rgb; }, c.alpha);
    skeinrow::RgbaImage inverted = pixel;
    ASSERT_TRUE((status = skeinrow::DarknessCoverage(pixel, false)).ok);
    ASSERT_TRUE((status = skeinrow::DarknessCoverage(inverted, true)).ok);
    // The result lands in the alpha byte, index 3 of the single pixel.
    EXPECT_EQ(pixel.pixels[3], c.dark) << std::hex << c.rgb << " alpha " << int{c.alpha};
    EXPECT_EQ(inverted.pixels[3], c.inverted) << std::hex << c.rgb << " alpha " << int{c.alpha};
  }
}

// Buffers that do not hold what their size says are refused and left alone.
TEST(ToneDarkness, RefusesBuffersThatLieAboutTheirSize) {
  // The height claims five rows over a four-row buffer. The second image has negative sides, and
  // the third is one byte short of its stated size.
  skeinrow::RgbaImage shortBuffer = NoiseImage(4, 4, 3);
  shortBuffer.height = 5;
  skeinrow::RgbaImage negative = NoiseImage(0, 0, 3);
  negative.width = -2;
  negative.height = -2;
  skeinrow::RgbaImage ragged = NoiseImage(4, 4, 3);
  ragged.pixels.pop_back();
  // Both DarknessCoverage and BlurCoverage must refuse each image with a message and leave its
  // bytes unchanged.
  for (skeinrow::RgbaImage* image : {&shortBuffer, &negative, &ragged}) {
    const std::vector<unsigned char> before = image->pixels;
    skeinrow::Status status;
    EXPECT_FALSE((status = skeinrow::DarknessCoverage(*image, false)).ok);
    EXPECT_FALSE(status.message.empty());
    // The status is reset so the second message check cannot pass on the first call's message.
    status = skeinrow::Status{};
    EXPECT_FALSE((status = skeinrow::BlurCoverage(*image, 2)).ok);
    EXPECT_FALSE(status.message.empty());
    EXPECT_EQ(image->pixels, before);
  }
}

// The levels are checked for every count and for spacings from 1 to a huge one. Thresholds must
// rise strictly inside 1..254, and spacing starts at the given value. Spacing never grows, never
// drops below 1, and must shrink strictly while the previous spacing is at least 4. Only the last
// level crosshatches, and only when there are two or more.
TEST(ToneLevels, EvenLevelsRiseTightenAndTurn) {
  for (int32_t count = 1; count <= skeinrow::kMaxToneLevels; ++count) {
    for (int32_t spacing : {1, 2, 10, 1000000}) {
      std::vector<skeinrow::ToneLevel> levels;
      skeinrow::Status status;
      ASSERT_TRUE((status = skeinrow::EvenToneLevels(count, spacing, levels)).ok) << status.message;
      ASSERT_EQ(levels.size(), static_cast<size_t>(count));
      EXPECT_GT(levels[0].threshold, 0);  // the lightest tones draw nothing
      EXPECT_LT(levels.back().threshold, 255);
      EXPECT_EQ(levels[0].spacing, spacing);
      for (size_t k = 1; k < levels.size(); ++k) {
        EXPECT_GT(levels[k].threshold, levels[k - 1].threshold);
        EXPECT_LE(levels[k].spacing, levels[k - 1].spacing);
        EXPECT_GE(levels[k].spacing, 1);
        if (levels[k - 1].spacing >= 4) {
          EXPECT_LT(levels[k].spacing, levels[k - 1].spacing);
        }
        // Only the first four levels must have distinct directions; later levels may repeat one.
        if (k < 4) {
          for (size_t j = 0; j < k; ++j) EXPECT_NE(levels[k].direction, levels[j].direction);
        }
      }
      for (size_t k = 0; k < levels.size(); ++k)
        EXPECT_EQ(levels[k].crosshatch, count >= 2 && k + 1 == levels.size()) << count << " " << k;
    }
  }
  skeinrow::ToneLevel level;
  for (double direction : {0.0, 45.0, 135.0, 90.0, 179.0}) {
    level.direction = direction;
    // The turn is 90 degrees folded into [0, 180). For example, 135 must give 45, since |45 - 135|
    // = 90.
    const double turned = skeinrow::CrosshatchDirection(level);
    EXPECT_GE(turned, 0.0);
    EXPECT_LT(turned, 180.0);
    EXPECT_DOUBLE_EQ(std::fmod(std::fabs(turned - direction), 180.0), 90.0) << direction;
  }
}

TEST(ToneLevels, RefusesBadCountsSpacingsAndThresholds) {
  // The sentinel level with threshold 7 must survive every refused call below (checked after the
  // loop).
  const std::vector<skeinrow::ToneLevel> before{skeinrow::ToneLevel{7, 1.0, 3, false}};
  std::vector<skeinrow::ToneLevel> levels = before;
  skeinrow::Status status;
  for (int32_t count : {0, -1, skeinrow::kMaxToneLevels + 1}) {
    EXPECT_FALSE((status = skeinrow::EvenToneLevels(count, 4, levels)).ok) << count;
  }
  EXPECT_FALSE((status = skeinrow::EvenToneLevels(3, 0, levels)).ok);
  EXPECT_FALSE((status = skeinrow::EvenToneLevels(3, -5, levels)).ok);
  // Refused: an empty list, a repeated threshold, a falling pair, values below 0 or at 255 and
  // above, and an oversized list.
  const std::vector<std::vector<int32_t>> bad = {
      {}, {10, 10}, {20, 10}, {-1}, {255}, {0, 300}, std::vector<int32_t>(17, 0)};
  for (const std::vector<int32_t>& thresholds : bad) {
    status = skeinrow::Status{};
    EXPECT_FALSE((status = skeinrow::ToneLevelsAt(thresholds, 4, levels)).ok);
    EXPECT_FALSE(status.message.empty());
  }
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].threshold, 7);
  // Both ends of 0..254 are accepted, and the call replaces the sentinel.
  ASSERT_TRUE((status = skeinrow::ToneLevelsAt({0, 254}, 8, levels)).ok) << status.message;
  EXPECT_EQ(levels.size(), 2u);
}

// A gradient from white to black, cut into 4 levels: a darker band is covered by at
// least as many levels, at a density (strokes per pixel across them) that grows, the
// lightest band by none and the darkest by all.
TEST(ToneLevels, DarkerBandsOfAGradientGatherMorePasses) {
  constexpr int32_t kWidth = 256;
  constexpr int32_t kBands = 8;
  skeinrow::RgbaImage image = PaintedImage(kWidth, 4, [](int32_t x, int32_t) {
    // Column x has grey 255 - x, so darkness rises by one per column from white at x = 0 to black
    // at x = 255.
    const uint32_t grey = 255u - static_cast<uint32_t>(x);
    return grey << 16 | grey << 8 | grey;
  });
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::DarknessCoverage(image, false)).ok);
  std::vector<skeinrow::ToneLevel> levels;
  ASSERT_TRUE((status = skeinrow::EvenToneLevels(4, 12, levels)).ok) << status.message;
  std::vector<double> density(kBands, 0.0);
  std::vector<int64_t> perLevel(levels.size(), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const int coverage = image.pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 3];
      for (size_t k = 0; k < levels.size(); ++k) {
        // A level draws only where darkness is strictly above its threshold.
        if (coverage <= levels[k].threshold) continue;
        ++perLevel[k];
        // Each of the 8 bands spans 32 columns. A pass adds 1 / spacing to its band's density, and
        // a crosshatch adds 2 / spacing for its two passes.
        density[static_cast<size_t>(x * kBands / kWidth)] +=
            (levels[k].crosshatch ? 2.0 : 1.0) / levels[k].spacing;
      }
    }
  }
  EXPECT_EQ(density[0], 0.0);
  for (size_t band = 1; band < density.size(); ++band) EXPECT_GE(density[band], density[band - 1]);
  EXPECT_GT(density.back(), density[density.size() / 2]);
  // Rising thresholds mean each level covers strictly fewer pixels than the one before it.
  for (size_t k = 1; k < perLevel.size(); ++k) EXPECT_LT(perLevel[k], perLevel[k - 1]);
  EXPECT_GT(perLevel.back(), 0);
}

// The blur against the plain sum over each pixel's clipped square, on noise, for
// radii from none to more than the picture.
TEST(ToneBlur, IsTheRoundedMeanOfTheClippedSquare) {
  const skeinrow::RgbaImage noise = NoiseImage(17, 13, 11);
  // Radius 20 exceeds both sides of the 17 x 13 picture, so every pixel's window is the whole
  // picture.
  for (int32_t radius : {0, 1, 2, 5, 12, 20, skeinrow::kMaxBlurRadius}) {
    skeinrow::RgbaImage blurred = noise;
    skeinrow::Status status;
    ASSERT_TRUE((status = skeinrow::BlurCoverage(blurred, radius)).ok) << status.message;
    for (int32_t y = 0; y < noise.height; ++y) {
      for (int32_t x = 0; x < noise.width; ++x) {
        uint64_t sum = 0;
        uint64_t count = 0;
        // The reference sums alpha over the window clipped to the picture. Each pixel counts only
        // once, so edge pixels average over fewer samples.
        for (int32_t v = std::max(0, y - radius); v <= std::min(noise.height - 1, y + radius); ++v)
          for (int32_t u = std::max(0, x - radius); u <= std::min(noise.width - 1, x + radius);
               ++u, ++count)
            sum += noise.pixels[(static_cast<size_t>(v) * noise.width + u) * 4 + 3];
        const size_t at = (static_cast<size_t>(y) * noise.width + x) * 4;
        // The sum rounds half up: adding count / 2 before the integer division gives the nearest
        // mean.
        ASSERT_EQ(blurred.pixels[at + 3], (sum + count / 2) / count)
            << "radius " << radius << " at " << x << "," << y;
        ASSERT_EQ(blurred.pixels[at], noise.pixels[at]);  // colour untouched
      }
    }
  }
  // A literal row: 0 255 0 at radius 1.
  skeinrow::RgbaImage row = MaskImage(3, 1, [](int32_t x, int32_t) { return x == 1; });
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::BlurCoverage(row, 1)).ok);
  // Each end averages two pixels, giving (255 + 1) / 2 = 128. The middle averages three, giving
  // (255 + 1) / 3 = 85.
  EXPECT_EQ(row.pixels[3], 128);
  EXPECT_EQ(row.pixels[7], 85);
  EXPECT_EQ(row.pixels[11], 128);
}

TEST(ToneBlur, RefusesRadiiOutOfRange) {
  // The int32 extremes are included with the just-out-of-range radii. Each must be refused before
  // any byte changes.
  for (int32_t radius : {-1, skeinrow::kMaxBlurRadius + 1, INT32_MIN, INT32_MAX}) {
    skeinrow::RgbaImage image = NoiseImage(5, 5, 1);
    const std::vector<unsigned char> before = image.pixels;
    skeinrow::Status status;
    EXPECT_FALSE((status = skeinrow::BlurCoverage(image, radius)).ok) << radius;
    EXPECT_FALSE(status.message.empty());
    EXPECT_EQ(image.pixels, before);
  }
  // An empty image has zero sides and no bytes. Its size is consistent, so a valid radius succeeds
  // on it.
  skeinrow::RgbaImage empty;
  skeinrow::Status status;
  EXPECT_TRUE((status = skeinrow::BlurCoverage(empty, 3)).ok);
}

}  // namespace
}  // namespace stagetest
