// The meander fill of a piece: its lattice rows end to end joined along the piece's
// edge, no row off the lattice, every covered pixel near a stroke, every stroke on the
// ink.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/cli/shape_helpers.h"
#include "tests/cli/stages_support.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/trace/meander.h"

namespace stagetest {
namespace {

using Path = std::vector<quarnet::Point>;

std::string Text(const Path& path) {
  std::string text;
  for (const quarnet::Point& p : path)
    text += "(" + std::to_string(static_cast<long>(p.x)) + "," +
            std::to_string(static_cast<long>(p.y)) + ")";
  return text;
}

skeinrow::CoveredRun RowRun(int32_t row, int32_t begin, int32_t end) {
  return skeinrow::CoveredRun{row, begin, end};
}

skeinrow::RowLattice Lattice(int32_t spacing, int32_t phase) {
  return skeinrow::RowLattice{spacing, phase};
}

// Three rows: the lattice rows of the piece drawn, the rows between reached along the
// side the last row ended on; a lattice whose one row is the middle gives that row.
TEST(Meander, ThreeRowPiece) {
  const std::vector<skeinrow::CoveredRun> runs = {RowRun(4, 1, 5), RowRun(5, 0, 6),
                                                  RowRun(6, 2, 4)};
  const auto meander = [&](skeinrow::RowLattice lattice) {
    return Text(skeinrow::MeanderOver(runs.data(), runs.size(), lattice));
  };
  EXPECT_EQ(meander(Lattice(2, 0)), "(1,4)(4,4)(5,5)(3,6)(2,6)");
  EXPECT_EQ(meander(Lattice(1, 0)), "(1,4)(4,4)(5,5)(0,5)(2,6)(3,6)");
  EXPECT_EQ(meander(Lattice(2, 1)), "(0,5)(5,5)");
  EXPECT_EQ(meander(Lattice(4, 2)), "(2,6)(3,6)");
  EXPECT_EQ(meander(Lattice(4, 3)), "");  // no lattice row among rows 4 to 6
}

TEST(Meander, OneRowOnePixelAndNothing) {
  const std::vector<skeinrow::CoveredRun> row = {RowRun(3, 2, 9)};
  EXPECT_EQ(Text(skeinrow::MeanderOver(row.data(), 1, Lattice(4, 3))), "(2,3)(8,3)");
  EXPECT_TRUE(skeinrow::MeanderOver(row.data(), 1, Lattice(4, 0)).empty());
  const std::vector<skeinrow::CoveredRun> dot = {RowRun(0, 5, 6)};
  EXPECT_EQ(Text(skeinrow::MeanderOver(dot.data(), 1, Lattice(4, 0))), "(5,0)(5,0)");
  EXPECT_TRUE(skeinrow::MeanderOver(nullptr, 0, Lattice(4, 0)).empty());
}

// A straight column of rows: the path runs down the side without a vertex on every
// row, from the first lattice row to the last (not the piece's first and last rows); a
// spacing of 0 or below counts as 1, and a spacing far beyond the piece draws its one
// lattice row.
TEST(Meander, StraightSidesAndOddSpacings) {
  std::vector<skeinrow::CoveredRun> runs;
  for (int32_t row = 0; row <= 8; ++row) runs.push_back(RowRun(row, 0, 3));
  const auto meander = [&](skeinrow::RowLattice lattice) {
    return Text(skeinrow::MeanderOver(runs.data(), runs.size(), lattice));
  };
  EXPECT_EQ(meander(Lattice(4, 0)), "(0,0)(2,0)(2,4)(0,4)(0,8)(2,8)");
  EXPECT_EQ(meander(Lattice(4, 1)), "(0,1)(2,1)(2,5)(0,5)");
  EXPECT_EQ(meander(skeinrow::LatticeThrough(0, 0)), meander(Lattice(1, 0)));
  EXPECT_EQ(meander(skeinrow::LatticeThrough(0, -7)), meander(Lattice(1, 0)));
  EXPECT_EQ(meander(skeinrow::LatticeThrough(5, INT32_MAX)), "(0,5)(2,5)");
  EXPECT_EQ(meander(skeinrow::LatticeFrom(-3, INT32_MAX)), "(0,3)(2,3)");  // grid row 0
  EXPECT_EQ(meander(skeinrow::LatticeFrom(3, INT32_MAX)), "");             // rows -3 and far past 8
}

// The lattice: its rows are those whose distance from the phase's row is a multiple of
// the spacing, for any row an int32_t holds, and a buffer from grid row `top` has the
// grid's rows 0, spacing, ... among them.
TEST(Meander, LatticeRows) {
  struct Case {
    int32_t spacing;
    int64_t through;
    int32_t from;
    int64_t first;
  };
  const Case cases[] = {{5, 0, 0, 0},
                        {5, 0, 1, 5},
                        {5, 3, -4, -2},
                        {5, -2, 0, 3},
                        {1, 7, -9, -9},
                        {INT32_MAX, 0, INT32_MAX, int64_t{INT32_MAX}},
                        {INT32_MAX, 1, INT32_MIN, 1 - int64_t{INT32_MAX}},
                        {3, 2, INT32_MAX, int64_t{INT32_MAX} + 1},
                        {3, INT32_MIN, INT32_MIN, INT32_MIN}};
  for (const Case& c : cases) {
    const skeinrow::RowLattice lattice = skeinrow::LatticeThrough(c.through, c.spacing);
    EXPECT_EQ(skeinrow::LatticeRowFrom(lattice, c.from), c.first)
        << c.spacing << " " << c.through << " " << c.from;
    EXPECT_GE(lattice.phase, 0);
    EXPECT_LT(lattice.phase, lattice.spacing);
  }
  for (int32_t top : {-7, 0, 3, 10}) {
    const skeinrow::RowLattice lattice = skeinrow::LatticeFrom(top, 4);
    EXPECT_EQ((top + skeinrow::LatticeRowFrom(lattice, 0)) % 4, 0) << top;
    EXPECT_LT(skeinrow::LatticeRowFrom(lattice, 0), 4) << top;
  }
}

// A diamond (its tips cut flat) bulges on the side the path does not follow: no row is
// added for it. The rows drawn along are exactly the lattice rows of the piece, each
// from its first covered column to its last, and each row between two of them has an
// end on the path.
TEST(Meander, RowsOnlyOnTheLattice) {
  std::vector<skeinrow::CoveredRun> runs;
  for (int32_t row = 0; row <= 20; ++row) {
    const int32_t half = 11 - std::abs(row - 10);
    runs.push_back(RowRun(row, 20 - half, 21 + half));
  }
  for (const int32_t spacing : {1, 4, 7, 10}) {
    for (int32_t phase = 0; phase < spacing; ++phase) {
      SCOPED_TRACE(std::to_string(spacing) + " phase " + std::to_string(phase));
      const Path path = skeinrow::MeanderOver(runs.data(), runs.size(), Lattice(spacing, phase));
      std::vector<int32_t> drawn;  // rows of the strokes along a row, in order
      for (size_t k = 0; k + 1 < path.size(); ++k) {
        if (path[k].y != path[k + 1].y) continue;
        const skeinrow::CoveredRun& run = runs[static_cast<size_t>(path[k].y)];
        EXPECT_EQ(std::min(path[k].x, path[k + 1].x), run.begin);
        EXPECT_EQ(std::max(path[k].x, path[k + 1].x), run.end - 1);
        drawn.push_back(static_cast<int32_t>(path[k].y));
      }
      std::vector<int32_t> lattice;
      for (int32_t row = phase; row <= 20; row += spacing) lattice.push_back(row);
      EXPECT_EQ(drawn, lattice);
      for (int32_t row = lattice.front(); row <= lattice.back(); ++row) {
        const skeinrow::CoveredRun& run = runs[static_cast<size_t>(row)];
        const double toEnd =
            std::min(DistanceToPath(quarnet::Point{double(run.begin), double(row)}, path),
                     DistanceToPath(quarnet::Point{double(run.end - 1), double(row)}, path));
        EXPECT_EQ(toEnd, 0.0) << row;
      }
    }
  }
}

// On a disc, a ring and two glyphs cut into pieces at several spacings, each piece's
// meander on one lattice: every stroke stays on the ink, the pieces' rows are lattice
// rows (no two closer than the spacing), every covered pixel lies within the spacing
// and a pixel of a stroke of its shape (at spacings up to the shapes' sizes), and the
// furthest is no further than from the zig-zag of the same pieces.
TEST(Meander, EveryPixelNearAStrokeOnDiscRingAndGlyphs) {
  struct Case {
    const char* name;
    bool (*inside)(int32_t, int32_t);
  };
  const Case cases[] = {{"disc", InDisc}, {"ring", InRing}, {"eight", InEight}, {"ess", InEss}};
  for (const Case& c : cases) {
    const skeinrow::RegionSet set = stagetest::RegionsOf(MaskImage(64, 64, c.inside), 0);
    ASSERT_FALSE(set.regions.empty()) << c.name;
    for (int32_t spacing : {2, 3, 6, 11, 24}) {
      const skeinrow::RowLattice lattice = skeinrow::LatticeFrom(0, spacing);
      double meanderWorst = 0.0;
      double zigzagWorst = 0.0;
      for (const skeinrow::Region& region : set.regions) {
        const skeinrow::InkRows ink = skeinrow::IndexRows(set, region);
        const skeinrow::PieceSet pieces = skeinrow::DecomposeRegion(set, region, spacing);
        std::vector<Path> meanders;
        std::vector<Path> zigzags;
        for (const skeinrow::Piece& piece : pieces.pieces) {
          const skeinrow::CoveredRun* runs = pieces.runs.data() + piece.firstRun;
          meanders.push_back(skeinrow::MeanderOver(runs, piece.runCount, lattice));
          zigzags.push_back(skeinrow::ZigZagOnLattice(runs, piece.runCount, lattice));
          EXPECT_TRUE(PathNearInk(ink, meanders.back())) << c.name << " spacing " << spacing;
          for (size_t k = 0; k + 1 < meanders.back().size(); ++k) {
            const quarnet::Point a = meanders.back()[k];
            if (a.y == meanders.back()[k + 1].y) {
              EXPECT_EQ(static_cast<int32_t>(a.y) % spacing, 0);
            }
          }
        }
        const auto nearest = [](const std::vector<Path>& paths, quarnet::Point p) {
          double best = HUGE_VAL;
          for (const Path& path : paths)
            if (!path.empty()) best = std::min(best, DistanceToPath(p, path));
          return best;
        };
        for (size_t i = 0; i < region.runCount; ++i) {
          const skeinrow::CoveredRun& run = set.runs[region.firstRun + i];
          for (int32_t x = run.begin; x < run.end; ++x) {
            const quarnet::Point p{double(x), double(run.row)};
            meanderWorst = std::max(meanderWorst, nearest(meanders, p));
            zigzagWorst = std::max(zigzagWorst, nearest(zigzags, p));
          }
        }
      }
      // At 24 pixels, far wider than the shapes' strokes, no lattice row need cross a
      // part of a shape.
      if (spacing < 24) {
        EXPECT_LE(meanderWorst, spacing + 1.0) << c.name << " spacing " << spacing;
      }
      EXPECT_LE(meanderWorst, zigzagWorst) << c.name << " spacing " << spacing;
    }
  }
}

}  // namespace
}  // namespace stagetest
