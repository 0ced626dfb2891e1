// Cell decomposition of a shape: pieces in which every row is a single run, so that a
// zig-zag from each row's first covered pixel to its last never leaves the piece.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H

#include <cstddef>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/lattice.h"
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
// order (every run of a buffer), before any jitter, in the runs' own coordinates:
// vertex k on row first + (last - first) k / n of the rows holding runs, with n
// intervals (quarnet::CountIntervals), at the row's first covered column for even k and
// its last for odd k; a row without runs takes the column of the vertex two before
// (vertex 1 that of vertex 0). Empty when there are no runs.
Path ZigZagOver(const CoveredRun* runs, size_t count, int32_t spacing);

// The zig-zag of a piece on its pass's lattice: the same, its vertices on the lattice
// rows from the first row of the runs to the last instead, vertex k on the k-th of them;
// with one lattice row, vertices 0 and 1 both on it (a stroke along its run). Empty when
// there are no runs or no lattice row among them.
Path ZigZagOnLattice(const CoveredRun* runs, size_t count, const RowLattice& lattice);

// The way along the right side of a piece's `count` runs (one a row, in row order),
// from its first row to its last, in the runs' own coordinates: the last covered column
// of each row (as a row stroke ends there), vertices in line with their neighbours left
// out. A step from one row to the next whose straight line would pass further than
// kInkReach from the ink (SegmentNearInk, put on the image by `frame`) goes round the
// pixels' sides instead, which lie on the covered pixels. Its other strokes cross the
// rows; a piece of one row gives its last column twice (a stroke of no length). Empty
// when there are no runs.
Path SideOver(const CoveredRun* runs, size_t count, const InkRows& ink, const TurnFrame& frame);

// Splits every piece of `set` whose zig-zag on `lattice` (ZigZagOnLattice) has a stroke
// passing further than kInkReach from the ink (SegmentNearInk, the stroke put on the
// image by `frame`) at the row halfway along that stroke, and checks the parts again,
// until every stroke stays near the ink; the pieces stay in the order of their first
// run. Both parts keep a lattice row: the stroke's ends lie on one each. Each check
// costs the rows its strokes span, so a piece is checked in about its rows times the
// number of halvings, whatever the spacing. A stroke between neighbouring rows can still
// pass too far on a turned buffer; the two rows then go to two pieces. A piece of one
// row is kept whole: its stroke runs along the top side of its pixels, which the turn
// keeps near the ink (TurnRuns).
void SplitOffInkPieces(PieceSet& set, const InkRows& ink, const TurnFrame& frame,
                       const RowLattice& lattice);

// What a piece draws on its pass's lattice: its lattice rows; or, crossed by none, a
// way along its side that joins the pieces on either end of it into one pen-down path
// (the way the travel between them would take through it); or nothing.
enum class PieceRole : char { kRows, kJoin, kNothing };

// The role of each piece of `set` on `lattice`: kRows for a piece that a lattice row
// crosses. Of the others, with `join`, kJoin for those that lie on a way between pieces
// that draw: both the piece's top run and its bottom run touch, across a row boundary,
// an end run of a piece that is not kNothing. The rest (a sliver at a dead end of the
// shape, and with it a chain of them) are kNothing: the lattice rows of the pieces
// around lie within a spacing of it. Without `join` every piece without a lattice row
// is kNothing. Two pieces' runs touch across a row boundary only at their ends (a run
// that touches two runs of a neighbouring row ends its piece).
std::vector<PieceRole> PieceRoles(const PieceSet& set, const RowLattice& lattice, bool join);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_PIECES_H
