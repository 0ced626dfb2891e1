#include "tools/skeinrow/read/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/not_png.h"

namespace skeinrow {
namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kReadChunk = 1 << 16;

// Where IHDR's width and height lie: after the signature, the chunk's length and type.
constexpr size_t kHeaderTypeAt = 12;
constexpr size_t kHeaderWidthAt = 16;
constexpr size_t kHeaderHeightAt = 20;
constexpr size_t kHeaderSizesEnd = 24;
// The longest side an image may have: libpng's own default limit. Before the first
// row libpng clears a row's worth of its own memory, so this bounds what a header
// can make it touch before any data comes (8 MB for 16-bit RGBA).
constexpr png_uint_32 kLargestSide = 1000000;
// Ancillary chunks: at most this many kept, and none whose data needs more memory.
constexpr png_uint_32 kChunkCacheMax = 1000;
constexpr png_alloc_size_t kChunkMallocMax = 8000000;
constexpr size_t kMessageRoom = 200;
// Chunks of text and palettes suggested for other displays: read past, never stored.
constexpr png_byte kIgnoredChunks[] = {'t',  'E',  'X', 't', '\0', 'z',  'T', 'X', 't',
                                       '\0', 'i',  'T', 'X', 't',  '\0', 's', 'P', 'L',
                                       'T',  '\0', 'e', 'X', 'I',  'f',  '\0'};
constexpr int kIgnoredChunkCount = sizeof kIgnoredChunks / 5;
constexpr double kInchesPerMetre = 1.0 / 0.0254;

// libpng's reading state, the PNG data it reads from and a row's worth of room,
// kept outside the frame that libpng's errors jump back to.
struct PngReader {
  png_structp png;
  png_infop info;
  const unsigned char* data;
  size_t size;
  size_t at;
  std::unique_ptr<unsigned char[]> row;  // left unset until libpng writes it
  char message[kMessageRoom];
};

// Releases libpng's reading state on every way out.
struct PngReaderGuard {
  PngReader* reader;
  ~PngReaderGuard() { png_destroy_read_struct(&reader->png, &reader->info, nullptr); }
};

// libpng's error handler: keeps the message and jumps back to ReadRows. Nothing on
// the way owns memory: only libpng's C frames and the read callback lie between.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  PngReader& reader = *static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader.message, sizeof reader.message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
  PngReader& reader = *static_cast<PngReader*>(png_get_io_ptr(png));
  if (count > reader.size - reader.at) png_error(png, "the file ends too early");
  std::memcpy(out, reader.data + reader.at, count);
  reader.at += count;
}

uint32_t BigEndian32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

// The resolution of a pHYs chunk that libpng read before the image data (one with a
// bad CRC or a wrong length it leaves out), in dots per inch: only square pixels per
// metre count; 0 for none.
double StoredDpi(png_structp png, png_infop info) {
  png_uint_32 across = 0;
  png_uint_32 down = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (png_get_pHYs(png, info, &across, &down, &unit) == 0) return 0.0;
  if (unit != PNG_RESOLUTION_METER || across == 0 || across != down) return 0.0;
  return static_cast<double>(across) / kInchesPerMetre;
}

// Asks libpng for 8-bit RGBA rows, non-premultiplied and sRGB-encoded, whatever the
// file holds. A file without gamma information is taken as sRGB, 16-bit ones too.
void RequestRgba(png_structp png, png_infop info) {
  const png_byte colourType = png_get_color_type(png, info);
  const png_byte depth = png_get_bit_depth(png, info);
  const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparentColour) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparentColour) {
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  }
}

