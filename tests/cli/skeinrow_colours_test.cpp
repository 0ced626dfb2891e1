// Colours: a picture reduced to inks and paper with Leptonica's median cut, a palette
// matched by nearest colour, and the coverage of one ink.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/stages_support.h"
#include "tools/skeinrow/layers/colours.h"
#include "tools/skeinrow/read/darkness.h"

namespace stagetest {
namespace {

constexpr uint32_t kWhite = 0xffffff;
constexpr uint32_t kYellow = 0xf0d020;
constexpr uint32_t kRed = 0xc81e1e;
constexpr uint32_t kNavy = 0x14145a;

skeinrow::Rgb RgbOf(uint32_t c) {
  return skeinrow::Rgb{static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                       static_cast<unsigned char>(c)};
}

uint32_t LuminanceOf(skeinrow::Rgb c) { return skeinrow::Luminance(c.red, c.green, c.blue); }

// A flat picture of three inks on white: a yellow square, a red bar and a navy disc.
uint32_t ThreeInks(int32_t x, int32_t y) {
  if ((x - 40) * (x - 40) + (y - 20) * (y - 20) <= 100) return kNavy;
  if (x >= 5 && x < 20 && y >= 5 && y < 20) return kYellow;
  if (y >= 28 && y < 34 && x >= 2) return kRed;
  return kWhite;
}

// The ink index each pixel must get: its colour's rank from light to dark, 0 for paper.
unsigned char ExpectedInk(uint32_t colour) {
  switch (colour) {
    case kYellow:
      return 1;
    case kRed:
      return 2;
    case kNavy:
      return 3;
    default:
      return 0;
  }
}

// Two colours on 6 x 4: each pixel's ink exactly, and the colours exactly.
TEST(ColourReduce, TwoColoursOnALiteralPicture) {
  const std::vector<std::string> picture = {"RRW.WW", "RRWWWW", "WWWWRR", "R.WWRR"};
  const skeinrow::RgbaImage image = PaintedImage(6, 4, [&](int32_t x, int32_t y) {
    const char c = picture[static_cast<size_t>(y)][static_cast<size_t>(x)];
    return c == 'R' ? 0xb40000u : kWhite;
  });
  skeinrow::RgbaImage withHoles = image;
  // '.' is a transparent dark pixel: paper all the same.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      if (picture[static_cast<size_t>(y)][static_cast<size_t>(x)] == '.') {
        unsigned char* p = &withHoles.pixels[(static_cast<size_t>(y) * 6 + x) * 4];
        p[0] = p[1] = p[2] = 0;
        p[3] = 0;
      }
  skeinrow::InkColours colours;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::ReduceColours(withHoles, 1, colours)).ok) << status.message;
  ASSERT_EQ(colours.inks.size(), 1u);
  EXPECT_EQ(colours.inks[0], RgbOf(0xb40000));
  EXPECT_EQ(colours.paper, RgbOf(kWhite));
  EXPECT_EQ(colours.pixelCounts, std::vector<int64_t>{9});
  const std::vector<unsigned char> expected = {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                                               0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1};
  EXPECT_EQ(colours.inkOf, expected);
}

// Three inks on white, and the same on a transparent page: exactly three inks, light
// to dark, each on exactly its own pixels; asking for more finds no more.
TEST(ColourReduce, ThreeInksComeBackLightToDark) {
  for (bool transparentPage : {false, true}) {
    skeinrow::RgbaImage image = PaintedImage(56, 40, ThreeInks);
    if (transparentPage) {
      for (size_t i = 0; i < image.pixels.size(); i += 4)
        if (image.pixels[i] == 0xff && image.pixels[i + 1] == 0xff) {
          image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0x33;  // hidden colour
          image.pixels[i + 3] = 0;
        }
    }
    for (int32_t asked : {3, 4, 8, skeinrow::kMaxInkColours}) {
      skeinrow::InkColours colours;
      skeinrow::Status status;
      ASSERT_TRUE((status = skeinrow::ReduceColours(image, asked, colours)).ok) << status.message;
      ASSERT_EQ(colours.inks.size(), 3u) << "asked " << asked;
      EXPECT_EQ(colours.inks[0], RgbOf(kYellow));
      EXPECT_EQ(colours.inks[1], RgbOf(kRed));
      EXPECT_EQ(colours.inks[2], RgbOf(kNavy));
      EXPECT_EQ(colours.paper, RgbOf(kWhite));
      for (size_t k = 1; k < colours.inks.size(); ++k)
        EXPECT_GT(LuminanceOf(colours.inks[k - 1]), LuminanceOf(colours.inks[k]));
      ASSERT_EQ(colours.inkOf.size(), size_t{56} * 40);
      std::vector<int64_t> counts(3, 0);
      for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 56; ++x) {
          const unsigned char ink = colours.inkOf[static_cast<size_t>(y) * 56 + x];
          ASSERT_EQ(ink, ExpectedInk(ThreeInks(x, y))) << x << "," << y;
          if (ink > 0) ++counts[ink - 1u];
        }
      }
      EXPECT_EQ(colours.pixelCounts, counts);
    }
  }
}

