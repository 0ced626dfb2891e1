/*
 * Turns a picture's darkness histogram into ink levels. ToneMapFor checks the request, builds the
 * curve table, curves the histogram, and places thresholds by least squared error with
 * HistogramThresholds. ToneMapAt takes thresholds it is given instead. Both then go through MapAt,
 * where CutBands measures each band's pixels and mean, and LayInk picks each level's spacing,
 * crosshatch and direction from the lightest level up. Each carries forward what the levels below
 * already draw. Outputs are written only after every check has passed, so a failed call leaves
 * them as they were.
 */
#include "tools/skeinrow/layers/tone_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "path/records.h"
#include "tools/skeinrow/layers/tones.h"

namespace skeinrow {
namespace {

constexpr double kFull = 255.0;
constexpr double kMidGrey = 0.5;
constexpr double kRoundHalf = 0.5;
constexpr int32_t kHighestThreshold = 254;
// Directions are taken modulo this count, so kept levels cycle through kToneDirections.
constexpr size_t kDirectionCount = sizeof(kToneDirections) / sizeof(kToneDirections[0]);

// Inclusive at both ends; a NaN fails both comparisons and so is rejected.
bool Within(double value, double low, double high) { return value >= low && value <= high; }

// Sums over darkness 0..v of the histogram: pixels, pixels x darkness, pixels x darkness^2.
struct Sums {
  // Entry v + 1 sums darkness 0..v and entry 0 is zero, so any range a..b is entry b + 1 minus
  // entry a.
  std::array<double, kDarknessValues + 1> count{};
  std::array<double, kDarknessValues + 1> first{};
  std::array<double, kDarknessValues + 1> second{};
};

Sums PrefixSums(const DarknessHistogram& histogram) {
  Sums sums;
  for (int32_t v = 0; v < kDarknessValues; ++v) {
    const double n = static_cast<double>(histogram[static_cast<size_t>(v)]);
    const size_t i = static_cast<size_t>(v);
    sums.count[i + 1] = sums.count[i] + n;
    sums.first[i + 1] = sums.first[i] + n * v;
    sums.second[i + 1] = sums.second[i] + n * v * v;
  }
  return sums;
}

// The squared error of darkness low..high about its mean; infinite when no pixel lies there.
double BandError(const Sums& sums, int32_t low, int32_t high) {
  const size_t a = static_cast<size_t>(low);
  const size_t b = static_cast<size_t>(high) + 1;
  const double n = sums.count[b] - sums.count[a];
  // An empty range is infinite, so the thresholds search never picks a band without pixels.
  if (!(n > 0.0)) return std::numeric_limits<double>::infinity();
  const double s = sums.first[b] - sums.first[a];
  // Sum of v^2 minus (sum of v)^2 / n: pixels at 10 and 20 give 500 - 900 / 2 = 50, i.e. 5^2 +
  // 5^2. The max clamps a small negative left by rounding.
  return std::max(0.0, sums.second[b] - sums.second[a] - s * s / n);
}

Status CheckRequest(const ToneRequest& request) {
  const double w = request.penWidth;
  // Written as negations so a NaN width fails too.
  if (!(w > 0.0) || !(w <= kMaxToneLength)) {
    return UsageFailure("the pen width must be above 0 and at most " +
                        std::to_string(static_cast<int64_t>(kMaxToneLength)) + " pixels");
  }
  if (!Within(request.densest, 0.0, kMaxToneLength) ||
      !Within(request.sparsest, 0.0, kMaxToneLength)) {
    return UsageFailure("the levels' spacings must be 0 to " +
                        std::to_string(static_cast<int64_t>(kMaxToneLength)) + " pixels");
  }
  return Status{};
}

// The bands the thresholds cut, with their pixels and mean darkness (an empty band the
// middle of its range).
std::vector<ToneBand> CutBands(const DarknessHistogram& histogram,
                               const std::vector<int32_t>& thresholds) {
  // Band j runs from the previous threshold + 1 to thresholds[j], and the last band runs to 255.
  // Thresholds {100} give bands 0..100 and 101..255.
  std::vector<ToneBand> bands(thresholds.size() + 1);
  int32_t low = 0;
  for (size_t j = 0; j < bands.size(); ++j) {
    ToneBand& band = bands[j];
    band.lowest = low;
    band.highest = j < thresholds.size() ? thresholds[j] : kDarknessValues - 1;
    double sum = 0.0;
    for (int32_t v = band.lowest; v <= band.highest; ++v) {
      const uint64_t n = histogram[static_cast<size_t>(v)];
      band.pixels += n;
      sum += static_cast<double>(n) * v;
    }
    band.mean = band.pixels > 0 ? sum / static_cast<double>(band.pixels) / kFull
                                : (band.lowest + band.highest) / 2.0 / kFull;
    low = band.highest + 1;
  }
  return bands;
}

// The ink of each level over bands already cut, as the header's contract says.
void LayInk(const std::vector<int32_t>& thresholds, const ToneRequest& request, ToneMap& map) {
  const double w = request.penWidth;
  // With w = 1 and no sparsest given, sparsest is 12 and leastInk is 1 / 12, about 0.083.
  const double densest = std::max(w, request.densest);
  const double sparsest =
      std::max(densest, request.sparsest > 0.0 ? request.sparsest : kDefaultSparsestInPens * w);
  const double leastInk = w / sparsest;
  const size_t count = thresholds.size();
  double drawn = 0.0;
  int32_t kept = 0;
  map.bands[0].drawn = 0.0;
  for (size_t k = 0; k < count; ++k) {
    ToneBand& band = map.bands[k + 1];
    // With target 0.5 and nothing drawn yet, the level wants 0.5. If the levels below already draw
    // 0.3, it wants 1 - 0.5 / 0.7, about 0.286.
    const double wanted = std::min(1.0, std::max(0.0, 1.0 - (1.0 - band.mean) / (1.0 - drawn)));
    // A left-out level is skipped without a direction, and its band reports what the levels below
    // draw and how many there are.
    if (wanted < leastInk) {
      ++map.dropped;
      band.drawn = drawn;
      band.levels = kept;
      continue;
    }
    InkLevel level;
    level.threshold = thresholds[k];
    // The index is the count kept, not k, so a dropped level leaves no gap in the directions.
    level.direction = kToneDirections[static_cast<size_t>(kept) % kDirectionCount];
    level.wanted = wanted;
    const double single = w / wanted;
    // With w = 1 and densest 1, a level wanting 0.8 needs a single spacing of 1.25, below 1.5
    // pens. It crosshatches at 1 / (1 - sqrt(0.2)), about 1.81.
    level.crosshatch =
        (k + 1 == count && count >= 2) || single < std::max(kCrosshatchBelowPens * w, densest);
    level.spacing = level.crosshatch ? w / (1.0 - std::sqrt(1.0 - wanted)) : single;
    // The negated test also catches a NaN spacing.
    if (!(level.spacing >= densest)) {
      level.spacing = densest;
      level.clamped = true;
      ++map.clamped;
    }
    // Ink is recomputed from the spacing actually used. A clamped level's shortfall then lowers
    // `drawn`, and the next level wants more.
    const double open = 1.0 - w / level.spacing;
    level.ink = level.crosshatch ? 1.0 - open * open : 1.0 - open;
    drawn = 1.0 - (1.0 - drawn) * (1.0 - level.ink);
    ++kept;
    band.drawn = drawn;
    band.levels = kept;
    map.levels.push_back(level);
  }
}

Status MapAt(const DarknessHistogram& curved, const std::vector<int32_t>& thresholds,
             const ToneRequest& request, const ToneTable& table, int32_t merged, ToneMap& map) {
  // Built in a local and moved in at the end, so `map` is replaced whole.
  ToneMap made;
  made.table = table;
  made.merged = merged;
  made.bands = CutBands(curved, thresholds);
  LayInk(thresholds, request, made);
  map = std::move(made);
  return Status{};
}

}  // namespace

Status ToneCurveTable(const ToneCurve& curve, ToneTable& table) {
  if (!Within(curve.gamma, kMinGamma, kMaxGamma)) {
    return UsageFailure("the gamma must be 0.1 to 10");
  }
  if (!Within(curve.contrast, 0.0, kMaxContrast)) {
    return UsageFailure("the contrast must be 0 to 10");
  }
  ToneTable made{};
  for (int32_t d = 0; d < kDarknessValues; ++d) {
    // Darkness 0 is luminance 1. With gamma 2 and contrast 1, d = 128 gives sqrt(127 / 255), about
    // 0.706, and rounds to darkness 75.
    const double luminance = std::pow((kFull - d) / kFull, 1.0 / curve.gamma);
    const double spread = kMidGrey + curve.contrast * (luminance - kMidGrey);
    const double clamped = std::min(1.0, std::max(0.0, spread));
    made[static_cast<size_t>(d)] =
        static_cast<unsigned char>(std::floor(kFull * (1.0 - clamped) + kRoundHalf));
  }
  table = made;
  return Status{};
}

Status CoverageHistogram(const RgbaImage& image, DarknessHistogram& histogram) {
  if (!PixelsMatchSize(image)) return Failure("the image's pixels do not match its size");
  DarknessHistogram counted{};
  const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
  const unsigned char* pixel = image.pixels.data();
  // The fourth byte of each pixel indexes the 256 entries directly.
  for (size_t i = 0; i < count; ++i, pixel += quarnet::kBytesPerPixel) ++counted[pixel[3]];
  histogram = counted;
  return Status{};
}

DarknessHistogram MappedHistogram(const DarknessHistogram& histogram, const ToneTable& table) {
  DarknessHistogram mapped{};
  // Several darknesses may map to one, so their counts add and the total stays the same.
  for (size_t v = 0; v < histogram.size(); ++v) mapped[table[v]] += histogram[v];
  return mapped;
}

Status MapCoverage(const ToneTable& table, RgbaImage& image) {
  if (!PixelsMatchSize(image)) return Failure("the image's pixels do not match its size");
  const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
  unsigned char* pixel = image.pixels.data();
  for (size_t i = 0; i < count; ++i, pixel += quarnet::kBytesPerPixel) pixel[3] = table[pixel[3]];
  return Status{};
}

std::vector<int32_t> HistogramThresholds(const DarknessHistogram& histogram, int32_t count) {
  int32_t inked = 0;
  // Counts the distinct darknesses above 0 that hold pixels. Pixels only at 0 and 200 allow one
  // band however many are asked.
  for (int32_t v = 1; v < kDarknessValues; ++v) inked += histogram[static_cast<size_t>(v)] > 0;
  const int32_t bands = std::min(std::max(count, 0), inked);
  if (bands == 0) return {};
  const Sums sums = PrefixSums(histogram);
  const double infinite = std::numeric_limits<double>::infinity();
  constexpr size_t kValues = static_cast<size_t>(kDarknessValues);
  // error[j][b]: the least error of darkness 0..b in the paper's band and j bands after it,
  // the last ending at b; start[j][b] where that last band starts.
  std::vector<std::array<double, kValues>> error(static_cast<size_t>(bands) + 1);
  std::vector<std::array<int32_t, kValues>> start(static_cast<size_t>(bands) + 1);
  for (int32_t b = 0; b < kDarknessValues; ++b) {
    // The paper's band is measured against darkness 0, not its mean, so its error is the plain sum
    // of v^2 over 0..b.
    error[0][static_cast<size_t>(b)] = sums.second[static_cast<size_t>(b) + 1];
  }
  for (size_t j = 1; j <= static_cast<size_t>(bands); ++j) {
    for (int32_t b = 0; b < kDarknessValues; ++b) {
      double best = infinite;
      int32_t from = -1;
      // The last band starts at a >= j so that each band before it, the paper's included, has room
      // for at least one value. The strict < below keeps the lowest start on ties.
      for (int32_t a = static_cast<int32_t>(j); a <= b; ++a) {
        const double before = error[j - 1][static_cast<size_t>(a - 1)];
        // An infinite predecessor means no split of 0..a-1 into nonempty bands, so it cannot be
        // extended.
        if (before == infinite) continue;
        const double total = before + BandError(sums, a, b);
        if (total < best) {
          best = total;
          from = a;
        }
      }
      error[j][static_cast<size_t>(b)] = best;
      start[j][static_cast<size_t>(b)] = from;
    }
  }
  // Walk back from the darkest band: cuts[j] is where band j + 1 starts.
  std::vector<int32_t> cuts(static_cast<size_t>(bands));
  int32_t end = kDarknessValues - 1;
  for (size_t j = static_cast<size_t>(bands); j >= 1; --j) {
    // The darkest band ends at 255; each earlier band ends just below where the next starts.
    cuts[j - 1] = start[j][static_cast<size_t>(end)];
    end = cuts[j - 1] - 1;
  }
  // Each threshold at the midpoint of its bands' darknesses, moved into the gap of empty
  // darknesses between their pixels.
  std::vector<int32_t> thresholds(cuts.size());
  for (size_t j = 0; j < cuts.size(); ++j) {
    const int32_t lowStart = j == 0 ? 0 : cuts[j - 1];
    const int32_t highEnd = j + 1 < cuts.size() ? cuts[j + 1] - 1 : kDarknessValues - 1;
    int32_t lastBelow = cuts[j] - 1;
    while (lastBelow > lowStart && histogram[static_cast<size_t>(lastBelow)] == 0) --lastBelow;
    int32_t firstAbove = cuts[j];
    while (histogram[static_cast<size_t>(firstAbove)] == 0) ++firstAbove;
    // For the first threshold the lower band is the paper, pinned at 0 rather than its mean.
    const double below = j == 0 ? 0.0
                                : (sums.first[static_cast<size_t>(cuts[j])] -
                                   sums.first[static_cast<size_t>(lowStart)]) /
                                      (sums.count[static_cast<size_t>(cuts[j])] -
                                       sums.count[static_cast<size_t>(lowStart)]);
    const double above =
        (sums.first[static_cast<size_t>(highEnd) + 1] - sums.first[static_cast<size_t>(cuts[j])]) /
        (sums.count[static_cast<size_t>(highEnd) + 1] - sums.count[static_cast<size_t>(cuts[j])]);
    const int32_t middle = static_cast<int32_t>(std::floor((below + above) / 2.0));
    // Pixels at 40 and 100 with means 40 and 100 give a middle of 70, within the gap 40..99, so
    // the threshold is 70.
    thresholds[j] = std::min(firstAbove - 1, std::max(lastBelow, middle));
  }
  return thresholds;
}

Status ToneMapFor(const DarknessHistogram& histogram, const ToneRequest& request, ToneMap& map) {
  // The level count is checked first; CheckRequest does not look at it.
  if (request.levels < 1 || request.levels > kMaxToneLevels) {
    return UsageFailure("the number of levels must be 1 to " + std::to_string(kMaxToneLevels));
  }
  Status status = CheckRequest(request);
  if (!status.ok) return status;
  ToneTable table;
  status = ToneCurveTable(request.curve, table);
  if (!status.ok) return status;
  const DarknessHistogram curved = MappedHistogram(histogram, table);
  const std::vector<int32_t> thresholds = HistogramThresholds(curved, request.levels);
  // Asking 3 levels of a picture with 2 distinct inked darknesses gives 2 thresholds and merged 1.
  const int32_t merged = request.levels - static_cast<int32_t>(thresholds.size());
  return MapAt(curved, thresholds, request, table, merged, map);
}

Status ToneMapAt(const DarknessHistogram& histogram, const std::vector<int32_t>& thresholds,
                 const ToneRequest& request, ToneMap& map) {
  if (thresholds.empty() || thresholds.size() > static_cast<size_t>(kMaxToneLevels)) {
    return UsageFailure("give 1 to " + std::to_string(kMaxToneLevels) + " level thresholds");
  }
  for (size_t k = 0; k < thresholds.size(); ++k) {
    // At most 254, so the darkest band keeps at least darkness 255.
    if (thresholds[k] < 0 || thresholds[k] > kHighestThreshold) {
      return UsageFailure("a level threshold must be 0 to " + std::to_string(kHighestThreshold));
    }
    if (k > 0 && thresholds[k] <= thresholds[k - 1]) {
      return UsageFailure("level thresholds must rise from the lightest level to the darkest");
    }
  }
  Status status = CheckRequest(request);
  if (!status.ok) return status;
  ToneTable table;
  status = ToneCurveTable(request.curve, table);
  if (!status.ok) return status;
  // Given thresholds may leave a band empty; CutBands then gives it the middle of its range.
  // Nothing is merged here.
  return MapAt(MappedHistogram(histogram, table), thresholds, request, table, 0, map);
}

}  // namespace skeinrow
