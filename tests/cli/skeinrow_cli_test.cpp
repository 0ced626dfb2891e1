// End-to-end tests of the skeinrow command: PNG in, JSON or SVG out, checked
// against direct calls of the module on the same pixels.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/drawing/geometry.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;

// Pixel values of the test pictures: coverage levels and an RGBA colour for each.
constexpr unsigned char kLevels[] = {0, 60, 128, 200, 255};

Outcome Skeinrow(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 const std::string& stdinPath = "") {
  return RunProgram(kProgram, args, env, stdinPath);
}

// A 24 x 20 picture of coverage levels: a disc with a hole and a soft rim, and a
// smaller patch apart from it, so that rows differ at every threshold.
std::vector<unsigned char> LevelPicture(int width, int height) {
  std::vector<unsigned char> levels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x - 10.0, y - 9.0);
      int level = r < 3.0 ? 0 : r < 6.0 ? 4 : r < 7.5 ? 3 : r < 8.5 ? 2 : r < 9.5 ? 1 : 0;
      if (x >= 20 && y >= 14 && y <= 17) level = 3;
      levels.push_back(kLevels[level]);
    }
  }
  return levels;
}

// RGBA with the levels as alpha and a colour that differs from pixel to pixel.
std::vector<unsigned char> AlphaRgba(const std::vector<unsigned char>& levels, int width) {
  std::vector<unsigned char> rgba;
  for (size_t i = 0; i < levels.size(); ++i) {
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    rgba.insert(rgba.end(), {static_cast<unsigned char>(10 * x), static_cast<unsigned char>(12 * y),
                             77, levels[i]});
  }
  return rgba;
}

uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The JSON output holds exactly the module's answer, every number bit for bit.
void ExpectSameAnswer(const Json& json, const quarnet_test::Answer& answer) {
  ASSERT_EQ(answer.types.size(), 4u);
  ASSERT_EQ(answer.numbers.size(), 3u);
  ASSERT_EQ(json.kind, Json::kObject);
  const Json& canvas = json.fields.at("canvas");
  ASSERT_EQ(canvas.items.size(), 2u);
  EXPECT_EQ(canvas.items[0].number, answer.numbers[0]);
  EXPECT_EQ(canvas.items[1].number, answer.numbers[1]);
  EXPECT_EQ(json.fields.at("count").number, answer.numbers[2]);
  const Json& points = json.fields.at("points");
  ASSERT_EQ(points.items.size() * 2, answer.coordinates.size());
  for (size_t k = 0; k < points.items.size(); ++k) {
    ASSERT_EQ(points.items[k].items.size(), 2u);
    EXPECT_EQ(Bits(points.items[k].items[0].number), Bits(answer.coordinates[2 * k]))
        << "x of " << k;
    EXPECT_EQ(Bits(points.items[k].items[1].number), Bits(answer.coordinates[2 * k + 1]))
        << "y of " << k;
  }
}

Json RunJson(const std::vector<std::string>& args) {
  std::vector<std::string> withFormat = args;
  withFormat.insert(withFormat.end(), {"--format", "json"});
  const Outcome run = Skeinrow(withFormat);
  EXPECT_EQ(run.status, 0) << run.err;
  return ParseJson(run.out);
}

TEST(SkeinrowJson, AgreesWithADirectCallForEachSetting) {
  struct Case {
    std::vector<std::string> args;
    int spacing;
    double angle;
    int threshold, jitterX, jitterY, seed;
  };
  using skeinrow::kPi;
  const Case cases[] = {
      {{}, 4, 0.0, 0, 0, 0, 0},  // the defaults
      {{"--spacing", "1", "--threshold", "59"}, 1, 0.0, 59, 0, 0, 0},
      {{"--spacing", "2", "--threshold", "60", "--angle", "0.7"}, 2, 0.7, 60, 0, 0, 0},
      {{"--threshold=199", "--angle", "-2.5"}, 4, -2.5, 199, 0, 0, 0},
      {{"--degrees", "30", "--spacing", "3"}, 3, 30 * kPi / 180, 0, 0, 0, 0},
      {{"--jitter", "3", "5", "--seed", "42"}, 4, 0.0, 0, 3, 5, 42},
      {{"--jitter", "2", "0", "--seed", "-7", "--spacing", "1", "--degrees", "-90"},
       1,
       -90 * kPi / 180,
       0,
       2,
       0,
       -7},
      {{"--threshold", "-1", "--spacing", "5"}, 5, 0.0, -1, 0, 0, 0},
  };
  TempDir dir;
  const int width = 24, height = 20;
  const std::vector<unsigned char> rgba = AlphaRgba(LevelPicture(width, height), width);
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, rgba));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back(input);
    ExpectSameAnswer(RunJson(args), CallModule(rgba, width, height, c.spacing, c.angle, c.threshold,
                                               c.jitterX, c.jitterY, c.seed));
  }
}

