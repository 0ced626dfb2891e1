// Writes the seed corpus of the PNG fuzz target into the directory given as its
// argument: small PNG files of every colour type, depth and interlacing, with the
// chunks that change how they decode, and files that lie or break off.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace png_fuzz {
namespace {

using Bytes = std::string;

// The control byte in front of the PNG data (see png_fuzz.cpp).
constexpr char kAsIs = 0;
constexpr char kFixChecksums = 1;
constexpr char kLimit256 = 4;  // bits 1-2 = 2: at most 256 pixels

// Four bytes, most significant first, as PNG stores lengths, sizes and CRCs. Each cast keeps the
// low eight bits of its shifted value, so 0x01020304 gives the bytes 01 02 03 04.
Bytes BigEndian32(uint32_t value) {
  return Bytes{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
               static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length field counts only the data, while the CRC covers the type and the data together, so a
// change to either shows in the last four bytes.
Bytes Chunk(const Bytes& type, const Bytes& data) {
  const Bytes body = type + data;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian32(static_cast<uint32_t>(data.size())) + body +
         BigEndian32(static_cast<uint32_t>(crc));
}

// A zlib stream of raw, as IDAT and zTXt hold. The buffer starts at compressBound, the worst case,
// and is cut to the size that compress reports back through size.
Bytes Compress(const Bytes& raw) {
  Bytes packed(compressBound(raw.size()), '\0');
  uLongf size = packed.size();
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  return packed;
}

// Everything Png needs for one file; each chunk field left empty keeps its chunk out of the file.
struct Layout {
  uint32_t width;
  uint32_t height;
  int depth;
  int colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  bool interlaced;
  Bytes beforePalette;  // chunks between IHDR and PLTE
  Bytes palette;        // PLTE data
  Bytes transparency;   // tRNS data
  // Starting state of the sample generator in RawRows. Of always sets 1, so two files with the
  // same layout get the same samples.
  uint32_t seed;
};

// Positional shorthand for a Layout, not interlaced and with no extra chunks unless given.
Layout Of(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced = false,
          const Bytes& beforePalette = "", const Bytes& palette = "",
          const Bytes& transparency = "") {
  return Layout{width,         height,  depth,        colourType, interlaced,
                beforePalette, palette, transparency, 1};
}

// Samples per pixel. Grey and palette both have one, and the default also gives one for any type
// the switch does not list.
int Channels(int colourType) {
  switch (colourType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// Filtered scanlines of pseudo-random samples, pass by pass for Adam7, each row
// with a filter type byte from 0 to 4.
Bytes RawRows(const Layout& layout) {
  // Adam7 pass origins and strides. Pass 0 takes every eighth pixel of every eighth row from 0,0;
  // pass 6 takes every pixel of the odd rows.
  static const int kStartX[] = {0, 4, 0, 2, 0, 1, 0};
  static const int kStartY[] = {0, 0, 4, 0, 2, 0, 1};
  static const int kStepX[] = {8, 8, 4, 4, 2, 2, 1};
  static const int kStepY[] = {8, 8, 8, 4, 4, 2, 2};
  uint32_t state = layout.seed;
  // Linear congruential generator. Each call returns bits 16 to 23 of the new state, so one seed
  // always repeats the same bytes.
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<char>(state >> 16);
  };
  Bytes raw;
  const int bitsPerPixel = Channels(layout.colourType) * layout.depth;
  for (int pass = 0; pass < (layout.interlaced ? 7 : 1); ++pass) {
    const uint32_t sx = layout.interlaced ? kStartX[pass] : 0;
    const uint32_t sy = layout.interlaced ? kStartY[pass] : 0;
    const uint32_t dx = layout.interlaced ? kStepX[pass] : 1;
    const uint32_t dy = layout.interlaced ? kStepY[pass] : 1;
    // Passes whose origin lies outside a small image add no rows, not even filter bytes. At width
    // 1, passes 1, 3 and 5 are skipped.
    if (layout.width <= sx || layout.height <= sy) continue;
    // Pixels per row and rows in this pass, rounded up. Width 9 in pass 1 (start 4, step 8) gives
    // (9 - 4 + 7) / 8 = 1 column.
    const uint32_t columns = (layout.width - sx + dx - 1) / dx;
    const uint32_t rows = (layout.height - sy + dy - 1) / dy;
    // Depths below 8 pack several pixels into a byte: palette2 at width 7 needs 14 bits, so 2
    // bytes.
    const size_t rowBytes = (size_t{columns} * bitsPerPixel + 7) / 8;
    for (uint32_t r = 0; r < rows; ++r) {
      // Filter types cycle 0 to 4 down the rows and restart at 0 for each pass. The samples after
      // them are not filtered, so the decoder unfilters random bytes.
      raw += static_cast<char>(r % 5);
      for (size_t i = 0; i < rowBytes; ++i) {
        // Palette indices stay within a 4-entry palette.
        raw += layout.colourType == 3 ? static_cast<char>(next() & 0x03 & ((1 << layout.depth) - 1))
                                      : next();
      }
    }
  }
  return raw;
}

// IHDR data: width, height, bit depth, colour type, then compression and filter method 0 and the
// interlace flag.
Bytes Header(const Layout& layout) {
  return BigEndian32(layout.width) + BigEndian32(layout.height) +
         Bytes{static_cast<char>(layout.depth), static_cast<char>(layout.colourType), 0, 0,
               static_cast<char>(layout.interlaced ? 1 : 0)};
}

const Bytes kSignature("\x89PNG\r\n\x1a\n", 8);

// PNG wants gAMA and sRGB before PLTE, and PLTE and tRNS before IDAT, hence this order. One IDAT
// holds the whole stream.
Bytes Png(const Layout& layout) {
  Bytes png = kSignature + Chunk("IHDR", Header(layout)) + layout.beforePalette;
  if (!layout.palette.empty()) png += Chunk("PLTE", layout.palette);
  if (!layout.transparency.empty()) png += Chunk("tRNS", layout.transparency);
  return png + Chunk("IDAT", Compress(RawRows(layout))) + Chunk("IEND", "");
}

// Twelve bytes make four RGB entries, the count that RawRows keeps palette indices below.
const Bytes kPalette("\x00\x00\x00\xff\xff\xff\x80\x20\x10\x10\x80\x20", 12);

struct Seed {
  const char* name;
  Bytes data;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  // Every seed file starts with its control byte, followed by the PNG or the damaged PNG.
  const auto add = [&seeds](const char* name, char control, const Bytes& png) {
    seeds.push_back({name, Bytes(1, control) + png});
  };
  add("rgba8", kAsIs, Png(Of(5, 4, 8, 6)));
  add("rgba16", kAsIs, Png(Of(3, 3, 16, 6)));
  add("rgb8", kAsIs, Png(Of(4, 3, 8, 2)));
  add("rgb16-trns", kAsIs, Png(Of(3, 2, 16, 2, false, "", "", Bytes("\0\1\0\2\0\3", 6))));
  add("grey1", kAsIs, Png(Of(17, 3, 1, 0)));
  add("grey2", kAsIs, Png(Of(9, 3, 2, 0)));
  add("grey4", kAsIs, Png(Of(5, 3, 4, 0)));
  add("grey8-trns", kAsIs, Png(Of(4, 4, 8, 0, false, "", "", Bytes("\0\x40", 2))));
  add("grey16", kAsIs, Png(Of(3, 3, 16, 0)));
  add("grey-alpha8", kAsIs, Png(Of(4, 3, 8, 4)));
  add("grey-alpha16", kAsIs, Png(Of(2, 3, 16, 4)));
  add("palette8-trns", kAsIs, Png(Of(4, 4, 8, 3, false, "", kPalette, Bytes("\0\x80", 2))));
  add("palette2", kAsIs, Png(Of(7, 2, 2, 3, false, "", kPalette)));
  add("rgba8-interlaced", kAsIs, Png(Of(9, 9, 8, 6, true)));
  add("grey2-interlaced", kAsIs, Png(Of(5, 11, 2, 0, true)));
  add("palette4-interlaced", kAsIs, Png(Of(1, 9, 4, 3, true, "", kPalette)));
  // gAMA stores gamma times 100000, so this file declares a gamma of 1.0.
  add("gamma-linear", kAsIs, Png(Of(4, 3, 8, 6, false, Chunk("gAMA", BigEndian32(100000)))));
  add("gamma-16bit", kAsIs, Png(Of(3, 2, 16, 2, false, Chunk("gAMA", BigEndian32(22000)))));
  add("srgb-chunk", kAsIs, Png(Of(4, 3, 8, 6, false, Chunk("sRGB", Bytes(1, '\0')))));
  // tEXt holds a keyword, a NUL and the text. zTXt holds a keyword, a NUL, compression method byte
  // 0 and a zlib stream, here of 4000 bytes that compress to far fewer.
  add("text-chunks", kAsIs,
      Png(Of(3, 3, 8, 6, false,
             Chunk("tEXt", Bytes("Comment\0hello", 13)) +
                 Chunk("zTXt", Bytes("Comment\0\0", 9) + Compress(Bytes(4000, 'z'))) +
                 Chunk("quRk", "an unknown ancillary chunk"))));
  add("fixed-checksums", kFixChecksums, Png(Of(6, 5, 8, 6)));
  // Damaged and lying files.
  const Bytes good = Png(Of(6, 5, 8, 6));
  // Drops the 12-byte IEND and the last 18 bytes of IDAT, so the file ends inside IDAT.
  add("truncated", kAsIs, good.substr(0, good.size() - 30));
  Bytes badCrc = good;
  // IEND is the last 12 bytes, so size - 14 falls within the four CRC bytes just before it.
  badCrc[good.size() - 14] ^= 0x55;  // the CRC of IDAT
  add("bad-checksum", kAsIs, badCrc);
  add("bad-checksum-fixed", kFixChecksums, badCrc);
  // Signature and IHDR only, with no IDAT and no IEND.
  add("header-only", kFixChecksums, kSignature + Chunk("IHDR", Header(Of(5, 4, 8, 6))));
  // IHDR claims 30000 x 30000 RGBA at depth 8, which is 120001 bytes a row counting the filter
  // byte, yet the IDAT inflates to 41 bytes.
  Bytes lying = kSignature + Chunk("IHDR", Header(Of(30000, 30000, 8, 6))) +
                Chunk("IDAT", Compress(Bytes(41, '\x7f'))) + Chunk("IEND", "");
  add("lying-30000-square", kAsIs, lying);
  // At 1000 x 1000 RGBA a row needs 4001 bytes; the IDAT inflates to 41 zero bytes.
  add("lying-1000-square", kAsIs,
      kSignature + Chunk("IHDR", Header(Of(1000, 1000, 8, 6))) +
          Chunk("IDAT", Compress(Bytes(41, '\0'))) + Chunk("IEND", ""));
  // 17 x 16 = 272 grey pixels, just over the 256 that kLimit256 allows.
  add("over-256-pixels", kLimit256, Png(Of(17, 16, 8, 0)));
  // Width 0 leaves each row of RawRows as only its filter byte, three bytes in all.
  add("width-0", kFixChecksums, Png(Of(0, 3, 8, 6)));
  return seeds;
}

}  // namespace
}  // namespace png_fuzz

// A usage error exits with 2. A failure to open or fully write any file exits with 1, and the
// files written before it stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const png_fuzz::Seed& seed : png_fuzz::Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(seed.data.data(), 1, seed.data.size(), file) != seed.data.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
