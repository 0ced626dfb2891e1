// The pieces of --per-shape on literal pictures, the turn that must keep every covered
// pixel, the drawing order on degenerate layouts, the joins along the ink, how a thread
// team answers its items' failures, and what the command says when nothing is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/shape_helpers.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/drawing/order.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/team.h"
#include "tools/skeinrow/shapes/turn.h"
#include "tools/skeinrow/trace/trace.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;
constexpr int64_t kNoLimit = int64_t{1} << 40;

// The pieces of every region of a picture, drawn as letters a, b, c, ... in the order
// of the regions and of their pieces; '.' where nothing is covered. Fails the test
// when a piece breaks the rules: one run a row, rows one after another, each run
// touching the one above, and its buffer holding exactly its own pixels.
std::vector<std::string> PieceLetters(const std::vector<std::string>& picture, int spacing) {
  const skeinrow::RgbaImage image = TextImage(picture);
  const skeinrow::RegionSet regions = stagetest::RegionsOf(image, 0);
  std::vector<std::string> letters(picture.size(), std::string(picture[0].size(), '.'));
  int next = 0;
  for (const skeinrow::Region& region : regions.regions) {
    const skeinrow::PieceSet pieces = skeinrow::DecomposeRegion(regions, region, spacing);
    for (const skeinrow::Piece& piece : pieces.pieces) {
      const char letter = static_cast<char>('a' + next++ % 26);
      std::vector<std::string> own(
          static_cast<size_t>(piece.box.bottom - piece.box.top),
          std::string(static_cast<size_t>(piece.box.right - piece.box.left), '.'));
      EXPECT_EQ(piece.runCount, static_cast<size_t>(piece.box.bottom - piece.box.top)) << letter;
      for (size_t i = piece.firstRun; i < piece.firstRun + piece.runCount; ++i) {
        const skeinrow::CoveredRun& run = pieces.runs[i];
        EXPECT_EQ(run.row, piece.box.top + static_cast<int32_t>(i - piece.firstRun)) << letter;
        if (i > piece.firstRun) {
          const skeinrow::CoveredRun& above = pieces.runs[i - 1];
          EXPECT_TRUE(run.begin <= above.end && above.begin <= run.end) << letter;
        }
        for (int32_t x = run.begin; x < run.end; ++x) {
          char& cell = letters[static_cast<size_t>(run.row)][static_cast<size_t>(x)];
          EXPECT_EQ(cell, '.') << "pixel (" << x << ", " << run.row << ") in two pieces";
          cell = letter;
          own[static_cast<size_t>(run.row - piece.box.top)]
             [static_cast<size_t>(x - piece.box.left)] = '#';
        }
      }
      EXPECT_EQ(TextOf(stagetest::PieceImage(pieces, piece)), own) << letter;
    }
  }
  // Every covered pixel in a piece.
  for (size_t y = 0; y < picture.size(); ++y) {
    for (size_t x = 0; x < picture[y].size(); ++x) {
      EXPECT_EQ(picture[y][x] == '#', letters[y][x] != '.') << x << ", " << y;
    }
  }
  return letters;
}

