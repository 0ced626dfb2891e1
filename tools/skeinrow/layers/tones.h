// Tone levels: a greyscale picture read as darkness and cut at several thresholds, each
// level a pass of its own hatched at its own direction and spacing, so that darker tones
// gather more passes, as hand hatching builds tone.
#ifndef QUARNET_TOOLS_SKEINROW_LAYERS_TONES_H
#define QUARNET_TOOLS_SKEINROW_LAYERS_TONES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// The most levels a picture may be cut into.
constexpr int32_t kMaxToneLevels = 16;
// The largest blur radius, in pixels.
constexpr int32_t kMaxBlurRadius = 1000;
// The directions of the levels, lightest first, in degrees; more levels start again.
constexpr double kToneDirections[] = {45.0, 135.0, 0.0, 90.0, 22.5, 112.5, 67.5, 157.5};
// Each level's spacing is the one before times kSpacingTightening, rounded, at least 1.
constexpr int32_t kSpacingTighteningNumerator = 3;
constexpr int32_t kSpacingTighteningDenominator = 4;

// One level: the pixels whose coverage byte exceeds `threshold`, hatched along
// `direction` (degrees) with `spacing` pixels between strokes, and once more at
// direction + 90 when `crosshatch` is set.
struct ToneLevel {
  int32_t threshold = 0;
  double direction = 0.0;
  int32_t spacing = 1;
  bool crosshatch = false;
};

// The direction of a level's second pass: its direction turned by 90 degrees, in [0, 180).
double CrosshatchDirection(const ToneLevel& level);

// `count` levels (1 to kMaxToneLevels) with thresholds evenly spread over the darkness
// range: level k (0 = lightest) at 255 (k + 1) / (count + 1), truncated, so the lightest
// tones draw nothing. Each gets the default hatch (ToneLevelsAt). False and a one-line
// reason for a count or a spacing (at least 1) out of range.
Status EvenToneLevels(int32_t count, int32_t spacing, std::vector<ToneLevel>& levels);

// Levels at the given thresholds, which must rise strictly and lie in 0..254, one to
// kMaxToneLevels of them. Level k takes direction kToneDirections[k % 8], the spacing
// of level k - 1 tightened (level 0 takes `spacing`), and the darkest of two or more
// levels crosshatches. A failed status with a one-line reason otherwise; `levels` is then left
// as it was.
Status ToneLevelsAt(const std::vector<int32_t>& thresholds, int32_t spacing,
                    std::vector<ToneLevel>& levels);

// Rewrites the fourth byte of every pixel with its darkness (Darkness, with `invert`):
// the one channel every level is cut from, so no level needs a copy of the image.
// A failed status with a one-line reason when the buffer does not match the image's size.
Status DarknessCoverage(RgbaImage& image, bool invert);

// Replaces the fourth byte of every pixel with the mean of the fourth bytes in the
// square of side 2 radius + 1 around it, clipped to the image, rounded half up: exact
// integer sums, one row and then one column at a time, so the answer depends on
// nothing but the pixels. A radius of 0 changes nothing. A failed status with a one-line reason
// for a radius outside 0..kMaxBlurRadius, a buffer that does not match the size, or
// memory running out; the image is then unchanged.
Status BlurCoverage(RgbaImage& image, int32_t radius);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LAYERS_TONES_H
