// The skeinrow command's plotter options end to end: --per-shape, --min-area,
// --direction, --crosshatch, --dpi with lengths in units, and --stats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/shape_helpers.h"
#include "tools/skeinrow/cli/option_rows.h"
#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/drawing/order.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/turn.h"
#include "tools/skeinrow/trace/trace.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;
using skeinrow::kPi;

using Covered = std::function<bool(int x, int y)>;

// RGBA pixels: opaque where `covered`, transparent elsewhere.
std::vector<unsigned char> Picture(int width, int height, const Covered& covered) {
  std::vector<unsigned char> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {40, 60, 80, static_cast<unsigned char>(covered(x, y) ? 255 : 0)});
    }
  }
  return rgba;
}

// A fixture image in a temporary folder.
struct Fixture {
  TempDir dir;
  std::string input;
  int width;
  int height;
  std::vector<unsigned char> rgba;

  Fixture(int w, int h, const Covered& covered)
      : input(dir.File("in.png")), width(w), height(h), rgba(Picture(w, h, covered)) {
    WritePng(input, RgbaPng(w, h, rgba));
  }
};

Outcome Skeinrow(const std::vector<std::string>& args) { return RunProgram(kProgram, args); }

Json RunJson(const std::string& input, std::vector<std::string> args) {
  args.insert(args.begin(), input);
  args.insert(args.end(), {"--format", "json"});
  const Outcome run = Skeinrow(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return ParseJson(run.out);
}

using Path = std::vector<double>;  // x1, y1, x2, y2, ...

Path PathOf(const Json& points) {
  Path path;
  for (const Json& point : points.items) {
    path.insert(path.end(), {point.items.at(0).number, point.items.at(1).number});
  }
  return path;
}

// The paths of each layer of a layered JSON answer.
std::vector<std::vector<Path>> Layers(const Json& json) {
  std::vector<std::vector<Path>> layers;
  for (const Json& layer : json.fields.at("layers").items) {
    layers.emplace_back();
    for (const Json& path : layer.fields.at("paths").items) layers.back().push_back(PathOf(path));
  }
  return layers;
}

// Directions in degrees (0 to 180, counter-clockwise on screen, y down) of the path's
// segments at least `minLength` long.
std::vector<double> LongSegmentDirections(const Path& path, double minLength) {
  std::vector<double> directions;
  for (size_t i = 2; i + 1 < path.size(); i += 2) {
    const double dx = path[i] - path[i - 2];
    const double dy = path[i + 1] - path[i - 1];
    if (std::hypot(dx, dy) < minLength) continue;
    double degrees = std::atan2(-dy, dx) * 180.0 / kPi;
    if (degrees < 0.0) degrees += 180.0;
    directions.push_back(degrees);
  }
  return directions;
}

// The smaller angle between two undirected directions, in degrees.
double DirectionGap(double a, double b) {
  const double gap = std::fmod(std::fabs(a - b), 180.0);
  return std::min(gap, 180.0 - gap);
}

// Two discs of radius 14 whose centres are 40 pixels apart, in a 92 x 60 image:
// columns 40 to 51 between them are empty.
bool TwoDiscs(int x, int y) {
  return std::hypot(x + 0.5 - 26.0, y + 0.5 - 30.0) <= 14.0 ||
         std::hypot(x + 0.5 - 66.0, y + 0.5 - 30.0) <= 14.0;
}

// The labelling on small literal pictures: each region's box, size and runs, in the
// order of its first pixel, and its box-sized buffer.
TEST(SkeinrowRegions, LiteralPictures) {
  const skeinrow::RgbaImage image = TextImage({
      "##...#.",  //
      ".#..#..",  // the right-hand pair touches at a corner
      "......#",  //
      "#.##..#",  // a U: its two arms meet in the row below
      "..#.#.#",  //
      "..###..",  //
  });
  const skeinrow::RegionSet set = stagetest::RegionsOf(image, 0);
  struct Expected {
    int left, top, right, bottom, area;
    size_t runs;
  };
  const Expected expected[] = {
      {0, 0, 2, 2, 3, 2},  // the top-left hook
      {4, 0, 6, 2, 2, 2},  // the diagonal pair
      {6, 2, 7, 5, 3, 3},  // the right-hand bar
      {0, 3, 1, 4, 1, 1},  // a lone pixel
      {2, 3, 5, 6, 7, 4},  // the U
  };
  ASSERT_EQ(set.regions.size(), std::size(expected));
  for (size_t k = 0; k < set.regions.size(); ++k) {
    SCOPED_TRACE(k);
    const skeinrow::Region& r = set.regions[k];
    EXPECT_EQ(std::vector<int64_t>({r.box.left, r.box.top, r.box.right, r.box.bottom, r.area}),
              std::vector<int64_t>({expected[k].left, expected[k].top, expected[k].right,
                                    expected[k].bottom, expected[k].area}));
    EXPECT_EQ(r.runCount, expected[k].runs);
  }
  // The U's buffer holds the U alone; the bar's neighbour at (6, 2..4) is left out.
  EXPECT_EQ(TextOf(stagetest::RegionImage(set, set.regions[4])),
            (std::vector<std::string>{"##.", "#.#", "###"}));
  // A threshold at the coverage finds nothing; a negative one makes the image one region.
  EXPECT_TRUE(stagetest::RegionsOf(image, 200).regions.empty());
  const skeinrow::RegionSet all = stagetest::RegionsOf(image, -1);
  ASSERT_EQ(all.regions.size(), 1u);
  EXPECT_EQ(all.regions[0].area, 7 * 6);
}

// The image turned by `angle` radians, with no limit that a test picture could reach.
skeinrow::RgbaImage Turned(const skeinrow::RgbaImage& image, double angle) {
  skeinrow::RgbaImage turned;
  const skeinrow::Status status =
      skeinrow::TurnAgainst(image, angle, skeinrow::TurnSettings{0, int64_t{1} << 40}, turned);
  EXPECT_TRUE(status.ok) << status.message;
  return turned;
}

// Turning: by 0 the image itself, by a quarter turn a rotation of the pixel grid.
TEST(SkeinrowRegions, TurnAgainstOnLiteralPictures) {
  const skeinrow::RgbaImage image = TextImage({"##.", "#.."});
  EXPECT_EQ(TextOf(Turned(image, 0.0)), TextOf(image));
  // Pixel (i, j) of the turned buffer takes image pixel (j, 1 - i): a quarter turn
  // clockwise on screen, against the module's counter-clockwise turn.
  EXPECT_EQ(TextOf(Turned(image, kPi / 2)), (std::vector<std::string>{"##", ".#", ".."}));
  EXPECT_EQ(TextOf(Turned(image, kPi)), (std::vector<std::string>{"..#", ".##"}));
}

using Points = std::vector<skeinrow::Point>;

// Drawing order on literal paths: nearest end first from the start, reversing a path
// entered at its last vertex; equal distances go to the earlier path, and to its
// first vertex. Each path keeps its shape and travel as it moves; one without vertices
// is dropped.
TEST(SkeinrowRegions, OrderPathsLiteral) {
  std::vector<skeinrow::DrawnPath> paths = {
      {{{10, 0}, {10, 5}}, 0, 0.0},  // A
      {{{0, 9}, {0, 1}}, 1, 0.5},    // B
      {{}, 4, 0.0},                  // nothing to draw
      {{{5, 5}, {3, 1}}, 2, 0.0},    // C
      {{{20, 0}, {20, 4}}, 3, 1.5},  // D
  };
  skeinrow::OrderPaths(paths, skeinrow::Point{0.0, 0.0});
  const std::vector<skeinrow::Path> expected = {
      {{0, 1}, {0, 9}},    // B, by its last vertex, 1 from the start
      {{5, 5}, {3, 1}},    // C: from (0, 9), (5, 5) is 6.4 away, nearer than any other end
      {{10, 0}, {10, 5}},  // A: from (3, 1), (10, 0) is 7.07 and (10, 5) 8.06
      {{20, 4}, {20, 0}},  // D, from (10, 5) nearer by its last vertex (10.05 against 11.18)
  };
  std::vector<skeinrow::Path> points;
  std::vector<int64_t> shapes;
  std::vector<double> travel;
  for (const skeinrow::DrawnPath& path : paths) {
    points.push_back(path.points);
    shapes.push_back(path.shape);
    travel.push_back(path.travel);
  }
  EXPECT_EQ(points, expected);
  EXPECT_EQ(shapes, (std::vector<int64_t>{1, 2, 0, 3}));
  EXPECT_EQ(travel, (std::vector<double>{0.5, 0.0, 0.0, 1.5}));

  // Ties: every end of the three paths is 5 from the start.
  std::vector<skeinrow::DrawnPath> ties = {
      {{{0, 5}, {3, 4}}}, {{{-3, 4}, {4, 3}}}, {{{5, 0}, {0, -5}}}};
  skeinrow::OrderPaths(ties, skeinrow::Point{0.0, 0.0});
  EXPECT_EQ(ties[0].points, (Points{{0, 5}, {3, 4}}));
}

TEST(SkeinrowPerShape, TwoDiscsGiveTwoPathsThatNeverCrossTheGap) {
  const Fixture f(92, 60, TwoDiscs);
  // Inside the gap, centred: x from -5 up to 5 (column 46 is the centre).
  const double gapLeft = 41 - 46.0;
  const double gapRight = 51 - 46.0;
  const auto crossings = [&](const Path& path) {
    int count = 0;
    for (size_t i = 2; i + 1 < path.size(); i += 2) {
      const double a = std::min(path[i - 2], path[i]);
      const double b = std::max(path[i - 2], path[i]);
      if (a < gapLeft && b >= gapRight) ++count;
    }
    return count;
  };
  for (const char* spacing : {"1", "3", "7"}) {
    SCOPED_TRACE(spacing);
    const std::vector<std::vector<Path>> layers =
        Layers(RunJson(f.input, {"--per-shape", "--spacing", spacing}));
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].size(), 2u);
    for (const Path& path : layers[0]) {
      EXPECT_EQ(crossings(path), 0);
      // Every vertex on one side of the gap.
      bool left = false, right = false;
      for (size_t i = 0; i < path.size(); i += 2) {
        left = left || path[i] < gapLeft;
        right = right || path[i] >= gapRight;
        EXPECT_FALSE(path[i] >= gapLeft && path[i] < gapRight) << path[i];
      }
      EXPECT_NE(left, right);
    }
    // The single zig-zag over the whole image does cross it.
    const Json whole = RunJson(f.input, {"--spacing", spacing});
    EXPECT_GT(crossings(PathOf(whole.fields.at("points"))), 0);
  }
}

