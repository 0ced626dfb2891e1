// Scans of the coverage mask for the covered entry nearest one end of a range.
#ifndef QUARNET_PATH_SCAN_H
#define QUARNET_PATH_SCAN_H

#include <cstdint>

namespace quarnet {

// The smallest i in [begin, end) with cells[i] > 0, or end when there is none.
// Reads the range upward in whole cache lines and stops in the line that holds the
// answer.
int64_t FirstCoveredCell(const int32_t* cells, int64_t begin, int64_t end);

// The largest i in [begin, end) with cells[i] > 0, or begin - 1 when there is none.
// Reads the range downward in whole cache lines and stops in the line that holds the
// answer.
int64_t LastCoveredCell(const int32_t* cells, int64_t begin, int64_t end);

}  // namespace quarnet

#endif  // QUARNET_PATH_SCAN_H
