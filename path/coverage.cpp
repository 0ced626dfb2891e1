#include "path/coverage.h"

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

// The covered pixel of [begin, end) nearest `from`'s end, its bands shared among the
// call's team: each thread, the calling one from the start, takes the next band
// nobody has taken, nearest the end first, and skips it when a hit already found lies
// nearer than its first pixel. Every band nearer than the nearest hit is therefore
// scanned whole, by whichever thread took it, and the answer is the same at any number
// of threads; no thread waits for another until the region ends.
int64_t ScanBandsShared(const CoverageMask& mask, int64_t begin, int64_t end, From from,
                        Team& team) {
  const int64_t bands = (end - begin + kBandPixels - 1) / kBandPixels;
  // The nearest hit so far, as a distance in pixels from the end scanned from.
  std::atomic<int64_t> nearest{INT64_MAX};
  ShareItems(team, true, bands, [&](int64_t band) {
    if (band * kBandPixels >= nearest.load(std::memory_order_relaxed)) return;
    const int64_t hit = ScanBand(mask, begin, end, band, from);
    if (hit == kNoCoveredPixel) return;
    const int64_t distance = from == From::kStart ? hit - begin : end - 1 - hit;
    int64_t seen = nearest.load(std::memory_order_relaxed);
    while (distance < seen &&
           !nearest.compare_exchange_weak(seen, distance, std::memory_order_relaxed)) {
    }
  });
  const int64_t distance = nearest.load(std::memory_order_relaxed);
  if (distance == INT64_MAX) return kNoCoveredPixel;
  return from == From::kStart ? begin + distance : end - 1 - distance;
}

// The covered pixel of [begin, end) nearest `from`'s end: the first kSerialScanBytes
// on the calling thread, timed, and the rest shared with the call's team when the
// bytes left, at the pace of that first part, are worth its start.
int64_t ScanRange(const CoverageMask& mask, int64_t begin, int64_t end, From from, Team& team) {
  const int64_t serial = std::min(end - begin, kSerialScanBytes / kBytesPerPixel);
  const int64_t started = NowNanos();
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
  const double nanosPerPixel =
      static_cast<double>(NowNanos() - started) / static_cast<double>(serial);
  const auto nanosLeft = static_cast<int64_t>(nanosPerPixel * static_cast<double>(end - begin));
  if (!WorthATeam(team, (end - begin) * kBytesPerPixel, kScanBytesPerThread, nanosLeft)) {
    return from == From::kStart ? FirstCoveredPixel(mask, begin, end)
                                : LastCoveredPixel(mask, begin, end);
  }
  return ScanBandsShared(mask, begin, end, from, team);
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
  Team team;
  team.threads = threads;
  return FindCoveredRows(mask, team);
}

CoveredRows FindCoveredRows(const CoverageMask& mask, Team& team) {
  CoveredRows rows;
  const int64_t size = int64_t{mask.width} * mask.height;
  if (size <= 0) return rows;
  const int64_t first = ScanRange(mask, 0, size, From::kStart, team);
  if (first == kNoCoveredPixel) return rows;
  const int64_t last = ScanRange(mask, first, size, From::kEnd, team);  // `first` at the latest
  rows.found = true;
  rows.firstRow = static_cast<int32_t>(first / mask.width);
  rows.lastRow = static_cast<int32_t>(last / mask.width);
  return rows;
}

}  // namespace quarnet
