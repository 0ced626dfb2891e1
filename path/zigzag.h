// The zig-zag path through the covered rows, in buffer coordinates.
#ifndef QUARNET_PATH_ZIGZAG_H
#define QUARNET_PATH_ZIGZAG_H

#include <cstdint>

#include "path/records.h"
#include "path/threads.h"

namespace quarnet {

// x of a vertex whose row holds no covered pixel, until FillUncoveredRows runs.
constexpr double kMissingColumn = -100.0;

// The number of intervals between firstRow and lastRow: (lastRow - firstRow) / spacing,
// truncated, and at least 1. A spacing of 0 or less gives 1.
int32_t CountIntervals(int32_t firstRow, int32_t lastRow, int32_t spacing);

// The row of vertex k of a zig-zag of `count` intervals from firstRow down `span` rows
// (lastRow - firstRow): firstRow + (span * k) / count, in 64 bits.
inline int64_t SampledRow(int32_t firstRow, int64_t span, int32_t count, int64_t k) {
  return firstRow + span * k / count;
}

// Writes vertices 0..count of list: vertex k lies on row
// firstRow + ((lastRow - firstRow) * k) / count, at the leftmost covered column for
// even k and the rightmost for odd k, or at kMissingColumn when the row is empty. Each
// row is scanned from its side and the scan stops at the first covered pixel.
//
// A spread sample of the vertices is scanned first on the calling thread, timed; the
// bytes it read and the time it took tell what the rest will take, and that decides
// whether the rest is shared with the call's team (WorthATeam).
void SampleZigZag(const CoverageMask& mask, int32_t firstRow, int32_t lastRow, PointList list,
                  Team& team);

// The same with a team of `threads` whose start is taken to cost nothing.
void SampleZigZag(const CoverageMask& mask, int32_t firstRow, int32_t lastRow, PointList list,
                  int32_t threads = 1);

// Gives every vertex at kMissingColumn the column of the nearest earlier vertex of
// the same parity; vertex 1 falls back to vertex 0. Vertices 0 and count are never
// missing. Only x changes.
// The even and the odd vertices are two tasks, which run side by side on the call's
// team from kPairTaskVertices vertices on when that is worth its start.
void FillUncoveredRows(PointList list, Team& team);
void FillUncoveredRows(PointList list, int32_t threads = 1);

}  // namespace quarnet

#endif  // QUARNET_PATH_ZIGZAG_H