// Decodes the rows into image.pixels. A row is only added to the pixels once libpng
// has decoded it (or, for an interlaced image, the first pass of it), so memory is
// touched as the data comes and never in proportion to what the header claims. The
// only frame libpng's errors jump back to, and no object in it needs destroying:
// false with the reason in reader.message.
bool ReadRows(PngReader& reader, int64_t maxPixels, RgbaImage& image) {
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &reader, ReadPngBytes);
  const png_uint_32 largestSide =
      maxPixels < kLargestSide ? static_cast<png_uint_32>(maxPixels) : kLargestSide;
  png_set_user_limits(png, largestSide, largestSide);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (uint64_t{width} * height > static_cast<uint64_t>(maxPixels)) {
    png_error(png, "more pixels than --max-pixels allows");
  }
  image.storedDpi = StoredDpi(png, info);
  RequestRgba(png, info);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = size_t{width} * kBytesPerPixel;
  if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "unexpected row layout");

  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pixels.clear();
  reader.row.reset(new unsigned char[rowBytes]);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      unsigned char* const at = image.pixels.data() + size_t{y} * rowBytes;
      if (pass > 0) {
        png_read_row(png, at, nullptr);  // adds this pass's pixels to the row
        continue;
      }
      // An interlaced image's first pass skips most rows: they are added unset
      // here, and later passes write every pixel of them.
      png_read_row(png, reader.row.get(), nullptr);
      // Room for all rows once the first has come: reserved, not yet touched (a
      // sanitizer build does touch its shadow, an eighth of it).
      if (y == 0) image.pixels.reserve(rowBytes * height);  // throws std::bad_alloc
      image.pixels.insert(image.pixels.end(), reader.row.get(), reader.row.get() + rowBytes);
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Status ReadPngFile(const std::string& path, std::vector<unsigned char>& bytes) {
  const bool standardInput = path == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return Failure("cannot open '" + path + "': " + std::strerror(errno));
  }
  bytes.clear();
  unsigned char chunk[kReadChunk];
  // The signature first, so that an endless stream of anything else (/dev/zero) is
  // refused after 8 bytes.
  size_t got = std::fread(chunk, 1, kSignatureBytes, file);
  bytes.insert(bytes.end(), chunk, chunk + got);
  if (got == kSignatureBytes && png_sig_cmp(chunk, 0, kSignatureBytes) != 0) {
    // A few bytes more tell a WebP file (RIFF, its size, WEBP) from others.
    got = std::fread(chunk, 1, kSignatureBytes, file);
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (!standardInput) std::fclose(file);
    const std::string hint = NotPngHint(bytes);
    return Failure("'" + path + "': not a PNG file" + (hint.empty() ? "" : "; " + hint));
  }
  const bool whole = got < kSignatureBytes;  // the file ended within the signature
  while (!whole && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  if (!standardInput) std::fclose(file);
  if (failed) {
    return Failure("cannot read '" + path + "': " + std::strerror(readErrno));
  }
  return Status{};
}

Status DecodePng(const std::vector<unsigned char>& bytes, RgbaImage& image, int64_t maxPixels) {
  if (bytes.size() < kSignatureBytes ||
      png_sig_cmp(const_cast<unsigned char*>(bytes.data()), 0, kSignatureBytes) != 0) {
    const std::string hint = NotPngHint(bytes);
    return Failure("not a PNG file" + (hint.empty() ? "" : "; " + hint));
  }
  // The size the header claims is checked before libpng reads anything.
  if (bytes.size() >= kHeaderSizesEnd && std::memcmp(&bytes[kHeaderTypeAt], "IHDR", 4) == 0) {
    const uint64_t width = BigEndian32(&bytes[kHeaderWidthAt]);
    const uint64_t height = BigEndian32(&bytes[kHeaderHeightAt]);
    if (width > kLargestSide || height > kLargestSide) {
      return Failure(std::to_string(width) + " x " + std::to_string(height) +
                     " pixels: a side is longer than the largest allowed, " +
                     std::to_string(kLargestSide));
    }
    if (width * height > static_cast<uint64_t>(maxPixels)) {
      return Failure(std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than the " + std::to_string(maxPixels) +
                     " that --max-pixels allows");
    }
  }
  PngReader reader{};
  reader.data = bytes.data();
  reader.size = bytes.size();
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnPngError, OnPngWarning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  PngReaderGuard guard{&reader};
  if (reader.info == nullptr) {
    return Failure("not enough memory to read a PNG");
  }
  if (!ReadRows(reader, maxPixels, image)) {
    image.pixels.clear();
    image.pixels.shrink_to_fit();
    return Failure(std::string("damaged PNG: ") + reader.message);
  }
  return Status{};
}

Status ReadPngImage(const std::string& path, int64_t maxPixels, std::vector<unsigned char>& png,
                    RgbaImage& image) {
  const Status read = ReadPngFile(path, png);
  if (!read.ok) return read;
  const Status decoded = DecodePng(png, image, maxPixels);
  if (!decoded.ok) return Failure("'" + path + "': " + decoded.message);
  return Status{};
}

}  // namespace skeinrow
