// Coverage: which pixels the command counts as covered, put into the fourth byte of
// each pixel; what it chooses when the user leaves it open (--coverage auto, no
// --threshold), and the notes on the reading (what was chosen, a threshold that covers
// nothing, a result that fills the whole image).
#ifndef QUARNET_TOOLS_SKEINROW_READ_COVERAGE_H
#define QUARNET_TOOLS_SKEINROW_READ_COVERAGE_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// Where the fourth byte of each pixel, the one the fill reads, comes from.
enum class Coverage {
  kAuto,   // alpha when the image has transparency, dark otherwise (ChooseCoverage)
  kAlpha,  // the image's alpha channel
  kDark,   // 255 - luminance, weighted by alpha: dark ink on a light page
};

// Rewrites the fourth byte of every pixel with its coverage value. kAlpha (and kAuto,
// which the caller resolves first) leaves the alpha channel as it is. kDark puts
// (255 - luminance) * alpha / 255 there, rounded, with the luminance weights of sRGB
// (0.2126, 0.7152, 0.0722) on the encoded values: dark ink counts as covered, a light
// or transparent page does not.
void ApplyCoverage(Coverage coverage, RgbaImage& image);

// The threshold for dark ink when none is given. Dark coverage is 255 - luminance,
// so paper of luminance 205 with a little scanner noise stays below it (up to about
// 85) while pencil of luminance 130 stays above it (down to about 105): 96 lies
// between the two.
constexpr int32_t kPaperThreshold = 96;

// The share of covered pixels, in percent, from which the path is taken to fill the
// whole image.
constexpr uint64_t kNearlyAllPercent = 90;

// How the command reads coverage for one image.
struct CoverageChoice {
  Coverage coverage = Coverage::kAlpha;  // kAlpha or kDark, never kAuto
  int32_t threshold = 0;
  bool automatic = false;       // chosen by --coverage auto
  bool transparent = false;     // the image has a pixel whose alpha is below 255
  bool thresholdGiven = false;  // by --threshold, not chosen with the coverage
};

// Resolves the coverage asked for (kAuto: --coverage auto) and the default threshold
// against the decoded image (before ApplyCoverage): alpha when any pixel is less than
// opaque, dark ink otherwise. The threshold is the one given (thresholdGiven), else 0
// for alpha and kPaperThreshold for dark.
CoverageChoice ChooseCoverage(Coverage asked, bool thresholdGiven, int32_t threshold,
                              const RgbaImage& image);

// How the coverage values of an image (after ApplyCoverage) fall about a threshold.
struct CoverageCount {
  uint64_t covered = 0;  // pixels whose coverage exceeds the threshold
  uint64_t pixels = 0;
  int commonest = 0;  // the most frequent coverage value, the smaller one on a tie
};

CoverageCount CountCoverage(const RgbaImage& image, int32_t threshold);

// Adds to `notes` what reading the image with `choice` has to say, given how its
// coverage values fall about the threshold (`count`, from CountCoverage):
// - kReading: what --coverage auto chose, and whether the threshold was chosen with it
//   or given (nothing when the coverage was given);
// - kThreshold: a warning for a threshold of 255 or more, which no coverage value
//   exceeds;
// - kCovered: a warning when at least kNearlyAllPercent of the pixels are covered: the
//   path then zig-zags over the whole image, which for a picture on a background means
//   the background was counted. It says why and what to try.
void AddCoverageNotes(const CoverageChoice& choice, const CoverageCount& count, Notes& notes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_COVERAGE_H
