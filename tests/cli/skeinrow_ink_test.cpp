// Strokes that stay on the ink: with --per-shape, the share of the drawn length that
// lies more than a pixel from any covered pixel, and the largest distance any stroke
// goes from one, on artwork with holes, bays and gaps, at any spacing and direction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/drawing/geometry.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;
using skeinrow::kPi;
constexpr int kSide = 160;

using Covered = std::function<bool(double x, double y)>;  // at a pixel's centre

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double square = dx * dx + dy * dy;
  double t = square > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / square : 0.0;
  t = std::min(1.0, std::max(0.0, t));
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Thick strokes along polylines, `half` pixels either side.
Covered Strokes(std::vector<std::vector<double>> lines, double half) {
  return [lines, half](double x, double y) {
    for (const std::vector<double>& line : lines) {
      for (size_t i = 2; i + 1 < line.size(); i += 2) {
        if (SegmentDistance(x, y, line[i - 2], line[i - 1], line[i], line[i + 1]) <= half)
          return true;
      }
    }
    return false;
  };
}

// An arc about (cx, cy) of radius r from `from` to `to` radians, as a polyline.
std::vector<double> Arc(double cx, double cy, double r, double from, double to) {
  std::vector<double> line;
  const int steps = 48;
  for (int i = 0; i <= steps; ++i) {
    const double t = from + (to - from) * i / steps;
    line.insert(line.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return line;
}

struct Artwork {
  const char* name;
  Covered covered;
};

std::vector<Artwork> Artworks() {
  const double c = kSide * 0.5;
  return {
      {"disc", [c](double x, double y) { return std::hypot(x - c, y - c) <= 60.0; }},
      {"ring",
       [c](double x, double y) {
         const double r = std::hypot(x - c, y - c);
         return r <= 62.0 && r >= 38.0;
       }},
      {"C",
       [c](double x, double y) {
         const double r = std::hypot(x - c, y - c);
         return r <= 62.0 && r >= 38.0 && !(x > c && std::fabs(y - c) < 14.0);
       }},
      {"comb",
       [](double x, double y) {
         if (y >= 20.0 && y < 44.0 && x >= 12.0 && x < 148.0) return true;
         const int tooth = static_cast<int>((x - 12.0) / 15.0);
         return y >= 44.0 && y < 140.0 && x >= 12.0 && tooth < 9 && x - 12.0 - tooth * 15.0 < 8.0;
       }},
      {"spiral",
       [c](double x, double y) {
         // r = 8 + 22 t / 2pi over three turns, 9 pixels thick.
         const double dx = x - c, dy = y - c;
         const double r = std::hypot(dx, dy);
         double a = std::atan2(dy, dx);
         if (a < 0.0) a += 2.0 * kPi;
         for (int turn = 0; turn < 3; ++turn) {
           const double along = 8.0 + 22.0 * (a + 2.0 * kPi * turn) / (2.0 * kPi);
           if (std::fabs(r - along) <= 4.5) return true;
         }
         return false;
       }},
      {"glyphs", Strokes(
                     {
                         // S
                         Arc(30, 52, 14, 0.0, 1.5 * kPi),
                         Arc(30, 80, 14, -0.5 * kPi, kPi),
                         // A
                         {50, 100, 66, 36, 82, 100},
                         {56, 78, 76, 78},
                         // 8
                         Arc(110, 52, 13, 0, 2 * kPi),
                         Arc(110, 82, 15, 0, 2 * kPi),
                         // w
                         {12, 112, 24, 148, 36, 120, 48, 148, 60, 112},
                         // g
                         Arc(100, 124, 12, 0, 2 * kPi),
                         {112, 112, 112, 146},
                         Arc(100, 146, 12, 0, kPi),
                     },
                     4.0)},
  };
}

// A picture drawn from its coverage at each pixel's centre.
struct Picture {
  int width = kSide;
  int height = kSide;
  std::vector<unsigned char> rgba;
  bool Covered(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] != 0;
  }
};

Picture Draw(const Covered& covered, int width = kSide, int height = kSide) {
  Picture picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.rgba.insert(
          picture.rgba.end(),
          {0, 0, 0, static_cast<unsigned char>(covered(x + 0.5, y + 0.5) ? 255 : 0)});
    }
  }
  return picture;
}

