// Cell decomposition of a shape: pieces in which every row is a single run, so that a
// zig-zag from each row's first covered pixel to its last never leaves the piece.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H

#include <cstddef>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/turn.h"

namespace skeinrow {

// A piece: one run in each of its rows, rows top to bottom with no gap, each run
// touching the one above at a side or a corner. Its box and where its runs lie in
// PieceSet::runs, one a row in row order.
struct Piece {
  Box box;
  size_t firstRun = 0;
  size_t runCount = 0;
};

// The pieces in the order of their first run (row by row, left to right).
struct PieceSet {
  std::vector<CoveredRun> runs;
  std::vector<Piece> pieces;
};

// Splits the runs of one region (in row order, left to right within a row, as
// RegionSet keeps them) into pieces by sweeping its rows. A run continues the piece of
// the run above when it touches exactly one run of the row above, that run touches no
// other run of this row, and every straight stroke from the left ends (or the right
// ends) of the piece's last 2 * spacing rows (at most 32) to the run's passes within a
// pixel of the ink of the rows between; otherwise it starts a piece. So a piece ends
// where the row's runs split (a hole or a bay begins) or merge (one ends), or where its
// outline turns inward enough that a zig-zag of that spacing would leave it, and every
// covered pixel belongs to exactly one piece.
PieceSet DecomposeRegion(const RegionSet& set, const Region& region, int32_t spacing);

// The whole region as one piece whose rows may hold several runs: the one zig-zag per
// shape of --one-path-per-shape.
PieceSet WholeRegion(const RegionSet& set, const Region& region);

// The vertices of the zig-zag that the fill draws at `spacing` over `count` runs in row
// order (a piece, or every run of a buffer), before any jitter, in the runs' own
// coordinates: vertex k on row first + (last - first) k / n of the rows holding runs,
// with n intervals (quarnet::CountIntervals), at the row's first covered column for
// even k and its last for odd k; a row without runs takes the column of the vertex two
// before (vertex 1 that of vertex 0). Empty when there are no runs.
Path ZigZagOver(const CoveredRun* runs, size_t count, int32_t spacing);

// Splits every piece of `set` whose zig-zag at `spacing` (ZigZagOver) has a stroke
// passing further than kInkReach from the ink (SegmentNearInk, the stroke put on the
// image by `frame`) at the row halfway along that stroke, and checks the parts again,
// until every stroke stays near the ink; the pieces stay in the order of their first
// run. Each check costs the rows its strokes span, so a piece is checked in about its
// rows times the number of halvings, whatever the spacing. A stroke between
// neighbouring rows can still pass too far on a turned buffer; the two rows then go to
// two pieces. A piece of one row is kept whole: its stroke runs along the top side of
// its pixels, which the turn keeps near the ink (TurnRuns).
void SplitOffInkPieces(PieceSet& set, const InkRows& ink, const TurnFrame& frame, int32_t spacing);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H