// Packs 8-bit samples into rows of the given depth (1, 2, 4, 8 or 16 bits, big-endian).
std::vector<std::vector<unsigned char>> PackRows(const std::vector<unsigned char>& samples,
                                                 int samplesPerRow, int depth) {
  std::vector<std::vector<unsigned char>> rows;
  for (size_t start = 0; start < samples.size(); start += samplesPerRow) {
    std::vector<unsigned char> row;
    for (int i = 0; i < samplesPerRow; ++i) {
      const unsigned char v = samples[start + i];
      if (depth == 16) {
        row.insert(row.end(), {v, v});  // v * 257
      } else if (depth == 8) {
        row.push_back(v);
      } else {
        const int perByte = 8 / depth;
        if (i % perByte == 0) row.push_back(0);
        const int value = v >> (8 - depth);
        row.back() |= static_cast<unsigned char>(value << (8 - depth * (i % perByte + 1)));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// One PNG flavour of a picture given as 8-bit RGBA whose colours are greys.
PngLayout Flavour(const std::string& kind, const std::vector<unsigned char>& rgba, int width,
                  int height) {
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  std::vector<unsigned char> grey, greyAlpha, rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    grey.push_back(rgba[i]);
    greyAlpha.insert(greyAlpha.end(), {rgba[i], rgba[i + 3]});
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  if (kind == "rgba8" || kind == "rgba16" || kind == "rgba8-interlaced") {
    layout.colorType = PNG_COLOR_TYPE_RGBA;
    layout.bitDepth = kind == "rgba16" ? 16 : 8;
    layout.interlaced = kind == "rgba8-interlaced";
    layout.rows = PackRows(rgba, width * 4, layout.bitDepth);
  } else if (kind == "grey-alpha8" || kind == "grey-alpha16") {
    layout.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    layout.bitDepth = kind == "grey-alpha16" ? 16 : 8;
    layout.rows = PackRows(greyAlpha, width * 2, layout.bitDepth);
  } else if (kind.rfind("grey", 0) == 0) {  // grey1, grey2, grey4, grey8, grey16, grey8-trns
    layout.colorType = PNG_COLOR_TYPE_GRAY;
    layout.bitDepth = std::stoi(kind.substr(4));
    layout.rows = PackRows(grey, width, layout.bitDepth);
    layout.hasTransparentColour = kind == "grey8-trns";
  } else if (kind == "rgb8" || kind == "rgb8-trns") {
    layout.colorType = PNG_COLOR_TYPE_RGB;
    layout.rows = PackRows(rgb, width * 3, 8);
    layout.hasTransparentColour = kind == "rgb8-trns";
  } else {  // palette, palette-trns: one entry per distinct RGBA value
    layout.colorType = PNG_COLOR_TYPE_PALETTE;
    std::vector<unsigned char> indices;
    std::vector<std::vector<unsigned char>> entries;
    for (size_t i = 0; i < rgba.size(); i += 4) {
      const std::vector<unsigned char> entry(rgba.begin() + i, rgba.begin() + i + 4);
      size_t index = 0;
      while (index < entries.size() && entries[index] != entry) ++index;
      if (index == entries.size()) entries.push_back(entry);
      indices.push_back(static_cast<unsigned char>(index));
    }
    for (const auto& entry : entries) {
      layout.palette.insert(layout.palette.end(), entry.begin(), entry.begin() + 3);
      if (kind == "palette-trns") layout.paletteAlpha.push_back(entry[3]);
    }
    layout.rows = PackRows(indices, width, 8);
  }
  return layout;
}

// Every PNG colour type and depth decodes to the same RGBA: the command's answer
// equals a direct call on the 8-bit RGBA picture at several thresholds.
TEST(SkeinrowPng, EveryKindDecodesToTheSamePixels) {
  struct Case {
    const char* kind;
    const char* coverage;
    bool binary;  // only levels 0 and 255 can be written
  };
  const Case cases[] = {
      {"rgba8", "alpha", false},
      {"rgba16", "alpha", false},
      {"rgba8-interlaced", "alpha", false},
      {"grey-alpha8", "alpha", false},
      {"grey-alpha16", "alpha", false},
      {"palette-trns", "alpha", false},
      {"grey8-trns", "alpha", true},
      {"rgb8-trns", "alpha", true},
      {"grey1", "dark", true},
      {"grey2", "dark", true},
      {"grey8", "dark", false},
      {"grey16", "dark", false},
      {"rgb8", "dark", false},
      {"palette", "dark", false},
  };
  const int width = 24, height = 20;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const bool dark = std::strcmp(c.coverage, "dark") == 0;
    // The picture as the file holds it (greys, with alpha for alpha coverage), and the
    // buffer the module should see.
    std::vector<unsigned char> file, expected;
    for (unsigned char level : LevelPicture(width, height)) {
      if (c.binary) level = level >= 128 ? 255 : 0;
      if (dark) {
        const unsigned char grey = static_cast<unsigned char>(255 - level);
        file.insert(file.end(), {grey, grey, grey, 255});
        expected.insert(expected.end(), {grey, grey, grey, level});
      } else {
        // Transparent pixels are black: the key colour of the tRNS flavours.
        const unsigned char grey = level == 0 ? 0 : static_cast<unsigned char>(40 + level / 2);
        file.insert(file.end(), {grey, grey, grey, level});
        expected.insert(expected.end(), {grey, grey, grey, level});
      }
    }
    const std::string input = dir.File(std::string(c.kind) + ".png");
    WritePng(input, Flavour(c.kind, file, width, height));
    for (int threshold : {0, 59, 127, 199, 254}) {
      SCOPED_TRACE(threshold);
      ExpectSameAnswer(RunJson({input, "--coverage", c.coverage, "--threshold",
                                std::to_string(threshold), "--spacing", "1"}),
                       CallModule(expected, width, height, 1, 0.0, threshold, 0, 0, 0));
    }
  }
}

// Each coverage mode puts a known value in the fourth byte: a one-pixel image is
// covered at threshold value - 1 and not at threshold value.
TEST(SkeinrowCoverage, ModesGiveTheirValues) {
  struct Case {
    unsigned char rgba[4];
    int alpha;  // coverage with --coverage alpha
    int dark;   // with --coverage dark: (255 - luminance) * alpha / 255
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, 255, 0},  // white paper
      {{0, 0, 0, 255}, 255, 255},      // black ink
      {{255, 0, 0, 255}, 255, 201},    // luminance 0.2126 * 255 = 54.2
      {{0, 255, 0, 255}, 255, 73},     // luminance 182.4
      {{0, 0, 255, 255}, 255, 237},    // luminance 18.4
      {{128, 128, 128, 255}, 255, 127},
      {{0, 0, 0, 128}, 128, 128},  // half-transparent ink
      {{0, 0, 0, 0}, 0, 0},        // nothing
      // Both roundings matter: 127 * 100 / 255 = 49.8 gives 50, luminance 0.7152 gives
      // 1 and 0.5054 gives 1, 55 * 77 / 255 = 16.6 gives 17, 254 * 3 / 255 = 2.99 gives 3.
      {{128, 128, 128, 100}, 100, 50},
      {{0, 1, 0, 255}, 255, 254},
      {{0, 0, 7, 255}, 255, 254},
      {{200, 200, 200, 77}, 77, 17},
      {{0, 1, 0, 3}, 3, 3},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string input = dir.File("pixel.png");
    WritePng(input, RgbaPng(1, 1, std::vector<unsigned char>(c.rgba, c.rgba + 4)));
    for (const char* mode : {"alpha", "dark"}) {
      const int value = std::strcmp(mode, "alpha") == 0 ? c.alpha : c.dark;
      SCOPED_TRACE(::testing::PrintToString(std::vector<int>(c.rgba, c.rgba + 4)) + " " + mode);
      for (int threshold : {value - 1, value}) {
        const Json json =
            RunJson({input, "--coverage", mode, "--threshold", std::to_string(threshold)});
        EXPECT_EQ(json.fields.at("count").number, threshold < value ? 2 : 0) << threshold;
      }
    }
  }
}

// A scanned-looking page: off-white paper, slightly tinted, with noise of up to
// +-noise per channel, and ink of one grey in a disc and a bar apart from it. Also
// gives the clean picture: alpha 255 on the ink, 0 on the paper.
struct ScannedPage {
  std::vector<unsigned char> rgba;
  std::vector<unsigned char> clean;
};

ScannedPage ScanLike(int width, int height, int paper, int ink, int noise) {
  ScannedPage page;
  uint32_t state = 12345;
  const auto wobble = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 16) % (2 * noise + 1)) - noise;
  };
  const auto clamp8 = [](int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inked = std::hypot(x - 14.0, y - 12.0) < 8.0 || (x >= 26 && x <= 33 && y >= 20);
      const int grey = inked ? ink : paper;
      page.rgba.insert(page.rgba.end(), {clamp8(grey + 3 + wobble()), clamp8(grey + wobble()),
                                         clamp8(grey - 8 + wobble()), 255});
      page.clean.insert(page.clean.end(), {0, 0, 0, static_cast<unsigned char>(inked ? 255 : 0)});
    }
  }
  return page;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

