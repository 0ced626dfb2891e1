/*
 * Recognises a few other image formats by their leading bytes and returns a one-line hint to
 * convert the file to PNG, naming the format and its usual suffix. It returns empty text when
 * nothing matches.
 */
#include "tools/skeinrow/read/not_png.h"

#include <cstring>

namespace skeinrow {
namespace {

// The length is checked first, so a short file is never read past its end.
bool StartsWith(const std::vector<unsigned char>& bytes, size_t at, const char* text) {
  const size_t length = std::strlen(text);
  return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

std::string Conversion(const char* kind, const char* suffix) {
  return std::string("it is ") + kind +
         " file; convert it to PNG first, for example with "
         "ImageMagick: magick input." +
         suffix + " output.png";
}

}  // namespace

std::string NotPngHint(const std::vector<unsigned char>& bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return Conversion("a JPEG", "jpg");
  }
  if (StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a")) {
    return Conversion("a GIF", "gif");
  }
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) {
    return Conversion("a WebP", "webp");
  }
  // Either leading pair must also have '*' as its third or fourth byte before the file is named as
  // TIFF.
  if (StartsWith(bytes, 0, "II*") || StartsWith(bytes, 0, "MM")) {
    if (bytes.size() >= 4 && (bytes[2] == '*' || bytes[3] == '*'))
      return Conversion("a TIFF", "tif");
  }
  if (StartsWith(bytes, 0, "BM")) return Conversion("a BMP", "bmp");
  return "";
}

}  // namespace skeinrow