// The same picture drawn four times larger and averaged down, so that its edges blend
// into the paper and into each other: asked for three inks, the three come back near
// their colours, light to dark, and every pixel of a flat area keeps its ink.
TEST(ColourReduce, ThreeInksWithSoftEdges) {
  const skeinrow::RgbaImage image = PaintedImage(56, 40, [](int32_t x, int32_t y) {
    uint32_t sum[3] = {0, 0, 0};
    for (int32_t v = 0; v < 4; ++v) {
      for (int32_t u = 0; u < 4; ++u) {
        const int32_t fx = x * 4 + u;
        const int32_t fy = y * 4 + v;
        uint32_t c = kWhite;
        if ((fx - 160) * (fx - 160) + (fy - 80) * (fy - 80) <= 1600)
          c = kNavy;
        else if (fx >= 20 && fx < 80 && fy >= 20 && fy < 80)
          c = kYellow;
        else if (fy >= 112 && fy < 136 && fx >= 8)
          c = kRed;
        for (int k = 0; k < 3; ++k) sum[k] += (c >> (16 - 8 * k)) & 0xff;
      }
    }
    return ((sum[0] + 8) / 16) << 16 | ((sum[1] + 8) / 16) << 8 | ((sum[2] + 8) / 16);
  });
  skeinrow::InkColours colours;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::ReduceColours(image, 3, colours)).ok) << status.message;
  ASSERT_EQ(colours.inks.size(), 3u);
  const uint32_t truth[3] = {kYellow, kRed, kNavy};
  for (size_t k = 0; k < 3; ++k) {
    const skeinrow::Rgb want = RgbOf(truth[k]);
    EXPECT_LE(std::abs(colours.inks[k].red - want.red) +
                  std::abs(colours.inks[k].green - want.green) +
                  std::abs(colours.inks[k].blue - want.blue),
              24)
        << k;
  }
  for (size_t i = 0; i < colours.inkOf.size(); ++i) {
    const unsigned char* p = &image.pixels[i * 4];
    const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    if (c == kYellow || c == kRed || c == kNavy || c == kWhite) {
      ASSERT_EQ(colours.inkOf[i], ExpectedInk(c)) << i;
    }
  }
}

// With fewer inks asked than there are, the inks found still come light to dark, every
// pixel gets one of them or the paper, and the same pixels give the same answer in a
// forked child as in its parent.
TEST(ColourReduce, FewerInksThanColoursAndTheSameAfterFork) {
  const skeinrow::RgbaImage image = PaintedImage(64, 48, [](int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 4) << 16 | (y * 5) << 8 | ((x + y) * 2));
  });
  skeinrow::InkColours colours;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::ReduceColours(image, 2, colours)).ok) << status.message;
  ASSERT_GE(colours.inks.size(), 1u);
  ASSERT_LE(colours.inks.size(), 2u);
  for (size_t k = 1; k < colours.inks.size(); ++k)
    EXPECT_GE(LuminanceOf(colours.inks[k - 1]), LuminanceOf(colours.inks[k]));
  EXPECT_GE(LuminanceOf(colours.paper), LuminanceOf(colours.inks[0]));
  for (unsigned char ink : colours.inkOf) ASSERT_LE(ink, colours.inks.size());

  skeinrow::InkColours again;
  ASSERT_TRUE((status = skeinrow::ReduceColours(image, 2, again)).ok);
  EXPECT_EQ(again.inkOf, colours.inkOf);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    skeinrow::InkColours inChild;
    const bool ok = skeinrow::ReduceColours(image, 2, inChild).ok;
    const unsigned char same =
        ok && inChild.inkOf == colours.inkOf && inChild.inks.size() == colours.inks.size();
    _exit(write(pipeEnds[1], &same, 1) == 1 ? 0 : 1);
  }
  close(pipeEnds[1]);
  unsigned char same = 0;
  EXPECT_EQ(read(pipeEnds[0], &same, 1), 1);
  close(pipeEnds[0]);
  int exit = 0;
  ASSERT_EQ(waitpid(child, &exit, 0), child);
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
  EXPECT_EQ(same, 1);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves more address space than a limit
