// Tone to ink: a curve on the darkness that lightens or darkens the picture, level
// thresholds placed from the picture's own tones, and for each level the spacing at the
// pen's width that lays down the ink its tones call for.
//
// Levels are cumulative: level k draws over every pixel whose darkness exceeds its
// threshold, so a pixel of band j (darker than j thresholds, band 0 being the paper below
// the lightest) gathers the passes of levels 0 .. j - 1. One pass of pen width w at
// spacing s covers c = w / s of the paper, a crosshatched pass (the same spacing again at
// right angles) 1 - (1 - w / s)^2, and passes laid over one another let through the
// product of what each lets through: band j draws 1 - prod_{k < j} (1 - c_k).
//
// The contract of the ink (ToneMapAt and ToneMapFor):
// - Targets. Band j's target is its mean darkness / 255 (after the curve); an empty
//   band (only with given thresholds) stands for the middle of its range. Band 0, the
//   paper, draws nothing.
// - Ink. From the lightest level up, level k wants c = 1 - (1 - T) / (1 - A), T the
//   target of the band above its threshold and A what the levels before it draw there,
//   so a level that could not draw all it wanted is made up by the next.
// - Left out. A level whose wanted c is below w / sparsest (a single pass would be
//   sparser than `sparsest`) draws nothing: it is left out of the answer (counted in
//   `dropped`) and its band draws what the levels below it draw.
// - Crosshatch. A level crosshatches when it is the darkest of two or more levels cut
//   (as hand hatching finishes the shadows), or when a single pass would need a spacing
//   below kCrosshatchBelowPens pen widths or below `densest`: two sparser passes then
//   cover the same share with more room between rows. Otherwise one pass.
// - Spacing. w / c for one pass, w / (1 - sqrt(1 - c)) for a crosshatch, never below
//   `densest` (itself at least w; spacing is never below the pen width). A level held
//   at `densest` is marked `clamped`: it and its band draw lighter than the picture
//   unless a darker level makes it up.
// - Directions. The k-th level kept, lightest first, hatches at kToneDirections[k % 8].
#ifndef QUARNET_TOOLS_SKEINROW_LAYERS_TONE_MAP_H
#define QUARNET_TOOLS_SKEINROW_LAYERS_TONE_MAP_H

#include <array>
#include <cstdint>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// The number of darkness values, 0..255.
constexpr int32_t kDarknessValues = 256;
// The gamma and contrast a tone curve may take.
constexpr double kMinGamma = 0.1;
constexpr double kMaxGamma = 10.0;
constexpr double kMaxContrast = 10.0;
// A single pass needing a spacing below this many pen widths crosshatches instead.
constexpr double kCrosshatchBelowPens = 1.5;
// The sparsest spacing a level may take when the request names none, in pen widths.
constexpr double kDefaultSparsestInPens = 12.0;
// The widest pen and spacing a request may give, in pixels.
constexpr double kMaxToneLength = 1.0e6;

// How many pixels have each darkness.
using DarknessHistogram = std::array<uint64_t, kDarknessValues>;
// Darkness before the curve to darkness after it.
using ToneTable = std::array<unsigned char, kDarknessValues>;

// A tone curve on darkness, as photo editors give it. With luminance L = 1 - d / 255:
// first L^(1 / gamma) (gamma above 1 lightens the middle tones, below 1 darkens them;
// paper and full black stay), then 0.5 + contrast (L - 0.5), clamped to 0..1 (contrast
// above 1 spreads tones away from mid grey, below 1 draws them towards it, 0 makes
// everything mid grey). Both 1: unchanged.
struct ToneCurve {
  double gamma = 1.0;
  double contrast = 1.0;
};

// The curve as a table: each entry computed once in doubles and rounded to the nearest
// darkness. A failed status (of the command line) with a one-line reason for a gamma
// outside kMinGamma..kMaxGamma or a contrast outside 0..kMaxContrast; `table` is then
// left as it was.
Status ToneCurveTable(const ToneCurve& curve, ToneTable& table);

// The histogram of the fourth byte of every pixel (the coverage the levels are cut from).
// A failed status when the buffer does not match the image's size.
Status CoverageHistogram(const RgbaImage& image, DarknessHistogram& histogram);

