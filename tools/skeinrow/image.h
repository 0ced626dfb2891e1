// Reading a PNG file into the RGBA buffer that the module reads.
#ifndef QUARNET_TOOLS_SKEINROW_IMAGE_H
#define QUARNET_TOOLS_SKEINROW_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/options.h"

namespace skeinrow {

// 8-bit RGBA pixels, row-major with no gap between rows, non-premultiplied sRGB.
struct RgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> pixels;  // width * height * 4 bytes
};

// The whole content of a PNG file, or of standard input for "-". False and a
// one-line reason when it can't be read, or when its first 8 bytes are not the PNG
// signature: nothing after them is read then. A shorter file is read whole and left
// to DecodePng to refuse.
bool ReadPngFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error);

// Decodes PNG data of any colour type and bit depth (palette, grey, 16-bit, tRNS
// transparency, interlaced) into 8-bit RGBA. False and a one-line reason for data
// that is not a PNG, is damaged, or whose header claims more than maxPixels pixels
// or a side longer than 1,000,000 pixels; those are refused before anything is
// decoded. Memory for the pixels is touched
// only as their rows are decoded, so a header that lies about the size costs
// nothing in proportion to it.
bool DecodePng(const std::vector<unsigned char>& bytes, RgbaImage& image, std::string& error,
               int64_t maxPixels = kDefaultMaxPixels);

// Rewrites the fourth byte of every pixel with its coverage value. kAlpha (and kAuto,
// which the caller resolves first) leaves the alpha channel as it is. kDark puts
// (255 - luminance) * alpha / 255 there, rounded, with the luminance weights of sRGB
// (0.2126, 0.7152, 0.0722) on the encoded values: dark ink counts as covered, a light
// or transparent page does not.
void ApplyCoverage(Coverage coverage, RgbaImage& image);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_IMAGE_H
