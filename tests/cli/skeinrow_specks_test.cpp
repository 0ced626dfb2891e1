// Specks: short strokes dropped from paths, and ink that the dark reading leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/shape_helpers.h"
#include "tests/cli/stages_support.h"
#include "tools/skeinrow/drawing/strokes.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/read/left_out_ink.h"

namespace stagetest {
namespace {

using Path = std::vector<quarnet::Point>;

std::string Text(const std::vector<Path>& paths) {
  std::string text;
  for (const Path& path : paths) {
    for (const quarnet::Point& p : path)
      text += "(" + std::to_string(static_cast<long>(p.x)) + "," +
              std::to_string(static_cast<long>(p.y)) + ")";
    text += ";";
  }
  return text;
}

TEST(ShortStrokes, DroppedStrokesSplitTheirPaths) {
  const std::vector<Path> paths = {{{0, 0}, {10, 0}, {10, 1}, {20, 1}, {20, 2}},
                                   {{5, 5}},
                                   {{0, 9}, {1, 9}},
                                   {{0, 7}, {3, 7}, {6, 7}}};
  struct Case {
    double minLength;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "(0,0)(10,0)(10,1)(20,1)(20,2);(5,5);(0,9)(1,9);(0,7)(3,7)(6,7);"},
      {1.0, "(0,0)(10,0)(10,1)(20,1)(20,2);(0,9)(1,9);(0,7)(3,7)(6,7);"},
      {2.0, "(0,0)(10,0);(10,1)(20,1);(0,7)(3,7)(6,7);"},
      {4.0, "(0,0)(10,0);(10,1)(20,1);"},
      {11.0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(skeinrow::DropShortStrokes(paths, c.minLength)), c.expected) << c.minLength;
  EXPECT_EQ(Text(stagetest::DropShortPaths(paths, 6.0)),
            "(0,0)(10,0)(10,1)(20,1)(20,2);(0,7)(3,7)(6,7);");
  EXPECT_EQ(Text(stagetest::DropShortPaths(paths, 0.0)), Text(paths));
  EXPECT_EQ(Text(stagetest::DropShortPaths(paths, 23.0)), "");
}

// What the dark reading of a picture keeps: its coverage cut at the threshold.
skeinrow::RgbaImage DarkReading(const skeinrow::RgbaImage& picture) {
  skeinrow::RgbaImage coverage = picture;
  skeinrow::ApplyCoverage(skeinrow::Coverage::kDark, coverage);
  return coverage;
}

// A 10 x 10 square on a 40 x 40 page, of several colours: a yellow square is left out
// by the dark reading and found; black is kept; light grey and a transparent yellow
// are paper; a few yellow pixels are found but not worth a note.
TEST(LeftOutInk, TheYellowSquare) {
  struct Case {
    const char* name;
    uint32_t colour;
    unsigned char alpha;
    int32_t side;
    int64_t pixels;
    bool noteworthy;
  };
  const Case cases[] = {{"yellow", 0xf0d020, 255, 10, 100, true},
                        {"black", 0x000000, 255, 10, 0, false},
                        {"light grey", 0xe6e6e6, 255, 10, 0, false},
                        {"transparent yellow", 0xf0d020, 0, 10, 0, false},
                        {"yellow speck", 0xf0d020, 255, 3, 9, false}};
  constexpr int32_t kThreshold = 128;
  for (const Case& c : cases) {
    skeinrow::RgbaImage picture = PaintedImage(40, 40, [&](int32_t x, int32_t y) {
      return x >= 12 && x < 12 + c.side && y >= 20 && y < 20 + c.side ? c.colour : 0xffffffu;
    });
    for (int32_t y = 20; y < 20 + c.side; ++y)
      for (int32_t x = 12; x < 12 + c.side; ++x)
        picture.pixels[(static_cast<size_t>(y) * 40 + x) * 4 + 3] = c.alpha;
    skeinrow::LeftOutInk found;
    skeinrow::Status status;
    ASSERT_TRUE(
        (status = skeinrow::FindLeftOutInk(picture, DarkReading(picture), kThreshold, found)).ok)
        << status.message;
    EXPECT_EQ(found.pixels, c.pixels) << c.name;
    EXPECT_EQ(found.noteworthy, c.noteworthy) << c.name;
    EXPECT_EQ(found.paper, (skeinrow::Rgb{255, 255, 255})) << c.name;
    if (c.pixels > 0) {
      EXPECT_EQ(found.colour, (skeinrow::Rgb{0xf0, 0xd0, 0x20})) << c.name;
      EXPECT_EQ(found.box.left, 12);
      EXPECT_EQ(found.box.top, 20);
      EXPECT_EQ(found.box.right, 12 + c.side);
      EXPECT_EQ(found.box.bottom, 20 + c.side);
    }
  }
}

// An outline's anti-aliased or scanned edge, one or two pixels of greys between ink and
// paper, is the ink's own edge and no ink left out; the same greys standing alone are.
TEST(LeftOutInk, AnInksEdgeIsNotLeftOut) {
  constexpr int32_t kThreshold = 96;
  for (const bool alone : {false, true}) {
    skeinrow::RgbaImage picture = PaintedImage(40, 40, [&](int32_t x, int32_t y) {
      const int32_t edge = std::max(std::max(10 - x, x - 29), std::max(10 - y, y - 29));
      if (edge <= 0) return alone ? 0xb0b0b0u : 0x000000u;  // the ink (or more grey)
      if (edge <= 2) return 0xb0b0b0u;                      // its two-pixel grey edge
      return 0xffffffu;
    });
    skeinrow::LeftOutInk found;
    const skeinrow::Status status =
        skeinrow::FindLeftOutInk(picture, DarkReading(picture), kThreshold, found);
    ASSERT_TRUE(status.ok) << status.message;
    EXPECT_EQ(found.pixels, alone ? 24 * 24 : 0) << alone;
    EXPECT_EQ(found.noteworthy, alone);
  }
}

TEST(LeftOutInk, RefusesBuffersThatDoNotMatch) {
  const skeinrow::RgbaImage picture =
      PaintedImage(6, 5, [](int32_t, int32_t) { return 0xf0d020u; });
  skeinrow::RgbaImage other = PaintedImage(5, 6, [](int32_t, int32_t) { return 0xf0d020u; });
  skeinrow::RgbaImage lying = picture;
  lying.pixels.resize(8);
  skeinrow::LeftOutInk found;
  found.pixels = 77;
  skeinrow::Status status;
  EXPECT_FALSE((status = skeinrow::FindLeftOutInk(picture, other, 128, found)).ok);
  EXPECT_FALSE((status = skeinrow::FindLeftOutInk(lying, lying, 128, found)).ok);
  EXPECT_FALSE((status = skeinrow::FindLeftOutInk(picture, lying, 128, found)).ok);
  EXPECT_FALSE(status.message.empty());
  EXPECT_EQ(found.pixels, 77);
}

}  // namespace
}  // namespace stagetest
