// One lattice of rows per pass: every shape and piece of a pass draws the same rows, a
// spacing apart, at 0 and 45 degrees; a shape too small for a row is drawn as a dot; a
// piece without a row joins its neighbours or is left to the rows around; a shape's
// turned buffer is a window of the image's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/shape_helpers.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/turn.h"
#include "tools/skeinrow/trace/trace.h"

namespace clitest {
namespace {

using skeinrow::Point;

// An image whose coverage is 128 where inside(x, y) holds (a grey shape) and 0 elsewhere.
template <typename Inside>
skeinrow::RgbaImage GreyImage(int32_t width, int32_t height, const Inside& inside) {
  skeinrow::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (inside(x, y)) image.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = 128;
    }
  }
  return image;
}

// The grey disc with a square hole: a disc of radius 45 about (50, 50), less the square
// of side 30 about its centre.
bool InDiscWithHole(int32_t x, int32_t y) {
  const bool hole = x >= 35 && x < 65 && y >= 35 && y < 65;
  return std::hypot(x + 0.5 - 50.0, y + 0.5 - 50.0) <= 45.0 && !hole;
}

skeinrow::TraceSettings PerShape(int32_t spacing, double direction, bool meander) {
  skeinrow::TraceSettings settings;
  settings.perShape = true;
  settings.spacing = spacing;
  settings.direction = direction;
  settings.meander = meander;
  settings.travelAlongInk = false;  // each piece's own strokes, nothing travelled
  return settings;
}

// Where a stroke's row lies across the pass's rows: the turned y of an image point
// (relative to the image's centre) for rows that run at `degrees`.
double RowOf(Point p, double degrees) {
  return skeinrow::UnturnPoint(skeinrow::TurnBy(skeinrow::Radians(degrees)), p).y;
}

// The rows a pass's paths draw: for a meander each stroke along a row, for a zig-zag
// each vertex (its strokes run from one row's end to the next row's other end).
std::vector<double> StrokeRows(const std::vector<skeinrow::DrawnPath>& paths, double degrees,
                               bool meander, int64_t shape = -2) {
  std::vector<double> rows;
  for (const skeinrow::DrawnPath& path : paths) {
    if (shape != -2 && path.shape != shape) continue;
    const std::vector<Point>& p = path.points;
    for (size_t k = 0; k < p.size(); ++k) {
      const double row = RowOf(p[k], degrees);
      if (!meander) {
        rows.push_back(row);
      } else if (k + 1 < p.size() && std::fabs(RowOf(p[k + 1], degrees) - row) < 1e-9) {
        rows.push_back(row);
      }
    }
  }
  std::sort(rows.begin(), rows.end());
  std::vector<double> distinct;
  for (double row : rows) {
    if (distinct.empty() || row - distinct.back() > 1e-9) distinct.push_back(row);
  }
  return distinct;
}

// The grey disc with a square hole at spacings 4 and 5, rows at 0 and 45 degrees, each
// pattern: every row a whole number of spacings from the first, so that no two
// neighbouring rows lie closer than 0.9 spacing (each piece's own rows used to start at
// its first row: 0.9 px apart at 4.5 px).
TEST(SkeinrowLattice, DiscWithSquareHoleKeepsItsRowsASpacingApart) {
  const skeinrow::RgbaImage image = GreyImage(100, 100, InDiscWithHole);
  for (const int32_t spacing : {4, 5}) {
    for (const double direction : {0.0, 45.0}) {
      for (const bool meander : {false, true}) {
        SCOPED_TRACE(std::to_string(spacing) + " at " + std::to_string(direction) +
                     (meander ? " meander" : " zigzag"));
        skeinrow::Drawing drawing;
        skeinrow::TraceSummary summary;
        ASSERT_TRUE(
            skeinrow::TraceDrawing(image, PerShape(spacing, direction, meander), drawing, summary)
                .ok);
        ASSERT_EQ(drawing.layers.size(), 1u);
        EXPECT_GT(summary.pieces, 3);  // above, below and beside the hole at least
        const std::vector<double> rows = StrokeRows(drawing.layers[0].paths, direction, meander);
        ASSERT_GE(rows.size(), 90u / static_cast<size_t>(spacing) - 2);
        double closest = HUGE_VAL;
        for (size_t k = 0; k < rows.size(); ++k) {
          const double steps = (rows[k] - rows[0]) / spacing;
          EXPECT_NEAR(steps, std::round(steps), 1e-9) << rows[k];
          if (k > 0) closest = std::min(closest, rows[k] - rows[k - 1]);
        }
        EXPECT_GE(closest, 0.9 * spacing);
      }
    }
  }
}

