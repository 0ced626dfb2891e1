// The tone map: the curve on darkness, level thresholds from the picture's histogram, and
// the ink each level lays down at the pen's width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/skeinrow/layers/tone_map.h"
#include "tools/skeinrow/layers/tones.h"

namespace {

using skeinrow::DarknessHistogram;
using skeinrow::ToneMap;
using skeinrow::ToneRequest;

// A histogram, the same on every run: `spikes` darknesses drawn at random, each with a
// random count, over a dense floor of `floor` pixels a darkness when it is above 0.
DarknessHistogram RandomHistogram(uint32_t seed, int32_t spikes, uint64_t floor) {
  DarknessHistogram histogram{};
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (uint64_t& count : histogram) count = floor;
  for (int32_t k = 0; k < spikes; ++k) histogram[next() % 256] += 1 + next() % 1000;
  return histogram;
}

// The squared tone error of cutting `histogram` at `thresholds`: the paper's band about 0,
// every other band about its mean.
double ToneError(const DarknessHistogram& histogram, const std::vector<int32_t>& thresholds) {
  double error = 0.0;
  int32_t low = 0;
  for (size_t j = 0; j <= thresholds.size(); ++j) {
    const int32_t high = j < thresholds.size() ? thresholds[j] : 255;
    double n = 0.0, sum = 0.0;
    for (int32_t v = low; v <= high; ++v) {
      n += static_cast<double>(histogram[static_cast<size_t>(v)]);
      sum += static_cast<double>(histogram[static_cast<size_t>(v)]) * v;
    }
    const double centre = j == 0 || n == 0.0 ? 0.0 : sum / n;
    for (int32_t v = low; v <= high; ++v) {
      error += static_cast<double>(histogram[static_cast<size_t>(v)]) * (v - centre) * (v - centre);
    }
    low = high + 1;
  }
  return error;
}

// What a level's passes cover: one pass w / s, a crosshatch 1 - (1 - w / s)^2.
double Cover(const skeinrow::InkLevel& level, double pen) {
  const double open = 1.0 - pen / level.spacing;
  return level.crosshatch ? 1.0 - open * open : 1.0 - open;
}

TEST(ToneCurve, IsTheIdentityAtOneAndMovesTonesTheWayAsked) {
  skeinrow::ToneTable table{};
  ASSERT_TRUE(skeinrow::ToneCurveTable({1.0, 1.0}, table).ok);
  for (int32_t d = 0; d < 256; ++d) EXPECT_EQ(table[static_cast<size_t>(d)], d) << d;

  // gamma above 1 lightens (less darkness), below darkens; contrast above 1 spreads tones
  // from mid grey, below draws them in. Paper and black stay under any gamma.
  struct Case {
    double gamma;
    double contrast;
    int32_t sign;  // of table[d] - d for d below mid grey; above it the same for gamma
    bool spreads;  // contrast: the sign flips across mid grey
  };
  const Case cases[] = {
      {2.0, 1.0, -1, false}, {0.5, 1.0, +1, false}, {1.0, 1.5, -1, true}, {1.0, 0.5, +1, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(skeinrow::ToneCurveTable({c.gamma, c.contrast}, table).ok);
    for (int32_t d = 1; d < 255; ++d) {
      const int32_t change = table[static_cast<size_t>(d)] - d;
      const int32_t sign = c.spreads && d > 128 ? -c.sign : c.sign;
      EXPECT_GE(change * sign, 0) << c.gamma << " " << c.contrast << " at " << d;
      EXPECT_LE(table[static_cast<size_t>(d) - 1], table[static_cast<size_t>(d)]);
    }
    EXPECT_NE(table[64] - 64, 0) << c.gamma << " " << c.contrast;
    EXPECT_NE(table[192] - 192, 0) << c.gamma << " " << c.contrast;
    if (!c.spreads) {
      EXPECT_EQ(table[0], 0);
      EXPECT_EQ(table[255], 255);
    }
  }
  // Worked by hand: L = 127/255, sqrt(L) = 0.70572 -> 255 (1 - 0.70572) = 75.04; L^2 =
  // 0.24805 -> 191.75; contrast 1.5 about 127.5: 1.5 d - 63.75.
  ASSERT_TRUE(skeinrow::ToneCurveTable({2.0, 1.0}, table).ok);
  EXPECT_EQ(table[128], 75);
  ASSERT_TRUE(skeinrow::ToneCurveTable({0.5, 1.0}, table).ok);
  EXPECT_EQ(table[128], 192);
  ASSERT_TRUE(skeinrow::ToneCurveTable({1.0, 1.5}, table).ok);
  EXPECT_EQ(table[100], 86);
  EXPECT_EQ(table[20], 0);
  ASSERT_TRUE(skeinrow::ToneCurveTable({1.0, 0.0}, table).ok);
  for (unsigned char d : table) EXPECT_EQ(d, 128);
}

TEST(ToneCurve, RefusesValuesOutOfRangeAndLeavesTheTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const skeinrow::ToneCurve bad[] = {{0.0, 1.0}, {0.09, 1.0}, {10.5, 1.0}, {nan, 1.0},
                                     {inf, 1.0}, {1.0, -0.1}, {1.0, 10.5}, {1.0, nan}};
  for (const skeinrow::ToneCurve& curve : bad) {
    skeinrow::ToneTable table{};
    table[7] = 42;
    const skeinrow::Status status = skeinrow::ToneCurveTable(curve, table);
    EXPECT_FALSE(status.ok) << curve.gamma << " " << curve.contrast;
    EXPECT_EQ(status.fault, skeinrow::Fault::kCommandLine);
    EXPECT_EQ(table[7], 42);
  }
}

TEST(ToneCurve, TheImageAndItsHistogramMapAlike) {
  skeinrow::RgbaImage image;
  image.width = 16;
  image.height = 16;
  image.pixels.resize(16 * 16 * 4);
  for (size_t i = 0; i < 256; ++i) image.pixels[i * 4 + 3] = static_cast<unsigned char>(i * 7);
  skeinrow::ToneTable table{};
  ASSERT_TRUE(skeinrow::ToneCurveTable({1.7, 1.3}, table).ok);
  DarknessHistogram before{}, after{};
  ASSERT_TRUE(skeinrow::CoverageHistogram(image, before).ok);
  EXPECT_EQ(before[7], 1u);
  ASSERT_TRUE(skeinrow::MapCoverage(table, image).ok);
  ASSERT_TRUE(skeinrow::CoverageHistogram(image, after).ok);
  EXPECT_EQ(skeinrow::MappedHistogram(before, table), after);
  EXPECT_NE(before, after);

  skeinrow::RgbaImage lying = image;
  lying.height = 17;
  const std::vector<unsigned char> pixels = lying.pixels;
  EXPECT_FALSE(skeinrow::CoverageHistogram(lying, before).ok);
  EXPECT_FALSE(skeinrow::MapCoverage(table, lying).ok);
  EXPECT_EQ(lying.pixels, pixels);
}

// Degenerate pictures get strictly rising thresholds for what they hold, or none.
TEST(ToneThresholds, DegenerateHistogramsGetWhatTheyHold) {
  struct Case {
    std::vector<std::pair<int32_t, uint64_t>> counts;
    int32_t levels;
    std::vector<int32_t> thresholds;
  };
  const Case cases[] = {
      {{}, 3, {}},                       // no pixels
      {{{0, 500}}, 3, {}},               // paper only
      {{{200, 9}}, 3, {100}},            // one tone: the midpoint of paper and it
      {{{255, 9}}, 1, {127}},            // black only
      {{{1, 9}}, 2, {0}},                // the faintest tone
      {{{0, 50}, {255, 50}}, 4, {127}},  // paper and black
      {{{0, 9}, {40, 10}, {41, 10}, {200, 5}, {210, 5}}, 2, {20, 122}},  // two clusters
      {{{90, 1}, {91, 1}, {92, 1}}, 3, {45, 90, 91}},                    // one each
  };
  for (const Case& c : cases) {
    DarknessHistogram histogram{};
    for (const auto& [value, count] : c.counts) histogram[static_cast<size_t>(value)] = count;
    EXPECT_EQ(skeinrow::HistogramThresholds(histogram, c.levels), c.thresholds)
        << c.counts.size() << " values, " << c.levels << " levels";
    // The map has a level for each threshold and tells how many it could not place.
    ToneRequest request;
    request.levels = c.levels;
    request.sparsest = 1000.0;
    ToneMap map;
    ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
    EXPECT_EQ(map.levels.size(), c.thresholds.size());
    EXPECT_EQ(map.bands.size(), c.thresholds.size() + 1);
    EXPECT_EQ(map.merged, c.levels - static_cast<int32_t>(c.thresholds.size()));
  }
}

// The thresholds are the least squared error over every cut, checked against trying them
// all, and rise strictly within 0..254 with one a distinct tone when tones are few.
TEST(ToneThresholds, AreTheBestCutAndRiseStrictly) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const DarknessHistogram histogram = RandomHistogram(seed, seed % 2 ? 9 : 200, 0);
    const std::vector<int32_t> one = skeinrow::HistogramThresholds(histogram, 1);
    const std::vector<int32_t> two = skeinrow::HistogramThresholds(histogram, 2);
    double bestOne = std::numeric_limits<double>::infinity();
    double bestTwo = bestOne;
    for (int32_t a = 0; a < 255; ++a) {
      bestOne = std::min(bestOne, ToneError(histogram, {a}));
      for (int32_t b = a + 1; b < 255; ++b)
        bestTwo = std::min(bestTwo, ToneError(histogram, {a, b}));
    }
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_LE(ToneError(histogram, one), bestOne * (1.0 + 1e-12)) << seed;
    EXPECT_LE(ToneError(histogram, two), bestTwo * (1.0 + 1e-12)) << seed;
  }
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const DarknessHistogram histogram = RandomHistogram(seed, static_cast<int32_t>(seed), 0);
    int32_t tones = 0;
    for (size_t v = 1; v < 256; ++v) tones += histogram[v] > 0;
    for (int32_t levels = 1; levels <= skeinrow::kMaxToneLevels; ++levels) {
      const std::vector<int32_t> t = skeinrow::HistogramThresholds(histogram, levels);
      ASSERT_EQ(static_cast<int32_t>(t.size()), std::min(levels, tones)) << seed;
      for (size_t k = 0; k < t.size(); ++k) {
        EXPECT_GE(t[k], 0);
        EXPECT_LE(t[k], 254);
        if (k > 0) {
          EXPECT_GT(t[k], t[k - 1]) << seed << " " << levels;
        }
      }
    }
  }
}