const char kChoseDark[] =
    "skeinrow: note: --coverage auto chose dark, threshold 96: no pixel is transparent, so it is "
    "read as dark ink on a light page\n";
const char kChoseAlpha[] =
    "skeinrow: note: --coverage auto chose alpha, threshold 0: the image has transparent pixels\n";

// By default an opaque scan is read as dark ink above a threshold that ignores its
// paper: the path is the one of the clean shape, and standard error says so in one
// line. Paper from a light grey to near white, ink from black to pencil grey.
TEST(SkeinrowCoverage, AutoReadsAScanAsInkAndIgnoresThePaper) {
  struct Case {
    int paper, ink, noise;
  };
  const Case cases[] = {{250, 20, 4}, {235, 40, 8}, {215, 120, 8}, {205, 20, 6}, {245, 130, 6}};
  const int width = 40, height = 30;
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.paper, c.ink, c.noise}));
    const ScannedPage page = ScanLike(width, height, c.paper, c.ink, c.noise);
    const std::string input = dir.File("scan.png");
    WritePng(input, RgbaPng(width, height, page.rgba));  // opaque, with an alpha channel
    const quarnet_test::Answer clean = CallModule(page.clean, width, height, 1, 0.0, 0, 0, 0, 0);

    const Outcome automatic = Skeinrow({input, "--spacing", "1", "--format", "json"});
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    ExpectSameAnswer(ParseJson(automatic.out), clean);
    EXPECT_EQ(automatic.err, kChoseDark);

    // Asking for auto is the default; a threshold given is kept.
    const Outcome asked =
        Skeinrow({input, "--spacing", "1", "--format", "json", "--coverage=auto"});
    EXPECT_EQ(asked.out, automatic.out);
    EXPECT_EQ(asked.err, kChoseDark);
    const Outcome given = Skeinrow({input, "--threshold", "180", "--format", "json"});
    EXPECT_NE(given.err.find("auto chose dark; threshold 180 as --threshold gave it: "),
              std::string::npos)
        << given.err;

    // Asking for dark ink gives the same threshold, and nothing to say.
    const Outcome dark =
        Skeinrow({input, "--spacing", "1", "--format", "json", "--coverage", "dark"});
    EXPECT_EQ(dark.out, automatic.out);
    EXPECT_EQ(dark.err, "");
  }
}

