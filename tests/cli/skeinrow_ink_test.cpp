// Strokes that stay on the ink: with --per-shape, the share of the drawn length that
// lies more than a pixel from any covered pixel, on artwork with holes, bays and gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/geometry.h"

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

std::vector<unsigned char> Draw(const Covered& covered) {
  std::vector<unsigned char> rgba;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      rgba.insert(rgba.end(),
                  {0, 0, 0, static_cast<unsigned char>(covered(x + 0.5, y + 0.5) ? 255 : 0)});
    }
  }
  return rgba;
}

// The drawn length, and the length of it more than one pixel from every covered
// pixel (each pixel the unit square from its column and row).
struct InkMeasure {
  double drawn = 0.0;
  double off = 0.0;
};

bool NearInk(const std::vector<unsigned char>& rgba, double x, double y) {
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  for (int j = py - 2; j <= py + 2; ++j) {
    for (int i = px - 2; i <= px + 2; ++i) {
      if (i < 0 || j < 0 || i >= kSide || j >= kSide) continue;
      if (rgba[(static_cast<size_t>(j) * kSide + i) * 4 + 3] == 0) continue;
      const double dx = std::max({i - x, 0.0, x - (i + 1)});
      const double dy = std::max({j - y, 0.0, y - (j + 1)});
      if (std::hypot(dx, dy) <= 1.0) return true;
    }
  }
  return false;
}

InkMeasure MeasureInk(const std::vector<unsigned char>& rgba, const Json& json) {
  InkMeasure measure;
  constexpr double kStep = 0.125;
  for (const Json& layer : json.fields.at("layers").items) {
    for (const Json& path : layer.fields.at("paths").items) {
      for (size_t k = 1; k < path.items.size(); ++k) {
        // Image coordinates: the paths are relative to the image's centre.
        const double ax = path.items[k - 1].items.at(0).number + kSide * 0.5;
        const double ay = path.items[k - 1].items.at(1).number + kSide * 0.5;
        const double bx = path.items[k].items.at(0).number + kSide * 0.5;
        const double by = path.items[k].items.at(1).number + kSide * 0.5;
        const double length = std::hypot(bx - ax, by - ay);
        const int samples = std::max(1, static_cast<int>(std::ceil(length / kStep)));
        measure.drawn += length;
        for (int s = 0; s < samples; ++s) {
          const double t = (s + 0.5) / samples;
          if (!NearInk(rgba, ax + t * (bx - ax), ay + t * (by - ay)))
            measure.off += length / samples;
        }
      }
    }
  }
  return measure;
}

// Every artwork, at two spacings, plain, at --direction 30 and crosshatched: at most
// 1 % of the drawn length off the ink. The table goes to standard output.
TEST(SkeinrowInk, PerShapeStrokesStayOnTheInk) {
  TempDir dir;
  std::printf("| artwork | options | drawn px | off the ink |\n|---|---|---|---|\n");
  for (const Artwork& art : Artworks()) {
    const std::vector<unsigned char> rgba = Draw(art.covered);
    const std::string input = dir.File(std::string(art.name) + ".png");
    WritePng(input, RgbaPng(kSide, kSide, rgba));
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--spacing", "3"},
          {"--spacing", "8"},
          {"--spacing", "3", "--direction", "30"},
          {"--spacing", "8", "--direction", "30"},
          {"--spacing", "3", "--crosshatch"},
          {"--spacing", "8", "--crosshatch", "--direction", "30"}}) {
      std::vector<std::string> args = {input, "--per-shape", "--format", "json"};
      args.insert(args.end(), extra.begin(), extra.end());
      const Outcome run = RunProgram(kProgram, args);
      ASSERT_EQ(run.status, 0) << run.err;
      const InkMeasure measure = MeasureInk(rgba, ParseJson(run.out));
      std::string options;
      for (const std::string& word : extra) options += word + " ";
      std::printf("| %s | %s| %.0f | %.1f %% |\n", art.name, options.c_str(), measure.drawn,
                  100.0 * measure.off / measure.drawn);
      SCOPED_TRACE(std::string(art.name) + " " + options);
      ASSERT_GT(measure.drawn, 0.0);
      EXPECT_LE(measure.off, 0.01 * measure.drawn);
    }
  }
}

}  // namespace
}  // namespace clitest
