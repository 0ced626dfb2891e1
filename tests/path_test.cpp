// Stage tests of the fill path: small literal buffers with exact expected answers, and
// requests large enough for every parallel stage, at several thread counts, against a
// plain serial model of the call.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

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
#include "path/threads.h"
#include "path/zigzag.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_fill.h"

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
  const CoverageMask mask = BuildCoverageMask(image.pixels.data(), image.width, image.height, 0);
  const CoveredRows rows = FindCoveredRows(mask);
  EXPECT_TRUE(rows.found);
  if (!rows.found) return {};
  std::vector<Point> points(CountIntervals(rows.firstRow, rows.lastRow, spacing) + 1);
  const PointList list = ListOf(points);
  SampleZigZag(mask, rows.firstRow, rows.lastRow, list);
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
    const CoverageMask mask = BuildCoverageMask(pixels, 2, 2, c.threshold);
    std::vector<int32_t> entries;
    for (int64_t i = 0; i < 4; ++i) entries.push_back(CoverageAt(mask, i));
    EXPECT_EQ(entries, c.expected) << "threshold " << c.threshold;
  }
}

TEST(BuildCoverageMask, IsAViewThatReadsNothing) {
  // Null pixels: building the view, or finding rows in an empty one, would crash on
  // any read.
  const struct {
    int32_t width;
    int32_t height;
  } cases[] = {{0, 5}, {5, 0}, {0, 0}, {-3, 4}, {4, -3}, {-3, 0}};
  for (const auto& c : cases) {
    const CoverageMask mask = BuildCoverageMask(nullptr, c.width, c.height, -1);
    EXPECT_EQ(mask.pixels, nullptr);
    EXPECT_EQ(mask.width, c.width);
    EXPECT_EQ(mask.height, c.height);
    EXPECT_EQ(mask.threshold, -1);
    EXPECT_FALSE(FindCoveredRows(mask).found) << c.width << "x" << c.height;
  }
}

// A width x height image whose pixels listed in `covered` (row-major numbers) have
// coverage 255; the others 0.
Image Covering(int32_t width, int32_t height, const std::vector<int64_t>& covered) {
  Image image = Blank(width, height);
  for (int64_t i : covered) image.pixels[4 * i + 3] = 255;
  return image;
}

