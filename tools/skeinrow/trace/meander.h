// The meander fill of a piece: each sampled row drawn from end to end, the next row
// reached along the piece's edge, so that the fill leaves no gap along the edges.
#ifndef QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H
#define QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/shapes/lattice.h"
#include "tools/skeinrow/shapes/regions.h"

namespace skeinrow {

// The vertices of the meander over the `count` runs of a piece (in row order, one run a
// row; a row holding several is taken from its first covered column to its last, and a
// row without runs as the row above it), in the runs' own coordinates, those of
// ZigZagOnLattice. The rows drawn are the lattice rows from the piece's first row to its
// last, and no others: the first is drawn left to right, the next right to left, and so
// on; between two of them the path follows the side it ended on, through the end of
// every row between, so that the edges are drawn. Vertices in line with their neighbours
// are left out; a piece with one lattice row gives that row's two ends (the same point
// for one pixel). Empty when there are no runs or no lattice row among them.
std::vector<quarnet::Point> MeanderOver(const CoveredRun* runs, size_t count,
                                        const RowLattice& lattice);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRACE_MEANDER_H
