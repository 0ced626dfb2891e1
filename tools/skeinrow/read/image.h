// The picture as the command holds it: 8-bit RGBA pixels, the fourth byte the coverage
// that the fill reads once a reading has put it there.
#ifndef QUARNET_TOOLS_SKEINROW_READ_IMAGE_H
#define QUARNET_TOOLS_SKEINROW_READ_IMAGE_H

#include <cstdint>
#include <vector>

#include "path/records.h"

namespace skeinrow {

// The most pixels an image may have unless --max-pixels says otherwise: enough for
// an engraving a metre square at 500 dpi (19,685 x 19,685 = 387.5 million pixels),
// which takes about 1.6 GB as RGBA and as much again for the fill's mask.
constexpr int64_t kDefaultMaxPixels = 400000000;

// 8-bit RGBA pixels, row-major with no gap between rows, non-premultiplied sRGB.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;  // width * height * 4 bytes
  // The resolution the PNG stores (its pHYs chunk before the image data: pixels per
  // metre, the same above 0 across and down), in dots per inch; 0 when it stores none.
  double storedDpi = 0.0;
};

// True when the image's pixel buffer holds exactly width * height RGBA pixels.
inline bool PixelsMatchSize(const RgbaImage& image) {
  if (image.width < 0 || image.height < 0) return false;
  const uint64_t pixels =
      uint64_t{static_cast<uint32_t>(image.width)} * static_cast<uint32_t>(image.height);
  return image.pixels.size() / quarnet::kBytesPerPixel == pixels &&
         image.pixels.size() % quarnet::kBytesPerPixel == 0;
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_IMAGE_H