TEST(SkeinrowPieces, LiteralPictures) {
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a U: two arms, then their merge",
       {"##...##", "##...##", "##...##", "#######"},
       {"aa...bb", "aa...bb", "aa...bb", "ccccccc"}},
      {"an O: a split below the top, a merge above the bottom",
       {"#######", "##...##", "##...##", "#######"},
       {"aaaaaaa", "bb...cc", "bb...cc", "ddddddd"}},
      {"an E: every row one run, split where a bay would take the strokes off the ink",
       {"######", "######", "##....", "##....", "#####.", "#####.", "##....", "##....", "######",
        "######"},
       {"aaaaaa", "aaaaaa", "aa....", "aa....", "bbbbb.", "bbbbb.", "bb....", "bb....", "cccccc",
        "cccccc"}},
      {"a square spiral",
       {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#", "#.#.###.#", "#.#.....#",
        "#.#######"},
       {"aaaaaaaaa", "b.......c", "b.ddddd.c", "b.e...f.c", "b.e.g.f.c", "b.e.hhh.c", "b.e.....c",
        "b.iiiiiii"}},
      {"a one-pixel diagonal: one piece",
       {"#.....", ".#....", "..#...", "...#..", "....#.", ".....#"},
       {"a.....", ".a....", "..a...", "...a..", "....a.", ".....a"}},
      {"a checkerboard: one shape, a piece a pixel",
       {"#.#.#", ".#.#.", "#.#.#", ".#.#."},
       {"a.b.c", ".d.e.", "f.g.h", ".i.j."}},
      {"a shape touching every border, with holes",
       {"#####", "#.#.#", "#####", "#.#.#", "#####"},
       {"aaaaa", "b.c.d", "eeeee", "f.g.h", "iiiii"}},
      {"an arm that slants under its sibling's columns: its buffer holds it alone",
       {"#####", "#..##", ".#...", "..##.", "...##"},
       {"aaaaa", "b..cc", ".b...", "..bb.", "...bb"}},
      {"two shapes side by side", {"##..#", "##..#", "....#"}, {"aa..b", "aa..b", "....b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PieceLetters(c.picture, 4), c.pieces);
  }
}

// Random blobs: the rules hold on shapes nobody drew by hand.
TEST(SkeinrowPieces, RandomPicturesKeepTheRules) {
  std::srand(7);
  for (int round = 0; round < 40; ++round) {
    const int width = 5 + std::rand() % 40;
    const int height = 5 + std::rand() % 40;
    std::vector<std::string> picture(static_cast<size_t>(height), std::string(width, '.'));
    for (int k = 0; k < width * height / 3; ++k) {
      picture[static_cast<size_t>(std::rand() % height)][static_cast<size_t>(std::rand() % width)] =
          '#';
    }
    for (int spacing : {1, 3, 20}) PieceLetters(picture, spacing);
  }
}

// A team's answer is the failure of its first failed item by index, whatever the
// thread count: an item's own Status, or memory running out (an exception caught inside
// the team) said as "not enough memory"; every item before it has run.
TEST(SkeinrowTeam, AnswersTheFirstFailedItem) {
  constexpr int64_t kCount = 40;
  const struct {
    const char* name;
    std::vector<int64_t> failing;  // items that answer a failure naming them
    int64_t throwing;              // the item that runs out of memory, or -1
    int64_t slow;                  // an item that waits before it answers, or -1
    const char* message;           // the team's answer; empty for ok
  } cases[] = {
      {"none fails", {}, -1, -1, ""},
      {"one fails", {17}, -1, -1, "item 17"},
      {"the first of several", {34, 9, 23}, -1, -1, "item 9"},
      {"the first, which fails last", {34, 9, 23}, -1, 9, "item 9"},
      {"memory before a failure", {30}, 13, 13, "not enough memory"},
      {"a failure before memory", {5}, 12, 5, "item 5"},
  };
  for (const auto& c : cases) {
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      std::vector<std::atomic<bool>> ran(kCount);
      const skeinrow::Status status = skeinrow::ForEachOnTeam(kCount, threads, 1, [&](int64_t i) {
        ran[static_cast<size_t>(i)] = true;
        if (i == c.slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (i == c.throwing) throw std::bad_alloc();
        const bool fails = std::count(c.failing.begin(), c.failing.end(), i) > 0;
        return fails ? skeinrow::Failure("item " + std::to_string(i)) : skeinrow::Status{};
      });
      EXPECT_EQ(status.ok, std::string(c.message).empty());
      EXPECT_EQ(status.message, c.message);
      EXPECT_EQ(status.fault, skeinrow::Fault::kInputOrOutput);
      int64_t first = kCount;
      for (int64_t i : c.failing) first = std::min(first, i);
      if (c.throwing >= 0) first = std::min(first, c.throwing);
      for (int64_t i = 0; i <= std::min(first, kCount - 1); ++i) {
        EXPECT_TRUE(ran[static_cast<size_t>(i)]) << i;
      }
    }
  }
  // Work that can only run out of memory answers nothing; RunsByBand's bands are such.
  std::atomic<int64_t> done{0};
  EXPECT_TRUE(skeinrow::ForEachOnTeam(kCount, 4, 1, [&](int64_t) { ++done; }).ok);
  EXPECT_EQ(done.load(), kCount);
  std::vector<skeinrow::CoveredRun> runs;
  const skeinrow::Status bands = skeinrow::RunsByBand(
      200, 4,
      [](int32_t first, int32_t, std::vector<skeinrow::CoveredRun>&) {
        if (first >= skeinrow::kBandRows) throw std::bad_alloc();
      },
      runs);
  EXPECT_EQ(bands.message, "not enough memory");
}

