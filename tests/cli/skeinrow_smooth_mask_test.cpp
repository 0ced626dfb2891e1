// A layer's mask made fit for the pen: the exact distance transform, morphology by a disc,
// the smoothing of a level's mask and the inset of a fill, shapes never let vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/skeinrow/layers/smooth_mask.h"
#include "tools/skeinrow/read/image.h"

namespace {

using skeinrow::Mask;

// '#' set, anything else not.
Mask Picture(const std::vector<std::string>& rows) {
  // Width comes from the first row alone, so every row must be as long as it; no rows gives a 0x0
  // mask, and cells go in row-major order, row 0 first.
  Mask mask;
  mask.width = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
  mask.height = static_cast<int32_t>(rows.size());
  for (const std::string& row : rows)
    for (char c : row) mask.cells.push_back(c == '#' ? 1 : 0);
  return mask;
}

// Inverse of Picture for comparison: any nonzero cell prints as '#', every other cell as '.', so
// results compare as whole pictures in one assertion.
std::vector<std::string> Rows(const Mask& mask) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < mask.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < mask.width; ++x)
      row += mask.cells[static_cast<size_t>(y) * mask.width + x] != 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// A mask the same on every run, each cell set with the odds `set` in 1000.
Mask RandomMask(int32_t width, int32_t height, uint32_t set, uint32_t seed) {
  // The loop steps a 32-bit linear congruential generator once per cell, and the same seed always
  // yields the same mask.
  Mask mask;
  mask.width = width;
  mask.height = height;
  mask.cells.resize(static_cast<size_t>(width) * height);
  for (unsigned char& cell : mask.cells) {
    // The shift drops the low 8 bits, whose cycles in this kind of generator are short; odds 0
    // leave every cell unset and odds 1000 set every cell, since the remainder is always below
    // 1000.
    seed = seed * 1664525u + 1013904223u;
    cell = (seed >> 8) % 1000 < set ? 1 : 0;
  }
  return mask;
}

// Anything outside the picture reads as unset, which is how every brute-force reference below
// treats the border as paper.
bool At(const Mask& mask, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return false;
  return mask.cells[static_cast<size_t>(y * mask.width + x)] != 0;
}

// The offsets within a disc of squared reach r2.
std::vector<std::pair<int64_t, int64_t>> Disc(double radius) {
  // Squaring and flooring turn the radius into a whole-number reach: 1.5 gives r2 = 2 and the 3x3
  // block of 9 offsets, 1.0 gives the 5-cell plus, 2.3 gives r2 = 5 and 21 offsets, and 0 gives
  // the centre alone.
  const int64_t r2 = static_cast<int64_t>(std::floor(radius * radius));
  const int64_t across = static_cast<int64_t>(std::ceil(radius));
  std::vector<std::pair<int64_t, int64_t>> offsets;
  for (int64_t dy = -across; dy <= across; ++dy)
    for (int64_t dx = -across; dx <= across; ++dx)
      if (dx * dx + dy * dy <= r2) offsets.emplace_back(dx, dy);
  return offsets;
}

// Morphology by trying every cell of the disc, paper all round the picture; `near` says
// whether a point of the plane lies within the disc of a set cell.
Mask BruteErode(const Mask& mask, double radius) {
  // A cell stays set only if every disc offset lands on a set cell; an offset past the edge reads
  // as unset, so cells near the border are eroded.
  Mask out = mask;
  for (int64_t y = 0; y < mask.height; ++y)
    for (int64_t x = 0; x < mask.width; ++x) {
      bool inside = true;
      for (const auto& [dx, dy] : Disc(radius)) inside = inside && At(mask, x + dx, y + dy);
      out.cells[static_cast<size_t>(y * mask.width + x)] = inside;
    }
  return out;
}

// True as soon as one disc offset from (x, y) hits a set cell; the point may lie outside the
// picture.
bool Near(const Mask& mask, int64_t x, int64_t y, double radius) {
  for (const auto& [dx, dy] : Disc(radius))
    if (At(mask, x + dx, y + dy)) return true;
  return false;
}