// Every band draws its mean darkness: the levels' spacings and crosshatches, read back
// through the pen's cover, lay down exactly the tone of each band.
TEST(ToneInk, EachBandDrawsItsMeanAtThePensWidth) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const DarknessHistogram histogram = RandomHistogram(seed, 60, seed % 3);
    for (int32_t levels = 1; levels <= 8; ++levels) {
      ToneRequest request;
      request.levels = levels;
      request.penWidth = 0.5 + seed % 4;
      request.sparsest = 1e5;
      ToneMap map;
      ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
      ASSERT_EQ(map.levels.size(), static_cast<size_t>(levels));
      ASSERT_EQ(map.bands.size(), map.levels.size() + 1);
      EXPECT_EQ(map.dropped + map.clamped + map.merged, 0);
      EXPECT_EQ(map.bands[0].drawn, 0.0);
      double drawn = 0.0;
      for (size_t k = 0; k < map.levels.size(); ++k) {
        const skeinrow::InkLevel& level = map.levels[k];
        EXPECT_GE(level.spacing, request.penWidth);
        EXPECT_EQ(level.threshold, map.bands[k].highest);
        EXPECT_EQ(level.direction, skeinrow::kToneDirections[k % 8]);
        drawn = 1.0 - (1.0 - drawn) * (1.0 - Cover(level, request.penWidth));
        EXPECT_NEAR(drawn, map.bands[k + 1].mean, 1e-9) << seed << " " << levels << " " << k;
        EXPECT_NEAR(map.bands[k + 1].drawn, drawn, 1e-12);
      }
      // The darkest of two or more crosshatches, as does any level a single pass would
      // draw closer than 1.5 pen widths; others draw one pass.
      for (size_t k = 0; k < map.levels.size(); ++k) {
        const bool darkest = k + 1 == map.levels.size() && levels >= 2;
        const bool dense = request.penWidth / map.levels[k].wanted < 1.5 * request.penWidth;
        EXPECT_EQ(map.levels[k].crosshatch, darkest || dense) << seed << " " << k;
      }
    }
  }
}