// The labelling reads rows in bands of 64 on its threads: pictures taller than a band,
// with lines on the last and first rows of bands, keep every covered pixel in their
// runs, whatever the team.
TEST(SkeinrowRegions, RunsHoldEveryCoveredPixelAcrossBands) {
  for (int height : {65, 130}) {
    std::vector<std::string> picture(static_cast<size_t>(height), std::string(9, '.'));
    for (int row : {0, 62, 63, 64, 127, 128, height - 1}) {
      if (row < height) picture[static_cast<size_t>(row)] = "#########";
    }
    picture[1] = "#.......#";
    const skeinrow::RgbaImage image = TextImage(picture);
    for (int team : {1, 4}) {
      SCOPED_TRACE(std::to_string(height) + " rows, team of " + std::to_string(team));
      const skeinrow::RegionSet set = stagetest::RegionsOf(image, 0, team);
      EXPECT_EQ(TextOf(skeinrow::RunsImage(set.runs.data(), set.runs.size(),
                                           skeinrow::Box{0, 0, image.width, image.height})),
                picture);
      int64_t area = 0;
      for (const skeinrow::Region& region : set.regions) area += region.area;
      int64_t covered = 0;
      for (const std::string& row : picture) covered += std::count(row.begin(), row.end(), '#');
      EXPECT_EQ(area, covered);
    }
  }
}

// How far a segment is from the ink, exactly: a point at one pixel from a covered
// pixel is near it, a hair further is not, along a side, past a corner and across a gap.
TEST(SkeinrowRegions, SegmentNearInkIsExact) {
  const skeinrow::RgbaImage image = TextImage({"#...#", ".....", "..#.."});
  const std::vector<skeinrow::CoveredRun> runs = stagetest::RunsOf(image, 0);
  const skeinrow::InkRows ink = skeinrow::IndexRows(runs.data(), runs.size(), 0, image.height);
  using skeinrow::Point;
  struct Case {
    const char* name;
    Point a, b;
    bool near;
  };
  const double hair = 1e-6;
  const Case cases[] = {
      {"on a pixel", {0.5, 0.5}, {0.5, 0.5}, true},
      {"one pixel left of the first", {-1.0, 0.5}, {-1.0, 0.5}, true},
      {"a hair further", {-1.0 - hair, 0.5}, {-1.0 - hair, 0.5}, false},
      {"past a corner, 1.02 pixels away", {1.72, -0.72}, {1.72, -0.72}, false},
      {"round a corner, one pixel away",
       {1.0 + std::sqrt(0.5), -std::sqrt(0.5)},
       {1.0, -1.0},
       true},
      {"past a corner, within one pixel", {1.7, -0.7}, {1.7, -0.7}, true},
      {"across the gap of row 0: 1.5 from each side", {0.5, 0.5}, {4.5, 0.5}, false},
      {"across row 1, a pixel above the middle one", {1.5, 1.0}, {3.5, 1.0}, true},
      {"down from the middle pixel, one pixel below it", {2.5, 2.5}, {2.5, 4.0}, true},
      {"further down", {2.5, 2.5}, {2.5, 4.0 + hair}, false},
      {"a long stroke leaving at its end", {0.5, 0.5}, {0.5, 3.0}, false},
  };
  std::vector<std::pair<double, double>> scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skeinrow::SegmentNearInk(ink, c.a, c.b, scratch), c.near);
    EXPECT_EQ(skeinrow::SegmentNearInk(ink, c.b, c.a, scratch), c.near);
  }
}