// Dilation: each cell becomes set when some set cell lies within its disc.
Mask BruteDilate(const Mask& mask, double radius) {
  Mask out = mask;
  for (int64_t y = 0; y < mask.height; ++y)
    for (int64_t x = 0; x < mask.width; ++x)
      out.cells[static_cast<size_t>(y * mask.width + x)] = Near(mask, x, y, radius);
  return out;
}

// Closing over the whole plane: every point of the cell's disc, past the border too, lies
// within the disc of a set cell.
Mask BruteClose(const Mask& mask, double radius) {
  // Because Near is asked about points past the border, the dilation here is not clipped to the
  // picture; clipping it first would let the erosion eat shapes that touch the border, as the
  // literal border case below checks.
  Mask out = mask;
  for (int64_t y = 0; y < mask.height; ++y)
    for (int64_t x = 0; x < mask.width; ++x) {
      bool covered = true;
      for (const auto& [dx, dy] : Disc(radius))
        covered = covered && Near(mask, x + dx, y + dy, radius);
      out.cells[static_cast<size_t>(y * mask.width + x)] = covered;
    }
  return out;
}

// The squared distance from each cell to the nearest unset cell or the paper round the
// picture.
std::vector<int64_t> BruteWear(const Mask& mask) {
  // Squared distance to the nearest unset cell, with the paper just outside counting as unset; in
  // a full 4x4 mask cell (1,1) has edge min(2,2,3,3) = 2, so its wear is 4.
  std::vector<int64_t> wear(mask.cells.size());
  for (int64_t y = 0; y < mask.height; ++y)
    for (int64_t x = 0; x < mask.width; ++x) {
      const int64_t edge = std::min({x + 1, y + 1, mask.width - x, mask.height - y});
      int64_t best = edge * edge;
      for (int64_t v = 0; v < mask.height; ++v)
        for (int64_t u = 0; u < mask.width; ++u)
          if (!At(mask, u, v)) best = std::min(best, (u - x) * (u - x) + (v - y) * (v - y));
      wear[static_cast<size_t>(y * mask.width + x)] = best;
    }
  return wear;
}

// The 8-connected shapes of a mask, each a list of cell indices.
std::vector<std::vector<size_t>> Shapes(const Mask& mask) {
  // Depth-first flood fill over the 8 neighbours; cells are marked seen when pushed, so each
  // enters one shape once, and shape[0] is the shape's lowest index.
  std::vector<std::vector<size_t>> shapes;
  std::vector<bool> seen(mask.cells.size());
  for (size_t start = 0; start < mask.cells.size(); ++start) {
    if (!mask.cells[start] || seen[start]) continue;
    std::vector<size_t> shape{start}, todo{start};
    seen[start] = true;
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      const int64_t x = static_cast<int64_t>(i % mask.width),
                    y = static_cast<int64_t>(i / mask.width);
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dx = -1; dx <= 1; ++dx) {
          if (!At(mask, x + dx, y + dy)) continue;
          const size_t j = static_cast<size_t>((y + dy) * mask.width + x + dx);
          if (seen[j]) continue;
          seen[j] = true;
          shape.push_back(j);
          todo.push_back(j);
        }
    }
    shapes.push_back(shape);
  }
  return shapes;
}

// True when the mask has any of the listed cells set; the indices assume the mask has the same
// size as the one they came from.
bool AnySet(const Mask& mask, const std::vector<size_t>& cells) {
  for (size_t i : cells)
    if (mask.cells[i]) return true;
  return false;
}

// The expected value is the squared distance to the nearest set cell, the reverse of BruteWear,
// over sizes down to single rows and columns.
TEST(MaskDistance, MatchesTryingEverySetCell) {
  struct Size {
    int32_t width;
    int32_t height;
  };
  const Size sizes[] = {{1, 1},  {1, 9},  {9, 1},   {2, 2},  {5, 7},
                        {16, 3}, {3, 16}, {23, 19}, {40, 40}};
  const uint32_t odds[] = {0, 20, 200, 500, 900, 1000};
  // The seed is bumped before each mask, so no two masks in the loop share a seed.
  uint32_t seed = 11;
  for (const Size& size : sizes) {
    for (uint32_t set : odds) {
      const Mask mask = RandomMask(size.width, size.height, set, ++seed);
      std::vector<uint64_t> squared;
      ASSERT_TRUE(skeinrow::SquaredDistances(mask, squared).ok);
      ASSERT_EQ(squared.size(), mask.cells.size());
      for (int64_t y = 0; y < size.height; ++y)
        for (int64_t x = 0; x < size.width; ++x) {
          // Starting from kNoFeature means a mask with odds 0 expects that value in every cell,
          // while odds 1000 expects zero everywhere.
          uint64_t best = skeinrow::kNoFeature;
          for (int64_t v = 0; v < size.height; ++v)
            for (int64_t u = 0; u < size.width; ++u)
              if (At(mask, u, v))
                best = std::min<uint64_t>(
                    best, static_cast<uint64_t>((u - x) * (u - x) + (v - y) * (v - y)));
          ASSERT_EQ(squared[static_cast<size_t>(y * size.width + x)], best)
              << size.width << "x" << size.height << " odds " << set << " at " << x << "," << y;
        }
    }
  }
}

