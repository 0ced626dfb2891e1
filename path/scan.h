// Scans of the coverage mask for the covered pixel nearest one end of a range. They
// test 16 pixels (one 64-byte cache line of the buffer) at a time without a branch,
// and read pixel by pixel only in the block that holds the answer.
#ifndef QUARNET_PATH_SCAN_H
#define QUARNET_PATH_SCAN_H

#include <cstdint>

#include "path/records.h"

namespace quarnet {

// What the scans answer when their range holds no covered pixel.
constexpr int64_t kNoCoveredPixel = -1;

// Pixels tested together.
constexpr int64_t kBlockPixels = 16;

// The mask's entry for pixel i: 1 when covered, else 0.
int32_t CoverageAt(const CoverageMask& mask, int64_t i);

// The smallest i in [begin, end) whose pixel is covered, or kNoCoveredPixel. Reads
// the coverage bytes from begin up to the block that holds the answer, no further.
int64_t FirstCoveredPixel(const CoverageMask& mask, int64_t begin, int64_t end);

// The largest i in [begin, end) whose pixel is covered, or kNoCoveredPixel. Reads the
// coverage bytes from end - 1 down to the block that holds the answer, no further.
int64_t LastCoveredPixel(const CoverageMask& mask, int64_t begin, int64_t end);

}  // namespace quarnet

#endif  // QUARNET_PATH_SCAN_H
