// Small RGBA images and helpers shared by the tests of the fill's stages and of the
// whole fill.
#ifndef QUARNET_TESTS_SUPPORT_FIXTURES_H
#define QUARNET_TESTS_SUPPORT_FIXTURES_H

#include <omp.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "path/records.h"

namespace quarnet_fixtures {

using quarnet::Point;
using Vertices = std::vector<std::pair<double, double>>;

// An RGBA buffer. The first three bytes of every pixel are 200 so that only the
// fourth can decide coverage.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;
};

// Rows firstRow..lastRow, columns firstColumn..lastColumn, all inclusive.
struct Block {
  int32_t firstRow;
  int32_t lastRow;
  int32_t firstColumn;
  int32_t lastColumn;
};

inline Image Blank(int32_t width, int32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height * 4, 200);
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0;
  return image;
}

inline void SetCoverage(Image& image, int32_t row, int32_t column, unsigned char value) {
  image.pixels[(static_cast<size_t>(row) * image.width + column) * 4 + 3] = value;
}

inline Image Paint(int32_t width, int32_t height, const std::vector<Block>& blocks) {
  Image image = Blank(width, height);
  for (const Block& b : blocks) {
    for (int32_t r = b.firstRow; r <= b.lastRow; ++r) {
      for (int32_t c = b.firstColumn; c <= b.lastColumn; ++c) SetCoverage(image, r, c, 255);
    }
  }
  return image;
}

inline Vertices Pairs(const Point* points, int32_t n) {
  Vertices out;
  for (int32_t k = 0; k < n; ++k) out.emplace_back(points[k].x, points[k].y);
  return out;
}

// The thread counts the tests run the parallel stages at.
inline std::vector<int> ThreadCounts() { return {1, 2, 3, omp_get_num_procs()}; }
}  // namespace quarnet_fixtures

#endif  // QUARNET_TESTS_SUPPORT_FIXTURES_H