// --one-path-per-shape keeps each shape whole, holes and all.
TEST(SkeinrowPieces, WholeRegionIsOnePiece) {
  const skeinrow::RgbaImage image = TextImage({"#######", "##...##", "#######"});
  const skeinrow::RegionSet regions = stagetest::RegionsOf(image, 0);
  const skeinrow::PieceSet whole = skeinrow::WholeRegion(regions, regions.regions[0]);
  ASSERT_EQ(whole.pieces.size(), 1u);
  EXPECT_EQ(whole.pieces[0].runCount, 4u);
  EXPECT_EQ(TextOf(stagetest::PieceImage(whole, whole.pieces[0])), TextOf(image));
}

// Opaque black pixels.
std::vector<unsigned char> Black(int pixels) {
  std::vector<unsigned char> rgba;
  for (int i = 0; i < pixels; ++i) rgba.insert(rgba.end(), {0, 0, 0, 255});
  return rgba;
}

// The image turned by `angle` radians.
skeinrow::RgbaImage Turned(const skeinrow::RgbaImage& image, double angle) {
  skeinrow::RgbaImage turned;
  const skeinrow::Status status =
      skeinrow::TurnAgainst(image, angle, skeinrow::TurnSettings{0, kNoLimit}, turned);
  EXPECT_TRUE(status.ok) << status.message;
  return turned;
}

// The covered pixels of an image whose centre does not land on a covered pixel of the
// turned buffer.
int64_t LostInTurn(const skeinrow::RgbaImage& image, double angle) {
  const skeinrow::RgbaImage turned = Turned(image, angle);
  const skeinrow::Turn turn = skeinrow::TurnBy(angle);
  int64_t lost = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      if (image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3] == 0) continue;
      const skeinrow::Point at = skeinrow::UnturnPoint(
          turn, skeinrow::Point{x + 0.5 - image.width * 0.5, y + 0.5 - image.height * 0.5});
      const double i = std::floor(at.x + turned.width * 0.5);
      const double j = std::floor(at.y + turned.height * 0.5);
      if (!(i >= 0 && j >= 0 && i < turned.width && j < turned.height) ||
          turned.pixels[(static_cast<size_t>(j) * turned.width + static_cast<size_t>(i)) * 4 + 3] ==
              0) {
        ++lost;
      }
    }
  }
  return lost;
}

// Every covered pixel keeps a covered pixel where its centre lands, at any angle, for
// pictures that touch their buffer's edges: a solid bar, single pixels, a thin diagonal.
TEST(SkeinrowTurn, EveryCoveredPixelSurvivesAtAnyAngle) {
  const std::vector<std::string> bar(10, std::string(100, '#'));
  const skeinrow::RgbaImage pictures[] = {
      TextImage(bar),
      TextImage({"#"}),
      TextImage({"#..#", "....", ".#..", "...#"}),
      TextImage({"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}),
  };
  for (const skeinrow::RgbaImage& picture : pictures) {
    for (double degrees = -180.0; degrees <= 180.0; degrees += 7.5) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) + " at " +
                   std::to_string(degrees));
      EXPECT_EQ(LostInTurn(picture, skeinrow::Radians(degrees)), 0);
    }
  }
  // A turned solid bar has no holes: every row of it is one run.
  for (double degrees = -175.0; degrees <= 180.0; degrees += 10.0) {
    SCOPED_TRACE(degrees);
    for (const std::string& row : TextOf(Turned(pictures[0], skeinrow::Radians(degrees)))) {
      const size_t first = row.find('#');
      if (first == std::string::npos) continue;
      const size_t end = row.find('.', first);
      EXPECT_EQ(end == std::string::npos ? row.size() : end, row.find_last_of('#') + 1) << row;
    }
  }
}

