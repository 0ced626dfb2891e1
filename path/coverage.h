// Which pixels are covered, and which rows hold them.
#ifndef QUARNET_PATH_COVERAGE_H
#define QUARNET_PATH_COVERAGE_H

#include <cstdint>

#include "path/records.h"

namespace quarnet {

// Fills mask.cells[i] for every pixel i < width * height with 1 when the pixel's
// fourth byte (0..255) is strictly greater than threshold, else 0. Reads only the
// fourth byte of each pixel, and nothing at all when width * height <= 0.
void BuildCoverageMask(const unsigned char* pixels, int32_t width, int32_t height,
                       int32_t threshold, CoverageMask mask);

// The first and last rows of the mask holding a covered pixel. Each scan stops at
// the first covered entry from its end. Nothing is found when width * height <= 0.
CoveredRows FindCoveredRows(CoverageMask mask, int32_t width, int32_t height);

}  // namespace quarnet

#endif  // QUARNET_PATH_COVERAGE_H
