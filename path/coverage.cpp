#include "path/coverage.h"

namespace quarnet {
namespace {

// Below this many pixels the mask is built on the calling thread.
constexpr int64_t kParallelMaskPixels = int64_t{1} << 16;

constexpr int kBytesPerPixel = 4;
constexpr int kCoverageByte = 3;
constexpr int32_t kMaxCoverage = 255;

}  // namespace

void BuildCoverageMask(const unsigned char* pixels, int32_t width, int32_t height,
                       int32_t threshold, CoverageMask mask) {
  const int64_t size = int64_t{width} * height;
  if (size <= 0) return;
  int32_t* const cells = mask.cells;
  if (threshold < 0 || threshold >= kMaxCoverage) {
    // Every pixel, or none, exceeds the threshold: the bytes need not be read.
    const int32_t value = threshold < 0 ? 1 : 0;
#pragma omp parallel for schedule(static) if (size >= kParallelMaskPixels)
    for (int64_t i = 0; i < size; ++i) cells[i] = value;
    return;
  }
  const unsigned char limit = static_cast<unsigned char>(threshold);
#pragma omp parallel for schedule(static) if (size >= kParallelMaskPixels)
  for (int64_t i = 0; i < size; ++i) {
    cells[i] = pixels[kBytesPerPixel * i + kCoverageByte] > limit ? 1 : 0;
  }
}

CoveredRows FindCoveredRows(CoverageMask mask, int32_t width, int32_t height) {
  CoveredRows rows;
  const int64_t size = int64_t{width} * height;
  if (size <= 0) return rows;
  const int32_t* const cells = mask.cells;
  int64_t first = 0;
  while (first < size && cells[first] <= 0) ++first;
  if (first == size) return rows;
  int64_t last = size - 1;
  while (cells[last] <= 0) --last;  // stops at `first` at the latest
  rows.found = true;
  rows.firstRow = static_cast<int32_t>(first / width);
  rows.lastRow = static_cast<int32_t>(last / width);
  return rows;
}

}  // namespace quarnet