// Auto takes the alpha channel as soon as one pixel is less than opaque.
TEST(SkeinrowCoverage, AutoTakesAlphaWhenAnyPixelIsTransparent) {
  const int width = 24, height = 20;
  TempDir dir;
  const std::string input = dir.File("picture.png");
  const std::vector<unsigned char> rgba = AlphaRgba(LevelPicture(width, height), width);
  WritePng(input, RgbaPng(width, height, rgba));
  const Outcome run = Skeinrow({input, "--spacing", "1", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectSameAnswer(ParseJson(run.out), CallModule(rgba, width, height, 1, 0.0, 0, 0, 0, 0));
  EXPECT_EQ(run.err, kChoseAlpha);

  // A white page, opaque but for one pixel of alpha 254: alpha, and a path over the
  // whole image, which the warning explains.
  std::vector<unsigned char> page(4 * 6 * 5, 255);
  page[4 * 7 + 3] = 254;
  WritePng(input, RgbaPng(6, 5, page));
  const Outcome nearly = Skeinrow({input, "--format", "json"});
  ASSERT_EQ(nearly.status, 0) << nearly.err;
  EXPECT_EQ(ParseJson(nearly.out).fields.at("count").number, 2);
  EXPECT_EQ(nearly.err, std::string(kChoseAlpha) +
                            "skeinrow: warning: 100% of the pixels are covered (coverage alpha, "
                            "threshold 0), so the path zig-zags over the whole image; the image "
                            "is opaque there: for dark ink on a light page try --coverage dark\n");
}

// A result covering 90 % or more of the image gets one warning line that says what
// to try; below that, none.
TEST(SkeinrowCoverage, NearlyEverythingCoveredIsWarnedAbout) {
  const int width = 40, height = 30;
  TempDir dir;
  const std::string scan = dir.File("scan.png");
  WritePng(scan, RgbaPng(width, height, ScanLike(width, height, 240, 30, 6).rgba));
  struct Case {
    std::vector<std::string> args;
    const char* says;  // in the warning; empty: no warning
  };
  const Case cases[] = {
      {{scan, "--coverage", "dark", "--threshold", "0"}, "try --threshold 96"},
      {{scan, "--threshold", "0"}, "try --threshold 96"},
      {{scan, "--coverage", "alpha"}, "try --coverage dark"},
      {{scan, "--coverage", "dark", "--threshold", "254"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome run = Skeinrow(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    const size_t at = run.err.find("skeinrow: warning: 100% of the pixels are covered");
    if (*c.says == '\0') {
      EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says, at), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(Lines(run.err.substr(at)), 1) << run.err;
  }

  // The edge: 9 of 10 pixels covered warn, 8 of 10 don't. The uncovered pixels are
  // transparent, so auto reads alpha.
  for (int covered : {8, 9, 10}) {
    SCOPED_TRACE(covered);
    std::vector<unsigned char> strip;
    for (int i = 0; i < 10; ++i)
      strip.insert(strip.end(), {0, 0, 0, static_cast<unsigned char>(i < covered ? 200 : 0)});
    WritePng(scan, RgbaPng(10, 1, strip));
    const Outcome run = Skeinrow({scan, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (covered < 9) {
      EXPECT_EQ(run.err, kChoseAlpha);
    } else {
      EXPECT_EQ(run.err, std::string(kChoseAlpha) +
                             "skeinrow: warning: " + std::to_string(covered * 10) +
                             "% of the pixels are covered (coverage alpha, threshold 0), so the "
                             "path zig-zags over the whole image; if most of it is background "
                             "(the commonest coverage is 200), try --threshold 227\n");
    }
  }
}

// The numbers of an attribute or of a points list, in order.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> numbers;
  const char* at = text.c_str();
  while (*at != '\0') {
    char* end = nullptr;
    const double value = std::strtod(at, &end);
    if (end == at) {
      ++at;
      continue;
    }
    numbers.push_back(value);
    at = end;
  }
  return numbers;
}

// The value of the first attribute `name` of the first element `tag`.
std::string Attribute(const std::string& svg, const std::string& tag, const std::string& name) {
  const size_t element = svg.find("<" + tag + " ");
  if (element == std::string::npos) return "(no element)";
  const size_t start = svg.find(" " + name + "=\"", element);
  if (start == std::string::npos || start > svg.find('>', element)) return "(no attribute)";
  const size_t value = start + name.size() + 3;
  return svg.substr(value, svg.find('"', value) - value);
}

// The document is the image's page, widened (about the centre) where a stroke, half its
// width around each vertex, would reach past it.
TEST(SkeinrowSvg, HoldsThePathOfTheJsonWithItsStrokesWhole) {
  TempDir dir;
  const int width = 24, height = 20;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, AlphaRgba(LevelPicture(width, height), width)));
  const std::vector<std::string> path = {input,      "--spacing", "2", "--degrees", "20",
                                         "--jitter", "1",         "2", "--seed",    "5"};
  const Json json = RunJson(path);
  std::vector<std::string> args = path;
  args.insert(args.end(), {"--stroke-width", "2.5"});
  const Outcome run = Skeinrow(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kChoseAlpha);

  double halfW = std::max(json.fields.at("canvas").items[0].number, double{width}) / 2;
  double halfH = std::max(json.fields.at("canvas").items[1].number, double{height}) / 2;
  for (const Json& point : json.fields.at("points").items) {
    halfW = std::max(halfW, std::fabs(point.items[0].number) + 1.25);
    halfH = std::max(halfH, std::fabs(point.items[1].number) + 1.25);
  }
  const double w = 2 * halfW, h = 2 * halfH;
  // The turned and jittered path leaves the page, so its strokes set the size.
  EXPECT_GT(w, width);
  EXPECT_EQ(Numbers(Attribute(run.out, "svg", "width")), std::vector<double>{w});
  EXPECT_EQ(Numbers(Attribute(run.out, "svg", "height")), std::vector<double>{h});
  EXPECT_EQ(Numbers(Attribute(run.out, "svg", "viewBox")),
            (std::vector<double>{-w / 2, -h / 2, w, h}));
  EXPECT_EQ(Attribute(run.out, "polyline", "stroke-width"), "2.5");
  EXPECT_EQ(run.out.find("<image"), std::string::npos);
  std::vector<double> expected;
  for (const Json& point : json.fields.at("points").items) {
    expected.insert(expected.end(), {point.items[0].number, point.items[1].number});
  }
  ASSERT_GT(expected.size(), 4u);
  EXPECT_EQ(Numbers(Attribute(run.out, "polyline", "points")), expected);
}

std::vector<unsigned char> DecodeBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const size_t digit = digits.find(c);
    if (digit == std::string::npos) break;  // '=' padding
    group = (group << 6 | static_cast<uint32_t>(digit)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>(group >> bits));
    }
  }
  return bytes;
}

TEST(SkeinrowSvg, UnderlayIsTheSourceImageTurnedLikeThePath) {
  TempDir dir;
  const int width = 24, height = 20;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, AlphaRgba(LevelPicture(width, height), width)));
  const Outcome run = Skeinrow({input, "--underlay", "--angle", "0.5"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string href = Attribute(run.out, "image", "xlink:href");
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(href.compare(0, prefix.size(), prefix), 0) << href.substr(0, 40);
  const std::string fileText = ReadText(input);
  EXPECT_EQ(DecodeBase64(href.substr(prefix.size())),
            std::vector<unsigned char>(fileText.begin(), fileText.end()));
  EXPECT_EQ(Numbers(Attribute(run.out, "image", "x")), std::vector<double>{-12});
  EXPECT_EQ(Numbers(Attribute(run.out, "image", "y")), std::vector<double>{-10});
  EXPECT_EQ(Numbers(Attribute(run.out, "image", "width")), std::vector<double>{24});
  EXPECT_EQ(Numbers(Attribute(run.out, "image", "height")), std::vector<double>{20});
  // The path maps (dx, dy) to (c dx + s dy, c dy - s dx): matrix(c, -s, s, c).
  const std::vector<double> matrix = Numbers(Attribute(run.out, "image", "transform"));
  ASSERT_EQ(matrix.size(), 6u);
  EXPECT_DOUBLE_EQ(matrix[0], std::cos(0.5));
  EXPECT_DOUBLE_EQ(matrix[1], -std::sin(0.5));
  EXPECT_DOUBLE_EQ(matrix[2], std::sin(0.5));
  EXPECT_DOUBLE_EQ(matrix[3], std::cos(0.5));
  // The underlay lies under the path, and the document holds it whole as turned.
  EXPECT_LT(run.out.find("<image"), run.out.find("<polyline"));
  const std::vector<double> box = Numbers(Attribute(run.out, "svg", "viewBox"));
  ASSERT_EQ(box.size(), 4u);
  EXPECT_DOUBLE_EQ(box[2], std::cos(0.5) * 24 + std::sin(0.5) * 20);
  EXPECT_DOUBLE_EQ(box[3], std::sin(0.5) * 24 + std::cos(0.5) * 20);
  EXPECT_EQ(box[0], -box[2] / 2);
  EXPECT_EQ(box[1], -box[3] / 2);
}

// rsvg-convert, the tool the demo uses, draws the SVG at the document's size.
TEST(SkeinrowSvg, RendersWithRsvgConvert) {
  const std::string rsvg = "/usr/bin/rsvg-convert";
  if (access(rsvg.c_str(), X_OK) != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  TempDir dir;
  const int width = 24, height = 20;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, AlphaRgba(LevelPicture(width, height), width)));
  const Outcome run =
      Skeinrow({input, "--underlay", "--degrees", "45", "-o", dir.File("path.svg")});
  ASSERT_EQ(run.status, 0) << run.err;
  const Outcome render = RunProgram(rsvg, {dir.File("path.svg"), "-o", dir.File("path.png")});
  ASSERT_EQ(render.status, 0) << render.err;
  const skeinrow::RgbaImage png = ReadPngImage(dir.File("path.png"));
  const std::string svg = ReadText(dir.File("path.svg"));
  EXPECT_EQ(png.width, std::ceil(Numbers(Attribute(svg, "svg", "width")).at(0)));
  EXPECT_EQ(png.height, std::ceil(Numbers(Attribute(svg, "svg", "height")).at(0)));
}