// Two discs side by side along the rows, of other sizes and a little apart across
// them, so that their first rows differ: where both have rows, they are the same rows,
// at 0, 30 and 45 degrees (exactly the same along the image's rows).
TEST(SkeinrowLattice, ShapesSideBySideShareRows) {
  for (const double direction : {0.0, 30.0, 45.0}) {
    SCOPED_TRACE(direction);
    // Along the rows is (c, -s) on the image, across them (s, c).
    const skeinrow::Turn turn = skeinrow::TurnBy(skeinrow::Radians(direction));
    const skeinrow::RgbaImage image = GreyImage(100, 100, [&](int32_t x, int32_t y) {
      const double along = (x + 0.5 - 50.0) * turn.c - (y + 0.5 - 50.0) * turn.s;
      const double across = (x + 0.5 - 50.0) * turn.s + (y + 0.5 - 50.0) * turn.c;
      return std::hypot(along + 22.0, across + 1.3) <= 17.0 ||
             std::hypot(along - 20.0, across - 2.9) <= 14.2;
    });
    skeinrow::Drawing drawing;
    skeinrow::TraceSummary summary;
    ASSERT_TRUE(skeinrow::TraceDrawing(image, PerShape(5, direction, true), drawing, summary).ok);
    ASSERT_EQ(summary.kept, 2);
    const std::vector<skeinrow::DrawnPath>& paths = drawing.layers.at(0).paths;
    const std::vector<double> first = StrokeRows(paths, direction, true, 0);
    const std::vector<double> second = StrokeRows(paths, direction, true, 1);
    ASSERT_GE(first.size(), 5u);
    ASSERT_GE(second.size(), 5u);
    size_t shared = 0;
    for (double row : second) {
      if (row < first.front() || row > first.back()) continue;
      const auto near = std::lower_bound(first.begin(), first.end(), row - 1e-9);
      ASSERT_NE(near, first.end());
      const double tolerance = direction == 0.0 ? 0.0 : 1e-9;
      EXPECT_LE(std::fabs(*near - row), tolerance) << row;
      ++shared;
    }
    EXPECT_GE(shared, 4u);
  }
}

// A shape too small for a lattice row is drawn as a dot, a stroke along its middle row,
// in its first pass only (rows 0, 4, 8 at spacing 4: the bar on rows 1 and 2 has none and
// is drawn on row 1; the block on rows 3 to 5 draws row 4; a lone pixel on row 6 is a
// stroke of no length). Crosshatched, the bar is crossed by column 4 of the second
// pass's lattice and draws that instead; the pixel, on column 2, keeps its dot.
TEST(SkeinrowLattice, ShapeTooSmallForARowGetsADot) {
  const skeinrow::RgbaImage image = TextImage({
      "..........",
      ".####.....",
      ".####.....",
      "......###.",
      "......###.",
      "......###.",
      "..#.......",
  });
  for (const bool meander : {false, true}) {
    for (const bool crosshatch : {false, true}) {
      SCOPED_TRACE(std::string(meander ? "meander" : "zigzag") + (crosshatch ? " crosshatch" : ""));
      skeinrow::TraceSettings settings = PerShape(4, 0.0, meander);
      settings.crosshatch = crosshatch;
      skeinrow::Drawing drawing;
      skeinrow::TraceSummary summary;
      ASSERT_TRUE(skeinrow::TraceDrawing(image, settings, drawing, summary).ok);
      EXPECT_EQ(summary.dots, crosshatch ? 1 : 2);
      // Per pass and shape, the points drawn.
      std::vector<std::vector<std::vector<Point>>> drawn(drawing.layers.size(),
                                                         std::vector<std::vector<Point>>(3));
      for (size_t pass = 0; pass < drawing.layers.size(); ++pass) {
        for (const skeinrow::DrawnPath& path : drawing.layers[pass].paths) {
          ASSERT_GE(path.shape, 0);
          std::vector<Point>& points = drawn[pass].at(static_cast<size_t>(path.shape));
          points.insert(points.end(), path.points.begin(), path.points.end());
        }
      }
      // Relative to the image's centre (5, 3.5).
      const std::vector<Point> bar{{-4.0, -2.5}, {-1.0, -2.5}};
      EXPECT_EQ(drawn[0][0], crosshatch ? std::vector<Point>{} : bar);
      EXPECT_EQ(drawn[0][1], (std::vector<Point>{{1.0, 0.5}, {3.0, 0.5}}));
      EXPECT_EQ(drawn[0][2], (std::vector<Point>{{-3.0, 2.5}, {-3.0, 2.5}}));
      if (crosshatch) {
        ASSERT_EQ(drawn[1][0].size(), 2u);
        for (const Point& p : drawn[1][0]) EXPECT_NEAR(p.x, -1.0, 1e-9);  // column 4
        EXPECT_FALSE(drawn[1][1].empty());
        EXPECT_TRUE(drawn[1][2].empty());
      }
    }
  }
}

