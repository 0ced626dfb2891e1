// Small pictures and measures shared by the tests of the tone, colour, outline, meander
// and speck stages.
#ifndef QUARNET_TESTS_CLI_STAGES_SUPPORT_H
#define QUARNET_TESTS_CLI_STAGES_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/regions.h"

namespace stagetest {

// An opaque image of the given size whose pixel (x, y) has the colour colourAt(x, y).
inline skeinrow::RgbaImage PaintedImage(int32_t width, int32_t height,
                                        const std::function<uint32_t(int32_t, int32_t)>& colourAt,
                                        unsigned char alpha = 255) {
  skeinrow::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  unsigned char* pixel = image.pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, pixel += 4) {
      const uint32_t c = colourAt(x, y);
      pixel[0] = static_cast<unsigned char>(c >> 16);
      pixel[1] = static_cast<unsigned char>(c >> 8);
      pixel[2] = static_cast<unsigned char>(c);
      pixel[3] = alpha;
    }
  }
  return image;
}

// An image whose coverage is 255 where inside(x, y) holds and 0 elsewhere.
inline skeinrow::RgbaImage MaskImage(int32_t width, int32_t height,
                                     const std::function<bool(int32_t, int32_t)>& inside) {
  skeinrow::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (inside(x, y)) image.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
  return image;
}

// '#' covered, anything else not.
inline skeinrow::RgbaImage PictureImage(const std::vector<std::string>& rows) {
  return MaskImage(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()),
                   [&](int32_t x, int32_t y) {
                     return rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#';
                   });
}

// Shapes of the measured targets, each in a 64 x 64 picture: a disc, a ring, and two
// glyph-like shapes (an 8 and an S drawn with thick strokes).
inline bool InDisc(int32_t x, int32_t y) {
  return (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5) <= 29.0 * 29.0;
}
inline bool InRing(int32_t x, int32_t y) {
  const double d2 = (x - 31.5) * (x - 31.5) + (y - 31.5) * (y - 31.5);
  return d2 <= 29.0 * 29.0 && d2 >= 17.0 * 17.0;
}
inline bool InEight(int32_t x, int32_t y) {
  auto loop = [&](double cy, double r) {
    const double d = std::hypot(x - 31.5, y - cy);
    return d <= r && d >= r - 7.0;
  };
  return loop(18.0, 15.0) || loop(46.0, 16.0);
}
inline bool InEss(int32_t x, int32_t y) {
  auto arc = [&](double cy, bool leftOpen) {
    const double d = std::hypot(x - 31.5, y - cy);
    if (d > 15.0 || d < 8.0) return false;
    return leftOpen ? !(x < 31 && y > cy) : !(x > 32 && y < cy);
  };
  return arc(17.0, false) || arc(46.0, true);
}

// The distance from p to the polyline through `path` (a lone point for one vertex).
inline double DistanceToPath(quarnet::Point p, const std::vector<quarnet::Point>& path) {
  double best = HUGE_VAL;
  for (size_t i = 0; i < path.size(); ++i) {
    const quarnet::Point a = path[i];
    const quarnet::Point b = i + 1 < path.size() ? path[i + 1] : path[i];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0.0;
    if (length2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

// True when every stroke of `path` stays within reach of the ink (SegmentNearInk).
inline bool PathNearInk(const skeinrow::InkRows& ink, const std::vector<quarnet::Point>& path) {
  std::vector<std::pair<double, double>> scratch;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!skeinrow::SegmentNearInk(ink, skeinrow::Point{path[i].x, path[i].y},
                                  skeinrow::Point{path[i + 1].x, path[i + 1].y}, scratch))
      return false;
  }
  return true;
}

}  // namespace stagetest

#endif  // QUARNET_TESTS_CLI_STAGES_SUPPORT_H