// The distance from (x, y) to the nearest covered pixel (each pixel the unit square
// from its column and row), looked for up to kFarthest pixels away.
constexpr int kFarthest = 64;
double InkDistance(const Picture& picture, double x, double y) {
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  double nearest = kFarthest;
  // Square rings about the point's pixel: a pixel of ring r is at least r - 1 away.
  for (int r = 0; r <= kFarthest && r - 1 < nearest; ++r) {
    for (int j = py - r; j <= py + r; ++j) {
      for (int i = px - r; i <= px + r; ++i) {
        if (std::max(std::abs(i - px), std::abs(j - py)) != r || !picture.Covered(i, j)) continue;
        const double dx = std::max({i - x, 0.0, x - (i + 1)});
        const double dy = std::max({j - y, 0.0, y - (j + 1)});
        nearest = std::min(nearest, std::hypot(dx, dy));
      }
    }
  }
  return nearest;
}

// The drawn length, the length of it more than one pixel from every covered pixel, and
// the largest distance of a stroke's point from one (sampled every 1/16 pixel, ends
// included).
struct InkMeasure {
  double drawn = 0.0;
  double off = 0.0;
  double farthest = 0.0;
};

// A point counts as off the ink past this distance: one pixel, and the rounding of the
// coordinates the command writes.
constexpr double kReach = 1.0 + 1e-6;

InkMeasure MeasureInk(const Picture& picture, const Json& json) {
  InkMeasure measure;
  constexpr double kStep = 1.0 / 16;
  for (const Json* path : JsonPaths(json)) {
    for (size_t k = 1; k < path->items.size(); ++k) {
      // Image coordinates: the paths are relative to the image's centre.
      const double ax = path->items[k - 1].items.at(0).number + picture.width * 0.5;
      const double ay = path->items[k - 1].items.at(1).number + picture.height * 0.5;
      const double bx = path->items[k].items.at(0).number + picture.width * 0.5;
      const double by = path->items[k].items.at(1).number + picture.height * 0.5;
      const double length = std::hypot(bx - ax, by - ay);
      const int samples = std::max(1, static_cast<int>(std::ceil(length / kStep)));
      measure.drawn += length;
      for (int s = 0; s <= samples; ++s) {
        const double t = static_cast<double>(s) / samples;
        const double distance = InkDistance(picture, ax + t * (bx - ax), ay + t * (by - ay));
        measure.farthest = std::max(measure.farthest, distance);
        if (s < samples && distance > kReach) measure.off += length / samples;
      }
    }
  }
  return measure;
}

// Every artwork, at small and large spacings, plain, turned and crosshatched: no point
// of any stroke more than a pixel from the ink. The table goes to standard output.
TEST(SkeinrowInk, PerShapeStrokesStayOnTheInk) {
  TempDir dir;
  std::printf(
      "| artwork | options | drawn px | off the ink | farthest px |\n|---|---|---|---|---|\n");
  for (const Artwork& art : Artworks()) {
    const Picture picture = Draw(art.covered);
    const std::string input = dir.File(std::string(art.name) + ".png");
    WritePng(input, RgbaPng(kSide, kSide, picture.rgba));
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--spacing", "3"},
          {"--spacing", "8"},
          {"--spacing", "40"},
          {"--spacing", "3", "--direction", "30"},
          {"--spacing", "8", "--direction", "30"},
          {"--spacing", "2", "--direction", "-30"},
          {"--spacing", "5", "--direction", "1e-9"},
          {"--spacing", "25", "--direction", "-75"},
          {"--spacing", "3", "--crosshatch"},
          {"--spacing", "8", "--crosshatch", "--direction", "30"},
          {"--spacing", "1000", "--crosshatch", "--direction", "45"}}) {
      std::vector<std::string> args = {input, "--per-shape", "--format", "json"};
      args.insert(args.end(), extra.begin(), extra.end());
      const Outcome run = RunProgram(kProgram, args);
      ASSERT_EQ(run.status, 0) << run.err;
      const InkMeasure measure = MeasureInk(picture, ParseJson(run.out));
      std::string options;
      for (const std::string& word : extra) options += word + " ";
      std::printf("| %s | %s| %.0f | %.1f %% | %.2f |\n", art.name, options.c_str(), measure.drawn,
                  100.0 * measure.off / measure.drawn, measure.farthest);
      SCOPED_TRACE(std::string(art.name) + " " + options);
      ASSERT_GT(measure.drawn, 0.0);
      EXPECT_LE(measure.farthest, kReach);
      EXPECT_EQ(measure.off, 0.0);
    }
  }
}

