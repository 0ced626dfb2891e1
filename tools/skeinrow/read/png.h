// Reading a PNG file into the RGBA buffer that the fill reads.
#ifndef QUARNET_TOOLS_SKEINROW_READ_PNG_H
#define QUARNET_TOOLS_SKEINROW_READ_PNG_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/status.h"

namespace skeinrow {

// Where the fourth byte of each pixel, the one the fill reads, comes from.
enum class Coverage {
  kAuto,   // alpha when the image has transparency, dark otherwise (coverage_choice.h)
  kAlpha,  // the image's alpha channel
  kDark,   // 255 - luminance, weighted by alpha: dark ink on a light page
};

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

// The whole content of a PNG file, or of standard input for "-". A failure (of the
// input) when it can't be read, or when its first 8 bytes are not the PNG signature:
// nothing after them is read then. A shorter file is read whole and left to
// DecodePng to refuse.
Status ReadPngFile(const std::string& path, std::vector<unsigned char>& bytes);

// Decodes PNG data of any colour type and bit depth (palette, grey, 16-bit, tRNS
// transparency, interlaced) into 8-bit RGBA, with the resolution it stores. A failure (of the
// input) for data that is not a PNG, is damaged, or whose header claims more than maxPixels pixels
// or a side longer than 1,000,000 pixels; those are refused before anything is decoded. Memory for
// the pixels is touched only as their rows are decoded, so a header that lies about the size costs
// nothing in proportion to it.
Status DecodePng(const std::vector<unsigned char>& bytes, RgbaImage& image,
                 int64_t maxPixels = kDefaultMaxPixels);

// ReadPngFile then DecodePng: the file's bytes in png and its pixels in image. A
// decoding failure names the file ("'in.png': damaged PNG: ...").
Status ReadPngImage(const std::string& path, int64_t maxPixels, std::vector<unsigned char>& png,
                    RgbaImage& image);

// Rewrites the fourth byte of every pixel with its coverage value. kAlpha (and kAuto,
// which the caller resolves first) leaves the alpha channel as it is. kDark puts
// (255 - luminance) * alpha / 255 there, rounded, with the luminance weights of sRGB
// (0.2126, 0.7152, 0.0722) on the encoded values: dark ink counts as covered, a light
// or transparent page does not.
void ApplyCoverage(Coverage coverage, RgbaImage& image);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_PNG_H
