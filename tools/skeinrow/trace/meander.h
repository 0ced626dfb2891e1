// The meander fill of a piece: each sampled row drawn from end to end, the next row
// reached along the piece's edge, so that the fill leaves no gap along the edges.
#ifndef QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H
#define QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/shapes/regions.h"

namespace skeinrow {

// How much further than half the spacing, in pixels, a covered pixel may lie from the
// meander's strokes.
constexpr double kMeanderReach = 1.0;

// The largest distance from a covered pixel to the meander: spacing / 2 + kMeanderReach.
double MeanderBound(int32_t spacing);

// The vertices of the meander over the `count` runs of a piece (in row order, one run a
// row; a row holding several is taken from its first covered column to its last, and a
// row without runs as the row above it), in the runs' own coordinates, those of
// ZigZagOver. The sampled rows start at the first row and end at the last, at most
// `spacing` rows apart (spacing below 1 counts as 1). The first row is drawn left to
// right, the next right to left, and so on; between two of them the path follows the
// side it ended on, through the end of every row between. Where a covered pixel between
// two sampled rows would lie further than MeanderBound(spacing) from the row strokes and
// from that side's path (a bulge on the other side), a row halfway between is sampled
// too, until none does. Vertices in line with their neighbours are left out; a piece of
// one row gives its two ends (the same point for one pixel). Empty when there are no
// runs.
std::vector<quarnet::Point> MeanderOver(const CoveredRun* runs, size_t count, int32_t spacing);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H
