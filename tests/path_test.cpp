// Stage tests of the fill path: small literal buffers with exact expected answers, and
// requests large enough for every parallel stage, at several thread counts, against a
// plain serial model of the call.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "path/bounds.h"
#include "path/coverage.h"
#include "path/jitter.h"
#include "path/records.h"
#include "path/rotate.h"
#include "path/scan.h"
#include "path/zigzag.h"
#include "tests/fixtures.h"
#include "tests/reference/reference_fill.h"

namespace quarnet {
namespace {

using namespace quarnet_fixtures;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PointList ListOf(std::vector<Point>& points) {
  PointList list;
  list.points = points.data();
  list.count = static_cast<int32_t>(points.size()) - 1;
  return list;
}

// The scanline stages in order at threshold 0: the gap-free path in buffer coordinates.
Vertices ZigZag(const Image& image, int32_t spacing) {
  std::vector<int32_t> cells(image.pixels.size() / 4, -7);
  CoverageMask mask;
  mask.cells = cells.data();
  BuildCoverageMask(image.pixels.data(), image.width, image.height, 0, mask);
  const CoveredRows rows = FindCoveredRows(mask, image.width, image.height);
  EXPECT_TRUE(rows.found);
  if (!rows.found) return {};
  std::vector<Point> points(CountIntervals(rows.firstRow, rows.lastRow, spacing) + 1);
  const PointList list = ListOf(points);
  SampleZigZag(mask, image.width, rows.firstRow, rows.lastRow, list);
  FillUncoveredRows(list);
  return Pairs(points.data(), static_cast<int32_t>(points.size()));
}

// The displacement one draw r gives at amplitude a.
double Offset(int32_t r, double a) { return ((r % 10000) * 0.0001 - 0.5) * a * 2.0; }

// ---------------------------------------------------------------------------
// Coverage

TEST(BuildCoverageMask, ThresholdIsStrictAndOnlyTheFourthByteCounts) {
  // Pixels (RGBA): white but transparent, then coverage 1, 254 and 255 on black.
  const unsigned char pixels[] = {255, 255, 255, 0, 0, 0, 0, 1, 0, 0, 0, 254, 0, 0, 0, 255};
  const struct {
    int32_t threshold;
    std::vector<int32_t> expected;
  } cases[] = {
      {0, {0, 1, 1, 1}},         {1, {0, 0, 1, 1}},   {253, {0, 0, 1, 1}},
      {254, {0, 0, 0, 1}},       {255, {0, 0, 0, 0}}, {1000, {0, 0, 0, 0}},
      {INT32_MAX, {0, 0, 0, 0}}, {-1, {1, 1, 1, 1}},  {INT32_MIN, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> cells(4, -7);
    CoverageMask mask;
    mask.cells = cells.data();
    BuildCoverageMask(pixels, 2, 2, c.threshold, mask);
    EXPECT_EQ(cells, c.expected) << "threshold " << c.threshold;
  }
}

TEST(BuildCoverageMask, EmptyOrNegativeSizeTouchesNothing) {
  const struct {
    int32_t width;
    int32_t height;
  } cases[] = {{0, 5}, {5, 0}, {-3, 4}, {4, -3}};
  for (const auto& c : cases) {
    std::vector<int32_t> cells(4, -7);
    CoverageMask mask;
    mask.cells = cells.data();
    BuildCoverageMask(nullptr, c.width, c.height, -1, mask);
    EXPECT_EQ(cells, std::vector<int32_t>(4, -7)) << c.width << "x" << c.height;
  }
}

TEST(FindCoveredRows, FirstAndLastCoveredRows) {
  const struct {
    const char* name;
    std::vector<int32_t> cells;  // 3 x 4
    bool found;
    int32_t firstRow;
    int32_t lastRow;
  } cases[] = {
      {"none covered", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0, 0},
      {"first cell only", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0, 0},
      {"last cell only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, 3, 3},
      {"rows 1 and 2", {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, true, 1, 2},
      {"first and last rows", {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}, true, 0, 3},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> cells = c.cells;
    CoverageMask mask;
    mask.cells = cells.data();
    const CoveredRows rows = FindCoveredRows(mask, 3, 4);
    EXPECT_EQ(rows.found, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(rows.firstRow, c.firstRow) << c.name;
      EXPECT_EQ(rows.lastRow, c.lastRow) << c.name;
    }
  }
}

TEST(FindCoveredRows, EmptySizeFindsNothingWithoutReading) {
  const struct {
    int32_t width;
    int32_t height;
  } cases[] = {{0, 4}, {3, 0}, {0, 0}, {-3, 4}};
  for (const auto& c : cases) {
    CoverageMask mask;  // null cells: any read would crash
    EXPECT_FALSE(FindCoveredRows(mask, c.width, c.height).found) << c.width << "x" << c.height;
  }
}

// ---------------------------------------------------------------------------
// Mask scans

TEST(MaskScans, NearestCoveredEntryFromEitherEndOfEveryRange) {
  // A 70-entry mask placed at every offset within a cache line, so that the ranges
  // start and end at every position relative to the lines that the scans test whole.
  // Entries 20..35 are negative, which is not covered, as is 0.
  constexpr int64_t kCells = 70;
  const std::vector<std::vector<int64_t>> placements = {
      {}, {0}, {69}, {15}, {16}, {17, 40}, {31, 32, 33, 47}, {3, 36, 68},
  };
  std::vector<int32_t> storage(kCells + 32);
  for (const std::vector<int64_t>& covered : placements) {
    for (size_t shift = 0; shift < 16; ++shift) {
      int32_t* const cells = storage.data() + shift;
      std::fill(cells, cells + kCells, 0);
      std::fill(cells + 20, cells + 36, -1);
      for (int64_t place : covered) cells[place] = place % 2 == 0 ? 1 : INT32_MAX;
      for (int64_t begin = 0; begin <= kCells; ++begin) {
        for (int64_t end = begin; end <= kCells; ++end) {
          int64_t first = -1;  // none found
          int64_t last = -1;
          for (int64_t place : covered) {
            if (place >= begin && place < end) {
              if (first < 0) first = place;
              last = place;
            }
          }
          const std::string name = "covered " + ::testing::PrintToString(covered) + " shift " +
                                   std::to_string(shift) + " range " + std::to_string(begin) +
                                   ".." + std::to_string(end);
          ASSERT_EQ(FirstCoveredCell(cells, begin, end), first) << name;
          ASSERT_EQ(LastCoveredCell(cells, begin, end), last) << name;
        }
      }
    }
  }
}

TEST(MaskScans, RowsScannedTogetherFindWhatEachFindsAlone) {
  // Rows of 37 entries, so that they start at every offset within a cache line. The
  // covered columns of each row; the rows without one are read to their end.
  constexpr int64_t kWidth = 37;
  const std::vector<std::vector<int64_t>> rowCovered = {
      {5}, {}, {0, 36}, {16, 17}, {}, {36}, {1, 2, 3, 30}, {0}, {20}, {}, {33, 34},
  };
  const int64_t rows = static_cast<int64_t>(rowCovered.size());
  std::vector<int32_t> cells(kWidth * rows, 0);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t column : rowCovered[r]) cells[r * kWidth + column] = 1;
  }
  for (int64_t first = 0; first < rows; ++first) {
    for (int count = 1; count <= kMaxRowScans && first + count <= rows; ++count) {
      for (bool evenFromLeft : {true, false}) {
        RowScan scans[kMaxRowScans];
        for (int s = 0; s < count; ++s) {
          scans[s].row = cells.data() + (first + s) * kWidth;
          scans[s].fromLeft = (s % 2 == 0) == evenFromLeft;
        }
        ScanRows(scans, count, kWidth);
        for (int s = 0; s < count; ++s) {
          const std::vector<int64_t>& covered = rowCovered[first + s];
          const int64_t expected =
              covered.empty() ? -1 : (scans[s].fromLeft ? covered.front() : covered.back());
          EXPECT_EQ(scans[s].column, expected)
              << "row " << first + s << " of " << count << " from row " << first
              << (scans[s].fromLeft ? " from the left" : " from the right");
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Zig-zag sampling and gap filling

TEST(CountIntervals, WholeSpacingsAtLeastOne) {
  const struct {
    int32_t firstRow;
    int32_t lastRow;
    int32_t spacing;
    int32_t expected;
  } cases[] = {
      {0, 10, 4, 2},  {0, 7, 2, 3},   {0, 10, 3, 3},         {0, 10, 5, 2},        {3, 13, 1, 10},
      {0, 10, 6, 1},  {0, 10, 10, 1}, {0, 10, 11, 1},        {5, 5, 1, 1},         {0, 10, -2, 1},
      {0, 10, -3, 1}, {0, 10, 0, 1},  {0, 10, INT32_MIN, 1}, {0, 49999, 1, 49999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountIntervals(c.firstRow, c.lastRow, c.spacing), c.expected)
        << "rows " << c.firstRow << ".." << c.lastRow << " spacing " << c.spacing;
  }
}

TEST(SampleZigZag, PathsThroughSmallShapes) {
  const struct {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<Block> blocks;
    int32_t spacing;
    Vertices expected;
  } cases[] = {
      {"one pixel", 10, 10, {{7, 7, 5, 5}}, 1, {{5, 7}, {5, 7}}},
      {"one pixel, negative spacing", 10, 10, {{7, 7, 5, 5}}, -4, {{5, 7}, {5, 7}}},
      {"one row", 12, 8, {{4, 4, 3, 9}}, 2, {{3, 4}, {9, 4}}},
      {"rectangle", 10, 25, {{10, 19, 2, 6}}, 3, {{2, 10}, {6, 13}, {2, 16}, {6, 19}}},
      {"rows 0..10 spacing 4", 5, 11, {{0, 10, 1, 3}}, 4, {{1, 0}, {3, 5}, {1, 10}}},
      {"rows 0..7 spacing 2", 5, 8, {{0, 7, 1, 3}}, 2, {{1, 0}, {3, 2}, {1, 4}, {3, 7}}},
      {"rows 0..10 spacing 3", 5, 11, {{0, 10, 1, 3}}, 3, {{1, 0}, {3, 3}, {1, 6}, {3, 10}}},
      {"spacing wider than the span", 10, 8, {{2, 2, 4, 4}, {3, 5, 1, 8}}, 9, {{4, 2}, {8, 5}}},
      {"spacing 0", 10, 8, {{2, 2, 4, 4}, {3, 5, 1, 8}}, 0, {{4, 2}, {8, 5}}},
      {"two blobs",
       9,
       9,
       {{1, 1, 2, 5}, {2, 2, 1, 5}, {6, 6, 4, 6}, {7, 7, 3, 6}},
       1,
       {{2, 1}, {5, 2}, {2, 3}, {5, 4}, {2, 5}, {6, 6}, {3, 7}}},
      {"two blobs, spacing 2: vertex 1 falls back to vertex 0",
       9,
       9,
       {{1, 1, 2, 5}, {2, 2, 1, 5}, {6, 6, 4, 6}, {7, 7, 3, 6}},
       2,
       {{2, 1}, {2, 3}, {2, 5}, {6, 7}}},
      {"odd parity",
       9,
       6,
       {{0, 0, 2, 4}, {2, 2, 6, 6}, {5, 5, 0, 6}},
       1,
       {{2, 0}, {2, 1}, {6, 2}, {2, 3}, {6, 4}, {6, 5}}},
      {"left edge: column 0 is carried, not missing",
       6,
       7,
       {{0, 1, 3, 5}, {2, 3, 0, 5}, {6, 6, 2, 4}},
       1,
       {{3, 0}, {5, 1}, {0, 2}, {5, 3}, {0, 4}, {5, 5}, {2, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZigZag(Paint(c.width, c.height, c.blocks), c.spacing), c.expected) << c.name;
  }
}

TEST(SampleZigZag, MarksRowsWithoutCoverage) {
  const Image image = Paint(9, 9, {{1, 1, 2, 5}, {2, 2, 1, 5}, {6, 6, 4, 6}, {7, 7, 3, 6}});
  std::vector<int32_t> cells(81);
  CoverageMask mask;
  mask.cells = cells.data();
  BuildCoverageMask(image.pixels.data(), 9, 9, 0, mask);
  std::vector<Point> points(7);
  SampleZigZag(mask, 9, 1, 7, ListOf(points));
  EXPECT_EQ(Pairs(points.data(), 7),
            (Vertices{{2, 1}, {5, 2}, {-100, 3}, {-100, 4}, {-100, 5}, {6, 6}, {3, 7}}));
}

// The thread counts that the tests of the parallel stages run at: one, a few, and all.

TEST(SampleZigZag, RowProductNeedsSixtyFourBitsOnEveryBranch) {
  // 50,000 rows at spacing 1: (lastRow - firstRow) * k passes 2^31 from k = 42,950 on
  // (from 46,341 rows on for any k near the end). Width 1 samples little, on the
  // calling thread; width 2 samples 100,000 entries, where a 32-bit product once put
  // 7,049 vertices on wrong rows; width 8 samples 400,000 entries, far more than any
  // amount worth sharing among threads, from a mask of 1.6 MB; width 160 from a mask
  // of 32 MB, larger than any cache. Rows with r % 7 == 3 are empty, so that the gap filling
  // has tens of thousands of vertices to fill, too many to be left to one thread.
  // Covered columns run from Left(r) to Right(r).
  constexpr int32_t kHeight = 50000;
  for (int32_t width : {1, 2, 8, 160}) {
    auto Left = [width](int64_t r) { return static_cast<int32_t>(r % 5 * (width - 1) / 8); };
    auto Right = [width](int64_t r) {
      return static_cast<int32_t>(width - 1 - r % 3 * (width - 1) / 8);
    };
    auto Empty = [](int64_t r) { return r % 7 == 3; };
    std::vector<int32_t> cells(static_cast<size_t>(width) * kHeight, 0);
    for (int64_t r = 0; r < kHeight; ++r) {
      if (Empty(r)) continue;
      for (int32_t c = Left(r); c <= Right(r); ++c) cells[r * width + c] = 1;
    }
    CoverageMask mask;
    mask.cells = cells.data();
    const CoveredRows rows = FindCoveredRows(mask, width, kHeight);
    ASSERT_TRUE(rows.found);
    ASSERT_EQ(rows.firstRow, 0);
    ASSERT_EQ(rows.lastRow, kHeight - 1);
    const int32_t count = CountIntervals(rows.firstRow, rows.lastRow, 1);
    ASSERT_EQ(count, kHeight - 1);
    const int savedThreads = omp_get_max_threads();
    for (int threads : ThreadCounts()) {
      SCOPED_TRACE("width " + std::to_string(width) + " at " + std::to_string(threads) +
                   " threads");
      omp_set_num_threads(threads);
      std::vector<Point> points(count + 1, Point{-7.0, -7.0});
      const PointList list = ListOf(points);
      SampleZigZag(mask, width, rows.firstRow, rows.lastRow, list);
      // Vertex k lies on row k; the gap rows (never two in a row) take the column of
      // vertex k - 2.
      int32_t wrongRows = 0;
      int32_t wrongMarks = 0;
      for (int32_t k = 0; k <= count; ++k) {
        wrongRows += points[k].y != k ? 1 : 0;
        const double column = k % 2 == 0 ? Left(k) : Right(k);
        wrongMarks += points[k].x != (Empty(k) ? kMissingColumn : column) ? 1 : 0;
      }
      EXPECT_EQ(wrongRows, 0);
      EXPECT_EQ(wrongMarks, 0);
      FillUncoveredRows(list);
      int32_t wrongColumns = 0;
      for (int32_t k = 0; k <= count; ++k) {
        const int32_t source = Empty(k) ? k - 2 : k;
        const double column = k % 2 == 0 ? Left(source) : Right(source);
        wrongColumns += points[k].x != column || points[k].y != k ? 1 : 0;
      }
      EXPECT_EQ(wrongColumns, 0);
    }
    omp_set_num_threads(savedThreads);
  }
}

// ---------------------------------------------------------------------------
// Jitter

TEST(Jitter, SeedStates) {
  const struct {
    int32_t seed;
    uint32_t state;
  } cases[] = {{1, 654321u}, {2, 5234568u}, {-1, 4294312975u}, {0, 0u}, {2048, 0u}, {-4096, 0u}};
  for (const auto& c : cases) EXPECT_EQ(SeedJitter(c.seed).state, c.state) << "seed " << c.seed;
}

TEST(Jitter, Draws) {
  JitterGenerator one = SeedJitter(1);
  std::vector<int32_t> draws;
  for (int i = 0; i < 4; ++i) draws.push_back(NextJitterDraw(one));
  EXPECT_EQ(draws, (std::vector<int32_t>{6855, 18199, 21118, 11640}));
  JitterGenerator zero = SeedJitter(0);
  EXPECT_EQ(NextJitterDraw(zero), 38);
  int32_t low = 32767;
  int32_t high = 0;
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = NextJitterDraw(one);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  EXPECT_GE(low, 0);
  EXPECT_LE(high, 32767);
  EXPECT_GT(high, 30000);
}

TEST(JitterPoints, ExactOffsetsFromSeedOne) {
  std::vector<Point> points = {{10.3, 4.7}, {-2.1, 0.0}};
  JitterPoints(ListOf(points), 3, -4, 1);
  EXPECT_EQ(points[0].x, 10.3 + ((6855 % 10000) * 0.0001 - 0.5) * 3.0 * 2.0);
  EXPECT_EQ(points[0].y, 4.7 + ((18199 % 10000) * 0.0001 - 0.5) * -4.0 * 2.0);
  EXPECT_EQ(points[1].x, -2.1 + ((21118 % 10000) * 0.0001 - 0.5) * 3.0 * 2.0);
  EXPECT_EQ(points[1].y, 0.0 + ((11640 % 10000) * 0.0001 - 0.5) * -4.0 * 2.0);
}

TEST(JitterPoints, EveryVertexTakesTwoDraws) {
  const std::vector<Point> start = {{1.5, 2.5}, {3.0, 4.0}, {5.0, 6.0}, {7.0, 8.0}};
  std::vector<Point> xOnly = start;
  std::vector<Point> both = start;
  JitterPoints(ListOf(xOnly), 5, 0, 9);
  JitterPoints(ListOf(both), 5, 7, 9);
  for (size_t k = 0; k < start.size(); ++k) {
    EXPECT_EQ(xOnly[k].y, start[k].y) << k;
    EXPECT_EQ(xOnly[k].x, both[k].x) << k;
    EXPECT_NE(xOnly[k].x, start[k].x) << k;
    EXPECT_NE(both[k].y, start[k].y) << k;
  }
}

TEST(JitterPoints, NegativeAmplitudeMirrors) {
  std::vector<Point> positive(5);
  std::vector<Point> negative(5);
  JitterPoints(ListOf(positive), 6, 2, 31);
  JitterPoints(ListOf(negative), -6, -2, 31);
  for (size_t k = 0; k < positive.size(); ++k) {
    EXPECT_NE(positive[k].x, 0.0) << k;
    EXPECT_EQ(negative[k].x, -positive[k].x) << k;
    EXPECT_EQ(negative[k].y, -positive[k].y) << k;
  }
}

TEST(JitterPoints, SeedsWhoseCubeWrapsToZeroAgree) {
  std::vector<Point> zero(6);
  std::vector<Point> wrapped(6);
  std::vector<Point> one(6);
  JitterPoints(ListOf(zero), 4, 4, 0);
  JitterPoints(ListOf(wrapped), 4, 4, 2048);
  JitterPoints(ListOf(one), 4, 4, 1);
  EXPECT_EQ(zero[0].x, Offset(38, 4.0));
  EXPECT_EQ(Pairs(zero.data(), 6), Pairs(wrapped.data(), 6));
  EXPECT_NE(Pairs(zero.data(), 6), Pairs(one.data(), 6));
}

// ---------------------------------------------------------------------------
// Rotation and bounds

TEST(RotateAboutCentre, AngleZeroIsAPureShift) {
  std::vector<Point> points = {{0, 0}, {3.25, 7}, {10, 5}};
  RotateAboutCentre(ListOf(points), 7, 10, 0.0);
  EXPECT_EQ(Pairs(points.data(), 3), (Vertices{{-3.5, -5}, {-0.25, 2}, {6.5, 0}}));
}

TEST(RotateAboutCentre, QuarterTurn) {
  std::vector<Point> points = {{20, 5}, {10, 15}};                // centre (10, 5)
  RotateAboutCentre(ListOf(points), 20, 10, 1.5707963267948966);  // pi / 2
  EXPECT_NEAR(points[0].x, 0.0, 1e-12);
  EXPECT_NEAR(points[0].y, -10.0, 1e-12);
  EXPECT_NEAR(points[1].x, 10.0, 1e-12);
  EXPECT_NEAR(points[1].y, 0.0, 1e-12);
}

TEST(MeasureBounds, TwiceTheCeilingOfTheLargestMagnitude) {
  const struct {
    const char* name;
    std::vector<Point> points;
    int64_t width;
    int64_t height;
  } cases[] = {
      {"exactly 3", {{3.0, 0.5}, {-1.0, -2.0}}, 6, 4},
      {"just above 3", {{3.0000001, 0.0}, {0.0, 0.0}}, 8, 0},
      {"negative coordinates by magnitude", {{-7.2, -0.1}, {1.0, 0.0}}, 16, 2},
      {"NaN passed over", {{kNaN, 2.5}, {-1.5, kNaN}}, 4, 6},
      {"all NaN", {{kNaN, kNaN}, {kNaN, kNaN}}, 0, 0},
      {"all zero", {{0.0, -0.0}, {-0.0, 0.0}}, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<Point> points = c.points;
    const CanvasSize canvas = MeasureBounds(ListOf(points));
    EXPECT_EQ(canvas.width, c.width) << c.name;
    EXPECT_EQ(canvas.height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace quarnet
