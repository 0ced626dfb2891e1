/*
 * Looks for ink that the dark reading drops: pixels that are opaque enough and left uncovered but
 * whose colour plainly differs from the paper. LeftOutIn first takes the paper to be the commonest
 * binned colour of all left-out pixels. It then gathers the plainly different ones that lie away
 * from covered ink, recording their count, box and commonest colour. PictureForLeftOutInk keeps
 * the pixels as read before ApplyCoverage replaces their fourth byte. FindLeftOutInk checks both
 * buffers and catches memory failure, and AddLeftOutInkNote turns a noteworthy result into a note
 * unless the colour is no darker than the paper.
 */
#include "tools/skeinrow/read/left_out_ink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "path/records.h"

namespace skeinrow {
namespace {

// Colour bins of 8 levels a channel: 32 * 32 * 32 of them.
constexpr int kBinShift = 3;
constexpr int kBinsPerChannel = 256 >> kBinShift;
constexpr size_t kBins = size_t{kBinsPerChannel} * kBinsPerChannel * kBinsPerChannel;

// The index is red-major with 5 bits a channel: (200, 16, 255) falls in bin 25 * 1024 + 2 * 32 +
// 31 = 25695.
size_t BinOf(Rgb c) {
  return (size_t{c.red} >> kBinShift) * kBinsPerChannel * kBinsPerChannel +
         (size_t{c.green} >> kBinShift) * kBinsPerChannel + (size_t{c.blue} >> kBinShift);
}

// Counts and channel sums of colours by bin; the mean of the fullest bin (the first
// of equals).
struct ColourBins {
  std::vector<int64_t> count = std::vector<int64_t>(kBins, 0);
  std::vector<uint64_t> sum = std::vector<uint64_t>(kBins * 3, 0);

  void Add(Rgb c) {
    const size_t b = BinOf(c);
    ++count[b];
    sum[b * 3] += c.red;
    sum[b * 3 + 1] += c.green;
    sum[b * 3 + 2] += c.blue;
  }

