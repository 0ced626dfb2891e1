/*
 * Decides how an image's pixels count as covered and reports on that reading. ChooseCoverage
 * resolves --coverage auto and the default threshold from the decoded image. ApplyCoverage then
 * rewrites the fourth byte of each pixel when dark coverage was chosen. CountCoverage builds a
 * histogram of those bytes about the threshold, and AddCoverageNotes turns the choice and the
 * count into notes. ChooseCoverage must see the image before ApplyCoverage, since it reads the
 * alpha that the dark reading overwrites.
 */
#include "tools/skeinrow/read/coverage.h"

#include <cstddef>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/darkness.h"

namespace skeinrow {
namespace {

constexpr uint64_t kPercent = 100;

const char* ModeName(Coverage coverage) { return coverage == Coverage::kDark ? "dark" : "alpha"; }

// Only the fourth byte of each pixel is read. The scan stops at the first pixel below full
// coverage, so a fully opaque image costs a whole pass.
bool HasTransparency(const RgbaImage& image) {
  for (size_t i = kCoverageByte; i < image.pixels.size(); i += kBytesPerPixel) {
    if (image.pixels[i] < kFullCoverage) return true;
  }
  return false;
}

// The line that says what --coverage auto chose, and whether the threshold was chosen
// with it or given; empty when the coverage was given.
std::string DescribeChoice(const CoverageChoice& choice) {
  if (!choice.automatic) return "";
  const std::string threshold =
      choice.thresholdGiven
          ? "; threshold " + std::to_string(choice.threshold) + " as --threshold gave it"
          : ", threshold " + std::to_string(choice.threshold);
  return std::string("--coverage auto chose ") + ModeName(choice.coverage) + threshold +
         (choice.transparent
              ? ": the image has transparent pixels"
              : ": no pixel is transparent, so it is read as dark ink on a light page");
}

// The warning for a threshold of 255 or more, which no coverage value exceeds; empty
// otherwise.
std::string HighThresholdWarning(int32_t threshold) {
  // Coverage values are bytes, and a pixel is covered only when its value is greater than the
  // threshold, so from kFullCoverage up nothing can be covered.
  if (threshold < kFullCoverage) return "";
  return "warning: --threshold " + std::to_string(threshold) +
         " covers nothing: coverage goes up to 255, so no pixel can be covered above 254";
}

// The warning when at least kNearlyAllPercent of the pixels are covered, with what to
// try; empty otherwise.
std::string NearlyAllCoveredWarning(const CoverageChoice& choice, const CoverageCount& count) {
  // Pixel counts stay far below 2^57, so the products can't overflow.
  if (count.pixels == 0 || count.covered * kPercent < count.pixels * kNearlyAllPercent) return "";

  // This is an integer percent, rounded down: 950 covered of 1000 pixels passes the check (95000
  // >= 90000) and reports 95.
  const uint64_t percent = count.covered * kPercent / count.pixels;
  std::string warning = "warning: " + std::to_string(percent) +
                        "% of the pixels are covered (coverage " + ModeName(choice.coverage) +
                        ", threshold " + std::to_string(choice.threshold) +
                        "), so the path zig-zags over the whole image; ";
  // A commonest value above the threshold but below full coverage points to a covered background
  // that a higher threshold can drop. For example, dark coverage with commonest 200 and threshold
  // 96 suggests 200 + (255 - 200) / 2 = 227.
  if (count.commonest > choice.threshold && count.commonest < kFullCoverage) {
    // The paper threshold when it lies above the background, else halfway between
    // the background and full coverage.
    const bool paperWillDo =
        choice.coverage == Coverage::kDark && count.commonest < kPaperThreshold;
    // kPaperThreshold is suggested only when it would lift the threshold above the background:
    // --threshold 40 with a commonest value of 60 gives 96.
    const int suggested =
        paperWillDo ? kPaperThreshold : count.commonest + (kFullCoverage - count.commonest) / 2;
    return warning + "if most of it is background (the commonest coverage is " +
           std::to_string(count.commonest) + "), try --threshold " + std::to_string(suggested);
  }
  // Here the commonest value is not covered, yet most pixels are, so no single value points to a
  // threshold.
  if (count.commonest <= choice.threshold) return warning + "try a higher --threshold";
  // What remains is a commonest value of full coverage: opaque alpha, or opaque black under the
  // dark reading.
  if (choice.coverage == Coverage::kAlpha) {
    return warning + "the image is opaque there: for dark ink on a light page try --coverage dark";
  }
  return warning + "the image is dark all over: for light ink on a dark page, invert it first";
}

}  // namespace

CoverageChoice ChooseCoverage(Coverage asked, bool thresholdGiven, int32_t threshold,
                              const RgbaImage& image) {
  CoverageChoice choice;
  choice.automatic = asked == Coverage::kAuto;
  // Only --coverage auto scans for transparency. A coverage that was given leaves transparent
  // false without reading the image.
  choice.transparent = choice.automatic && HasTransparency(image);
  if (choice.automatic) {
    choice.coverage = choice.transparent ? Coverage::kAlpha : Coverage::kDark;
  } else {
    choice.coverage = asked;
  }
  choice.thresholdGiven = thresholdGiven;
  if (thresholdGiven) {
    choice.threshold = threshold;
  } else {
    // Without --threshold, alpha coverage counts any pixel whose alpha is above 0, and dark
    // coverage uses kPaperThreshold.
    choice.threshold = choice.coverage == Coverage::kDark ? kPaperThreshold : 0;
  }
  return choice;
}

CoverageCount CountCoverage(const RgbaImage& image, int32_t threshold) {
  // There is one slot per coverage value from 0 to kFullCoverage, filled from the fourth byte of
  // each pixel.
  uint64_t histogram[kFullCoverage + 1] = {};
  for (size_t i = kCoverageByte; i < image.pixels.size(); i += kBytesPerPixel)
    ++histogram[image.pixels[i]];
  CoverageCount count;
  for (int value = 0; value <= kFullCoverage; ++value) {
    count.pixels += histogram[value];
    if (value > threshold) count.covered += histogram[value];
    // The strict comparison keeps the smaller value on a tie: counts of 5 at 0 and 5 at 255 give a
    // commonest value of 0.
    if (histogram[value] > histogram[count.commonest]) count.commonest = value;
  }
  return count;
}

void ApplyCoverage(Coverage coverage, RgbaImage& image) {
  // Alpha coverage already sits in the fourth byte, so there is nothing to rewrite.
  if (coverage != Coverage::kDark) return;
  unsigned char* pixel = image.pixels.data();
  const size_t count = image.pixels.size() / kBytesPerPixel;
  // Darkness reads the pixel's own alpha before this assignment overwrites it, so each pixel is
  // converted in place in one pass.
  for (size_t i = 0; i < count; ++i, pixel += kBytesPerPixel)
    pixel[kCoverageByte] = Darkness(pixel);
}

// Each helper returns empty text when it has nothing to say.
void AddCoverageNotes(const CoverageChoice& choice, const CoverageCount& count, Notes& notes) {
  AddNote(notes, NoteTopic::kReading, DescribeChoice(choice));
  AddNote(notes, NoteTopic::kThreshold, HighThresholdWarning(choice.threshold), NoteKind::kWarning);
  AddNote(notes, NoteTopic::kCovered, NearlyAllCoveredWarning(choice, count), NoteKind::kWarning);
}

}  // namespace skeinrow