// Radii of 0 and fractions check how the radius is rounded to a disc; width runs from 17 to 21
// with the seed, so the shapes differ in both directions.
TEST(MaskMorphology, MatchesTryingEveryCellOfTheDisc) {
  const double radii[] = {0.0, 0.5, 1.0, 1.5, 2.0, 2.3, 3.0, 4.5};
  const uint32_t odds[] = {100, 500, 850};
  uint32_t seed = 5;
  for (double radius : radii) {
    for (uint32_t set : odds) {
      ++seed;
      const Mask mask = RandomMask(17 + static_cast<int32_t>(seed % 5), 13, set, seed);
      // Each operation works in place, so each needs its own copy of the same mask.
      Mask eroded = mask, dilated = mask, opened = mask, closed = mask;
      ASSERT_TRUE(skeinrow::ErodeMask(eroded, radius).ok);
      ASSERT_TRUE(skeinrow::DilateMask(dilated, radius).ok);
      ASSERT_TRUE(skeinrow::OpenMask(opened, radius).ok);
      ASSERT_TRUE(skeinrow::CloseMask(closed, radius).ok);
      EXPECT_EQ(Rows(eroded), Rows(BruteErode(mask, radius))) << radius << " " << set;
      EXPECT_EQ(Rows(dilated), Rows(BruteDilate(mask, radius))) << radius << " " << set;
      // Opening is checked as dilation of the erosion, both clipped to the picture, whereas
      // closing uses the unclipped BruteClose.
      EXPECT_EQ(Rows(opened), Rows(BruteDilate(BruteErode(mask, radius), radius)))
          << radius << " " << set;
      EXPECT_EQ(Rows(closed), Rows(BruteClose(mask, radius))) << radius << " " << set;
    }
  }
}

// Each case states exactly what one operation does to a small picture.
TEST(MaskMorphology, LiteralPictures) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    // One function pointer type covers all four morphology calls, so they share a single table.
    skeinrow::Status (*op)(Mask&, double);
    double radius;
    std::vector<std::string> out;
  };
  // In the first case the r=1 disc is the plus: the 4x4 block erodes to its central 2x2, and the
  // plus grows that back without the four corners, while the single speck cannot hold a plus and
  // goes.
  const Case cases[] = {
      {"opening r=1 removes a speck and rounds a block's corners",
       {".........", ".#.......", ".........", "...####..", "...####..", "...####..", "...####..",
        "........."},
       skeinrow::OpenMask,
       1.0,
       {".........", ".........", ".........", "....##...", "...####..", "...####..", "....##...",
        "........."}},
      {"closing r=1 fills a one-cell hole",
       {".......", ".#####.", ".##.##.", ".#####.", "......."},
       skeinrow::CloseMask,
       1.0,
       {".......", ".#####.", ".#####.", ".#####.", "......."}},
      {"closing keeps a shape's touch with the border and its gap to the other",
       {"#####.", "#####.", "......"},
       skeinrow::CloseMask,
       1.0,
       {"#####.", "#####.", "......"}},
      {"opening r=1.5 removes a bar two cells wide",
       {"..........", ".########.", ".########.", ".........."},
       skeinrow::OpenMask,
       1.5,
       {"..........", "..........", "..........", ".........."}},
      {"erosion wears from the paper round the picture",
       {"####", "####", "####", "####"},
       skeinrow::ErodeMask,
       1.0,
       {"....", ".##.", ".##.", "...."}},
  };
  // Each case runs its operation on a fresh mask, so no case sees another's output.
  for (const Case& c : cases) {
    Mask mask = Picture(c.in);
    ASSERT_TRUE(c.op(mask, c.radius).ok) << c.what;
    EXPECT_EQ(Rows(mask), c.out) << c.what;
  }
}

