// Cell decomposition of a shape: pieces in which every row is a single run, so that a
// zig-zag from each row's first covered pixel to its last never leaves the piece.
#ifndef QUARNET_TOOLS_SKEINROW_PIECES_H
#define QUARNET_TOOLS_SKEINROW_PIECES_H

#include <cstddef>
#include <vector>

#include "tools/skeinrow/image.h"
#include "tools/skeinrow/regions.h"

namespace skeinrow {

// A piece: one run in each of its rows, rows top to bottom with no gap, each run
// touching the one above at a side or a corner. Its box (right and bottom exclusive)
// and where its runs lie in PieceSet::runs, one a row in row order.
struct Piece {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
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

// The piece's runs in a buffer of its box (RunsImage): the piece alone.
RgbaImage PieceImage(const PieceSet& set, const Piece& piece);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_PIECES_H
