// libFuzzer target for the skeinrow command's image reading: DecodePng and
// ApplyCoverage on arbitrary bytes, with every promise about the result checked.
//
// Input layout: byte 0 chooses how the rest is read. With its low bit set, the CRC of
// every whole chunk is written afresh first, so that mutations reach the decoder
// instead of stopping at a checksum; bits 1-2 choose the pixel limit. The rest is
// the PNG data.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/png.h"

namespace png_fuzz {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr int64_t kPixelLimits[] = {1 << 20, 1 << 16, 256, 1};
constexpr int kBytesPerPixel = 4;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "png_fuzz: %s\n", what);
  std::abort();
}

uint32_t BigEndian32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

// Rewrites the CRC of each chunk that lies wholly inside the data.
void FixChecksums(std::vector<unsigned char>& bytes) {
  size_t at = kSignatureBytes;
  while (at + kChunkOverhead <= bytes.size()) {
    const size_t length = BigEndian32(&bytes[at]);
    if (length > bytes.size() - at - kChunkOverhead) return;
    const uLong crc = crc32(0, &bytes[at + 4], static_cast<uInt>(length + 4));
    unsigned char* out = &bytes[at + 8 + length];
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    at += length + kChunkOverhead;
  }
}

// libpng's simplified reader, which the command used before it read row by row:
// where both succeed, both must give the same pixels.
bool DecodeSimplified(const std::vector<unsigned char>& bytes, int64_t maxPixels,
                      std::vector<unsigned char>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return false;
  if (uint64_t{image.width} * image.height > static_cast<uint64_t>(maxPixels)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  pixels.assign(size_t{image.width} * image.height * kBytesPerPixel, 0);
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return read;
}

}  // namespace
}  // namespace png_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace png_fuzz;
  if (size == 0) return 0;
  std::vector<unsigned char> bytes(data + 1, data + size);
  if ((data[0] & 1) != 0) FixChecksums(bytes);
  const int64_t maxPixels = kPixelLimits[(data[0] >> 1) & 3];

  skeinrow::RgbaImage image;
  const skeinrow::Status decoded = skeinrow::DecodePng(bytes, image, maxPixels);
  if (!decoded.ok) {
    Check(!decoded.message.empty(), "a refusal without a reason");
    Check(decoded.message.find('\n') == std::string::npos, "a reason of more than one line");
    Check(decoded.fault == skeinrow::Fault::kInputOrOutput,
          "a bad image blamed on the command line");
    return 0;
  }
  Check(image.width >= 1 && image.height >= 1, "an image without pixels");
  Check(int64_t{image.width} * image.height <= maxPixels, "more pixels than the limit");
  Check(image.pixels.size() == size_t{static_cast<uint32_t>(image.width)} *
                                   static_cast<uint32_t>(image.height) * kBytesPerPixel,
        "pixels of the wrong size");

  std::vector<unsigned char> expected;
  if (DecodeSimplified(bytes, maxPixels, expected)) {
    Check(expected == image.pixels, "pixels differ from libpng's simplified reader");
  }

  // Dark coverage never covers more than the alpha channel lets through.
  skeinrow::RgbaImage dark = image;
  skeinrow::ApplyCoverage(skeinrow::Coverage::kDark, dark);
  for (size_t i = 3; i < image.pixels.size(); i += kBytesPerPixel) {
    Check(dark.pixels[i] <= image.pixels[i], "dark coverage above the alpha");
    Check(std::memcmp(&dark.pixels[i - 3], &image.pixels[i - 3], 3) == 0, "colour changed");
  }
  return 0;
}