// Smoothing reports counts besides the mask: the shapes seen, the shapes kept as dots and the
// fragments removed.
TEST(MaskSmoothing, RemovesFragmentsKeepsThinShapesAndFillsHoles) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    double radius;
    std::vector<std::string> out;
    int64_t shapes;
    int64_t dots;
    int64_t fragments;
  };
  // The speck has 1 cell, fewer than the plus's 5, so it counts as a fragment; the bar's 16 cells
  // outnumber the 9-cell disc, so it is kept as one dot, and since every bar cell borders an unset
  // cell no cell is deeper than another.
  const Case cases[] = {
      {"a speck goes, a block is opened",
       {".........", ".#.......", ".........", "...####..", "...####..", "...####..", "...####..",
        "........."},
       1.0,
       {".........", ".........", ".........", "....##...", "...####..", "...####..", "....##...",
        "........."},
       2,
       0,
       1},
      {"a bar thinner than the disc but larger keeps its ridge, here all of it",
       {"..........", ".########.", ".########.", ".........."},
       1.5,
       {"..........", ".########.", ".########.", ".........."},
       1,
       1,
       0},
      {"a hole and a notch narrower than the disc are filled",
       {"............", ".##########.", ".##########.", ".##########.", ".####.####..",
        ".##########.", ".##########.", ".##########.", "............"},
       1.5,
       {"............", ".##########.", ".##########.", ".##########.", ".##########.",
        ".##########.", ".##########.", ".##########.", "............"},
       1,
       0,
       0},
  };
  // A fresh MaskChanges per case keeps counts from one case out of the next.
  for (const Case& c : cases) {
    Mask mask = Picture(c.in);
    skeinrow::MaskChanges changes;
    ASSERT_TRUE(skeinrow::SmoothLevelMask(mask, c.radius, changes).ok) << c.what;
    EXPECT_EQ(Rows(mask), c.out) << c.what;
    EXPECT_EQ(changes.shapes, c.shapes) << c.what;
    EXPECT_EQ(changes.dotsKept, c.dots) << c.what;
    EXPECT_EQ(changes.fragmentsRemoved, c.fragments) << c.what;
  }
}

// At radius 2 the disc has 13 cells and fits in neither block, so the erosion alone would leave
// nothing of them.
TEST(MaskInset, KeepsTheDotsOfShapesTheErosionWouldErase) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    double radius;
    std::vector<std::string> out;
    int64_t dots;
  };
  // In the second case the 5x5 block erodes to 3x3, while the one-cell speck and the one-wide line
  // are erased by erosion; every cell of the line borders paper, so all of it is deepest and kept,
  // giving two dots.
  const Case cases[] = {
      {"a 3x3 square keeps its centre, a 4x3 block its two middle cells",
       {"............", ".###...####.", ".###...####.", ".###...####.", "............"},
       2.0,
       {"............", "............", "..#.....##..", "............", "............"},
       2},
      {"a block is inset, a speck and a line kept",
       {".......#.", ".#####...", ".#####.#.", ".#####.#.", ".#####.#.", ".#####.#.", "........."},
       1.0,
       {".......#.", ".........", "..###..#.", "..###..#.", "..###..#.", ".......#.", "........."},
       2},
  };
  for (const Case& c : cases) {
    Mask mask = Picture(c.in);
    skeinrow::MaskChanges changes;
    ASSERT_TRUE(skeinrow::InsetMask(mask, c.radius, changes).ok) << c.what;
    EXPECT_EQ(Rows(mask), c.out) << c.what;
    EXPECT_EQ(changes.dotsKept, c.dots) << c.what;
    // Inset only ever adds dots back; it never counts any shape as a fragment.
    EXPECT_EQ(changes.fragmentsRemoved, 0) << c.what;
  }
}

