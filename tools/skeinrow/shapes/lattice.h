// The rows a pass draws: one lattice of rows per pass, at fixed places of the pass's
// grid, shared by every shape and every piece of it, so that the rows of neighbouring
// pieces are the same rows and no two rows of a pass lie closer than its spacing.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_LATTICE_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_LATTICE_H

#include <algorithm>
#include <cstdint>

namespace skeinrow {

// The rows of a buffer that a pass draws: row r when r - phase is a multiple of the
// spacing. A pass's grid (the image's own turned buffer, TurnRuns) has its lattice rows
// at its rows 0, spacing, 2 spacing, ...: a buffer that is a window of the grid from
// grid row `top` has the phase that puts them there (LatticeFrom).
struct RowLattice {
  int32_t spacing = 1;  // at least 1
  int32_t phase = 0;    // from 0 to spacing - 1
};

// The lattice of the given spacing (below 1 counts as 1) that holds `row`.
inline RowLattice LatticeThrough(int64_t row, int32_t spacing) {
  const int32_t step = std::max<int32_t>(spacing, 1);
  const int64_t phase = ((row % step) + step) % step;
  return RowLattice{step, static_cast<int32_t>(phase)};
}

// The lattice of a buffer whose row 0 is row `top` of its pass's grid: the grid's rows
// 0, spacing, 2 spacing, ...
inline RowLattice LatticeFrom(int32_t top, int32_t spacing) {
  return LatticeThrough(-int64_t{top}, spacing);
}

// The first lattice row at or below `row` (in 64 bits: it may lie past the last row
// an int32_t holds).
inline int64_t LatticeRowFrom(const RowLattice& lattice, int32_t row) {
  const int64_t step = lattice.spacing;
  return row + (((lattice.phase - int64_t{row}) % step) + step) % step;
}

// True when a lattice row lies among rows first to last.
inline bool CrossesLattice(const RowLattice& lattice, int32_t first, int32_t last) {
  return LatticeRowFrom(lattice, first) <= last;
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_LATTICE_H
