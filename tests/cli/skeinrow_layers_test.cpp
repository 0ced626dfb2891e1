// The command's layers: tone levels of a gradient, one layer an ink colour, outlines,
// the meander's reach, short strokes left out, a spacing asked as a length, and the
// note for ink the dark reading leaves out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;

Outcome Skeinrow(const std::vector<std::string>& args) { return RunProgram(kProgram, args); }

struct Colour {
  unsigned char r, g, b;
};

constexpr Colour kWhite{255, 255, 255};
constexpr Colour kYellow{240, 208, 32};
constexpr Colour kRed{200, 30, 30};
constexpr Colour kNavy{20, 30, 120};

// Writes an opaque PNG of width x height whose pixel (x, y) is paint(x, y).
void WritePicture(const std::string& path, int width, int height,
                  const std::function<Colour(int, int)>& paint) {
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = paint(x, y);
      unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
  WritePng(path, RgbaPng(width, height, rgba));
}

// Three flat inks on white: a yellow block, a red one and a navy one.
Colour ThreeInks(int x, int y) {
  if (x >= 10 && x < 50 && y >= 10 && y < 70) return kYellow;
  if (x >= 60 && x < 110 && y >= 10 && y < 38) return kRed;
  if (x >= 60 && x < 110 && y >= 44 && y < 70) return kNavy;
  return kWhite;
}
constexpr int kInksWidth = 120;
constexpr int kInksHeight = 80;

struct Point2 {
  double x, y;
};
using Path2 = std::vector<Point2>;

// The paths of one layer of the JSON answer, in image pixels (from the top-left corner).
std::vector<Path2> LayerPaths(const Json& layer, int width, int height) {
  std::vector<Path2> paths;
  for (const Json& path : layer.fields.at("paths").items) {
    paths.emplace_back();
    for (const Json& p : path.items) {
      paths.back().push_back(
          Point2{p.items.at(0).number + width * 0.5, p.items.at(1).number + height * 0.5});
    }
  }
  return paths;
}

// Calls visit(point, length) for points every `step` pixels along every stroke, each
// standing for that much of the drawn length.
void AlongStrokes(const std::vector<Path2>& paths, double step,
                  const std::function<void(Point2, double)>& visit) {
  for (const Path2& path : paths) {
    for (size_t k = 1; k < path.size(); ++k) {
      const Point2 a = path[k - 1];
      const Point2 b = path[k];
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const int parts = std::max(1, static_cast<int>(std::ceil(length / step)));
      for (int i = 0; i < parts; ++i) {
        const double t = (i + 0.5) / parts;
        visit(Point2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, length / parts);
      }
    }
  }
}

// The distance from p to the nearest pixel (the unit square from its column and row)
// for which `inside` holds, searched up to `reach` pixels away; reach + 1 when none.
double DistanceToPixels(Point2 p, double reach, const std::function<bool(int, int)>& inside) {
  double best = reach + 1.0;
  const int r = static_cast<int>(std::ceil(reach)) + 1;
  for (int y = static_cast<int>(std::floor(p.y)) - r; y <= static_cast<int>(p.y) + r; ++y) {
    for (int x = static_cast<int>(std::floor(p.x)) - r; x <= static_cast<int>(p.x) + r; ++x) {
      if (!inside(x, y)) continue;
      const double dx = std::max({x - p.x, 0.0, p.x - (x + 1)});
      const double dy = std::max({y - p.y, 0.0, p.y - (y + 1)});
      best = std::min(best, std::hypot(dx, dy));
    }
  }
  return best;
}