// The document as rsvg-convert draws it on white: the sum of 255 - red over its pixels.
double InkOfSvg(const std::string& svg, const TempDir& dir) {
  WriteText(dir.File("ink.svg"), svg);
  const Outcome render = RunProgram(
      "/usr/bin/rsvg-convert", {"-b", "white", dir.File("ink.svg"), "-o", dir.File("ink.png")});
  EXPECT_EQ(render.status, 0) << render.err;
  const skeinrow::RgbaImage image = ReadPngImage(dir.File("ink.png"));
  double ink = 0.0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) ink += 255 - image.pixels[i];
  return ink;
}

// The same document with `pad` more pixels of room on every side.
std::string Padded(const std::string& svg, double pad) {
  const std::vector<double> box = Numbers(Attribute(svg, "svg", "viewBox"));
  const std::string w = Attribute(svg, "svg", "width"), h = Attribute(svg, "svg", "height");
  const std::string old = "width=\"" + w + "\" height=\"" + h + "\" viewBox=\"" +
                          Attribute(svg, "svg", "viewBox") + "\"";
  const auto text = [](double v) { return std::to_string(v); };
  const std::string wider = "width=\"" + text(box.at(2) + 2 * pad) + "\" height=\"" +
                            text(box.at(3) + 2 * pad) + "\" viewBox=\"" + text(box[0] - pad) + " " +
                            text(box[1] - pad) + " " + text(box[2] + 2 * pad) + " " +
                            text(box[3] + 2 * pad) + "\"";
  std::string padded = svg;
  const size_t at = padded.find(old);
  EXPECT_NE(at, std::string::npos) << svg.substr(0, 300);
  if (at != std::string::npos) padded.replace(at, old.size(), wider);
  return padded;
}

