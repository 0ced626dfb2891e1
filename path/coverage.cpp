#include "path/coverage.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

#include "path/scan.h"
#include "path/threads.h"

namespace quarnet {
namespace {

// Which end of its range a scan starts from.
enum class From { kStart, kEnd };

// The covered pixel nearest `from`'s end of band `band` of the range [begin, end),
// counting bands from that end.
int64_t ScanBand(const CoverageMask& mask, int64_t begin, int64_t end, int64_t band, From from) {
  if (from == From::kStart) {
    const int64_t bandBegin = begin + band * kBandPixels;
    return FirstCoveredPixel(mask, bandBegin, std::min(end, bandBegin + kBandPixels));
  }
  const int64_t bandEnd = end - band * kBandPixels;
  return LastCoveredPixel(mask, std::max(begin, bandEnd - kBandPixels), bandEnd);
}

// The covered pixel of [begin, end) nearest `from`'s end, its bands shared among a
// team of `threads` in rounds: in each round thread t scans band round * threads + t.
// A thread's hit is the nearest in its band, and the bands of a round lie nearer the
// end than those of every later round, so the nearest hit of the first round that has
// one is the answer. All threads see that round's hits after its barrier, and a hit
// of a later round could not change their choice, so they all stop together.
int64_t ScanBandsInRounds(const CoverageMask& mask, int64_t begin, int64_t end, From from,
                          [[maybe_unused]] int32_t threads) {  // unread in the serial form
  const int64_t bands = (end - begin + kBandPixels - 1) / kBandPixels;
  // The nearest hit so far, as a distance in pixels from the end scanned from.
  std::atomic<int64_t> nearest{INT64_MAX};
#pragma omp parallel num_threads(threads)
  {
    const int64_t team = omp_get_num_threads();
    const int64_t thread = omp_get_thread_num();
    for (int64_t round = 0; round * team < bands; ++round) {
      const int64_t band = round * team + thread;
      if (band < bands) {
        const int64_t hit = ScanBand(mask, begin, end, band, from);
        if (hit != kNoCoveredPixel) {
          const int64_t distance = from == From::kStart ? hit - begin : end - 1 - hit;
          int64_t seen = nearest.load(std::memory_order_relaxed);
          while (distance < seen &&
                 !nearest.compare_exchange_weak(seen, distance, std::memory_order_relaxed)) {
          }
        }
      }
#pragma omp barrier
      // Hits of this round or an earlier one lie within (round + 1) * team bands.
      if (nearest.load(std::memory_order_relaxed) < (round + 1) * team * kBandPixels) break;
    }
  }
  const int64_t distance = nearest.load(std::memory_order_relaxed);
  if (distance == INT64_MAX) return kNoCoveredPixel;
  return from == From::kStart ? begin + distance : end - 1 - distance;
}

// The covered pixel of [begin, end) nearest `from`'s end: the first kSerialScanBytes
// on the calling thread, the rest shared among up to `threads` threads.
int64_t ScanRange(const CoverageMask& mask, int64_t begin, int64_t end, From from,
                  int32_t threads) {
  const int64_t serial = std::min(end - begin, kSerialScanBytes / kBytesPerPixel);
  if (from == From::kStart) {
    const int64_t hit = FirstCoveredPixel(mask, begin, begin + serial);
    if (hit != kNoCoveredPixel) return hit;
    begin += serial;
  } else {
    const int64_t hit = LastCoveredPixel(mask, end - serial, end);
    if (hit != kNoCoveredPixel) return hit;
    end -= serial;
  }
  if (begin >= end) return kNoCoveredPixel;
  const int32_t team = TeamSize((end - begin) * kBytesPerPixel, kScanBytesPerThread, threads);
  if (team <= 1) {
    return from == From::kStart ? FirstCoveredPixel(mask, begin, end)
                                : LastCoveredPixel(mask, begin, end);
  }
  return ScanBandsInRounds(mask, begin, end, from, team);
}

}  // namespace

CoverageMask BuildCoverageMask(const unsigned char* pixels, int32_t width, int32_t height,
                               int32_t threshold) {
  CoverageMask mask;
  mask.pixels = pixels;
  mask.width = width;
  mask.height = height;
  mask.threshold = threshold;
  return mask;
}

CoveredRows FindCoveredRows(const CoverageMask& mask, int32_t threads) {
  CoveredRows rows;
  const int64_t size = int64_t{mask.width} * mask.height;
  if (size <= 0) return rows;
  const int64_t first = ScanRange(mask, 0, size, From::kStart, threads);
  if (first == kNoCoveredPixel) return rows;
  const int64_t last = ScanRange(mask, first, size, From::kEnd, threads);  // `first` at the latest
  rows.found = true;
  rows.firstRow = static_cast<int32_t>(first / mask.width);
  rows.lastRow = static_cast<int32_t>(last / mask.width);
  return rows;
}

}  // namespace quarnet
