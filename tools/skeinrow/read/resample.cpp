/*
 * Builds a nearest-pixel copy of an RGBA image at a given scale. ResampleImage sizes the result
 * from the rounded, scaled sides and refuses it above maxPixels. It then fills each output pixel
 * from the source pixel under that pixel's centre.
 */
#include "tools/skeinrow/read/resample.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "tools/skeinrow/drawing/geometry.h"

namespace skeinrow {

Status ResampleImage(const RgbaImage& image, double scale, int64_t maxPixels,
                     RgbaImage& resampled) {
  // Each side is at least 1, so a tiny scale still gives an image: width 3 at scale 0.1 rounds to
  // 0 and becomes 1.
  const double width = std::max(1.0, std::round(image.width * scale));
  const double height = std::max(1.0, std::round(image.height * scale));
  if (!(width * height <= static_cast<double>(maxPixels))) {
    return Failure("the image resampled for the spacing would have more than " +
                   std::to_string(maxPixels) + " pixels");
  }
  RgbaImage made;
  made.width = static_cast<int32_t>(width);
  made.height = static_cast<int32_t>(height);
  made.pixels.resize(static_cast<size_t>(made.width) * static_cast<size_t>(made.height) *
                     kBytesPerPixel);
  // Source pixels per output pixel. Width 10 resampled to 4 gives sx 2.5, so output column 1
  // centres at 1.5 × 2.5 = 3.75 and reads source column 3.
  const double sx = static_cast<double>(image.width) / made.width;
  const double sy = static_cast<double>(image.height) / made.height;
  for (int32_t y = 0; y < made.height; ++y) {
    const int32_t from = std::min(image.height - 1, static_cast<int32_t>((y + 0.5) * sy));
    for (int32_t x = 0; x < made.width; ++x) {
      const int32_t column = std::min(image.width - 1, static_cast<int32_t>((x + 0.5) * sx));
      const unsigned char* source =
          &image.pixels[(static_cast<size_t>(from) * image.width + column) * kBytesPerPixel];
      std::copy(source, source + kBytesPerPixel,
                &made.pixels[(static_cast<size_t>(y) * made.width + x) * kBytesPerPixel]);
    }
  }
  // The result is built in a local and moved in at the end, so `resampled` may be the same object
  // as `image` without overwriting pixels still to be read.
  resampled = std::move(made);
  return Status{};
}

}  // namespace skeinrow