  Rgb Commonest() const {
    const size_t b =
        static_cast<size_t>(std::max_element(count.begin(), count.end()) - count.begin());
    // max_element returns the first of equal counts. With no colours added that is bin 0, and
    // holding n at 1 makes the result (0, 0, 0) rather than a division by zero.
    const auto n = static_cast<uint64_t>(std::max<int64_t>(count[b], 1));
    // This is the rounded mean of the bin's channel sums, so the result lies within the bin's
    // 8-level range rather than at its corner.
    auto mean = [&](size_t c) { return static_cast<unsigned char>((sum[b * 3 + c] + n / 2) / n); };
    return Rgb{mean(0), mean(1), mean(2)};
  }
};

bool PlainlyDifferent(Rgb a, Rgb b) {
  // One channel is enough: (255, 255, 0) against white differs by 255 in blue.
  return std::abs(int{a.red} - int{b.red}) > kPlainDifference ||
         std::abs(int{a.green} - int{b.green}) > kPlainDifference ||
         std::abs(int{a.blue} - int{b.blue}) > kPlainDifference;
}

// The search of FindLeftOutInk on buffers already checked; throws std::bad_alloc.
LeftOutInk LeftOutIn(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold);

}  // namespace

Status FindLeftOutInk(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold,
                      LeftOutInk& found) {
  // found is left untouched when the buffers fail this check.
  if (!PixelsMatchSize(picture) || !PixelsMatchSize(coverage) || picture.width != coverage.width ||
      picture.height != coverage.height) {
    return Failure("the image's pixels do not match its size");
  }
  return CatchOutOfMemory(
      [&] {
        found = LeftOutIn(picture, coverage, threshold);
        return Status{};
      },
      "out of memory looking for left-out ink");
}

RgbaImage PictureForLeftOutInk(const CoverageChoice& choice, const RgbaImage& image) {
  RgbaImage picture;
  // Alpha coverage leaves the pixels as they are, so no copy is made, and the empty image makes
  // AddLeftOutInkNote do nothing.
  if (choice.coverage != Coverage::kDark) return picture;
  const Status copied = CatchOutOfMemory([&] {
    picture = image;
    return Status{};
  });
  // On memory failure the result is reset to empty, which skips the note.
  if (!copied.ok) picture = RgbaImage();
  return picture;
}

void AddLeftOutInkNote(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold,
                       Notes& notes) {
  if (picture.pixels.empty()) return;
  LeftOutInk found;
  // Size mismatches and memory failures end the note silently, so a note never stops the run.
  if (!FindLeftOutInk(picture, coverage, threshold, found).ok || !found.noteworthy) return;
  // Ink takes light away: a colour lighter than the paper in every channel is no ink
  // left out.
  const Rgb ink = found.colour;
  const Rgb paper = found.paper;
  // Colours that are no more than kPlainDifference darker than the paper in every channel are
  // skipped. On paper (200, 200, 200), (240, 240, 240) is skipped, while (255, 255, 0) gets a note
  // because its blue is 200 darker.
  if (ink.red + kPlainDifference >= paper.red && ink.green + kPlainDifference >= paper.green &&
      ink.blue + kPlainDifference >= paper.blue) {
    return;
  }
  AddNote(notes, NoteTopic::kLeftOut,
          std::to_string(found.pixels) + " pixels of colour " + ColourName(found.colour) +
              " (from " + std::to_string(found.box.left) + "," + std::to_string(found.box.top) +
              " to " + std::to_string(found.box.right) + "," + std::to_string(found.box.bottom) +
              ") differ plainly from the paper " + ColourName(found.paper) +
              " but are too light for threshold " + std::to_string(threshold) +
              " and are left out; --colors N (or --palette) draws them");
}

namespace {

// True when a pixel within kInkEdgeReach of (x, y) is covered: (x, y) is then the edge
// of ink the reading keeps.
bool NearCovered(const RgbaImage& coverage, int32_t threshold, int32_t x, int32_t y) {
  // The window is clamped to the image, so at most (2 * kInkEdgeReach + 1) squared = 25 pixels are
  // read.
  const int32_t top = std::max(0, y - kInkEdgeReach);
  const int32_t bottom = std::min(coverage.height - 1, y + kInkEdgeReach);
  const int32_t left = std::max(0, x - kInkEdgeReach);
  const int32_t right = std::min(coverage.width - 1, x + kInkEdgeReach);
  for (int32_t row = top; row <= bottom; ++row) {
    for (int32_t column = left; column <= right; ++column) {
      const size_t at = static_cast<size_t>(row) * static_cast<size_t>(coverage.width) +
                        static_cast<size_t>(column);
      if (coverage.pixels[at * quarnet::kBytesPerPixel + 3] > threshold) return true;
    }
  }
  return false;
}

LeftOutInk LeftOutIn(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold) {
  const size_t count = picture.pixels.size() / quarnet::kBytesPerPixel;
  // A pixel is left out when its alpha in the picture is at least kOpaqueEnough and its coverage
  // is at or below the threshold.
  auto leftOut = [&](size_t i) {
    return picture.pixels[i * quarnet::kBytesPerPixel + 3] >= kOpaqueEnough &&
           coverage.pixels[i * quarnet::kBytesPerPixel + 3] <= threshold;
  };
  LeftOutInk result;
  ColourBins paper;
  // In the first pass, the paper is the commonest colour of every left-out pixel; the second pass
  // compares against it, so this pass must come first.
  for (size_t i = 0; i < count; ++i)
    if (leftOut(i)) paper.Add(OnWhite(&picture.pixels[i * quarnet::kBytesPerPixel]));
  result.paper = paper.Commonest();
  ColourBins ink;
  const auto width = static_cast<size_t>(picture.width);
  for (size_t i = 0; i < count; ++i) {
    if (!leftOut(i)) continue;
    const Rgb c = OnWhite(&picture.pixels[i * quarnet::kBytesPerPixel]);
    if (!PlainlyDifferent(c, result.paper)) continue;
    const auto x = static_cast<int32_t>(i % width);
    const auto y = static_cast<int32_t>(i / width);
    // Pixels near covered ink are treated as that ink's anti-aliased edge and are skipped.
    if (NearCovered(coverage, threshold, x, y)) continue;
    ink.Add(c);
    // The scan is row-major, so the first pixel found fixes the top, and later pixels only widen
    // left and right and push the bottom down.
    if (result.pixels == 0) {
      result.box.left = x;
      result.box.top = y;
      result.box.right = x + 1;
      result.box.bottom = y + 1;
    }
    result.box.left = std::min(result.box.left, x);
    result.box.right = std::max(result.box.right, x + 1);
    result.box.bottom = y + 1;
    ++result.pixels;
  }
  if (result.pixels > 0) result.colour = ink.Commonest();
  // Both bounds must hold, and the share uses integer division. A 1000 by 1000 picture needs 1000
  // pixels, while a 100 by 100 one needs 16 because 10000 / 1000 is only 10.
  result.noteworthy = result.pixels >= kLeftOutPixels &&
                      result.pixels >= static_cast<int64_t>(count) / kLeftOutShareDivisor;
  return result;
}

}  // namespace
}  // namespace skeinrow
