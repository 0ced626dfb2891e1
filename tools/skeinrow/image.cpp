#include "tools/skeinrow/image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace skeinrow {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kReadChunk = 1 << 16;
constexpr int kBytesPerPixel = 4;
// Luminance weights in ten-thousandths; they add up to 10000.
constexpr uint32_t kRedWeight = 2126;
constexpr uint32_t kGreenWeight = 7152;
constexpr uint32_t kBlueWeight = 722;
constexpr uint32_t kWeightTotal = 10000;
constexpr uint32_t kFull = 255;

// Releases libpng's reading state on every way out.
struct PngReadGuard {
  png_image* image;
  ~PngReadGuard() { png_image_free(image); }
};

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  unsigned char chunk[kReadChunk];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  if (!standardInput) std::fclose(file);
  if (failed) {
    error = "cannot read '" + path + "': " + std::strerror(readErrno);
    return false;
  }
  return true;
}

bool DecodePng(const std::vector<unsigned char>& bytes, RgbaImage& image, std::string& error) {
  if (bytes.size() < kSignatureBytes ||
      png_sig_cmp(const_cast<unsigned char*>(bytes.data()), 0, kSignatureBytes) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // libpng's simplified interface keeps its own error recovery inside libpng: a
  // damaged file comes back as a zero answer and a message, never as a jump.
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    error = std::string("damaged PNG: ") + png.message;
    return false;
  }
  PngReadGuard guard{&png};
  png.format = PNG_FORMAT_RGBA;
  // A 16-bit file without gamma information is taken as sRGB, like its 8-bit kin,
  // so that 16-bit and 8-bit versions of one picture give the same pixels.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

  const uint64_t size = uint64_t{png.width} * png.height * kBytesPerPixel;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.pixels.assign(static_cast<size_t>(size), 0);  // throws std::bad_alloc when too big
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    error = std::string("damaged PNG: ") + png.message;
    return false;
  }
  return true;
}

void ApplyCoverage(Coverage coverage, RgbaImage& image) {
  if (coverage != Coverage::kDark) return;
  unsigned char* pixel = image.pixels.data();
  const size_t count = image.pixels.size() / kBytesPerPixel;
  for (size_t i = 0; i < count; ++i, pixel += kBytesPerPixel) {
    const uint32_t luminance = (kRedWeight * pixel[0] + kGreenWeight * pixel[1] +
                                kBlueWeight * pixel[2] + kWeightTotal / 2) /
                               kWeightTotal;
    const uint32_t ink = (kFull - luminance) * pixel[3];
    pixel[3] = static_cast<unsigned char>((ink + kFull / 2) / kFull);
  }
}

}  // namespace skeinrow
