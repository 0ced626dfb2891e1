// Outlines: the contours of a shape's runs by marching squares, simplified, on its ink.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/shape_helpers.h"
#include "tests/cli/stages_support.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/trace/outline.h"

namespace stagetest {
namespace {

using Path = std::vector<quarnet::Point>;

std::vector<Path> OutlinesOf(const skeinrow::RegionSet& set, const skeinrow::Region& region) {
  return skeinrow::OutlineRuns(set.runs.data() + region.firstRun, region.runCount);
}

std::string Text(const std::vector<Path>& paths) {
  std::string text;
  for (const Path& path : paths) {
    for (const quarnet::Point& p : path)
      text += "(" + std::to_string(p.x).substr(0, 4) + "," + std::to_string(p.y).substr(0, 4) + ")";
    text += "\n";
  }
  return text;
}

// Twice the signed area of a closed path: positive when it turns clockwise on the page
// (rows running down).
double TwiceArea(const Path& path) {
  double sum = 0.0;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    sum += path[i].x * path[i + 1].y - path[i + 1].x * path[i].y;
  return sum;
}

// A 5 x 5 ring: the outer contour half a pixel out with its corners cut, the hole's
// half a pixel in, each closed, the ink on their left.
TEST(Outline, RingOfFivePixels) {
  const skeinrow::RegionSet set = stagetest::RegionsOf(
      PictureImage({".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."}),
      0);
  ASSERT_EQ(set.regions.size(), 1u);
  const std::vector<Path> paths = OutlinesOf(set, set.regions[0]);
  // Pixels at columns and rows 1 to 5; the hole is 2 to 4.
  const std::vector<Path> expected = {{{1.0, 0.5},
                                       {0.5, 1.0},
                                       {0.5, 5.0},
                                       {1.0, 5.5},
                                       {5.0, 5.5},
                                       {5.5, 5.0},
                                       {5.5, 1.0},
                                       {5.0, 0.5},
                                       {1.0, 0.5}},
                                      {{2.0, 1.5},
                                       {4.0, 1.5},
                                       {4.5, 2.0},
                                       {4.5, 4.0},
                                       {4.0, 4.5},
                                       {2.0, 4.5},
                                       {1.5, 4.0},
                                       {1.5, 2.0},
                                       {2.0, 1.5}}};
  EXPECT_EQ(Text(paths), Text(expected));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_LT(TwiceArea(paths[0]), 0.0);  // the outside turns one way
  EXPECT_GT(TwiceArea(paths[1]), 0.0);  // the hole the other
}

TEST(Outline, LonePixelAndCornerNeighbours) {
  const skeinrow::RegionSet dot = stagetest::RegionsOf(PictureImage({"...", ".#.", "..."}), 0);
  const std::vector<Path> paths = OutlinesOf(dot, dot.regions[0]);
  const Path diamond = {{1.0, 0.5}, {0.5, 1.0}, {1.0, 1.5}, {1.5, 1.0}, {1.0, 0.5}};
  EXPECT_EQ(Text(paths), Text({diamond}));
  // Pixels touching at a corner are one shape, with one contour.
  const skeinrow::RegionSet pair =
      stagetest::RegionsOf(PictureImage({"#...", ".#..", "..##", "..##"}), 0);
  ASSERT_EQ(pair.regions.size(), 1u);
  EXPECT_EQ(OutlinesOf(pair, pair.regions[0]).size(), 1u);
  EXPECT_TRUE(skeinrow::OutlineRuns(nullptr, 0).empty());
}

// On the measured shapes: one contour per boundary (one for the disc, two for the ring,
// three for the 8), each closed, every stroke on the ink, and every pixel at the edge
// of the shape within a pixel of a contour.
TEST(Outline, ContoursOfTheMeasuredShapesStayOnTheInk) {
  struct Case {
    const char* name;
    bool (*inside)(int32_t, int32_t);
    size_t contours;
  };
  const Case cases[] = {{"disc", InDisc, 1}, {"ring", InRing, 2}, {"eight", InEight, 3}};
  for (const Case& c : cases) {
    const skeinrow::RegionSet set = stagetest::RegionsOf(MaskImage(64, 64, c.inside), 0);
    ASSERT_EQ(set.regions.size(), 1u) << c.name;
    const skeinrow::InkRows ink = skeinrow::IndexRows(set, set.regions[0]);
    const std::vector<Path> paths = OutlinesOf(set, set.regions[0]);
    ASSERT_EQ(paths.size(), c.contours) << c.name;
    for (const Path& path : paths) {
      ASSERT_GE(path.size(), 4u);
      EXPECT_EQ(path.front().x, path.back().x);
      EXPECT_EQ(path.front().y, path.back().y);
      EXPECT_TRUE(PathNearInk(ink, path)) << c.name;
    }
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        if (!c.inside(x, y)) continue;
        const bool edge = !c.inside(x - 1, y) || !c.inside(x + 1, y) || !c.inside(x, y - 1) ||
                          !c.inside(x, y + 1);
        if (!edge) continue;
        double nearest = HUGE_VAL;
        for (const Path& path : paths)
          nearest = std::min(nearest, DistanceToPath(quarnet::Point{double(x), double(y)}, path));
        EXPECT_LE(nearest, 0.5 + skeinrow::kOutlineTolerance) << c.name << " " << x << "," << y;
      }
    }
  }
}

TEST(Outline, SimplifyKeepsEndsAndWhatStraysBeyondTheTolerance) {
  const Path line = {{0, 0}, {1, 0}, {2, 0.1}, {3, 0}, {4, 0}};
  EXPECT_EQ(Text({skeinrow::SimplifyPath(line, 0.25)}), Text({{{0, 0}, {4, 0}}}));
  EXPECT_EQ(Text({skeinrow::SimplifyPath(line, 0.05)}), Text({{{0, 0}, {2, 0.1}, {4, 0}}}));
  const Path square = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}, {0, 0}};
  EXPECT_EQ(Text({skeinrow::SimplifyPath(square, 0.25)}),
            Text({{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}}));
  const Path point = {{3, 3}, {3, 3}, {3, 3}};
  EXPECT_EQ(skeinrow::SimplifyPath(point, 0.25).size(), 2u);
  EXPECT_EQ(skeinrow::SimplifyPath(Path{{1, 1}}, 0.25).size(), 1u);
}

}  // namespace
}  // namespace stagetest
