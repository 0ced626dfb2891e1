// The meander fill of a piece: rows end to end joined along the piece's edge, every
// covered pixel near a stroke, every stroke on the ink.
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

// Three rows: the first and last sampled at spacing 2, the middle one reached along
// the right side; at spacing 1 every row is drawn.
TEST(Meander, ThreeRowPiece) {
  const std::vector<skeinrow::CoveredRun> runs = {RowRun(4, 1, 5), RowRun(5, 0, 6),
                                                  RowRun(6, 2, 4)};
  EXPECT_EQ(Text(skeinrow::MeanderOver(runs.data(), runs.size(), 2)), "(1,4)(4,4)(5,5)(3,6)(2,6)");
  EXPECT_EQ(Text(skeinrow::MeanderOver(runs.data(), runs.size(), 1)),
            "(1,4)(4,4)(5,5)(0,5)(2,6)(3,6)");
}

TEST(Meander, OneRowOnePixelAndNothing) {
  const std::vector<skeinrow::CoveredRun> row = {RowRun(3, 2, 9)};
  EXPECT_EQ(Text(skeinrow::MeanderOver(row.data(), 1, 4)), "(2,3)(8,3)");
  const std::vector<skeinrow::CoveredRun> dot = {RowRun(0, 5, 6)};
  EXPECT_EQ(Text(skeinrow::MeanderOver(dot.data(), 1, 4)), "(5,0)(5,0)");
  EXPECT_TRUE(skeinrow::MeanderOver(nullptr, 0, 4).empty());
}

// A straight column of rows: the path runs down the side without a vertex on every
// row, and a spacing of 0, below 0 or far beyond the piece still gives its first and
// last rows.
TEST(Meander, StraightSidesAndOddSpacings) {
  std::vector<skeinrow::CoveredRun> runs;
  for (int32_t row = 0; row <= 8; ++row) runs.push_back(RowRun(row, 0, 3));
  EXPECT_EQ(Text(skeinrow::MeanderOver(runs.data(), runs.size(), 4)),
            "(0,0)(2,0)(2,4)(0,4)(0,8)(2,8)");
  EXPECT_EQ(Text(skeinrow::MeanderOver(runs.data(), runs.size(), 0)),
            Text(skeinrow::MeanderOver(runs.data(), runs.size(), 1)));
  EXPECT_EQ(Text(skeinrow::MeanderOver(runs.data(), runs.size(), -7)),
            Text(skeinrow::MeanderOver(runs.data(), runs.size(), 1)));
  const Path wide = skeinrow::MeanderOver(runs.data(), runs.size(), INT32_MAX);
  EXPECT_EQ(Text(wide), "(0,0)(2,0)(2,8)(0,8)");
}

// A diamond bulges on the side the path does not follow: rows are added until every
// pixel is near a stroke.
TEST(Meander, BulgeOnTheFarSideGetsRowsOfItsOwn) {
  std::vector<skeinrow::CoveredRun> runs;
  for (int32_t row = 0; row <= 20; ++row) {
    const int32_t half = 10 - std::abs(row - 10);
    runs.push_back(RowRun(row, 20 - half, 21 + half));
  }
  for (int32_t spacing : {4, 10, 20, 40}) {
    const Path path = skeinrow::MeanderOver(runs.data(), runs.size(), spacing);
    double worst = 0.0;
    for (const skeinrow::CoveredRun& run : runs)
      for (int32_t x = run.begin; x < run.end; ++x)
        worst = std::max(worst, DistanceToPath(quarnet::Point{double(x), double(run.row)}, path));
    EXPECT_LE(worst, skeinrow::MeanderBound(spacing)) << spacing;
  }
}

// The measured targets: on a disc, a ring and two glyphs, cut into pieces at several
// spacings, every covered pixel lies within spacing / 2 + 1 of its piece's meander and
// every stroke stays on the ink; the zig-zag of the same pieces leaves pixels further
// off, beyond that bound at the middle spacings.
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
      double meanderWorst = 0.0;
      double zigzagWorst = 0.0;
      for (const skeinrow::Region& region : set.regions) {
        const skeinrow::InkRows ink = skeinrow::IndexRows(set, region);
        const skeinrow::PieceSet pieces = skeinrow::DecomposeRegion(set, region, spacing);
        for (const skeinrow::Piece& piece : pieces.pieces) {
          const skeinrow::CoveredRun* runs = pieces.runs.data() + piece.firstRun;
          const Path meander = skeinrow::MeanderOver(runs, piece.runCount, spacing);
          const Path zigzag = skeinrow::ZigZagOver(runs, piece.runCount, spacing);
          EXPECT_TRUE(PathNearInk(ink, meander)) << c.name << " spacing " << spacing;
          EXPECT_EQ(meander.front().y, runs[0].row);
          EXPECT_EQ(meander.back().y, runs[piece.runCount - 1].row);
          for (size_t i = 0; i < piece.runCount; ++i) {
            for (int32_t x = runs[i].begin; x < runs[i].end; ++x) {
              const quarnet::Point p{double(x), double(runs[i].row)};
              meanderWorst = std::max(meanderWorst, DistanceToPath(p, meander));
              zigzagWorst = std::max(zigzagWorst, DistanceToPath(p, zigzag));
            }
          }
        }
      }
      EXPECT_LE(meanderWorst, skeinrow::MeanderBound(spacing)) << c.name << " spacing " << spacing;
      EXPECT_LE(meanderWorst, zigzagWorst) << c.name << " spacing " << spacing;
      if (spacing >= 6 && spacing <= 11) {  // wider than the glyphs' strokes, it fits them
        EXPECT_GT(zigzagWorst, skeinrow::MeanderBound(spacing)) << c.name << " " << spacing;
      }
    }
  }
}

}  // namespace
}  // namespace stagetest
