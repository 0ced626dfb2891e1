#include "path/coverage.h"

#include <algorithm>

#include "path/scan.h"
#include "path/threads.h"

namespace quarnet {
namespace {

// Pixels per iteration of the parallel mask loop.
constexpr int64_t kMaskBlockPixels = int64_t{1} << 14;

constexpr int kCoverageByte = 3;
constexpr int32_t kMaxCoverage = 255;

// Writes the mask entries of the pixels begin .. end - 1. A plain loop over the
// coverage bytes, which the compiler vectorises.
void MarkPixels(const unsigned char* pixels, int32_t threshold, int32_t* cells, int64_t begin,
                int64_t end) {
  if (threshold < 0 || threshold >= kMaxCoverage) {
    // Every pixel, or none, exceeds the threshold: the bytes need not be read.
    std::fill(cells + begin, cells + end, threshold < 0 ? 1 : 0);
    return;
  }
  const unsigned char limit = static_cast<unsigned char>(threshold);
  for (int64_t i = begin; i < end; ++i) {
    cells[i] = pixels[kBytesPerPixel * i + kCoverageByte] > limit ? 1 : 0;
  }
}

}  // namespace

void BuildCoverageMask(const unsigned char* pixels, int32_t width, int32_t height,
                       int32_t threshold, CoverageMask mask) {
  const int64_t size = int64_t{width} * height;
  if (size <= 0) return;
  int32_t* const cells = mask.cells;
  // With a team, each thread takes one contiguous share of the blocks, and is the
  // first to touch (and so faults in) the part of the mask it writes.
  const int64_t blocks = (size + kMaskBlockPixels - 1) / kMaskBlockPixels;
  ForEachIndex(blocks, TeamSize(size, kMaskPixelsPerThread), 0, [&](int64_t block) {
    const int64_t begin = block * kMaskBlockPixels;
    MarkPixels(pixels, threshold, cells, begin, std::min(begin + kMaskBlockPixels, size));
  });
}

CoveredRows FindCoveredRows(CoverageMask mask, int32_t width, int32_t height) {
  CoveredRows rows;
  const int64_t size = int64_t{width} * height;
  if (size <= 0) return rows;
  const int32_t* const cells = mask.cells;
  const int64_t first = FirstCoveredCell(cells, 0, size);
  if (first == kNoCoveredCell) return rows;
  const int64_t last = LastCoveredCell(cells, first, size);  // `first` at the latest
  rows.found = true;
  rows.firstRow = static_cast<int32_t>(first / width);
  rows.lastRow = static_cast<int32_t>(last / width);
  return rows;
}

}  // namespace quarnet