// Pieces crossed by no lattice row (spacing 4: rows 0, 4, 8, 12): the bar of an H on
// rows 5 to 7 joins its top and bottom halves into one pen-down path, drawn along its
// side; a table's legs on rows 9 and 10, dead ends, are left to the rows above them.
// Without travel there is nothing to join: the H is drawn as its four arms.
TEST(SkeinrowLattice, PiecesWithoutRowsJoinTheirNeighboursOrAreLeft) {
  const skeinrow::RgbaImage image = TextImage({
      "##..##..#########",
      "##..##..#########",
      "##..##..#########",
      "##..##..#########",
      "##..##..#########",
      "######..#########",
      "######..#########",
      "######..#########",
      "##..##..#########",
      "##..##..##.....##",
      "##..##..##.....##",
      "##..##...........",
      "##..##...........",
  });
  for (const bool travel : {true, false}) {
    SCOPED_TRACE(travel);
    skeinrow::TraceSettings settings = PerShape(4, 0.0, true);
    settings.travelAlongInk = travel;
    skeinrow::Drawing drawing;
    skeinrow::TraceSummary summary;
    ASSERT_TRUE(skeinrow::TraceDrawing(image, settings, drawing, summary).ok);
    EXPECT_EQ(summary.joined, travel ? 1 : 0);
    EXPECT_EQ(summary.leftOut, travel ? 2 : 3);
    EXPECT_EQ(summary.dots, 0);
    size_t hPaths = 0;
    bool throughBar = false;
    for (const skeinrow::DrawnPath& path : drawing.layers[0].paths) {
      if (path.shape != 0) continue;
      ++hPaths;
      for (const Point& p : path.points)
        throughBar = throughBar || (p.y + 6.5 > 5.0 && p.y + 6.5 < 8.0);
    }
    EXPECT_EQ(hPaths, travel ? 1u : 4u);
    EXPECT_EQ(throughBar, travel);
  }
}

// A shape's turned buffer is the window of the image's turned buffer that holds it: the
// same covered pixels, moved by the window's corner, and the same frame for a point of
// the grid.
TEST(SkeinrowLattice, TurnedShapeIsAWindowOfTheTurnedImage) {
  const skeinrow::RgbaImage image = GreyImage(70, 50, [](int32_t x, int32_t y) {
    return std::hypot(x + 0.5 - 40.0, (y + 0.5 - 22.0) * 1.6) <= 18.0 ||
           (x >= 20 && x < 60 && y == 30);
  });
  const skeinrow::RegionSet regions = stagetest::RegionsOf(image, 0);
  ASSERT_EQ(regions.regions.size(), 1u);
  const skeinrow::Region& shape = regions.regions[0];
  const skeinrow::InkRows ink = skeinrow::IndexRows(regions, shape);
  const skeinrow::Box whole{0, 0, image.width, image.height};
  for (const double degrees : {10.0, 30.0, 45.0, -75.0, 90.0}) {
    SCOPED_TRACE(degrees);
    skeinrow::TurnedRuns all;
    skeinrow::TurnedRuns window;
    ASSERT_TRUE(skeinrow::TurnRuns(ink, whole, skeinrow::Radians(degrees),
                                   skeinrow::TurnSettings{0, int64_t{1} << 30, 1, skeinrow::Box{}},
                                   all)
                    .ok);
    ASSERT_TRUE(skeinrow::TurnRuns(ink, shape.box, skeinrow::Radians(degrees),
                                   skeinrow::TurnSettings{0, int64_t{1} << 30, 1, whole}, window)
                    .ok);
    EXPECT_LT(int64_t{window.width} * window.height, int64_t{all.width} * all.height);
    ASSERT_EQ(window.runs.size(), all.runs.size());
    for (size_t k = 0; k < all.runs.size(); ++k) {
      EXPECT_EQ(window.runs[k].row + window.top, all.runs[k].row);
      EXPECT_EQ(window.runs[k].begin + window.left, all.runs[k].begin);
      EXPECT_EQ(window.runs[k].end + window.left, all.runs[k].end);
    }
    const Point corner{static_cast<double>(window.left), static_cast<double>(window.top)};
    for (const Point p : {Point{3.0, 7.0}, Point{11.5, 2.0}}) {
      const Point a = skeinrow::OnImage(all.frame, Point{p.x + corner.x, p.y + corner.y});
      const Point b = skeinrow::OnImage(window.frame, p);
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
    }
  }
}

}  // namespace
}  // namespace clitest
