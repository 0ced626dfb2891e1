#include "path/scan.h"

#include <cstring>

namespace quarnet {
namespace {

// The threshold brought into -1..255: a coverage byte (0..255) exceeds it exactly when
// it exceeds the threshold itself, so every comparison fits the byte's own range.
int32_t CoverageLimit(int32_t threshold) {
  if (threshold < -1) return -1;
  return threshold > kFullCoverage ? kFullCoverage : threshold;
}

inline int32_t Covered(const unsigned char* pixels, int64_t i, int32_t limit) {
  return int32_t{pixels[kBytesPerPixel * i + kCoverageByte]} > limit ? 1 : 0;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Four pixels as 32-bit words, in which the coverage byte is the top byte, as signed
// and unsigned lanes of one 16-byte vector (GCC's and Clang's vector extensions; SSE2
// registers on x86-64).
typedef uint32_t PixelWords __attribute__((vector_size(16)));
typedef int32_t CoverageLanes __attribute__((vector_size(16)));

// The coverage values 0..255 of the four pixels from `pixels` on.
inline CoverageLanes Coverage(const unsigned char* pixels) {
  PixelWords words;
  std::memcpy(&words, pixels, sizeof words);
  return __builtin_convertvector(words >> 24, CoverageLanes);
}

// Whether any of the 16 pixels from `block` on is covered, tested without a branch:
// per 4 pixels a shift, a signed compare of whole 32-bit lanes (the coverage values
// 0..255 against the limit -1..255) and an or.
inline bool BlockCovered(const unsigned char* block, int32_t limit) {
  const CoverageLanes limits = {limit, limit, limit, limit};
  const CoverageLanes hits = (Coverage(block) > limits) |
                             (Coverage(block + sizeof(PixelWords)) > limits) |
                             (Coverage(block + 2 * sizeof(PixelWords)) > limits) |
                             (Coverage(block + 3 * sizeof(PixelWords)) > limits);
  uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}
#else
inline bool BlockCovered(const unsigned char* block, int32_t limit) {
  int32_t any = 0;
  for (int64_t j = 0; j < kBlockPixels; ++j) any |= Covered(block, j, limit);
  return any != 0;
}
#endif

}  // namespace

int32_t CoverageAt(const CoverageMask& mask, int64_t i) {
  return Covered(mask.pixels, i, CoverageLimit(mask.threshold));
}

int64_t FirstCoveredPixel(const CoverageMask& mask, int64_t begin, int64_t end) {
  const unsigned char* const pixels = mask.pixels;
  const int32_t limit = CoverageLimit(mask.threshold);
  int64_t i = begin;
  while (end - i >= kBlockPixels && !BlockCovered(pixels + kBytesPerPixel * i, limit)) {
    i += kBlockPixels;
  }
  // i starts the block that holds the answer, or the last part block of the range.
  for (; i < end; ++i) {
    if (Covered(pixels, i, limit) != 0) return i;
  }
  return kNoCoveredPixel;
}

int64_t LastCoveredPixel(const CoverageMask& mask, int64_t begin, int64_t end) {
  const unsigned char* const pixels = mask.pixels;
  const int32_t limit = CoverageLimit(mask.threshold);
  int64_t i = end;  // the pixels below i are still to be read
  while (i - begin >= kBlockPixels &&
         !BlockCovered(pixels + kBytesPerPixel * (i - kBlockPixels), limit)) {
    i -= kBlockPixels;
  }
  // i ends the block that holds the answer, or the first part block of the range.
  for (; i > begin; --i) {
    if (Covered(pixels, i - 1, limit) != 0) return i - 1;
  }
  return kNoCoveredPixel;
}

}  // namespace quarnet
