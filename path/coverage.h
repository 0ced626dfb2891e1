// Which pixels are covered, and which rows hold them.
#ifndef QUARNET_PATH_COVERAGE_H
#define QUARNET_PATH_COVERAGE_H

#include <cstdint>

#include "path/records.h"
#include "path/threads.h"

namespace quarnet {

// The coverage mask of the buffer: a view whose entries are computed where they are
// read. Nothing is obtained, written or read here.
CoverageMask BuildCoverageMask(const unsigned char* pixels, int32_t width, int32_t height,
                               int32_t threshold);

// The first and last rows of the mask holding a covered pixel: the first covered pixel
// scanning up from pixel 0, the last scanning down from the final pixel, each scan
// stopping at the first covered pixel from its end. Nothing is found, and nothing
// read, when width * height <= 0.
//
// The scans run in bands of pixels. Their first kSerialScanBytes of coverage bytes are
// read on the calling thread, timed; beyond that, when the bytes left at that pace are
// worth the team's start (WorthATeam), the bands are shared with the call's team,
// each thread taking the next band nearest the end, and none scanned past a hit
// already found. The answer is the same at any number of threads.
CoveredRows FindCoveredRows(const CoverageMask& mask, Team& team);

// The same with a team of `threads` whose start is taken to cost nothing.
CoveredRows FindCoveredRows(const CoverageMask& mask, int32_t threads = 1);

// The coverage bytes each row scan reads on the calling thread before it may share
// the rest of its range among a team.
constexpr int64_t kSerialScanBytes = int64_t{1} << 21;
// Pixels per band of a shared row scan.
constexpr int64_t kBandPixels = int64_t{1} << 16;

}  // namespace quarnet

#endif  // QUARNET_PATH_COVERAGE_H