// Strokes along the image's edges are drawn whole: the document holds half the stroke
// width around every vertex. A path smaller than the image keeps its place on the
// image's page, and --dpi gives that document's size in millimetres.
TEST(SkeinrowSvg, StrokesAreWholeOnTheImagesPage) {
  TempDir dir;
  // Covered all over: vertices on the left (x = -8) and right (x = 7) edges, and on
  // the first (y = -5) and last (y = 4) rows.
  const std::string full = dir.File("full.png");
  WritePng(full, RgbaPng(16, 10, std::vector<unsigned char>(16 * 10 * 4, 255)));
  // A 4 x 4 block in the middle of a 40 x 30 image.
  const std::string dot = dir.File("dot.png");
  std::vector<unsigned char> dotRgba(40 * 30 * 4, 0);
  for (int y = 13; y < 17; ++y) {
    for (int x = 18; x < 22; ++x) dotRgba[(size_t{40} * y + x) * 4 + 3] = 255;
  }
  WritePng(dot, RgbaPng(40, 30, dotRgba));
  struct Case {
    std::string input;
    const char* strokeWidth;
    const char* dpi;   // or null
    const char* size;  // the <svg> element's width, height and viewBox
  };
  const Case cases[] = {
      {full, "4", nullptr, R"(width="20" height="14" viewBox="-10 -7 20 14")"},
      {full, "1", nullptr, R"(width="17" height="11" viewBox="-8.5 -5.5 17 11")"},
      {full, "4", "25.4", R"(width="20mm" height="14mm" viewBox="-10 -7 20 14")"},
      {dot, "4", nullptr, R"(width="40" height="30" viewBox="-20 -15 40 30")"},
  };
  const bool rsvg = access("/usr/bin/rsvg-convert", X_OK) == 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.input, "--coverage", "alpha", "--spacing", "3"};
    if (c.dpi != nullptr) args.insert(args.end(), {"--dpi", c.dpi});
    const Json json = RunJson(args);
    args.insert(args.end(), {"--stroke-width", c.strokeWidth});
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.size), std::string::npos) << run.out.substr(0, 300);
    // The vertices are the module's, where the JSON puts them.
    std::vector<double> expected;
    for (const Json& point : json.fields.at("points").items) {
      expected.insert(expected.end(), {point.items[0].number, point.items[1].number});
    }
    EXPECT_EQ(Numbers(Attribute(run.out, "polyline", "points")), expected);
    // Drawn with room to spare, the strokes put down no more ink than in the document.
    if (rsvg && c.dpi == nullptr) {
      const double ink = InkOfSvg(run.out, dir);
      EXPECT_GT(ink, 0.0);
      EXPECT_NEAR(ink, InkOfSvg(Padded(run.out, 10), dir), ink * 0.002);
    }
  }
}