#else
constexpr bool kSanitized = false;
#endif

// The process's address space in bytes, from /proc/self/statm.
uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Memory running out at any point of the reduction, Leptonica's images among it: in a
// forked child under an address-space limit from a little above what it has to
// plenty, the answer is either the one found without a limit or a refusal with a
// reason, never a crash.
TEST(ColourReduce, MemoryRunningOutIsARefusal) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const skeinrow::RgbaImage image =
      PaintedImage(1200, 900, [](int32_t x, int32_t y) { return ThreeInks(x / 20, y / 20); });
  skeinrow::InkColours unlimited;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::ReduceColours(image, 3, unlimited)).ok) << status.message;
  int refused = 0;
  int answered = 0;
  for (uint64_t extraMib : {1, 4, 8, 12, 16, 24, 32, 512}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlim_t bytes = AddressSpaceBytes() + extraMib * 1024 * 1024;
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      skeinrow::InkColours colours;
      const skeinrow::Status reduced = skeinrow::ReduceColours(image, 3, colours);
      if (!reduced.ok) _exit(reduced.message.empty() ? 2 : 1);
      _exit(colours.inkOf == unlimited.inkOf && colours.inks == unlimited.inks ? 0 : 2);
    }
    int exit = 0;
    ASSERT_EQ(waitpid(child, &exit, 0), child);
    ASSERT_TRUE(WIFEXITED(exit)) << "killed by signal " << WTERMSIG(exit) << " at +" << extraMib
                                 << " MiB";
    ASSERT_TRUE(WEXITSTATUS(exit) == 0 || WEXITSTATUS(exit) == 1)
        << "exit " << WEXITSTATUS(exit) << " at +" << extraMib << " MiB";
    (WEXITSTATUS(exit) == 0 ? answered : refused) += 1;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(answered, 0);
}

TEST(ColourReduce, EdgeSizesAndRefusals) {
  skeinrow::Status status;
  skeinrow::InkColours colours;
  // One pixel, and no pixel at all.
  const skeinrow::RgbaImage dot = PaintedImage(1, 1, [](int32_t, int32_t) { return kNavy; });
  ASSERT_TRUE((status = skeinrow::ReduceColours(dot, 3, colours)).ok) << status.message;
  EXPECT_TRUE(colours.inks.empty());  // its one colour is the paper
  EXPECT_EQ(colours.inkOf, std::vector<unsigned char>{0});
  ASSERT_TRUE((status = skeinrow::ReduceColours(skeinrow::RgbaImage{}, 3, colours)).ok)
      << status.message;
  EXPECT_TRUE(colours.inks.empty());

  const skeinrow::InkColours before = colours;
  const skeinrow::RgbaImage image = PaintedImage(8, 8, ThreeInks);
  for (int32_t count : {0, -3, skeinrow::kMaxInkColours + 1}) {
    status = skeinrow::Status{};
    EXPECT_FALSE((status = skeinrow::ReduceColours(image, count, colours)).ok) << count;
    EXPECT_FALSE(status.message.empty());
  }
  skeinrow::RgbaImage lying = image;
  lying.height = 9;
  EXPECT_FALSE((status = skeinrow::ReduceColours(lying, 3, colours)).ok);
  lying.height = 8;
  lying.width = -8;
  EXPECT_FALSE((status = skeinrow::ReduceColours(lying, 3, colours)).ok);
  EXPECT_FALSE((status = skeinrow::MatchPalette(lying, {RgbOf(kRed)}, RgbOf(kWhite), colours)).ok);
  EXPECT_FALSE((status = skeinrow::MatchPalette(image, {}, RgbOf(kWhite), colours)).ok);
  EXPECT_FALSE((status = skeinrow::MatchPalette(image, std::vector<skeinrow::Rgb>(256),
                                                RgbOf(kWhite), colours))
                   .ok);
  EXPECT_EQ(colours.inkOf, before.inkOf);
  EXPECT_EQ(colours.inks.size(), before.inks.size());
}