TEST(FindCoveredRows, FirstAndLastCoveredRows) {
  const struct {
    const char* name;
    std::vector<int64_t> covered;  // in a 3 x 4 image
    bool found;
    int32_t firstRow;
    int32_t lastRow;
  } cases[] = {
      {"none covered", {}, false, 0, 0},           {"first pixel only", {0}, true, 0, 0},
      {"last pixel only", {11}, true, 3, 3},       {"rows 1 and 2", {5, 6}, true, 1, 2},
      {"first and last rows", {2, 9}, true, 0, 3},
  };
  for (const auto& c : cases) {
    const Image image = Covering(3, 4, c.covered);
    const CoveredRows rows = FindCoveredRows(BuildCoverageMask(image.pixels.data(), 3, 4, 0));
    EXPECT_EQ(rows.found, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(rows.firstRow, c.firstRow) << c.name;
      EXPECT_EQ(rows.lastRow, c.lastRow) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------
// Scans

// The nearest covered pixel from either end of [begin, end), read one by one.
int64_t NaiveFirst(const CoverageMask& mask, int64_t begin, int64_t end) {
  for (int64_t i = begin; i < end; ++i) {
    if (CoverageAt(mask, i) != 0) return i;
  }
  return kNoCoveredPixel;
}
int64_t NaiveLast(const CoverageMask& mask, int64_t begin, int64_t end) {
  for (int64_t i = end - 1; i >= begin; --i) {
    if (CoverageAt(mask, i) != 0) return i;
  }
  return kNoCoveredPixel;
}

TEST(Scans, NearestCoveredPixelFromEitherEndOfEveryRange) {
  // 70 pixels placed at every pixel offset within a cache line, and one byte off, so
  // that the ranges start and end at every position relative to the 16-pixel blocks
  // the scans test whole. Threshold 100: coverage 100 is not covered, 101 and 255 are;
  // the pixels not listed hold coverage 0 to 100.
  constexpr int64_t kPixels = 70;
  const std::vector<std::vector<int64_t>> placements = {
      {}, {0}, {69}, {15}, {16}, {17, 40}, {31, 32, 33, 47}, {3, 36, 68},
  };
  std::vector<unsigned char> storage(4 * (kPixels + 32));
  for (const std::vector<int64_t>& covered : placements) {
    for (size_t shift = 0; shift < 4 * 16 + 1; shift += shift < 4 * 16 ? 4 : 1) {
      unsigned char* const pixels = storage.data() + shift + (shift == 4 * 16 ? 1 : 0);
      for (int64_t i = 0; i < kPixels; ++i) {
        pixels[4 * i] = 255;  // a first byte over the threshold changes nothing
        pixels[4 * i + 3] = static_cast<unsigned char>(i * 37 % 101);
      }
      for (int64_t place : covered) pixels[4 * place + 3] = place % 2 == 0 ? 101 : 255;
      const CoverageMask mask = BuildCoverageMask(pixels, kPixels, 1, 100);
      for (int64_t begin = 0; begin <= kPixels; ++begin) {
        for (int64_t end = begin; end <= kPixels; ++end) {
          const std::string name = "covered " + ::testing::PrintToString(covered) + " shift " +
                                   std::to_string(shift) + " range " + std::to_string(begin) +
                                   ".." + std::to_string(end);
          ASSERT_EQ(FirstCoveredPixel(mask, begin, end), NaiveFirst(mask, begin, end)) << name;
          ASSERT_EQ(LastCoveredPixel(mask, begin, end), NaiveLast(mask, begin, end)) << name;
        }
      }
    }
  }
}

// One planted fault of the scans and the case that catches it: the cases below were
// each checked to fail with their fault planted, one at a time.
struct ScanFaultCase {
  const char* fault;
  int32_t width;
  int32_t height;
  int32_t threshold;
  std::vector<std::pair<int64_t, unsigned char>> coverage;  // pixel, value; others 0
};

// The row search and the zig-zag scans of the image against reads one pixel at a time,
// at 1, 2, 3 and all threads.
void ExpectScansAsNaive(const ScanFaultCase& c) {
  Image image = Blank(c.width, c.height);
  for (const auto& [pixel, value] : c.coverage) image.pixels[4 * pixel + 3] = value;
  const CoverageMask mask = BuildCoverageMask(image.pixels.data(), c.width, c.height, c.threshold);
  const int64_t size = int64_t{c.width} * c.height;
  const int64_t first = NaiveFirst(mask, 0, size);
  const int64_t last = NaiveLast(mask, 0, size);
  for (int threads : ThreadCounts()) {
    SCOPED_TRACE(std::string(c.fault) + " at " + std::to_string(threads) + " threads");
    const CoveredRows rows = FindCoveredRows(mask, threads);
    ASSERT_EQ(rows.found, first != kNoCoveredPixel);
    if (!rows.found) continue;
    EXPECT_EQ(rows.firstRow, first / c.width);
    EXPECT_EQ(rows.lastRow, last / c.width);
    // Every row between them, from the left on even vertices, from the right on odd.
    std::vector<Point> points(rows.lastRow - rows.firstRow + 1);
    PointList list;
    list.points = points.data();
    list.count = static_cast<int32_t>(points.size()) - 1;
    if (list.count == 0) continue;
    SampleZigZag(mask, rows.firstRow, rows.lastRow, list, threads);
    int32_t wrong = 0;
    for (int32_t k = 0; k <= list.count; ++k) {
      const int64_t row = rows.firstRow + k;
      const int64_t hit = k % 2 == 0 ? NaiveFirst(mask, row * c.width, (row + 1) * c.width)
                                     : NaiveLast(mask, row * c.width, (row + 1) * c.width);
      const double x = hit == kNoCoveredPixel ? kMissingColumn : hit - row * c.width;
      if (points[k].x != x || points[k].y != row) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Scans, PlantedFaultsAreCaught) {
  // Rows of one band each, 8 of them read first on the calling thread from either
  // end of the search; the 16 between are searched in bands shared among the threads.
  constexpr int32_t kWide = kBandPixels;
  constexpr int64_t kSerialRows = kSerialScanBytes / kBytesPerPixel / kWide;
  auto At = [](int64_t row, int64_t column) { return row * kWide + column; };
  const ScanFaultCase cases[] = {
      {"off-by-one at the block edge: last pixel of a block", 40, 3, 0, {{15, 9}, {40 + 31, 9}}},
      {"off-by-one at the block edge: first pixel of the next",
       40,
       3,
       0,
       {{16, 9}, {40 + 32, 9}, {80 + 16, 1}}},
      {"off-by-one at the block edge: the part block at a row's end",
       37,
       4,
       0,
       {{36, 1}, {37 + 32, 1}, {74 + 36, 1}, {111, 1}}},
      {"block tested as unsigned: negative threshold covers all", 33, 3, -1, {}},
      {"block tested as unsigned: lowest threshold covers all", 33, 3, INT32_MIN, {}},
      {"block tested as unsigned: coverage over 127",
       33,
       4,
       127,
       {{20, 128}, {40, 255}, {41, 127}}},
      {"block tested as unsigned: threshold past 255 covers none",
       33,
       3,
       256,
       {{0, 255}, {50, 255}}},
      {"row search stopping one band late: the first band after the calling thread's part",
       kWide,
       32,
       0,
       {{At(kSerialRows, 0), 1},
        {At(kSerialRows + 1, 7), 1},
        {At(31 - kSerialRows - 1, 9), 1},
        {At(31 - kSerialRows, kWide - 1), 1}}},
      {"row search stopping one band late: hits in neighbouring bands",
       kWide,
       32,
       0,
       {{At(kSerialRows + 2, kWide - 1), 1},
        {At(kSerialRows + 3, 0), 1},
        {At(31 - kSerialRows - 5, kWide - 1), 1},
        {At(31 - kSerialRows - 4, 0), 1}}},
      {"a scan that passes the first covered pixel",
       48,
       4,
       0,
       {{3, 1},
        {4, 1},
        {5, 1},
        {48 + 20, 1},
        {48 + 21, 1},
        {48 + 40, 1},
        {96 + 1, 1},
        {96 + 17, 1},
        {144 + 30, 1},
        {144 + 46, 1},
        {144 + 47, 1}}},
  };
  for (const ScanFaultCase& c : cases) ExpectScansAsNaive(c);
}

// The pixels of a block of rows and columns of a `width`-wide image, with coverage 200.
std::vector<std::pair<int64_t, unsigned char>> BlockPixels(int32_t width, int32_t top,
                                                           int32_t bottom, int32_t left,
                                                           int32_t right) {
  std::vector<std::pair<int64_t, unsigned char>> pixels;
  for (int64_t row = top; row <= bottom; ++row) {
    for (int64_t column = left; column <= right; ++column) {
      pixels.emplace_back(row * width + column, 200);
    }
  }
  return pixels;
}

TEST(Scans, ImagesOfPartBandsWithInkNearEitherEnd) {
  // The row search shares the range past its first kSerialScanBytes in bands of
  // kBandPixels; none of these images is a whole number of bands past that part, and
  // the ink lies where only the last, partial band of one of the two searches reaches
  // it: the search from the end running down to ink near the top, or the search from
  // the start running up to ink near the bottom.
  const ScanFaultCase cases[] = {
      {"ink in rows 10 to 20 of 2048 x 2048", 2048, 2048, 0, BlockPixels(2048, 10, 20, 100, 300)},
      {"ink in rows 2030 to 2040 of 2048 x 2048", 2048, 2048, 0,
       BlockPixels(2048, 2030, 2040, 7, 9)},
      {"the very first pixel of 1999 x 1501", 1999, 1501, 0, {{0, 1}}},
      {"the very last pixel of 1999 x 1501", 1999, 1501, 0, {{int64_t{1999} * 1501 - 1, 1}}},
      {"the first two rows of 1999 x 1501", 1999, 1501, 0, BlockPixels(1999, 0, 1, 1990, 1998)},
      {"the last two rows of 1999 x 1501", 1999, 1501, 0, BlockPixels(1999, 1499, 1500, 0, 3)},
      {"two pixels well past the calling thread's part of either search",
       1999,
       1501,
       0,
       {{int64_t{1999} * 300 + 5, 1}, {int64_t{1999} * 1200 + 1990, 1}}},
  };
  for (const ScanFaultCase& c : cases) ExpectScansAsNaive(c);
}

TEST(Scans, NoReadPastEitherEndOfTheRange) {
  // The pixels lie between two inaccessible pages: the scans from the start run up to
  // the page after the last pixel, those from the end down to the page before the
  // first, over every length from 16k - 16 to 16k + 16 pixels, with nothing covered
  // (every block read) and with only the far end's pixel covered.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  constexpr int64_t kShortest = 16384 - 16;
  constexpr int64_t kLongest = 16384 + 16;
  const size_t dataBytes = (4 * kLongest + page - 1) / page * page;
  void* mapped = mmap(nullptr, dataBytes + 2 * page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  unsigned char* const base = static_cast<unsigned char*>(mapped);
  unsigned char* const data = base + page;
  ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(data + dataBytes, page, PROT_NONE), 0);
  for (int64_t length = kShortest; length <= kLongest; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    for (const bool atEnd : {true, false}) {
      unsigned char* const pixels = atEnd ? data + dataBytes - 4 * length : data;
      const CoverageMask mask = BuildCoverageMask(pixels, static_cast<int32_t>(length), 1, 0);
      EXPECT_EQ(FirstCoveredPixel(mask, 0, length), kNoCoveredPixel);
      EXPECT_EQ(LastCoveredPixel(mask, 0, length), kNoCoveredPixel);
      EXPECT_FALSE(FindCoveredRows(mask, 2).found);
      const int64_t far = atEnd ? length - 1 : 0;
      pixels[4 * far + 3] = 1;
      EXPECT_EQ(FirstCoveredPixel(mask, 0, length), far);
      EXPECT_EQ(LastCoveredPixel(mask, 0, length), far);
      pixels[4 * far + 3] = 0;
    }
  }
  munmap(mapped, dataBytes + 2 * page);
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
  std::vector<Point> points(7);
  SampleZigZag(BuildCoverageMask(image.pixels.data(), 9, 9, 0), 1, 7, ListOf(points));
  EXPECT_EQ(Pairs(points.data(), 7),
            (Vertices{{2, 1}, {5, 2}, {-100, 3}, {-100, 4}, {-100, 5}, {6, 6}, {3, 7}}));
}

// The thread counts that the tests of the parallel stages run at: one, a few, and all.

TEST(SampleZigZag, RowProductNeedsSixtyFourBitsOnEveryBranch) {
  // 50,000 rows at spacing 1: (lastRow - firstRow) * k passes 2^31 from k = 42,950 on
  // (from 46,341 rows on for any k near the end). Width 1 samples little, on the
  // calling thread; width 2 samples 100,000 pixels, where a 32-bit product once put
  // 7,049 vertices on wrong rows; width 8 samples 400,000 pixels of a 1.6 MB buffer;
  // width 160 a buffer of 32 MB, larger than any cache, whose scans read far more than
  // is worth sharing among threads. Rows with r % 7 == 3 are empty, so that the gap
  // filling has tens of thousands of vertices to fill, too many to be left to one
  // thread. Covered columns run from Left(r) to Right(r).
  constexpr int32_t kHeight = 50000;
  for (int32_t width : {1, 2, 8, 160}) {
    auto Left = [width](int64_t r) { return static_cast<int32_t>(r % 5 * (width - 1) / 8); };
    auto Right = [width](int64_t r) {
      return static_cast<int32_t>(width - 1 - r % 3 * (width - 1) / 8);
    };
    auto Empty = [](int64_t r) { return r % 7 == 3; };
    Image image = Blank(width, kHeight);
    for (int32_t r = 0; r < kHeight; ++r) {
      if (Empty(r)) continue;
      for (int32_t c = Left(r); c <= Right(r); ++c) SetCoverage(image, r, c, 1);
    }
    const CoverageMask mask = BuildCoverageMask(image.pixels.data(), width, kHeight, 0);
    const CoveredRows rows = FindCoveredRows(mask);
    ASSERT_TRUE(rows.found);
    ASSERT_EQ(rows.firstRow, 0);
    ASSERT_EQ(rows.lastRow, kHeight - 1);
    const int32_t count = CountIntervals(rows.firstRow, rows.lastRow, 1);
    ASSERT_EQ(count, kHeight - 1);
    for (int threads : ThreadCounts()) {
      SCOPED_TRACE("width " + std::to_string(width) + " at " + std::to_string(threads) +
                   " threads");
      std::vector<Point> points(count + 1, Point{-7.0, -7.0});
      const PointList list = ListOf(points);
      SampleZigZag(mask, rows.firstRow, rows.lastRow, list, threads);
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
      FillUncoveredRows(list, threads);
      int32_t wrongColumns = 0;
      for (int32_t k = 0; k <= count; ++k) {
        const int32_t source = Empty(k) ? k - 2 : k;
        const double column = k % 2 == 0 ? Left(source) : Right(source);
        wrongColumns += points[k].x != column || points[k].y != k ? 1 : 0;
      }
      EXPECT_EQ(wrongColumns, 0);
    }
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
