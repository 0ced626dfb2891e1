// Reading a PNG file into the RGBA buffer that the fill reads.
#ifndef QUARNET_TOOLS_SKEINROW_READ_PNG_H
#define QUARNET_TOOLS_SKEINROW_READ_PNG_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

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

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_PNG_H