// The strokes over a turned shape reach its ends: the 100 x 10 bar at --direction 10,
// and --per-shape --direction 30 on pictures that are their own tight box.
TEST(SkeinrowTurn, StrokesReachTheEndsOfATurnedShape) {
  TempDir dir;
  struct Case {
    int width, height;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {100, 10, {"--direction", "10", "--spacing", "1"}},
      {100, 10, {"--per-shape", "--direction", "10", "--spacing", "1"}},
      {7, 3, {"--per-shape", "--direction", "30", "--spacing", "1"}},
      {3, 9, {"--per-shape", "--direction", "30", "--spacing", "1"}},
      {1, 1, {"--per-shape", "--direction", "30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " " +
                 ::testing::PrintToString(c.args));
    const std::string input = dir.File("box.png");
    WritePng(input, RgbaPng(c.width, c.height, Black(c.width * c.height)));
    std::vector<std::string> args = {input, "--coverage", "alpha", "--format", "json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunProgram(kProgram, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    const std::vector<const Json*> paths = JsonPaths(json);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const Json* path : paths) {
      {
        for (const Json& point : path->items) {
          left = std::min(left, point.items.at(0).number);
          right = std::max(right, point.items.at(0).number);
          top = std::min(top, point.items.at(1).number);
          bottom = std::max(bottom, point.items.at(1).number);
        }
      }
    }
    // The vertices stand within two pixels of the shape's ends on every side.
    ASSERT_LE(left, right);
    EXPECT_LE(left, -c.width * 0.5 + 2.0);
    EXPECT_GE(right, c.width * 0.5 - 2.0);
    EXPECT_LE(top, -c.height * 0.5 + 2.0);
    EXPECT_GE(bottom, c.height * 0.5 - 2.0);
  }
}

// Shapes that the nearest-pixel turn used to lose: a 1 x 1 image crosshatched at 33
// degrees, and a field of single-pixel dots at 30 degrees, each dot a path.
TEST(SkeinrowTurn, SinglePixelShapesAreKept) {
  TempDir dir;
  const std::string speck = dir.File("speck.png");
  WritePng(speck, RgbaPng(1, 1, Black(1)));
  Outcome run = RunProgram(kProgram, {speck, "--coverage", "alpha", "--crosshatch", "--direction",
                                      "33", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_GT(ParseJson(run.out).fields.at("count").number, 0.0);
  EXPECT_EQ(run.err.find("no pixel"), std::string::npos) << run.err;

  constexpr int kSide = 61;  // dots on every other row and column: 31 x 31 of them
  std::vector<unsigned char> rgba(kSide * kSide * 4, 0);
  for (int y = 0; y < kSide; y += 2) {
    for (int x = 0; x < kSide; x += 2) rgba[(static_cast<size_t>(y) * kSide + x) * 4 + 3] = 255;
  }
  const std::string dots = dir.File("dots.png");
  WritePng(dots, RgbaPng(kSide, kSide, rgba));
  run = RunProgram(kProgram, {dots, "--per-shape", "--direction", "30", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ParseJson(run.out).fields.at("layers").items.at(0).fields.at("paths").items.size(),
            31u * 31u);
}

// A turned buffer larger than --max-pixels is refused with a message naming the limit,
// not attempted until memory runs out.
TEST(SkeinrowTurn, TurnedBufferOverTheLimitIsRefused) {
  TempDir dir;
  const std::string strip = dir.File("strip.png");
  WritePng(strip, RgbaPng(100000, 1, Black(100000)));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--direction", "45"},
        {"--per-shape", "--direction", "45"},
        {"--crosshatch", "--max-pixels", "1000000", "--direction", "1"}}) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    std::vector<std::string> args = {strip, "--coverage", "alpha", "-o", dir.File("out.svg")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = RunProgram(kProgram, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--max-pixels"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_LT(run.maxRssKb, 200 * 1024);
  }
}

// Paths whose ends lie on one row, on one column or on one spot: each layout ordered
// in about linear time (quadratic would take minutes at this size), nearest first.
TEST(SkeinrowOrder, DegenerateLayoutsStayFast) {
  constexpr int kPaths = 200000;
  struct Layout {
    const char* name;
    double dx, dy;  // from one path to the next
  };
  for (const Layout& layout : {Layout{"one row", 3.0, 0.0}, Layout{"one column", 0.0, 3.0},
                               Layout{"one spot", 0.0, 0.0}}) {
    SCOPED_TRACE(layout.name);
    std::vector<skeinrow::DrawnPath> paths;
    // Listed from the far end, each a short stroke from its start to one pixel on.
    for (int k = kPaths - 1; k >= 0; --k) {
      const skeinrow::Point start{k * layout.dx, k * layout.dy};
      paths.push_back(skeinrow::DrawnPath{
          {start, skeinrow::Point{start.x + layout.dx / 3, start.y + layout.dy / 3}}});
    }
    skeinrow::OrderPaths(paths, skeinrow::Point{-1.0, -1.0});
    ASSERT_EQ(paths.size(), static_cast<size_t>(kPaths));
    // Nearest first from the origin: the paths in position order, none reversed (on
    // one spot, ties keep the list's order).
    for (int k = 0; k < kPaths; ++k) {
      const double expected = layout.dx == 0.0 && layout.dy == 0.0 ? 0.0 : k;
      ASSERT_EQ(paths[static_cast<size_t>(k)].points[0].x, expected * layout.dx) << k;
      ASSERT_EQ(paths[static_cast<size_t>(k)].points[0].y, expected * layout.dy) << k;
    }
  }
  // Two ends far apart on one row, and a jitter that throws ends millions of pixels
  // apart: the command finishes at once.
  TempDir dir;
  const std::string row = dir.File("row.png");
  std::vector<unsigned char> rgba(5 * 4, 0);
  rgba[3] = rgba[4 * 4 + 3] = 255;
  WritePng(row, RgbaPng(5, 1, rgba));
  const Outcome run =
      RunProgram(kProgram, {row, "--per-shape", "--jitter", "100000000", "0", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ParseJson(run.out).fields.at("layers").items.at(0).fields.at("paths").items.size(), 2u);
}

// When nothing is drawn, the note says why: nothing covered, every shape left out by
// --min-area.
TEST(SkeinrowNotes, EmptyDrawingSaysWhy) {
  TempDir dir;
  const std::string empty = dir.File("empty.png");
  WritePng(empty, RgbaPng(4, 4, std::vector<unsigned char>(64, 0)));
  const std::string dots = dir.File("dots.png");
  std::vector<unsigned char> rgba(16 * 4, 0);
  rgba[3] = rgba[10 * 4 + 3] = 255;
  WritePng(dots, RgbaPng(4, 4, rgba));
  struct Case {
    std::vector<std::string> args;
    const char* note;
  };
  const Case cases[] = {
      {{empty, "--coverage", "alpha"}, "no pixel of"},
      {{empty, "--coverage", "alpha", "--per-shape", "--direction", "30"}, "no pixel of"},
      {{dots, "--coverage", "alpha", "--per-shape", "--min-area", "2"},
       "every one of the 2 shapes has fewer than 2 pixels and is left out by --min-area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = RunProgram(kProgram, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
  }
  // Something drawn: no note.
  const Outcome drawn =
      RunProgram(kProgram, {dots, "--coverage", "alpha", "--per-shape", "--direction", "30"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.err, "");
}

}  // namespace
}  // namespace clitest
