// Measures the dark coverage (what skeinrow's --coverage dark puts in the fourth
// byte) of scanned-looking paper and ink, to choose the default threshold for dark
// ink. Prints, for paper of several shades and noise levels, the coverage that
// 99.9 % of its pixels stay under and the largest; for solid ink, the coverage that
// 99.9 % of its pixels stay above and the smallest. Usage: paper_coverage
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"

namespace {

constexpr int kSide = 400;  // pixels per side of each sample
using skeinrow::kPi;
constexpr double kShading = 6.0;  // scanner light fall-off towards the edges
constexpr int kRedTint = 4;       // off-white paper is slightly warm
constexpr int kBlueTint = -12;
constexpr size_t kPerMille = 1000;

unsigned char Channel(double value) {
  return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 255.0)));
}

// Sorted dark coverage values of one opaque sample.
std::vector<int> Coverage(std::vector<unsigned char> rgba) {
  skeinrow::RgbaImage image;
  image.width = kSide;
  image.height = static_cast<int32_t>(rgba.size() / 4 / kSide);
  image.pixels = std::move(rgba);
  skeinrow::ApplyCoverage(skeinrow::Coverage::kDark, image);
  std::vector<int> values;
  for (size_t i = 3; i < image.pixels.size(); i += 4) values.push_back(image.pixels[i]);
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

int main() {
  std::mt19937 random(1);
  const double sigmas[] = {2.0, 4.0, 6.0, 8.0};
  std::printf("paper luminance, noise sigma: 99.9 %% of the pixels at most, largest\n");
  for (double paper : {195.0, 205.0, 215.0, 225.0, 235.0, 245.0, 250.0}) {
    for (double sigma : sigmas) {
      std::normal_distribution<double> noise(0.0, sigma);
      std::vector<unsigned char> rgba;
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const double shade = kShading * std::cos(x * kPi / kSide) * std::cos(y * kPi / kSide) -
                               kShading / 2 + paper;
          rgba.insert(rgba.end(),
                      {Channel(shade + kRedTint + noise(random)), Channel(shade + noise(random)),
                       Channel(shade + kBlueTint + noise(random)), 255});
        }
      }
      const std::vector<int> values = Coverage(rgba);
      std::printf("  %3.0f %1.0f: %3d %3d\n", paper, sigma,
                  values[values.size() * (kPerMille - 1) / kPerMille], values.back());
    }
  }
  std::printf("ink luminance, noise sigma: 99.9 %% of the pixels at least, smallest\n");
  for (double ink : {20.0, 50.0, 80.0, 110.0, 130.0, 150.0}) {
    for (double sigma : sigmas) {
      std::normal_distribution<double> noise(0.0, sigma);
      std::vector<unsigned char> rgba;
      for (int i = 0; i < kSide * kSide; ++i) {
        rgba.insert(rgba.end(), {Channel(ink + noise(random)), Channel(ink + noise(random)),
                                 Channel(ink + noise(random)), 255});
      }
      const std::vector<int> values = Coverage(rgba);
      std::printf("  %3.0f %1.0f: %3d %3d\n", ink, sigma, values[values.size() / kPerMille],
                  values.front());
    }
  }
  return 0;
}