// Each shape's path is the module's answer for a buffer of the shape's box, moved
// from the box's centre to the box's place in the image, where the module's rows are
// the lattice's: every row at spacing 1, and at spacing 2 shapes whose rows run from an
// even row to an even row (the module spreads its rows from a shape's first row to its
// last, the lattice keeps the image's rows 0, 2, 4, ...).
TEST(SkeinrowPerShape, EachPathIsTheModulesAnswerOnTheShapesBox) {
  // A 9 x 7 rectangle at (5, 4), a triangle in the box x 30..46, y 10..26, and a disc
  // in the box x 54..77, y 4..26: each one piece, whose path is the module's own.
  const auto rectangle = [](int x, int y) { return x >= 5 && x < 14 && y >= 4 && y < 11; };
  const auto triangle = [](int x, int y) {
    return x >= 30 && y >= 10 && y < 27 && x - 30 <= y - 10;
  };
  const auto disc = [](int x, int y) { return std::hypot(x + 0.5 - 66.0, y + 0.5 - 15.5) <= 12.0; };
  const Fixture f(84, 30,
                  [&](int x, int y) { return rectangle(x, y) || triangle(x, y) || disc(x, y); });
  struct Box {
    int left, top, width, height;
    Covered covered;
  };
  const Box boxes[] = {{5, 4, 9, 7, rectangle}, {30, 10, 17, 17, triangle}, {54, 4, 24, 23, disc}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--spacing", "2"},
        std::vector<std::string>{"--spacing", "1", "--jitter", "2", "1", "--seed", "9"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> perShape = args;
    perShape.push_back("--per-shape");
    const std::vector<std::vector<Path>> layers = Layers(RunJson(f.input, perShape));
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(layers[0].size(), 3u);
    const int spacing = std::stoi(args[1]);
    const int jitter = args.size() > 2 ? 2 : 0;
    for (size_t k = 0; k < 3; ++k) {
      const Box& box = boxes[k];
      const std::vector<unsigned char> buffer = Picture(box.width, box.height, [&](int x, int y) {
        return box.covered(x + box.left, y + box.top);
      });
      const quarnet_test::Answer answer = CallModule(buffer, box.width, box.height, spacing, 0.0, 0,
                                                     jitter, jitter / 2, jitter > 0 ? 9 : 0);
      const double dx = box.left + box.width * 0.5 - f.width * 0.5;
      const double dy = box.top + box.height * 0.5 - f.height * 0.5;
      Path expected;
      for (size_t i = 0; i < answer.coordinates.size(); i += 2) {
        expected.insert(expected.end(),
                        {answer.coordinates[i] + dx, answer.coordinates[i + 1] + dy});
      }
      // Paths come nearest-first from the top-left corner: the rectangle, the
      // triangle, then the disc, each entered at whichever end is nearer.
      const Path& got = layers[0][k];
      Path reversed;
      for (size_t i = expected.size(); i >= 2; i -= 2) {
        reversed.insert(reversed.end(), {expected[i - 2], expected[i - 1]});
      }
      EXPECT_TRUE(got == expected || got == reversed) << "shape " << k;
    }
  }
}

// --angle turns each shape's path about the image's centre, exactly as the module
// turns the single path: a shape that touches every side gives the module's answer
// (its 29 rows hold the module's rows at spacing 2, which are then the lattice's).
TEST(SkeinrowPerShape, AngleTurnsAboutTheImageCentre) {
  const Fixture f(40, 29, [](int x, int y) { return std::abs(x - y * 4 / 3) <= 6; });
  for (const char* degrees : {"0", "30", "-115"}) {
    SCOPED_TRACE(degrees);
    const Json whole = RunJson(f.input, {"--degrees", degrees, "--spacing", "2"});
    const std::vector<std::vector<Path>> layers =
        Layers(RunJson(f.input, {"--degrees", degrees, "--spacing", "2", "--per-shape"}));
    ASSERT_EQ(layers.at(0).size(), 1u);
    EXPECT_EQ(layers[0][0], PathOf(whole.fields.at("points")));
  }
}

// Pixels that touch only at a corner belong to one shape; a one-pixel gap, even at
// a corner, makes two.
TEST(SkeinrowPerShape, ShapesAreEightConnected) {
  struct Case {
    const char* name;
    Covered covered;
    size_t paths;
  };
  const Case cases[] = {
      {"squares touching at a corner",
       [](int x, int y) { return (x < 5 && y < 5) || (x >= 5 && x < 10 && y >= 5 && y < 10); }, 1},
      {"squares a pixel apart diagonally",
       [](int x, int y) { return (x < 5 && y < 5) || (x >= 6 && x < 11 && y >= 6 && y < 11); }, 2},
      {"a checkerboard", [](int x, int y) { return (x + y) % 2 == 0; }, 1},
      {"a one-pixel diagonal line", [](int x, int y) { return x == y; }, 1},
      {"a U whose arms join below", [](int x, int y) { return x < 2 || x > 9 || y > 9; }, 1},
      {"isolated dots", [](int x, int y) { return x % 2 == 0 && y % 3 == 0; }, 6 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f(12, 12, c.covered);
    // One zig-zag a shape, so that the paths count the shapes.
    const std::vector<std::vector<Path>> layers =
        Layers(RunJson(f.input, {"--one-path-per-shape"}));
    EXPECT_EQ(layers.at(0).size(), c.paths);
  }
}

// --min-area leaves out shapes of fewer pixels; shapes of exactly that many stay.
TEST(SkeinrowPerShape, MinAreaLeavesOutSmallShapes) {
  // Squares of 1, 4, 9 and 16 pixels along a row.
  const Fixture f(30, 6, [](int x, int y) {
    return (x == 1 && y == 1) || (x >= 4 && x < 6 && y < 2) || (x >= 9 && x < 12 && y < 3) ||
           (x >= 15 && x < 19 && y < 4);
  });
  struct Case {
    const char* minArea;
    size_t paths;
  };
  for (const Case& c :
       {Case{"0", 4}, Case{"1", 4}, Case{"4", 3}, Case{"5", 2}, Case{"16", 1}, Case{"17", 0}}) {
    SCOPED_TRACE(c.minArea);
    const Outcome run =
        Skeinrow({f.input, "--per-shape", "--min-area", c.minArea, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Layers(ParseJson(run.out)).at(0).size(), c.paths);
    // Nothing left to draw is said once on standard error, as for an empty image.
    EXPECT_EQ(run.err.find("the path is empty") != std::string::npos, c.paths == 0) << run.err;
  }
}

// Paths are drawn nearest-first from the top-left corner, each entered at its nearer
// end: tall bars side by side are drawn left to right, alternately top-down and
// bottom-up (from their first lattice row, 3, or their last, 39), and the pen never
// travels further than between neighbouring bars.
TEST(SkeinrowPerShape, NearestFirstOrderReversesPathsToShortenTravel) {
  // Bars of columns 2 to 5, 18 to 21, 34 to 37 and 50 to 53, rows 2 to 41.
  const Fixture f(56, 44,
                  [](int x, int y) { return y >= 2 && y < 42 && x % 16 >= 2 && x % 16 < 6; });
  const std::vector<std::vector<Path>> layers =
      Layers(RunJson(f.input, {"--per-shape", "--spacing", "3"}));
  const std::vector<Path>& paths = layers.at(0);
  ASSERT_EQ(paths.size(), 4u);
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(k);
    const Path& path = paths[k];
    // Bar k, its first vertex at the top for even k and at the bottom for odd k.
    EXPECT_GE(path[0], 16.0 * k + 2 - 28) << path[0];
    EXPECT_LE(path[0], 16.0 * k + 6 - 28) << path[0];
    EXPECT_EQ(path[1], k % 2 == 0 ? 3 - 22.0 : 39 - 22.0);
    if (k == 0) continue;
    const Path& before = paths[k - 1];
    EXPECT_LE(std::hypot(path[0] - before[before.size() - 2], path[1] - before[before.size() - 1]),
              16.0);
  }
}

// Many scattered shapes: every next path starts at the nearest end of any path
// still to draw, seen from where the pen stands.
TEST(SkeinrowPerShape, EachNextPathIsTheNearestOfThoseLeft) {
  // 2 x 2 squares in some cells of a 4-pixel grid, picked by a small generator; a
  // square's path runs from its top-left pixel to its bottom-right one.
  uint32_t state = 12345;
  std::vector<bool> filled;
  for (int i = 0; i < 60 * 40; ++i) {
    state = state * 1103515245u + 12345u;
    filled.push_back((state >> 16) % 100 < 30);
  }
  const Fixture f(240, 160, [&](int x, int y) {
    return x % 4 < 2 && y % 4 < 2 && filled[static_cast<size_t>(y / 4 * 60 + x / 4)];
  });
  const std::vector<Path> paths = Layers(RunJson(f.input, {"--per-shape"})).at(0);
  ASSERT_EQ(paths.size(), static_cast<size_t>(std::count(filled.begin(), filled.end(), true)));
  double x = -120.0, y = -80.0;  // the top-left corner
  for (size_t k = 0; k < paths.size(); ++k) {
    const double chosen = std::hypot(paths[k][0] - x, paths[k][1] - y);
    for (size_t j = k + 1; j < paths.size(); ++j) {
      const Path& other = paths[j];
      const double nearest = std::min(std::hypot(other[0] - x, other[1] - y),
                                      std::hypot(other[other.size() - 2] - x, other.back() - y));
      ASSERT_LE(chosen, nearest) << "path " << k << " of " << paths.size();
    }
    x = paths[k][paths[k].size() - 2];
    y = paths[k].back();
  }
}

// Every thread-count setting, and cores kept busy by other processes, which the fill's
// team gives way to, give the same output byte for byte.
TEST(SkeinrowPerShape, SameOutputAtEveryThreadCount) {
  // Discs of several sizes and specks, with a band of rows wide enough for the
  // labelling to be shared out too.
  const Fixture f(600, 500, [](int x, int y) {
    const int cx = x / 50 * 50 + 25, cy = y / 50 * 50 + 25;
    return std::hypot(x - cx, y - cy) < 5 + (x / 50 + y / 50) % 19 || (x % 7 == 0 && y % 9 == 0);
  });
  ASSERT_GT(
      Layers(ParseJson(Skeinrow({f.input, "--per-shape", "--format", "json"}).out)).at(0).size(),
      100u);
  // Per shape, over the whole image turned (the turn shares out its rows), and the
  // fill's own single trace, jittered and turned.
  const std::vector<std::vector<std::string>> traces = {
      {f.input, "--per-shape", "--crosshatch", "--direction", "-20", "--jitter", "1", "1"},
      {f.input, "--crosshatch", "--direction", "-20", "--spacing", "1"},
      {f.input, "--spacing", "1", "--jitter", "2", "3", "--angle", "0.3", "--format", "json"}};
  for (const std::vector<std::string>& args : traces) {
    const Outcome one = RunProgram(kProgram, args, {"OMP_NUM_THREADS=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_GT(one.out.size(), 1000u);
    for (const bool busy : {false, true}) {
      const BusyCores others(busy ? 4 : 0);
      for (const std::vector<std::string>& env : {std::vector<std::string>{"OMP_NUM_THREADS=2"},
                                                  {"OMP_NUM_THREADS=3"},
                                                  {"OMP_NUM_THREADS=8"},
                                                  {"OMP_DYNAMIC=true"},
                                                  {}}) {
        SCOPED_TRACE(::testing::PrintToString(args) + ::testing::PrintToString(env) +
                     (busy ? " with busy cores" : ""));
        const Outcome run = RunProgram(kProgram, args, env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == one.out);
      }
    }
  }
}

// A square with --direction 30: strokes at 30 degrees that stay within the square;
// --degrees 30 turns the square with them instead.
TEST(SkeinrowDirection, StrokesRunAtTheDirectionOverAShapeThatStaysPut) {
  // The square covers columns and rows 20 to 79 of a 100 x 100 image: -30 to 30 centred.
  const Fixture f(100, 100, [](int x, int y) { return x >= 20 && x < 80 && y >= 20 && y < 80; });
  const auto within = [](const Path& path, double slack) {
    for (size_t i = 0; i < path.size(); ++i) {
      if (std::fabs(path[i]) > 30.0 + slack) return false;
    }
    return true;
  };
  for (const char* direction : {"30", "-60", "90", "135", "210"}) {
    SCOPED_TRACE(direction);
    const Path path =
        PathOf(RunJson(f.input, {"--direction", direction, "--spacing", "1"}).fields.at("points"));
    ASSERT_GT(path.size(), 100u);
    EXPECT_TRUE(within(path, 1.0));
    const std::vector<double> directions = LongSegmentDirections(path, 20.0);
    ASSERT_GT(directions.size(), 20u);
    for (double degrees : directions) {
      // A stroke joins neighbouring rows, one pixel apart, over at least 20 pixels.
      EXPECT_LE(DirectionGap(degrees, std::stod(direction)), 3.0) << degrees;
    }
  }
  const Path turned =
      PathOf(RunJson(f.input, {"--degrees", "30", "--spacing", "1"}).fields.at("points"));
  EXPECT_FALSE(within(turned, 1.0));
  // Direction 0 is the plain trace.
  EXPECT_EQ(RunJson(f.input, {"--direction", "0"}).fields.at("points").items.size(),
            RunJson(f.input, {}).fields.at("points").items.size());
  const Outcome plain = Skeinrow({f.input});
  const Outcome zero = Skeinrow({f.input, "--direction", "0"});
  EXPECT_EQ(plain.out, zero.out);
}

// --crosshatch: two layers, at the direction and at the direction + 90 degrees, as
// Inkscape layers in SVG.
TEST(SkeinrowCrosshatch, TwoLayersAtRightAngles) {
  const Fixture f(90, 70, [](int x, int y) {
    return std::hypot(x - 30.0, y - 35.0) < 22.0 || (x >= 60 && x < 85 && y >= 10 && y < 60);
  });
  for (const char* direction : {"0", "30", "-45"}) {
    SCOPED_TRACE(direction);
    for (bool perShape : {false, true}) {
      std::vector<std::string> args = {"--crosshatch", "--direction", direction, "--spacing", "1"};
      if (perShape) args.push_back("--per-shape");
      const Json json = RunJson(f.input, args);
      const Json& layers = json.fields.at("layers");
      ASSERT_EQ(layers.items.size(), 2u);
      EXPECT_EQ(layers.items[0].fields.at("direction").number, std::stod(direction));
      EXPECT_EQ(layers.items[1].fields.at("direction").number, std::stod(direction) + 90.0);
      const std::vector<std::vector<Path>> paths = Layers(json);
      for (size_t layer = 0; layer < 2; ++layer) {
        // Per shape at least a path a shape; a turned disc's jagged edge may split it.
        if (perShape) {
          ASSERT_GE(paths[layer].size(), 2u);
        } else {
          ASSERT_EQ(paths[layer].size(), 1u);
        }
        size_t strokes = 0;
        for (const Path& path : paths[layer]) {
          // Per shape, every vertex lies on its own shape: centred, the disc's pixels
          // lie within 22 of (-14.5, 0.5), the rectangle's in x 15 to 40, y -25 to 25.
          // A vertex is the corner of a turned pixel, so it may stand up to a pixel's
          // diagonal (1.5 with rounding) outside.
          size_t inDisc = 0, inRectangle = 0;
          for (size_t i = 0; i < path.size(); i += 2) {
            if (std::hypot(path[i] + 14.5, path[i + 1] - 0.5) <= 23.5) ++inDisc;
            if (path[i] >= 13.5 && path[i] <= 41.5 && std::fabs(path[i + 1]) <= 26.5) ++inRectangle;
          }
          EXPECT_TRUE(!perShape || inDisc * 2 == path.size() || inRectangle * 2 == path.size())
              << inDisc << " and " << inRectangle << " of " << path.size() / 2;
          for (double degrees : LongSegmentDirections(path, 15.0)) {
            ++strokes;
            EXPECT_LE(DirectionGap(degrees, std::stod(direction) + 90.0 * layer), 4.0) << degrees;
          }
        }
        EXPECT_GT(strokes, 20u);
      }
    }
  }

  const Outcome svg =
      Skeinrow({f.input, "--crosshatch", "--direction", "30", "--one-path-per-shape"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""),
            std::string::npos);
  const size_t first = svg.out.find(
      "<g inkscape:groupmode=\"layer\" id=\"layer1\" "
      "inkscape:label=\"1 hatch at 30\u00b0\"");
  const size_t second = svg.out.find(
      "<g inkscape:groupmode=\"layer\" id=\"layer2\" "
      "inkscape:label=\"2 crosshatch at 120\u00b0\"");
  ASSERT_NE(first, std::string::npos) << svg.out.substr(0, 600);
  ASSERT_NE(second, std::string::npos);
  // Two polylines (one per shape) in each layer, and the layers closed in order.
  const auto count = [&](const std::string& what, size_t from, size_t to) {
    size_t n = 0;
    for (size_t at = svg.out.find(what, from); at < to; at = svg.out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<polyline ", first, second), 2u);
  EXPECT_EQ(count("<polyline ", second, std::string::npos), 2u);
  EXPECT_EQ(count("</g>", first, std::string::npos), 2u);
}

// The numbers of an attribute of the <svg> element.
std::string SvgAttribute(const std::string& svg, const std::string& name) {
  const size_t element = svg.find("<svg ");
  const size_t start = svg.find(" " + name + "=\"", element);
  if (start == std::string::npos || start > svg.find('>', element)) return "(none)";
  const size_t value = start + name.size() + 3;
  return svg.substr(value, svg.find('"', value) - value);
}

// --dpi: the SVG is the image's page in millimetres with its viewBox in pixels, and
// lengths with units become pixels.
TEST(SkeinrowDpi, PageInMillimetresAndLengthsInUnits) {
  const Fixture f(1000, 501,
                  [](int x, int y) { return x >= 300 && x < 700 && y >= 200 && y < 300; });
  struct Case {
    std::vector<std::string> args;
    const char* width;
    const char* height;
  };
  const Case cases[] = {
      {{"--dpi", "254"}, "100mm", "50.1mm"},
      {{"--dpi=254", "--per-shape", "--crosshatch"}, "100mm", "50.1mm"},
      {{"--dpi", "25.4", "--direction", "10"}, "1000mm", "501mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back(f.input);
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SvgAttribute(run.out, "width"), c.width);
    EXPECT_EQ(SvgAttribute(run.out, "height"), c.height);
    EXPECT_EQ(SvgAttribute(run.out, "viewBox"), "-500 -250.5 1000 501");
  }

  // JSON says the scale whenever it is known: its coordinates are pixels, the dpi
  // given or set by a size, and the image's page in millimetres.
  const struct {
    std::vector<std::string> args;
    double dpi;  // 0: no scale
  } scales[] = {
      {{"--dpi", "254"}, 254},
      {{"--width", "100mm", "--per-shape"}, 254},
      {{"--height", "50.1mm"}, 501 * 25.4 / 50.1},
      {{}, 0},
  };
  for (const auto& c : scales) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Json json = RunJson(f.input, c.args);
    if (c.dpi == 0) {
      EXPECT_EQ(
          json.fields.count("dpi") + json.fields.count("units") + json.fields.count("page_mm"), 0u);
      continue;
    }
    EXPECT_EQ(json.fields.at("units").text, "px");
    EXPECT_EQ(json.fields.at("dpi").number, c.dpi);
    const Json& page = json.fields.at("page_mm");
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_DOUBLE_EQ(page.items[0].number, 1000 * 25.4 / c.dpi);
    EXPECT_DOUBLE_EQ(page.items[1].number, 501 * 25.4 / c.dpi);
    // The paths themselves are the same pixels as without a dpi.
    std::vector<std::string> plain = c.args;
    plain.erase(plain.begin(), plain.begin() + 2);
    const Json same = RunJson(f.input, plain);
    EXPECT_EQ(json.fields.at("count").number, same.fields.at("count").number);
    const std::vector<const Json*> paths = JsonPaths(json);
    const std::vector<const Json*> samePaths = JsonPaths(same);
    ASSERT_EQ(paths.size(), samePaths.size());
    for (size_t k = 0; k < paths.size(); ++k) EXPECT_EQ(PathOf(*paths[k]), PathOf(*samePaths[k]));
  }

  // Lengths: a spacing and a stroke width in mm, cm, in or px, at a dpi. A spacing of
  // whole pixels within 1 % draws the path of that many pixels; any other is drawn at
  // its own length within 1 %, measured between neighbouring rows of the zig-zag. The
  // fill spreads the rows evenly from the first covered row to the last, a row further
  // where the spacing does not divide that span, as it does at whole pixels: nine in
  // ten neighbours lie at the spacing.
  struct Length {
    std::vector<std::string> args;
    int spacing;         // the same path as --spacing this, or 0
    double rows;         // otherwise the rows' distance in pixels
    const char* stroke;  // the SVG stroke width
  };
  const Length lengths[] = {
      {{"--dpi", "254", "--spacing", "0.5mm"}, 5, 0.0, "1"},
      {{"--spacing", "0.05cm", "--dpi", "254"}, 5, 0.0, "1"},
      {{"--dpi", "300", "--spacing", "0.02in", "--stroke-width", "0.01in"}, 6, 0.0, "3"},
      {{"--dpi", "300", "--spacing", "0.3mm", "--stroke-width", "0.3mm"},
       0,
       0.3 / 25.4 * 300,
       "3.5433070866141736"},
      {{"--dpi", "96", "--spacing", "0.1mm"}, 0, 0.1 / 25.4 * 96, "1"},  // under a pixel
      {{"--spacing", "7px", "--stroke-width", "2px"}, 7, 0.0, "2"},
      {{"--spacing", "2.5px"}, 0, 2.5, "1"},
  };
  const auto points = [](const std::string& svg) {
    const size_t at = svg.find("points=\"");
    return svg.substr(at, svg.find('"', at + 8) - at);
  };
  for (const Length& c : lengths) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back(f.input);
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("stroke-width=\"" + std::string(c.stroke) + "\""), std::string::npos)
        << run.out.substr(0, 400);
    if (c.spacing > 0) {
      const Outcome same = Skeinrow({f.input, "--spacing", std::to_string(c.spacing)});
      EXPECT_EQ(points(run.out), points(same.out));
      continue;
    }
    std::istringstream text(points(run.out).substr(8));
    std::vector<double> ys;
    double x = 0.0;
    double y = 0.0;
    char comma = 0;
    while (text >> x >> comma >> y) ys.push_back(y);
    ASSERT_GE(ys.size(), 10u);
    size_t atSpacing = 0;
    for (size_t k = 1; k < ys.size(); ++k) {
      const double step = ys[k] - ys[k - 1];
      EXPECT_GE(step, 0.99 * c.rows) << "row " << k;
      if (std::fabs(step - c.rows) <= 0.01 * c.rows) ++atSpacing;
    }
    EXPECT_GE(atSpacing * 10, (ys.size() - 1) * 9);
  }
}

// --stats: one line after writing with the vertex count, the drawn length, the
// pen-up travel and the lifts, as measured on the written paths.
TEST(SkeinrowStats, OneLineMeasuredOnThePaths) {
  const Fixture f(92, 60, TwoDiscs);
  for (bool dpi : {false, true}) {
    SCOPED_TRACE(dpi);
    // The coverage is named, so that the stats line is the only line on standard error.
    // One zig-zag a shape: four pieces, one for each disc in each layer.
    std::vector<std::string> args = {"--coverage",   "alpha",       "--one-path-per-shape",
                                     "--crosshatch", "--direction", "20",
                                     "--stats"};
    if (dpi) args.insert(args.end(), {"--dpi", "127"});
    const Json json = RunJson(f.input, args);
    args.push_back(f.input);
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

    double vertices = 0, drawn = 0, travel = 0, lifts = 0;
    for (const std::vector<Path>& layer : Layers(json)) {
      for (size_t k = 0; k < layer.size(); ++k) {
        const Path& path = layer[k];
        vertices += path.size() / 2;
        for (size_t i = 2; i + 1 < path.size(); i += 2) {
          drawn += std::hypot(path[i] - path[i - 2], path[i + 1] - path[i - 1]);
        }
        if (k == 0) continue;
        travel += std::hypot(path[0] - layer[k - 1][layer[k - 1].size() - 2],
                             path[1] - layer[k - 1].back());
        ++lifts;
      }
    }
    EXPECT_EQ(lifts, 2);
    // One zig-zag a shape: no pen-down travel.
    char expected[512];
    if (dpi) {
      std::snprintf(expected, sizeof expected,
                    "skeinrow: stats: %.0f vertices, 4 pieces, 4 pen-downs, 2 pen lifts, drawn "
                    "%.1f px (%.1f mm), pen-down travel 0.0 px (0.0 mm, 0.0 %% of the drawn "
                    "length), pen-up travel %.1f px (%.1f mm)\n",
                    vertices, drawn, drawn * 25.4 / 127, travel, travel * 25.4 / 127);
    } else {
      std::snprintf(expected, sizeof expected,
                    "skeinrow: stats: %.0f vertices, 4 pieces, 4 pen-downs, 2 pen lifts, drawn "
                    "%.1f px, pen-down travel 0.0 px (0.0 %% of the drawn length), pen-up travel "
                    "%.1f px\n",
                    vertices, drawn, travel);
    }
    EXPECT_EQ(run.err, expected);
  }
  // However long the numbers, the line is whole.
  const Outcome huge = Skeinrow({f.input, "--coverage", "alpha", "--dpi", "1e-300", "--stats"});
  ASSERT_EQ(huge.status, 0) << huge.err;
  ASSERT_EQ(std::count(huge.err.begin(), huge.err.end(), '\n'), 1) << huge.err;
  const size_t mm = huge.err.find(" mm), pen-down travel ");
  ASSERT_NE(mm, std::string::npos) << huge.err;
  EXPECT_GT(mm - huge.err.find("px ("), 300u) << huge.err;
  EXPECT_EQ(huge.err.substr(huge.err.size() - 4), "mm)\n") << huge.err;
  // Without --stats nothing is said.
  EXPECT_EQ(Skeinrow({f.input, "--coverage", "alpha", "--per-shape"}).err, "");
}

// The drawing's part of --stats on a literal drawing: pen-downs are the paths that hold a
// vertex, lifts fall between them within a layer, pen-down travel is the paths' own
// share, and shapes parted by the turn are named only when there are any.
TEST(SkeinrowStats, DrawingLineLiteral) {
  skeinrow::Drawing drawing;
  drawing.layers.resize(3);
  skeinrow::DrawnPath a = {{{0, 0}, {3, 4}}};  // 5 long, 2 of it travel along the ink
  a.travel = 2.0;
  skeinrow::DrawnPath c = {{{6, 4}, {6, 10}}};  // 6 long, 3 from a's end
  skeinrow::DrawnPath d = {{{0, 0}, {0, 1}}};   // alone in its layer
  d.travel = 0.5;
  drawing.layers[0].paths = {a, skeinrow::DrawnPath(), c};
  drawing.layers[2].paths = {d};
  const skeinrow::DrawingStats stats = skeinrow::MeasureDrawing(drawing);
  EXPECT_EQ(stats.vertices, 6);
  EXPECT_EQ(stats.paths, 3);
  EXPECT_EQ(stats.lifts, 1);
  EXPECT_EQ(stats.drawn, 12.0);
  EXPECT_EQ(stats.inkTravel, 2.5);
  EXPECT_EQ(stats.travel, 3.0);
  EXPECT_EQ(skeinrow::DescribeDrawing(stats, 7, 0, 0.0),
            "6 vertices, 7 pieces, 3 pen-downs, 1 pen lift, drawn 12.0 px, pen-down travel 2.5 px "
            "(20.8 % of the drawn length), pen-up travel 3.0 px");
  // At 25.4 dpi a pixel is a millimetre.
  EXPECT_EQ(skeinrow::DescribeDrawing(stats, 1, 2, 25.4),
            "6 vertices, 1 piece, 3 pen-downs, 1 pen lift, drawn 12.0 px (12.0 mm), pen-down "
            "travel 2.5 px (2.5 mm, 20.8 % of the drawn length), pen-up travel 3.0 px (3.0 mm), 2 "
            "shapes drawn in more than one path in a pass (parted by the turn)");
  EXPECT_EQ(skeinrow::DescribeDrawing(skeinrow::MeasureDrawing(skeinrow::Drawing()), 0, 1, 0.0),
            "0 vertices, 0 pieces, 0 pen-downs, 0 pen lifts, drawn 0.0 px, pen-down travel 0.0 px "
            "(0.0 % of the drawn length), pen-up travel 0.0 px, 1 shape drawn in more than one "
            "path in a pass (parted by the turn)");
  // What the lattice's rows passed by, each only when there is some.
  EXPECT_EQ(skeinrow::DescribeRowless(0, 0, 0), "");
  EXPECT_EQ(skeinrow::DescribeRowless(1, 0, 3),
            ", 1 shape too small for a row drawn as a dot, 3 pieces between rows left to the rows "
            "around");
  EXPECT_EQ(skeinrow::DescribeRowless(2, 1, 0),
            ", 2 shapes too small for a row drawn as a dot, 1 piece between rows drawn as the way "
            "between their neighbours");
}

// JSON and SVG say which shape each path fills, by the shape's index in the order of
// its first pixel, row by row; the paths are drawn nearest-first from the top-left
// corner, each entered by its nearer end. Over the whole image no path has a shape.
TEST(SkeinrowShapes, EachPathNamesItsShape) {
  const std::vector<std::string> rows = {
      "....##",  // shape 0
      "....##",  //
      "......",  //
      "##....",  // shape 1
      "##..#.",  // shape 2, one pixel
  };
  const Fixture f(6, 5, [&](int x, int y) { return rows[y][x] == '#'; });
  const Json json = RunJson(f.input, {"--per-shape", "--spacing", "1"});
  // From the corner (-3, -2.5): shape 1 begins 3 away, shape 0's nearest end is 4
  // away. From shape 1's end (-2, 1.5): shape 2 is 3 away, shape 0 5. From shape 2
  // (1, 1.5): shape 0's last vertex (2, -1.5) is 3.16 away, its first (1, -2.5) 4.
  const std::vector<Path> expected = {{-3, 0.5, -2, 1.5}, {1, 1.5, 1, 1.5}, {2, -1.5, 1, -2.5}};
  EXPECT_EQ(Layers(json).at(0), expected);
  const Json& shapes = json.fields.at("layers").items.at(0).fields.at("shapes");
  std::vector<double> indices;
  for (const Json& shape : shapes.items) indices.push_back(shape.number);
  EXPECT_EQ(indices, (std::vector<double>{1, 2, 0}));

  Outcome svg = Skeinrow({f.input, "--per-shape", "--spacing", "1", "--crosshatch"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  std::vector<std::string> named;
  for (size_t at = svg.out.find("<polyline"); at != std::string::npos;
       at = svg.out.find("<polyline", at + 1)) {
    const std::string element = svg.out.substr(at, svg.out.find("/>", at) - at);
    const size_t shape = element.find(" data-shape=\"");
    named.push_back(shape == std::string::npos ? "-" : element.substr(shape + 13, 1));
  }
  // The crosshatch's pass, its strokes down the columns, draws the same three shapes.
  ASSERT_EQ(named.size(), 6u) << svg.out;
  EXPECT_EQ(std::vector<std::string>(named.begin(), named.begin() + 3),
            (std::vector<std::string>{"1", "2", "0"}));
  std::sort(named.begin() + 3, named.end());
  EXPECT_EQ(std::vector<std::string>(named.begin() + 3, named.end()),
            (std::vector<std::string>{"0", "1", "2"}));

  // Over the whole image: null in JSON, no attribute in SVG.
  const Json whole = RunJson(f.input, {"--crosshatch", "--spacing", "1"});
  for (const Json& layer : whole.fields.at("layers").items) {
    ASSERT_EQ(layer.fields.at("shapes").items.size(), 1u);
    EXPECT_EQ(layer.fields.at("shapes").items[0].kind, Json::kNull);
  }
  svg = Skeinrow({f.input, "--crosshatch", "--spacing", "1"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out.find("data-shape"), std::string::npos);
}

// Every new option's bad values: exit status 2, one line, nothing written.
TEST(SkeinrowPlotErrors, BadValuesExitTwoWithOneLine) {
  const Fixture f(4, 4, [](int, int) { return true; });
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--direction"}, "--direction needs a value"},
      {{"--direction", "nan"},
       "--direction wants a finite number of degrees, within 5.7e307 either way, not 'nan'"},
      {{"--direction", "inf"}, "--direction wants"},
      {{"--direction", "1e308"}, "--direction wants"},  // infinite in radians
      {{"--direction", "-6e307"}, "--direction wants"},
      {{"--direction", "30deg"}, "--direction wants"},
      {{"--direction="}, "--direction wants"},
      {{"--per-shape", "--min-area", "-1"}, "--min-area wants a whole number of pixels, 0 or more"},
      {{"--per-shape", "--min-area", "2.5"}, "--min-area wants"},
      {{"--per-shape", "--min-area", "2147483648"}, "--min-area wants"},
      {{"--per-shape", "--min-area"}, "--min-area needs a value"},
      {{"--min-area", "5"}, "--min-area applies with --per-shape only"},
      {{"--travel", "lift"}, "--travel applies with --per-shape only"},
      {{"--per-shape", "--travel", "up"},
       "--travel wants ink (the pen stays down along the "
       "shape) or lift, not 'up'"},
      {{"--per-shape", "--travel"}, "--travel needs a value"},
      {{"--per-shape", "--whole-image"}, "--whole-image and --per-shape ask for different traces"},
      {{"--whole-image=1"}, "unknown option '--whole-image=1'"},
      {{"--stats", "--lift-time", "1"}, "--lift-time applies to a pen's gcode"},
      {{"--per-shape=yes"}, "unknown option '--per-shape=yes'"},
      {{"--crosshatch=1"}, "unknown option"},
      {{"--stats=1"}, "unknown option"},
      {{"--dpi", "0"}, "--dpi wants a number of pixels per inch above 0, not '0'"},
      {{"--dpi", "-300"}, "--dpi wants"},
      {{"--dpi", "nan"}, "--dpi wants"},
      {{"--dpi", "300dpi"}, "--dpi wants"},
      {{"--dpi"}, "--dpi needs a value"},
      {{"--spacing", "0.5mm"},
       "--spacing 0.5mm needs --dpi, --width or --height to be turned into pixels"},
      {{"--spacing", "0.5in"}, "--spacing 0.5in needs --dpi"},
      {{"--dpi", "300", "--spacing", "0mm"}, "--spacing wants"},
      {{"--dpi", "300", "--spacing", "-1mm"}, "--spacing wants"},
      {{"--dpi", "300", "--spacing", "2furlongs"}, "--spacing wants"},
      {{"--dpi", "300", "--spacing", "mm"}, "--spacing wants"},
      {{"--dpi", "300", "--spacing", "1 mm"}, "--spacing wants"},
      {{"--spacing", "2.5"}, "--spacing wants"},
      {{"--dpi", "300", "--spacing", "1e300in"}, "--spacing wants a length of at most"},
      {{"--stroke-width", "0.3mm"}, "--stroke-width 0.3mm needs --dpi"},
      {{"--dpi", "300", "--stroke-width", "0mm"}, "--stroke-width wants"},
      {{"--dpi", "1e300", "--stroke-width", "1e300in"}, "--stroke-width wants a finite width"},
      {{"--format", "json", "--stroke-width", "1mm", "--dpi", "300"},
       "--stroke-width applies to SVG"},
      // A unit apart from its number, after a value that is read and one that is not.
      {{"--spacing", "1", "mm"},
       "--spacing 1 mm: a unit must follow the number without a space (--spacing 1mm)"},
      {{"--dpi", "300", "--spacing", "0.5", "mm"}, "--spacing 0.5 mm: a unit must follow"},
      {{"--stroke-width=2", "px"}, "--stroke-width 2 px: a unit must follow"},
      {{"--width", "80", "mm"}, "--width 80 mm: a unit must follow the number without a space"},
      {{"--height", "3", "in"}, "--height 3 in: a unit must follow"},
      // A dpi so small that the page is no finite number of millimetres.
      {{"--dpi", "1e-308"}, "--dpi 1e-308 makes the 4 x 4 image's page too large"},
      {{"--dpi", "4.9e-324"}, "image's page too large for a number of millimetres"},
      {{"--dpi", "1e-306", "--format", "json"}, "image's page too large"},
  };
  TempDir dir;
  const std::string out = dir.File("path.svg");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    WriteText(out, "old");
    std::vector<std::string> args = {f.input, "-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, 10, "skeinrow: "), 0) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadText(out), "old");
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"path.svg"});
}

// --help says which option turns the result and which sets the strokes' direction.
TEST(SkeinrowPlotUsage, HelpNamesTheNewOptions) {
  const Outcome help = Skeinrow({"--help"});
  ASSERT_EQ(help.status, 0);
  for (const char* option :
       {"--direction DEG", "--per-shape", "--min-area N", "--crosshatch", "--dpi N", "--stats",
        "0.5mm", "--whole-image", "--travel ink|lift", "--lift-time SECONDS"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.out.find("artwork with it"), std::string::npos);
  EXPECT_NE(help.out.find("over the\n                         artwork, which stays where it is"),
            std::string::npos);
  // Which trace each format gives unless told, and what a laser does between pieces.
  EXPECT_NE(help.out.find("nearest-first; the default for gcode, hpgl and dst"), std::string::npos);
  EXPECT_NE(help.out.find("the default for svg and json"), std::string::npos);
  EXPECT_NE(help.out.find("(the default for --machine laser"), std::string::npos);
}

// Each option is one row: its names are no other row's, its values go into the Options
// it was made for (not a copy of it), a value-taking option names its value in --help,
// and --help lists every row once, no two at the same place.
TEST(SkeinrowPlotUsage, EveryOptionIsOneRowListedOnce) {
  skeinrow::Options options;
  const skeinrow::OptionRows rows = skeinrow::OptionRowsOf(options);
  const std::string usage = skeinrow::UsageText();
  const char* const first = reinterpret_cast<const char*>(&options);
  const auto inOptions = [&](const void* field) {
    const char* at = static_cast<const char*>(field);
    return at >= first && at < first + sizeof options;
  };
  std::set<std::string> names;
  std::set<std::pair<int, int>> places;
  for (const skeinrow::OptionRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_TRUE(row.alias == nullptr || names.insert(row.alias).second);
    EXPECT_TRUE(places.insert({static_cast<int>(row.help.section), row.help.rank}).second);
    EXPECT_NE(std::string(row.help.text), "");
    EXPECT_EQ(row.help.valueName != nullptr, row.values > 0);
    const void* field = row.flag != nullptr     ? static_cast<const void*>(row.flag)
                        : row.whole != nullptr  ? static_cast<const void*>(row.whole)
                        : row.count != nullptr  ? static_cast<const void*>(row.count)
                        : row.number != nullptr ? static_cast<const void*>(row.number)
                                                : nullptr;
    const bool stored = row.kind == skeinrow::ValueKind::kChoice ? bool(row.choose)
                        : row.kind == skeinrow::ValueKind::kOwn  ? bool(row.read)
                                                                 : inOptions(field);
    EXPECT_TRUE(stored);
    std::string listed = "\n  ";
    if (row.alias != nullptr && row.alias[1] != '-') listed += std::string(row.alias) + ", ";
    listed += row.name;
    if (row.help.valueName != nullptr) listed += std::string(" ") + row.help.valueName;
    listed += ' ';
    const size_t at = usage.find(listed);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(usage.find(listed, at + 1), std::string::npos);
  }
}

}  // namespace
}  // namespace clitest