// The histogram the image would have with `table` applied to every pixel.
DarknessHistogram MappedHistogram(const DarknessHistogram& histogram, const ToneTable& table);

// Rewrites the fourth byte of every pixel through `table`. A failed status when the buffer
// does not match the image's size; the image is then unchanged.
Status MapCoverage(const ToneTable& table, RgbaImage& image);

// One level: the pixels whose (curved) darkness exceeds `threshold`, hatched along
// `direction` (degrees) with rows `spacing` pixels apart, and once more at direction + 90
// when `crosshatch` is set. `ink` is the share of the paper its passes cover, `wanted` the
// share its band called for; `clamped` when the spacing was held at the densest allowed.
struct InkLevel {
  int32_t threshold = 0;
  double direction = 0.0;
  double spacing = 1.0;
  bool crosshatch = false;
  double ink = 0.0;
  double wanted = 0.0;
  bool clamped = false;
};

// A band of darkness cut by the thresholds: darkness `lowest` to `highest` (curved,
// inclusive), its pixels, its mean darkness (0..1, the target) and the darkness the kept
// levels are expected to draw over it (0..1). `levels` is how many kept levels draw over it.
struct ToneBand {
  int32_t lowest = 0;
  int32_t highest = 0;
  uint64_t pixels = 0;
  double mean = 0.0;
  double drawn = 0.0;
  int32_t levels = 0;
};

// What a pen width asks of the levels. Lengths are in pixels. `densest` is the least
// spacing a level may take (at or below the pen width: the pen width); `sparsest` the
// widest a single pass may need before its level is left out (0: kDefaultSparsestInPens
// pen widths; never below `densest`).
struct ToneRequest {
  int32_t levels = 3;
  double penWidth = 1.0;
  double densest = 0.0;
  double sparsest = 0.0;
  ToneCurve curve;
};

// The levels for a picture: the curve's table (to apply with MapCoverage before cutting
// at the thresholds), the levels kept, lightest first, and every band cut (bands.size() is
// the number of thresholds cut + 1; band 0 is the paper). `merged` counts the levels asked
// that the picture had no distinct tones for, `dropped` the levels left out as too sparse,
// `clamped` those held at the densest spacing.
struct ToneMap {
  ToneTable table{};
  std::vector<InkLevel> levels;
  std::vector<ToneBand> bands;
  int32_t merged = 0;
  int32_t dropped = 0;
  int32_t clamped = 0;
};

// The thresholds (curved darkness) that cut `histogram` into count + 1 bands with the
// least squared tone error, band 0 pinned at darkness 0 (the paper draws nothing) and
// every other band at its mean: the exact optimum over all cuts (dynamic programming over
// the 256 values; where cuts are equally good, each band, the darkest first, starts as
// low as it can).
// Every band but the paper's holds pixels, so a picture with fewer distinct darknesses
// above 0 than `count` gets one threshold each (none for an empty histogram or one of paper
// only). Where no pixel lies between two bands, the threshold is the midpoint of their
// darknesses (rounded down) moved into the gap: a darkness at the midpoint goes to the
// lighter band. The answer rises strictly within 0..254.
std::vector<int32_t> HistogramThresholds(const DarknessHistogram& histogram, int32_t count);

// The levels for the picture whose darkness (before the curve) counts `histogram`:
// HistogramThresholds of the curved histogram for request.levels levels, then the ink
// as the contract above says. A failed status (of the command line) with a one-line
// reason for a level count outside 1..kMaxToneLevels, a pen width, densest or sparsest
// spacing that is not finite, not positive (the pen) or beyond kMaxToneLength, or a curve
// out of range; `map` is then left as it was.
Status ToneMapFor(const DarknessHistogram& histogram, const ToneRequest& request, ToneMap& map);

// The same at the given thresholds (curved darkness, rising strictly within 0..254, one to
// kMaxToneLevels of them), request.levels unused.
Status ToneMapAt(const DarknessHistogram& histogram, const std::vector<int32_t>& thresholds,
                 const ToneRequest& request, ToneMap& map);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LAYERS_TONE_MAP_H