double Luminance(const std::string& hex) {
  const int r = std::stoi(hex.substr(1, 2), nullptr, 16);
  const int g = std::stoi(hex.substr(3, 2), nullptr, 16);
  const int b = std::stoi(hex.substr(5, 2), nullptr, 16);
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

bool Near(Colour a, const std::string& hex) {
  const int r = std::stoi(hex.substr(1, 2), nullptr, 16);
  const int g = std::stoi(hex.substr(3, 2), nullptr, 16);
  const int b = std::stoi(hex.substr(5, 2), nullptr, 16);
  return std::abs(a.r - r) + std::abs(a.g - g) + std::abs(a.b - b) < 24;
}

// A grey gradient, white at the left to black at the right, in four levels: one layer
// a level, each named and in order; the drawn length per unit area rises band by band
// with the darkness, and the lightest band (below the first level) draws nothing.
TEST(SkeinrowLayers, GradientLevelsDrawMoreWhereDarker) {
  TempDir dir;
  constexpr int kWidth = 250;
  constexpr int kHeight = 60;
  const std::string input = dir.File("gradient.png");
  WritePicture(input, kWidth, kHeight, [](int x, int) {
    const auto v = static_cast<unsigned char>(255 - x * 255 / (kWidth - 1));
    return Colour{v, v, v};
  });
  for (const char* pattern : {"zigzag", "meander"}) {
    SCOPED_TRACE(pattern);
    const Outcome run =
        Skeinrow({input, "--levels", "4", "--pattern", pattern, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    const std::vector<Json>& layers = json.fields.at("layers").items;
    ASSERT_EQ(layers.size(), 4u);
    // Darkness 255 (k + 1) / 5 divides the gradient into five bands of 50 columns.
    std::vector<double> drawn(5, 0.0);
    for (size_t k = 0; k < layers.size(); ++k) {
      EXPECT_EQ(layers[k].fields.at("name").text, "level " + std::to_string(k + 1) + " of 4");
      AlongStrokes(LayerPaths(layers[k], kWidth, kHeight), 0.25, [&](Point2 p, double length) {
        const int band = std::clamp(static_cast<int>(p.x / (kWidth / 5.0)), 0, 4);
        drawn[static_cast<size_t>(band)] += length;
      });
    }
    EXPECT_EQ(drawn[0], 0.0);
    for (size_t band = 1; band < drawn.size(); ++band) {
      EXPECT_GT(drawn[band], drawn[band - 1] * 1.2) << "band " << band;
    }
  }
}

// A flat three-ink picture on white gives exactly three layers, light to dark, each in
// its ink's colour, its strokes on its ink's pixels (at most 1 % of the drawn length
// more than a pixel off them) and never on the paper; the palette gives the same
// layers in the same order whatever order its colours are given in.
TEST(SkeinrowLayers, ThreeInksThreeLayersLightToDark) {
  TempDir dir;
  const std::string input = dir.File("inks.png");
  WritePicture(input, kInksWidth, kInksHeight, ThreeInks);
  const std::vector<std::vector<std::string>> asks = {
      {"--colors", "3"},
      {"--palette", "#141e78,#f0d020,#c81e1e"},
      {"--colours", "3", "--pattern", "meander", "--outline", "--direction", "30"},
  };
  for (const std::vector<std::string>& ask : asks) {
    SCOPED_TRACE(::testing::PrintToString(ask));
    std::vector<std::string> args = {input, "--format", "json", "--spacing", "3"};
    args.insert(args.end(), ask.begin(), ask.end());
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    const std::vector<Json>& layers = json.fields.at("layers").items;
    ASSERT_EQ(layers.size(), 3u);
    const Colour order[] = {kYellow, kRed, kNavy};
    for (size_t k = 0; k < layers.size(); ++k) {
      const std::string colour = layers[k].fields.at("colour").text;
      EXPECT_TRUE(Near(order[k], colour)) << colour;
      if (k > 0) {
        EXPECT_GT(Luminance(layers[k - 1].fields.at("colour").text), Luminance(colour));
      }
      double total = 0.0;
      double off = 0.0;
      const auto onInk = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kInksWidth || y >= kInksHeight) return false;
        const Colour c = ThreeInks(x, y);
        return c.r == order[k].r && c.g == order[k].g && c.b == order[k].b;
      };
      AlongStrokes(LayerPaths(layers[k], kInksWidth, kInksHeight), 0.25,
                   [&](Point2 p, double length) {
                     total += length;
                     if (DistanceToPixels(p, 1.0, onInk) > 1.0) off += length;
                   });
      EXPECT_GT(total, 0.0);
      EXPECT_LE(off, 0.01 * total);
    }
  }
  // The SVG names each layer with its number and colour and draws it in that colour.
  const Outcome svg = Skeinrow({input, "--colors", "3"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  size_t at = 0;
  for (int k = 1; k <= 3; ++k) {
    at = svg.out.find("inkscape:label=\"" + std::to_string(k) + " #", at);
    ASSERT_NE(at, std::string::npos) << k;
    const std::string colour = svg.out.substr(at + 18 + (k > 9 ? 1 : 0), 7);
    EXPECT_NE(svg.out.find("stroke=\"" + colour + "\"", at), std::string::npos) << colour;
  }
}

// A length spacing that is no whole number of pixels is drawn at its length: 0.13 mm
// on a 60 mm wide picture of 120 pixels (0.26 pixels), between neighbouring rows of
// the meander, within 1 %, in the machine's own millimetres.
TEST(SkeinrowLayers, SpacingAsAskedWithinOnePercent) {
  TempDir dir;
  const std::string input = dir.File("inks.png");
  WritePicture(input, kInksWidth, kInksHeight, ThreeInks);
  for (const char* spacing : {"0.13mm", "0.7mm", "1.3mm"}) {
    SCOPED_TRACE(spacing);
    const double asked = std::stod(spacing);
    const std::string out = dir.File("rows.gcode");
    const Outcome run = Skeinrow({input, "--width", "60mm", "--spacing", spacing, "--palette",
                                  "#141e78", "--pattern", "meander", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // The navy block's meander: horizontal rows, each drawn with one G1 along it.
    // The rows: strokes along x of more than 10 mm (the navy block is 25 mm wide).
    std::vector<double> rows;
    double lastX = std::nan("");
    double lastY = std::nan("");
    std::istringstream lines(ReadText(out));
    for (std::string line; std::getline(lines, line);) {
      const size_t x = line.find("X");
      const size_t y = line.find(" Y");
      if (x == std::string::npos || y == std::string::npos) continue;
      const double atX = std::stod(line.substr(x + 1));
      const double atY = std::stod(line.substr(y + 2));
      if (line.compare(0, 3, "G1 ") == 0 && atY == lastY && std::fabs(atX - lastX) > 10.0) {
        rows.push_back(atY);
      }
      lastX = atX;
      lastY = atY;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ASSERT_GE(rows.size(), 5u);
    // Neighbours within a block (the red block is matched to the navy too, apart): the
    // meander samples rows the spacing apart from each piece's first row, and its last
    // row, which may lie nearer; none lies further.
    int measured = 0;
    int atSpacing = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
      const double step = rows[k] - rows[k - 1];
      if (step > 1.5 * asked) continue;
      EXPECT_LE(step, 1.01 * asked) << "row " << k;
      ++measured;
      if (std::fabs(step - asked) <= 0.01 * asked) ++atSpacing;
    }
    EXPECT_GE(atSpacing * 4, measured * 3);
    EXPECT_GE(atSpacing, 4);
  }
}

// Outlines: each shape's contour paths follow its fill, closed, on its ink; and no
// stroke shorter than --min-stroke is left.
TEST(SkeinrowLayers, OutlinesAndShortStrokes) {
  TempDir dir;
  const std::string input = dir.File("inks.png");
  WritePicture(input, kInksWidth, kInksHeight, ThreeInks);
  const Outcome plain = Skeinrow({input, "--per-shape", "--format", "json"});
  const Outcome outlined = Skeinrow({input, "--per-shape", "--outline", "--format", "json"});
  ASSERT_EQ(outlined.status, 0) << outlined.err;
  // Per shape, the outlined drawing holds the plain one's paths, then the outlines:
  // closed, each vertex within half a pixel of the shape's edge. The dark reading keeps
  // the red and the navy block, one contour each.
  const auto byShape = [](const Json& json) {
    const Json& layer = json.fields.at("layers").items.at(0);
    std::vector<std::vector<Path2>> shapes;
    const std::vector<Path2> paths = LayerPaths(layer, kInksWidth, kInksHeight);
    const std::vector<Json>& owners = layer.fields.at("shapes").items;
    for (size_t k = 0; k < paths.size(); ++k) {
      const size_t shape = static_cast<size_t>(owners.at(k).number);
      if (shapes.size() <= shape) shapes.resize(shape + 1);
      shapes[shape].push_back(paths[k]);
    }
    return shapes;
  };
  const std::vector<std::vector<Path2>> fills = byShape(ParseJson(plain.out));
  const std::vector<std::vector<Path2>> outlines = byShape(ParseJson(outlined.out));
  ASSERT_EQ(fills.size(), 2u);
  ASSERT_EQ(outlines.size(), 2u);
  const auto dark = [](int x, int y) {
    return x >= 0 && y >= 0 && x < kInksWidth && y < kInksHeight && ThreeInks(x, y).r < 240;
  };
  for (size_t shape = 0; shape < fills.size(); ++shape) {
    ASSERT_EQ(outlines[shape].size(), fills[shape].size() + 1);
    const Path2& contour = outlines[shape].back();
    ASSERT_GE(contour.size(), 5u);
    EXPECT_EQ(contour.front().x, contour.back().x);
    EXPECT_EQ(contour.front().y, contour.back().y);
    for (const Point2& p : contour) {
      // The contour runs half a pixel out from the outermost pixels' points (c, r).
      EXPECT_LE(DistanceToPixels(Point2{p.x + 0.5, p.y + 0.5}, 1.0, dark), 0.5);
      EXPECT_FALSE(dark(static_cast<int>(std::floor(p.x + 0.5)) + 1,
                        static_cast<int>(std::floor(p.y + 0.5))) &&
                   dark(static_cast<int>(std::floor(p.x + 0.5)) - 1,
                        static_cast<int>(std::floor(p.y + 0.5))) &&
                   dark(static_cast<int>(std::floor(p.x + 0.5)),
                        static_cast<int>(std::floor(p.y + 0.5)) + 1) &&
                   dark(static_cast<int>(std::floor(p.x + 0.5)),
                        static_cast<int>(std::floor(p.y + 0.5)) - 1))
          << "inside the shape at " << p.x << "," << p.y;
    }
  }
  for (const char* length : {"2", "7", "45"}) {
    const Outcome run = Skeinrow(
        {input, "--per-shape", "--direction", "40", "--min-stroke", length, "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    for (const Json* path : JsonPaths(json)) {
      ASSERT_GE(path->items.size(), 2u);
      for (size_t k = 1; k < path->items.size(); ++k) {
        const double dx = path->items[k].items[0].number - path->items[k - 1].items[0].number;
        const double dy = path->items[k].items[1].number - path->items[k - 1].items[1].number;
        EXPECT_GE(std::hypot(dx, dy), std::stod(length));
      }
    }
  }
}

// The meander: every covered pixel within a spacing of a stroke, on shapes with holes
// and bays, at several spacings, with the machine formats' default: its rows stand on
// the lattice, a spacing apart, with the edges walked between them, and a piece's rows
// beyond its first and last lattice rows lie less than a spacing from them.
TEST(SkeinrowLayers, MeanderReachesEveryCoveredPixel) {
  TempDir dir;
  const std::string input = dir.File("ring.png");
  constexpr int kSide = 90;
  const auto covered = [](int x, int y) {
    const double r = std::hypot(x + 0.5 - 45, y + 0.5 - 45);
    const bool ring = r < 40 && r > 18;
    const bool bar = x >= 5 && x < 85 && y >= 43 && y < 47;  // across the hole
    const bool comb = y >= 80 && y < 88 && (x < 40 || (x % 9 < 4));
    return (ring || bar || comb) && x >= 0 && y >= 0 && x < kSide && y < kSide;
  };
  WritePicture(input, kSide, kSide, [&](int x, int y) {
    return covered(x, y) ? Colour{0, 0, 0} : kWhite;
  });
  for (const int spacing : {2, 5, 9}) {
    SCOPED_TRACE(spacing);
    const Outcome run = Skeinrow({input, "--per-shape", "--pattern", "meander", "--spacing",
                                  std::to_string(spacing), "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<Path2> paths;
    const Json json = ParseJson(run.out);
    for (const Json* path : JsonPaths(json)) {
      paths.emplace_back();
      for (const Json& p : path->items) {
        paths.back().push_back(
            Point2{p.items[0].number + kSide / 2.0, p.items[1].number + kSide / 2.0});
      }
    }
    double worst = 0.0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        if (!covered(x, y)) continue;
        double best = 1e9;
        for (const Path2& path : paths) {
          for (size_t k = 0; k + 1 < path.size(); ++k) {
            const Point2 a = path[k];
            const Point2 b = path[k + 1];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double l2 = dx * dx + dy * dy;
            const double t =
                l2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(a.x + t * dx - x, a.y + t * dy - y));
          }
        }
        worst = std::max(worst, best);
      }
    }
    EXPECT_LE(worst, spacing);
  }
}

// The darkest of two or more levels draws a second pass at right angles to its first:
// on grey bands (white to black), a share of the darkest layer's row strokes runs along
// its direction and a share across it, while a lighter layer draws along its own only
// (its meander's edges, across the rows, are short beside its rows).
TEST(SkeinrowLayers, DarkestLevelIsCrosshatched) {
  TempDir dir;
  const std::string input = dir.File("bands.png");
  WritePicture(input, 160, 60, [](int x, int) {
    const unsigned char grey = static_cast<unsigned char>(255 - x / 40 * 85);
    return Colour{grey, grey, grey};
  });
  for (const int levels : {2, 3, 4}) {
    SCOPED_TRACE(levels);
    const Outcome run = Skeinrow(
        {input, "--levels", std::to_string(levels), "--pattern", "meander", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    const std::vector<Json>& layers = json.fields.at("layers").items;
    ASSERT_EQ(layers.size(), static_cast<size_t>(levels));
    for (size_t k = 0; k < layers.size(); ++k) {
      // The drawn length along the layer's direction and across it, within a degree.
      const double direction = layers[k].fields.at("direction").number;
      double along = 0.0, across = 0.0, total = 0.0;
      for (const Path2& path : LayerPaths(layers[k], 160, 60)) {
        for (size_t i = 1; i < path.size(); ++i) {
          const double dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y;
          const double length = std::hypot(dx, dy);
          // On screen, y down: a row at d degrees runs along (cos d, -sin d).
          const double angle = std::atan2(-dy, dx) * 180.0 / 3.14159265358979323846 - direction;
          const double turned = std::fabs(std::remainder(angle, 180.0));
          if (turned < 1.0) along += length;
          if (std::fabs(turned - 90.0) < 1.0) across += length;
          total += length;
        }
      }
      SCOPED_TRACE(k);
      ASSERT_GT(total, 0.0);
      EXPECT_GT(along, 0.3 * total);
      if (k + 1 == layers.size()) {
        EXPECT_GT(across, 0.3 * total);
      } else {
        EXPECT_LT(across, 0.2 * total);
      }
    }
  }
}

// The yellow square on white, which the dark reading leaves out: a note names the
// option that keeps it, and --colors draws it; white on a grey page is no such ink.
TEST(SkeinrowLayers, LeftOutInkIsNamed) {
  TempDir dir;
  const std::string yellow = dir.File("yellow.png");
  WritePicture(yellow, 60, 60, [](int x, int y) {
    return x >= 15 && x < 45 && y >= 15 && y < 45 ? kYellow : kWhite;
  });
  const Outcome dark = Skeinrow({yellow, "--format", "json"});
  ASSERT_EQ(dark.status, 0) << dark.err;
  EXPECT_NE(dark.err.find("#f0d020"), std::string::npos) << dark.err;
  EXPECT_NE(dark.err.find("--colors"), std::string::npos) << dark.err;
  const Outcome colours = Skeinrow({yellow, "--colors", "1", "--format", "json"});
  ASSERT_EQ(colours.status, 0) << colours.err;
  EXPECT_GT(JsonPaths(ParseJson(colours.out)).size(), 0u);
  EXPECT_EQ(colours.err.find("--colors"), std::string::npos) << colours.err;

  const std::string grey = dir.File("grey.png");
  WritePicture(grey, 60, 60, [](int x, int y) {
    return x >= 15 && x < 45 && y >= 15 && y < 45 ? kWhite : Colour{160, 160, 160};
  });
  const Outcome page = Skeinrow({grey, "--coverage", "dark", "--format", "json"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.err.find("--colors"), std::string::npos) << page.err;
}

// The layers do not depend on the cores that are free, nor on running as an ordinary
// user rather than root.
TEST(SkeinrowLayers, SameAnswerWhenCoresAreBusyAndAsAnotherUser) {
  TempDir dir;
  const std::string input = dir.File("inks.png");
  WritePicture(input, kInksWidth, kInksHeight, ThreeInks);
  const std::vector<std::string> levels = {input, "--levels",  "60,120,200", "--blur",
                                           "2",   "--outline", "--format",   "json"};
  const std::vector<std::string> colours = {input, "--colors", "3", "--format", "json"};
  const Outcome quietLevels = Skeinrow(levels);
  const Outcome quietColours = Skeinrow(colours);
  ASSERT_EQ(quietLevels.status, 0) << quietLevels.err;
  ASSERT_EQ(quietColours.status, 0) << quietColours.err;
  {
    BusyCores busy(3);
    EXPECT_EQ(Skeinrow(levels).out, quietLevels.out);
    EXPECT_EQ(Skeinrow(colours).out, quietColours.out);
  }
  // As nobody (when run as root), from a copy of the command in a folder all may read.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "not root";
  const std::string bin = dir.File("skeinrow");
  std::filesystem::copy_file(kProgram, bin);
  for (const std::string& path : {dir.path(), bin, input}) chmod(path.c_str(), 0755);
  std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", bin};
  args.insert(args.end(), colours.begin(), colours.end());
  const Outcome asNobody = RunProgram("/usr/bin/setpriv", args);
  ASSERT_EQ(asNobody.status, 0) << asNobody.err;
  EXPECT_EQ(asNobody.out, quietColours.out);
}

}  // namespace
}  // namespace clitest