// On random masks: the inset erodes, and every shape the erosion erases keeps exactly its
// deepest cells; smoothing counts as fragments the shapes the opening erases that are
// smaller than the disc and keeps the others.
TEST(MaskInset, NoShapeVanishesOnRandomMasks) {
  // These radii give discs of 5, 9, 13 and 29 cells.
  const double radii[] = {1.0, 1.5, 2.0, 3.0};
  uint32_t seed = 77;
  int64_t totalErased = 0, totalSmall = 0, totalLarge = 0;
  for (double radius : radii) {
    for (uint32_t set : {300u, 550u, 700u}) {
      const Mask mask = RandomMask(24, 18, set, ++seed);
      const std::vector<std::vector<size_t>> shapes = Shapes(mask);
      const std::vector<int64_t> wear = BruteWear(mask);
      const Mask eroded = BruteErode(mask, radius);
      Mask inset = mask;
      skeinrow::MaskChanges changes;
      ASSERT_TRUE(skeinrow::InsetMask(inset, radius, changes).ok);
      // The reported shape count matches the 8-connected count, so shapes touching only at a
      // corner count as one.
      EXPECT_EQ(changes.shapes, static_cast<int64_t>(shapes.size()));
      int64_t erased = 0;
      for (const std::vector<size_t>& shape : shapes) {
        EXPECT_TRUE(AnySet(inset, shape)) << radius << " shape at " << shape[0];
        // Where the erosion leaves any part of a shape, the inset must match the erosion exactly
        // on that shape's cells.
        if (AnySet(eroded, shape)) {
          for (size_t i : shape) EXPECT_EQ(inset.cells[i], eroded.cells[i]) << radius << " " << i;
          continue;
        }
        ++erased;
        // Ties all stay: every cell at the deepest wear is kept, not just one.
        int64_t deepest = 0;
        for (size_t i : shape) deepest = std::max(deepest, wear[i]);
        for (size_t i : shape)
          EXPECT_EQ(inset.cells[i] != 0, wear[i] == deepest) << radius << " " << i;
      }
      EXPECT_EQ(changes.dotsKept, erased) << radius << " " << set;
      totalErased += erased;

      // The disc's cell count is the line between a fragment and a large shape; for radius 1.5 a
      // shape of 8 cells is a fragment and one of 9 is kept.
      const size_t disc = Disc(radius).size();
      const Mask opened = BruteDilate(eroded, radius);
      int64_t small = 0, large = 0;
      for (const std::vector<size_t>& shape : shapes) {
        // Only shapes the opening erases completely are sorted into small and large.
        if (AnySet(opened, shape)) continue;
        (shape.size() < disc ? small : large) += 1;
      }
      Mask smoothed = mask;
      // changes is reused from the inset call, so these expectations hold only if smoothing sets
      // its counts rather than adding to them.
      ASSERT_TRUE(skeinrow::SmoothLevelMask(smoothed, radius, changes).ok);
      EXPECT_EQ(changes.fragmentsRemoved, small) << radius << " " << set;
      EXPECT_EQ(changes.dotsKept, large) << radius << " " << set;
      totalSmall += small;
      totalLarge += large;
      for (const std::vector<size_t>& shape : shapes) {
        // Every shape at least as large as the disc must still have a set cell after smoothing.
        if (shape.size() >= disc) {
          EXPECT_TRUE(AnySet(smoothed, shape)) << radius;
        }
      }
    }
  }
  // The masks hold shapes of every kind the rules tell apart.
  EXPECT_GT(totalErased, 10);
  // Without these floors a run of masks lacking small or large shapes would pass without testing
  // the rules.
  EXPECT_GT(totalSmall, 10);
  EXPECT_GT(totalLarge, 10);
}