// Standard output, a file, a .json file name and standard input all carry the
// same text; the file gets the mode of a plain new file and nothing else is left.
TEST(SkeinrowOutput, FileStdoutAndStdinAgree) {
  TempDir dir;
  const int width = 24, height = 20;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, AlphaRgba(LevelPicture(width, height), width)));
  const std::string outDir = dir.File("out");
  std::filesystem::create_directory(outDir);

  const Outcome toStdout = Skeinrow({input, "--format", "json"});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  const Outcome toFile = Skeinrow({input, "-o", outDir + "/path.json"});  // json by its name
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadText(outDir + "/path.json"), toStdout.out);
  const Outcome fromStdin = Skeinrow({"-", "--format=json", "--output", "-"}, {}, input);
  ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(fromStdin.out, toStdout.out);

  const Outcome svgToStdout = Skeinrow({input});
  const Outcome svgToFile = Skeinrow({input, "-o", outDir + "/path.svg"});
  ASSERT_EQ(svgToFile.status, 0) << svgToFile.err;
  EXPECT_EQ(ReadText(outDir + "/path.svg"), svgToStdout.out);
  EXPECT_EQ(svgToStdout.out.compare(0, 5, "<?xml"), 0);

  // Replacing an existing file.
  WriteText(outDir + "/path.svg", "old");
  ASSERT_EQ(Skeinrow({input, "-o", outDir + "/path.svg"}).status, 0);
  EXPECT_EQ(ReadText(outDir + "/path.svg"), svgToStdout.out);

  EXPECT_EQ(ListDir(outDir), (std::vector<std::string>{"path.json", "path.svg"}));
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat((outDir + "/path.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A write that fails part way (the file size limit stops it) leaves the old file
// whole and no temporary file beside it.
TEST(SkeinrowOutput, AFailedWriteLeavesTheOldFile) {
  TempDir dir;
  const int width = 24, height = 20;
  const std::string input = dir.File("picture.png");
  WritePng(input, RgbaPng(width, height, AlphaRgba(LevelPicture(width, height), width)));
  const std::string outDir = dir.File("out");
  std::filesystem::create_directory(outDir);
  const std::string out = outDir + "/path.svg";
  WriteText(out, "old");

  const Outcome run = RunProgram(kProgram, {input, "--underlay", "-o", out}, {}, "", 400);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "skeinrow: cannot write '" + out + "': File too large\n");
  EXPECT_EQ(ReadText(out), "old");
  EXPECT_EQ(ListDir(outDir), std::vector<std::string>{"path.svg"});
  // Without the limit the same command writes more than the limit allowed.
  ASSERT_EQ(Skeinrow({input, "--underlay", "-o", out}).status, 0);
  EXPECT_GT(ReadText(out).size(), 400u);
}

TEST(SkeinrowOutput, NothingCoveredGivesAnEmptyPathAndANote) {
  struct Case {
    unsigned char alpha;
    const char* threshold;
  };
  const Case cases[] = {{0, "0"}, {255, "255"}, {100, "100"}, {255, "300"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const std::string input = dir.File("empty.png");
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 7 * 5; ++i) rgba.insert(rgba.end(), {0, 0, 0, c.alpha});
    WritePng(input, RgbaPng(7, 5, rgba));

    const Outcome json =
        Skeinrow({input, "--coverage", "alpha", "--threshold", c.threshold, "--format", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\"canvas\": [7, 5], \"count\": 0, \"points\": []}\n");
    EXPECT_NE(json.err.find("skeinrow: note: "), std::string::npos) << json.err;
    // A threshold no coverage can exceed is warned about by name.
    const bool beyond = std::atoi(c.threshold) >= 255;
    EXPECT_EQ(std::count(json.err.begin(), json.err.end(), '\n'), beyond ? 2 : 1) << json.err;
    const std::string warning = std::string("skeinrow: warning: --threshold ") + c.threshold +
                                " covers nothing: coverage goes up to 255, so no pixel can be "
                                "covered above 254\n";
    EXPECT_EQ(json.err.find(warning) != std::string::npos, beyond) << json.err;

    const Outcome svg = Skeinrow({input, "--coverage", "alpha", "--threshold", c.threshold});
    EXPECT_EQ(svg.status, 0);
    EXPECT_EQ(Attribute(svg.out, "polyline", "points"), "");
    EXPECT_EQ(Numbers(Attribute(svg.out, "svg", "viewBox")),
              (std::vector<double>{-3.5, -2.5, 7, 5}));
  }
}

// Every failure: one line on stderr, a non-zero status, nothing on stdout, and an
// existing output file left as it was with no other file beside it.
TEST(SkeinrowErrors, OneLineAndNoOutput) {
  TempDir dir;
  const std::string good = dir.File("good.png");
  WritePng(good, RgbaPng(2, 2, std::vector<unsigned char>(16, 255)));
  const std::string goodBytes = ReadText(good);
  WriteText(dir.File("text.png"), "this is not a PNG image, just some words\n");
  WriteText(dir.File("short.png"), goodBytes.substr(0, 40));
  std::string broken = goodBytes;
  broken[broken.size() - 20] ^= 0x55;  // inside the last IDAT: checksum mismatch
  WriteText(dir.File("broken.png"), broken);
  WriteText(dir.File("empty.png"), "");
  const std::string outDir = dir.File("out");
  std::filesystem::create_directory(outDir);
  const std::string out = outDir + "/path.svg";

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{dir.File("missing.png")}, 1, "cannot open '"},
      {{dir.path()}, 1, "cannot read '"},  // a directory
      {{dir.File("text.png")}, 1, "not a PNG file"},
      {{dir.File("empty.png")}, 1, "not a PNG file"},
      {{dir.File("short.png")}, 1, "damaged PNG"},
      {{dir.File("broken.png")}, 1, "damaged PNG"},
      {{good, "--bogus"}, 2, "unknown option '--bogus'"},
      {{good, "-x"}, 2, "unknown option '-x'"},
      {{good, "--help=yes"}, 2, "unknown option"},
      {{good, "--spacing"}, 2, "--spacing needs a value"},
      {{good, "--spacing", "0"}, 2, "--spacing wants a whole number"},
      {{good, "--spacing", "4.5"}, 2, "--spacing wants"},
      {{good, "--spacing", "four"}, 2, "--spacing wants"},
      {{good, "--spacing="}, 2, "--spacing wants"},
      {{good, "--spacing", "2147483648"}, 2, "--spacing wants"},
      {{good, "--angle", "nan"}, 2, "--angle wants a finite number"},
      {{good, "--angle", "1e999"}, 2, "--angle wants"},
      {{good, "--angle", "0.5rad"}, 2, "--angle wants"},
      {{good, "--degrees", "inf"}, 2, "--degrees wants"},
      {{good, "--threshold", "-2147483649"}, 2, "--threshold wants"},
      {{good, "--threshold", " 3"}, 2, "--threshold wants"},
      {{good, "--jitter", "3"}, 2, "--jitter needs two values"},
      {{good, "--jitter", "3", "y"}, 2, "--jitter wants whole numbers"},
      {{good, "--jitter=3"}, 2, "--jitter takes two values"},
      {{good, "--seed", "1.5"}, 2, "--seed wants"},
      {{good, "--format", "png"}, 2, "--format wants svg, json, gcode, hpgl or dst"},
      {{good, "--coverage", "red"}, 2, "--coverage wants auto, alpha or dark"},
      {{good, "--stroke-width", "0"}, 2, "--stroke-width wants"},
      {{good, "--stroke-width", "-1"}, 2, "--stroke-width wants"},
      {{good, "--format", "json", "--underlay"}, 2, "--underlay applies to SVG output only"},
      {{good, "--format", "json", "--stroke-width", "2"}, 2, "--stroke-width applies to SVG"},
      {{}, 2, "no input PNG file given"},
      {{good, good}, 2, "exactly one input"},
      // Tone levels, colours, outlines, patterns and short strokes.
      {{good, "--levels", "0"}, 2, "--levels wants"},
      {{good, "--levels", "17"}, 2, "--levels wants"},
      {{good, "--levels", "60,60"}, 2, "--levels wants"},
      {{good, "--levels", "120,60"}, 2, "--levels wants"},
      {{good, "--levels", "60,255"}, 2, "--levels wants"},
      {{good, "--levels", "60,,120"}, 2, "--levels wants"},
      {{good, "--levels", "-1,60"}, 2, "--levels wants"},
      {{good, "--levels", "2", "--level-hatch", "45:4"}, 2, "--level-hatch gives 1 hatches"},
      {{good, "--levels", "1", "--level-hatch", "45:0"}, 2, "--level-hatch wants"},
      {{good, "--levels", "1", "--level-hatch", "45"}, 2, "--level-hatch wants"},
      {{good, "--levels", "1", "--level-hatch", "nan:4"}, 2, "--level-hatch wants"},
      {{good, "--levels", "1", "--level-hatch", "45:4:twice"}, 2, "--level-hatch wants"},
      {{good, "--level-hatch", "45:4"}, 2, "--level-hatch applies with --levels only"},
      {{good, "--levels", "3", "--blur", "-1"}, 2, "--blur wants"},
      {{good, "--levels", "3", "--blur", "1001"}, 2, "--blur wants"},
      {{good, "--blur", "2"}, 2, "--blur applies with --levels only"},
      {{good, "--invert"}, 2, "--invert applies with --levels only"},
      {{good, "--levels", "3", "--threshold", "9"}, 2, "--threshold applies without --levels"},
      {{good, "--colors", "2", "--coverage", "dark"}, 2, "--coverage applies without"},
      {{good, "--levels", "3", "--crosshatch"}, 2, "--crosshatch with --levels"},
      {{good, "--levels", "3", "--direction", "10"}, 2, "--direction with --levels"},
      {{good, "--levels", "3", "--colors", "2"}, 2, "give one of --levels, --colors"},
      {{good, "--palette", "#ff0000", "--colors", "2"}, 2, "give one of --levels, --colors"},
      {{good, "--colors", "0"}, 2, "--colors wants"},
      {{good, "--colours", "256"}, 2, "--colours wants"},
      {{good, "--palette", "#ff00"}, 2, "--palette wants"},
      {{good, "--palette", "#ff00zz"}, 2, "--palette wants"},
      {{good, "--palette", "#ff0000,"}, 2, "--palette wants"},
      {{good, "--colors", "2", "--whole-image"}, 2, "--whole-image draws one path"},
      {{good, "--outline"}, 2, "--outline applies with --per-shape only"},
      {{good, "--per-shape", "--pattern", "spiral"}, 2, "--pattern wants meander or zigzag"},
      {{good, "--pattern", "meander"}, 2, "--pattern applies with --per-shape only"},
      {{good, "--per-shape", "--min-stroke", "0"}, 2, "--min-stroke wants"},
      {{good, "--per-shape", "--min-stroke", "1mm"}, 2, "--min-stroke 1mm needs --dpi"},
      {{good, "--min-stroke", "3"}, 2, "--min-stroke applies with --per-shape only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    WriteText(out, "old");
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, 10, "skeinrow: "), 0) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadText(out), "old");
    EXPECT_EQ(ListDir(outDir), std::vector<std::string>{"path.svg"});
  }

  // Output that cannot be written: a missing folder, a folder in the file's place.
  for (const std::string& target : {dir.File("nowhere/path.svg"), outDir}) {
    SCOPED_TRACE(target);
    const Outcome run = Skeinrow({good, "-o", target});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("skeinrow: cannot write '" + target + "': "), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(ListDir(outDir), std::vector<std::string>{"path.svg"});
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

TEST(SkeinrowUsage, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome help = Skeinrow({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.compare(0, 16, "Usage: skeinrow "), 0) << help.out;
    for (const char* option :
         {"--spacing",  "--angle",    "--degrees",  "--threshold",    "--jitter",
          "--seed",     "--format",   "--coverage", "--output",       "--stroke-width",
          "--underlay", "--version",  "--width",    "--height",       "--origin",
          "--feed",     "--machine",  "--pen-up-z", "--power",        "--servo-down",
          "--servo-up", "--pen-down", "--pen-up",   "--stitch-length"}) {
      EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
  }
  const Outcome version = Skeinrow({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("skeinrow ") + QUARNET_VERSION + "\n");
}

}  // namespace
}  // namespace clitest