// Artwork on which strokes used to leave the ink: a gently bent band that one stroke
// crossed from end to end at a huge spacing, a checkerboard turned by a hair, thin
// needles turned at a fine spacing, and a wide spiral at a spacing of many pixels.
TEST(SkeinrowInk, HostileArtworkStaysOnTheInk) {
  struct Case {
    const char* name;
    Picture picture;
    std::vector<std::string> options;
  };
  // A 30 px band bent on a 300 px radius, bowing across a 100 x 300 image.
  const Picture band =
      Draw([](double x,
              double y) { return std::fabs(std::hypot(x - 335.0, y - 150.0) - 300.0) <= 15.0; },
           100, 300);
  const Picture checkerboard =
      Draw([](double x,
              double y) { return (static_cast<int>(x) / 8 + static_cast<int>(y) / 8) % 2 == 0; },
           96, 96);
  std::vector<std::vector<double>> spokes;
  for (int k = 0; k < 12; ++k) {
    const double a = k * kPi / 6 + 0.1;
    spokes.push_back({80 + 12 * std::cos(a), 80 + 12 * std::sin(a), 80 + 75 * std::cos(a),
                      80 + 75 * std::sin(a)});
  }
  const Picture needles = Draw(Strokes(spokes, 0.8));
  const Picture fine = Draw(Strokes(spokes, 0.55));
  // A spiral 36 px thick over three turns, 600 px across.
  const Picture wide = Draw(
      [](double x, double y) {
        const double dx = x - 300.0, dy = y - 300.0;
        const double r = std::hypot(dx, dy);
        double a = std::atan2(dy, dx);
        if (a < 0.0) a += 2.0 * kPi;
        for (int turn = 0; turn < 3; ++turn) {
          if (std::fabs(r - 40.0 - 80.0 * (a + 2.0 * kPi * turn) / (2.0 * kPi)) <= 18.0)
            return true;
        }
        return false;
      },
      600, 600);
  const Case cases[] = {
      {"bent band", band, {"--spacing", "1000"}},
      {"bent band", band, {"--spacing", "40", "--direction", "10"}},
      {"checkerboard", checkerboard, {"--spacing", "5", "--direction", "1e-9"}},
      {"checkerboard", checkerboard, {"--spacing", "5", "--direction", "45"}},
      {"needles", needles, {"--spacing", "2", "--direction", "-30"}},
      {"fine needles", fine, {"--spacing", "2", "--direction", "-30"}},
      {"wide spiral", wide, {"--spacing", "79"}},
      {"wide spiral", wide, {"--spacing", "50", "--direction", "30"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(c.options));
    const std::string input = dir.File("art.png");
    WritePng(input, RgbaPng(c.picture.width, c.picture.height, c.picture.rgba));
    std::vector<std::string> args = {input, "--per-shape", "--format", "json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome run = RunProgram(kProgram, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const InkMeasure measure = MeasureInk(c.picture, ParseJson(run.out));
    std::printf("| %s | %s | %.0f | %.1f %% | %.2f |\n", c.name,
                ::testing::PrintToString(c.options).c_str(), measure.drawn,
                100.0 * measure.off / measure.drawn, measure.farthest);
    ASSERT_GT(measure.drawn, 0.0);
    EXPECT_LE(measure.farthest, kReach);
  }
}

}  // namespace
}  // namespace clitest
