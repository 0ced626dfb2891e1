// The command's memory: its peak within twice the decoded image whatever the options,
// and memory running out at any point, inside a thread team or not, reported as such
// with the old output left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's own memory would be measured
#else
constexpr bool kSanitized = false;
#endif

// The command run under an address-space limit of `kib` KiB (ulimit -v).
Outcome RunCapped(long kib, const std::vector<std::string>& args) {
  std::vector<std::string> shell = {
      "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", kProgram};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell);
}

// Random 2 x 2 dots over a side x side image: about a quarter of the cells, a shape
// each, so that every stage has many items to share among its threads.
std::vector<unsigned char> Dots(int side) {
  std::vector<unsigned char> rgba(static_cast<size_t>(side) * side * 4, 0);
  std::mt19937 random(11);
  for (int y = 0; y + 1 < side; y += 2) {
    for (int x = 0; x + 1 < side; x += 2) {
      if (random() % 4 != 0) continue;
      for (int k = 0; k < 4; ++k) {
        rgba[(static_cast<size_t>(y + k / 2) * side + x + k % 2) * 4 + 3] = 255;
      }
    }
  }
  return rgba;
}

// At address-space limits from far too little to about enough, the command either
// writes what it writes without a limit, or says "not enough memory" on one line, exits
// with 1 and leaves the old output alone: never an abort, whichever stage or thread
// ran out.
TEST(SkeinrowMemory, RunningOutAtAnyLimitIsReported) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer reserves more address space than any limit";
  TempDir dir;
  constexpr int kSide = 2000;
  const std::string input = dir.File("dots.png");
  WritePng(input, RgbaPng(kSide, kSide, Dots(kSide)));
  const std::string output = dir.File("out.json");
  // Per shape, and the fill's single trace over the whole image, which needs little
  // beyond the decoded image: its limits go from too little for the pixels to enough,
  // in steps of a megabyte, wherever the edge lies.
  std::vector<long> wholeImageLimits;
  for (long kib = 12000; kib <= 40000; kib += 1000) wholeImageLimits.push_back(kib);
  const struct {
    std::vector<std::string> args;
    std::vector<long> limits;  // KiB
  } traces[] = {
      {{input, "--per-shape", "--crosshatch", "--direction", "30", "--format", "json", "-o",
        output},
       {40000L, 120000L, 160000L, 200000L, 240000L}},
      {{input, "--spacing", "1", "--angle", "0.5", "--format", "json", "-o", output},
       wholeImageLimits},
  };
  for (const auto& trace : traces) {
    const std::vector<std::string>& args = trace.args;
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome free = RunProgram(kProgram, args);
    ASSERT_EQ(free.status, 0) << free.err;
    const std::string expected = ReadText(output);
    int refused = 0;
    for (const long kib : trace.limits) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      WriteText(output, "old");
      const Outcome run = RunCapped(kib, args);
      if (run.status == 0) {
        EXPECT_EQ(ReadText(output), expected);
        continue;
      }
      ++refused;
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_NE(run.err.find("skeinrow: not enough memory\n"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
      EXPECT_EQ(ReadText(output), "old");
    }
    EXPECT_GT(refused, 0);
  }
}

// A 6000 x 6000 page holding a ring as large as the page around a grid of discs and
// rings: the command's peak resident memory within twice the decoded image (144 MB),
// per shape, turned, crosshatched, and over the whole image turned.
TEST(SkeinrowMemory, PeakWithinTwiceTheDecodedImage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory would be measured";
  constexpr int kSide = 6000;
  constexpr int kCell = 500;
  std::vector<unsigned char> rgba(static_cast<size_t>(kSide) * kSide * 4, 0);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
      const double cx = (x % kCell) + 0.5 - kCell / 2.0;
      const double cy = (y % kCell) + 0.5 - kCell / 2.0;
      const double d = std::hypot(cx, cy);
      const bool inner = r < 2600 && d < 200 && ((x / kCell + y / kCell) % 2 == 0 || d > 120);
      if ((r >= 2700 && r <= 2950) || inner)
        rgba[(static_cast<size_t>(y) * kSide + x) * 4 + 3] = 255;
    }
  }
  TempDir dir;
  const std::string input = dir.File("page.png");
  WritePng(input, RgbaPng(kSide, kSide, rgba));
  rgba = std::vector<unsigned char>();
  constexpr long kImageKib = long{kSide} * kSide * 4 / 1024;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--per-shape"},
        {"--per-shape", "--crosshatch", "--direction", "30"},
        {"--crosshatch", "--direction", "30"}}) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    std::vector<std::string> args = {input, "--format", "json", "-o", dir.File("out.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = RunProgram(kProgram, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::printf("%s: peak %ld KiB, %.2f x the decoded image\n",
                ::testing::PrintToString(extra).c_str(), run.maxRssKb,
                static_cast<double>(run.maxRssKb) / kImageKib);
    EXPECT_LE(run.maxRssKb, 2 * kImageKib);
  }
}

}  // namespace
}  // namespace clitest