// A densest spacing holds the levels that would go closer (marked, and their band drawn
// lighter), the next level makes it up; a level sparser than allowed is left out.
TEST(ToneInk, ClampsAtTheDensestAndLeavesOutTheSparsest) {
  DarknessHistogram histogram{};
  histogram[0] = 1000;
  histogram[10] = 100;   // a faint band: c = 10/255, a pass every 25.5 pens
  histogram[150] = 100;  // wants about c = 0.57 over it
  histogram[250] = 100;
  ToneRequest request;
  request.levels = 3;
  request.penWidth = 2.0;
  ToneMap map;
  ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
  EXPECT_EQ(map.dropped, 1);
  ASSERT_EQ(map.levels.size(), 2u);
  EXPECT_EQ(map.bands[1].drawn, 0.0);
  EXPECT_EQ(map.bands[1].levels, 0);
  EXPECT_EQ(map.levels[0].direction, skeinrow::kToneDirections[0]);
  EXPECT_NEAR(map.bands[2].drawn, 150.0 / 255, 1e-9);
  EXPECT_NEAR(map.bands[3].drawn, 250.0 / 255, 1e-9);

  request.sparsest = 60.0;  // 30 pens: the faint band is kept
  ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
  EXPECT_EQ(map.dropped, 0);
  ASSERT_EQ(map.levels.size(), 3u);
  EXPECT_NEAR(map.levels[0].spacing, 2.0 * 255 / 10, 1e-9);

  request.densest = 5.0;
  ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
  EXPECT_GE(map.clamped, 1);
  for (const skeinrow::InkLevel& level : map.levels) {
    EXPECT_GE(level.spacing, 5.0);
    EXPECT_EQ(level.clamped, level.spacing == 5.0 && level.ink < level.wanted);
  }
  EXPECT_TRUE(map.levels.back().clamped);
  EXPECT_LT(map.bands[3].drawn, 250.0 / 255 - 0.01);
  // The middle level, crosshatched at 5 and more, is not held back.
  EXPECT_FALSE(map.levels[1].clamped);
  EXPECT_TRUE(map.levels[1].crosshatch);
  EXPECT_NEAR(map.bands[2].drawn, 150.0 / 255, 1e-9);

  // A lighter level held at the densest spacing is made up by the darker one above it.
  histogram = DarknessHistogram{};
  histogram[0] = 1000;
  histogram[150] = 100;
  histogram[200] = 100;
  request = ToneRequest{};
  request.levels = 2;
  request.penWidth = 2.0;
  request.densest = 6.0;
  ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
  ASSERT_EQ(map.levels.size(), 2u);
  EXPECT_TRUE(map.levels[0].clamped);
  EXPECT_EQ(map.levels[0].spacing, 6.0);
  EXPECT_EQ(map.clamped, 1);
  EXPECT_LT(map.bands[1].drawn, 150.0 / 255 - 0.01);
  EXPECT_FALSE(map.levels[1].clamped);
  EXPECT_NEAR(map.bands[2].drawn, 200.0 / 255, 1e-9);
}

