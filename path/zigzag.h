// The zig-zag path through the covered rows, in buffer coordinates.
#ifndef QUARNET_PATH_ZIGZAG_H
#define QUARNET_PATH_ZIGZAG_H

#include <cstdint>

#include "path/records.h"

namespace quarnet {

// x of a vertex whose row holds no covered pixel, until FillUncoveredRows runs.
constexpr double kMissingColumn = -100.0;

// The number of intervals between firstRow and lastRow: (lastRow - firstRow) / spacing,
// truncated, and at least 1. A spacing of 0 or less gives 1.
int32_t CountIntervals(int32_t firstRow, int32_t lastRow, int32_t spacing);

// Writes vertices 0..count of list: vertex k lies on row
// firstRow + ((lastRow - firstRow) * k) / count, at the leftmost covered column for
// even k and the rightmost for odd k, or at kMissingColumn when the row is empty.
void SampleZigZag(CoverageMask mask, int32_t width, int32_t firstRow, int32_t lastRow,
                  PointList list);

// Gives every vertex at kMissingColumn the column of the nearest earlier vertex of
// the same parity; vertex 1 falls back to vertex 0. Vertices 0 and count are never
// missing. Only x changes.
void FillUncoveredRows(PointList list);

}  // namespace quarnet

#endif  // QUARNET_PATH_ZIGZAG_H