// Each pixel to the nearest of paper and palette; a tie goes to the paper, then to the
// colour given first; the inks sorted light to dark.
TEST(ColourPalette, NearestColourWithTiesToTheFirstGiven) {
  const std::vector<uint32_t> pixels = {0xfafafa, 0x0a0a0a, 0xc80000, 0x646464, 0xd0d0d0};
  const skeinrow::RgbaImage image =
      PaintedImage(5, 1, [&](int32_t x, int32_t) { return pixels[static_cast<size_t>(x)]; });
  // 0x646464 is as far from black as from the red (30000); 0xd0d0d0 is nearest white.
  skeinrow::InkColours colours;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::MatchPalette(image, {RgbOf(0x000000), RgbOf(0xc80000)},
                                               RgbOf(kWhite), colours))
                  .ok)
      << status.message;
  ASSERT_EQ(colours.inks.size(), 2u);
  EXPECT_EQ(colours.inks[0], RgbOf(0xc80000));  // red is lighter than black
  EXPECT_EQ(colours.inks[1], RgbOf(0x000000));
  EXPECT_EQ(colours.inkOf, (std::vector<unsigned char>{0, 2, 1, 2, 0}));
  EXPECT_EQ(colours.pixelCounts, (std::vector<int64_t>{1, 2}));
  // The palette given the other way round: the tie goes to red now.
  ASSERT_TRUE((status = skeinrow::MatchPalette(image, {RgbOf(0xc80000), RgbOf(0x000000)},
                                               RgbOf(kWhite), colours))
                  .ok);
  EXPECT_EQ(colours.inkOf, (std::vector<unsigned char>{0, 2, 1, 1, 0}));
  // A palette colour equal to the paper never wins.
  ASSERT_TRUE((status = skeinrow::MatchPalette(image, {RgbOf(kWhite)}, RgbOf(kWhite), colours)).ok);
  EXPECT_EQ(colours.pixelCounts, std::vector<int64_t>{0});
}

TEST(ColourCoverage, FillsOneInkAndRefusesAnotherSize) {
  const skeinrow::RgbaImage image = PaintedImage(56, 40, ThreeInks);
  skeinrow::InkColours colours;
  skeinrow::Status status;
  ASSERT_TRUE((status = skeinrow::ReduceColours(image, 3, colours)).ok) << status.message;
  for (size_t k = 0; k < colours.inks.size(); ++k) {
    skeinrow::RgbaImage layer = image;
    ASSERT_TRUE(skeinrow::InkCoverage(colours, k, layer).ok);
    for (size_t i = 0; i < colours.inkOf.size(); ++i) {
      ASSERT_EQ(layer.pixels[i * 4 + 3], colours.inkOf[i] == k + 1 ? 255 : 0);
      ASSERT_EQ(layer.pixels[i * 4], image.pixels[i * 4]);
    }
  }
  skeinrow::RgbaImage layer = image;
  EXPECT_FALSE(skeinrow::InkCoverage(colours, colours.inks.size(), layer).ok);
  skeinrow::RgbaImage other = PaintedImage(40, 56, ThreeInks);
  EXPECT_FALSE(skeinrow::InkCoverage(colours, 0, other).ok);
  skeinrow::RgbaImage lying = image;
  lying.pixels.resize(lying.pixels.size() / 2);
  EXPECT_FALSE(skeinrow::InkCoverage(colours, 0, lying).ok);
}

}  // namespace
}  // namespace stagetest