TEST(ToneInk, GivenThresholdsAndTheCurve) {
  DarknessHistogram histogram{};
  histogram[0] = 10;
  histogram[60] = 10;
  histogram[200] = 10;
  ToneRequest request;
  request.penWidth = 1.0;
  ToneMap map;
  // Band 2 (101..150) is empty: it stands for its middle, 125.5.
  ASSERT_TRUE(skeinrow::ToneMapAt(histogram, {30, 100, 150}, request, map).ok);
  ASSERT_EQ(map.levels.size(), 3u);
  EXPECT_EQ(map.bands[2].pixels, 0u);
  EXPECT_NEAR(map.bands[2].drawn, 125.5 / 255, 1e-9);
  EXPECT_NEAR(map.bands[3].drawn, 200.0 / 255, 1e-9);
  EXPECT_EQ(map.levels[2].threshold, 150);

  // A lighter curve asks for less ink everywhere, a darker one for more.
  auto ink = [&](double gamma) {
    request.curve.gamma = gamma;
    request.levels = 2;
    EXPECT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
    double total = 0.0;
    for (const skeinrow::ToneBand& band : map.bands) total += band.drawn * band.pixels;
    return total;
  };
  const double plain = ink(1.0);
  EXPECT_LT(ink(2.0), plain - 1.0);
  EXPECT_GT(ink(0.5), plain + 1.0);
  ASSERT_TRUE(skeinrow::ToneMapFor(histogram, request, map).ok);
  EXPECT_EQ(map.table[60], 106);  // gamma 0.5: 255 (1 - (195/255)^2) = 105.88
}

TEST(ToneInk, RefusesRequestsOutOfRangeAndLeavesTheMap) {
  const DarknessHistogram histogram = RandomHistogram(3, 50, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<ToneRequest> bad(9);
  bad[0].levels = 0;
  bad[1].levels = skeinrow::kMaxToneLevels + 1;
  bad[2].penWidth = 0.0;
  bad[3].penWidth = nan;
  bad[4].penWidth = inf;
  bad[5].densest = -1.0;
  bad[6].sparsest = nan;
  bad[7].curve.gamma = 0.0;
  bad[8].curve.contrast = -2.0;
  for (size_t i = 0; i < bad.size(); ++i) {
    ToneMap map;
    map.dropped = 77;
    const skeinrow::Status status = skeinrow::ToneMapFor(histogram, bad[i], map);
    EXPECT_FALSE(status.ok) << i;
    EXPECT_EQ(status.fault, skeinrow::Fault::kCommandLine) << i;
    EXPECT_EQ(map.dropped, 77) << i;
  }
  const std::vector<std::vector<int32_t>> thresholds = {
      {}, {-1}, {255}, {10, 10}, {20, 10}, std::vector<int32_t>(17, 0)};
  for (const std::vector<int32_t>& t : thresholds) {
    ToneMap map;
    map.dropped = 77;
    EXPECT_FALSE(skeinrow::ToneMapAt(histogram, t, ToneRequest{}, map).ok);
    EXPECT_EQ(map.dropped, 77);
  }
}

}  // namespace