// Every refused call must leave both the mask and the reported counts as they were.
TEST(MaskSmoothing, RefusesBadRadiiAndMasksThatLieAboutTheirSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Mask good = RandomMask(6, 5, 500, 3);
  // The last radius lies just past the allowed maximum.
  for (double radius : {-1.0, nan, inf, skeinrow::kMaxMaskRadius + 0.5}) {
    Mask mask = good;
    skeinrow::MaskChanges changes;
    // A marker value: had the refused call written its counts, this would no longer be 99.
    changes.shapes = 99;
    const skeinrow::Status status = skeinrow::SmoothLevelMask(mask, radius, changes);
    EXPECT_FALSE(status.ok) << radius;
    EXPECT_EQ(status.fault, skeinrow::Fault::kCommandLine);
    EXPECT_EQ(changes.shapes, 99);
    EXPECT_FALSE(skeinrow::InsetMask(mask, radius, changes).ok);
    EXPECT_FALSE(skeinrow::ErodeMask(mask, radius).ok);
    EXPECT_FALSE(skeinrow::CloseMask(mask, radius).ok);
    EXPECT_EQ(mask.cells, good.cells);
  }
  // Each mask lies in a different way: tall claims 30 cells but holds 30 for 6x5, negative has a
  // product of 30 that matches the cells but negative sides, and ragged is one cell short.
  Mask tall = good, negative = good, ragged = good;
  tall.height = 6;
  negative.width = -6;
  negative.height = -5;
  ragged.cells.pop_back();
  for (Mask* mask : {&tall, &negative, &ragged}) {
    const std::vector<unsigned char> before = mask->cells;
    skeinrow::MaskChanges changes;
    std::vector<uint64_t> squared;
    // The size check must reject negative sides even when their product equals the cell count.
    EXPECT_FALSE(skeinrow::MaskMatchesSize(*mask));
    EXPECT_FALSE(skeinrow::SmoothLevelMask(*mask, 1.0, changes).ok);
    EXPECT_FALSE(skeinrow::InsetMask(*mask, 1.0, changes).ok);
    EXPECT_FALSE(skeinrow::OpenMask(*mask, 1.0).ok);
    EXPECT_FALSE(skeinrow::DilateMask(*mask, 1.0).ok);
    EXPECT_FALSE(skeinrow::SquaredDistances(*mask, squared).ok);
    EXPECT_EQ(mask->cells, before);
  }
  // An empty mask is a mask.
  Mask empty;
  skeinrow::MaskChanges changes;
  EXPECT_TRUE(skeinrow::SmoothLevelMask(empty, 2.0, changes).ok);
  EXPECT_EQ(changes.shapes, 0);
}

TEST(MaskCoverage, CutsAtTheThresholdAndWritesBackForTheTrace) {
  // Coverage is each pixel's alpha byte; the colour bytes are kept at 10, 20, 30 to show they are
  // left alone.
  skeinrow::RgbaImage image;
  image.width = 4;
  image.height = 2;
  const unsigned char coverage[] = {0, 99, 100, 101, 255, 7, 200, 100};
  for (unsigned char c : coverage) image.pixels.insert(image.pixels.end(), {10, 20, 30, c});
  Mask mask;
  // Only coverage strictly above 100 sets a cell: 100 stays unset while 101 is set, so the rows
  // read "...#" and "#.#.".
  ASSERT_TRUE(skeinrow::MaskFromCoverage(image, 100, mask).ok);
  EXPECT_EQ(Rows(mask), (std::vector<std::string>{"...#", "#.#."}));
  // Setting cell 0 by hand shows the write-back follows the mask, not the old coverage of 0.
  mask.cells[0] = 1;
  ASSERT_TRUE(skeinrow::CoverageFromMask(mask, image).ok);
  // Set cells are written as 255 and unset ones as 0, whatever the old alpha was.
  const unsigned char written[] = {255, 0, 0, 255, 255, 0, 255, 0};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(image.pixels[i * 4 + 3], written[i]) << i;
    EXPECT_EQ(image.pixels[i * 4], 10) << i;
    // Reading the written alpha back against kMaskThreshold gives the same mask, so the round trip
    // is lossless.
    EXPECT_EQ(written[i] > skeinrow::kMaskThreshold, mask.cells[i] != 0);
  }
  // 8x1 has the same pixel count as 4x2, yet the mismatch in shape alone is refused.
  skeinrow::RgbaImage other = image;
  other.width = 8;
  other.height = 1;
  EXPECT_FALSE(skeinrow::CoverageFromMask(mask, other).ok);
  other.height = 2;
  // 8x2 would need 16 pixels and the image holds 8, so the read is refused, and the mask keeps its
  // earlier width of 4.
  EXPECT_FALSE(skeinrow::MaskFromCoverage(other, 100, mask).ok);
  EXPECT_EQ(mask.width, 4);
}

}  // namespace
