// Writes the seed corpus of the Skeinrow fuzz target into the directory given as its
// argument: one file per named request, covering each kind of answer and argument.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace quarnet_fuzz {
namespace {

struct Seed {
  const char* name;
  PixelKind pixelKind;
  // Read by Encode in this order. Entries a brace list leaves out are 0.
  double numbers[kNumericArguments];  // width, height, spacing, angle, threshold, jx, jy, seed
  std::vector<uint8_t> pixels;        // repeated to fill the buffer
  int argumentCount = kFillArguments;
  // Value-initialized, so every entry holds the enumerator whose value is 0 until Seeds sets it.
  ArgumentKind kinds[kNumericArguments] = {};
  uint8_t limitByte = 0;
};

// The smallest byte from 128 up that ArgumentKindOf maps to kind, or 0 when none does. Encode
// writes 0 for kNumber instead of calling this.
uint8_t ArgumentKindByte(ArgumentKind kind) {
  for (int byte = 128; byte < 256; ++byte) {
    if (ArgumentKindOf(static_cast<uint8_t>(byte)) == kind) return static_cast<uint8_t>(byte);
  }
  return 0;
}

// The smallest byte that ArgumentCountOf maps to count. It returns 0 when no byte does, so only
// counts in that function's range are written as asked.
uint8_t ArgumentCountByte(int count) {
  for (int byte = 0; byte < 256; ++byte) {
    if (ArgumentCountOf(static_cast<uint8_t>(byte)) == count) return static_cast<uint8_t>(byte);
  }
  return 0;
}

// Limit bytes: `needed` minus 1, and `needed` exactly.
constexpr uint8_t kOneByteShort = 240;
constexpr uint8_t kExactlyNeeded = 248;

// The layout is a header of kHeaderBytes with the pixel kind, the count byte, one kind byte per
// argument and eight bytes per number, then the limit byte, with the pixels appended after the
// header.
std::vector<uint8_t> Encode(const Seed& seed) {
  std::vector<uint8_t> bytes(kHeaderBytes);
  bytes[kPixelKindByte] = static_cast<uint8_t>(seed.pixelKind);
  bytes[kArgumentCountByte] = ArgumentCountByte(seed.argumentCount);
  for (int i = 0; i < kNumericArguments; ++i) {
    bytes[kArgumentKindBytes + i] = seed.kinds[i] == kNumber ? 0 : ArgumentKindByte(seed.kinds[i]);
    uint64_t bits = 0;
    // The double's bit pattern is copied as it stands, so NaN, -0 and subnormals arrive unchanged.
    // The bytes go least significant first: 1.0 gives 00 00 00 00 00 00 F0 3F.
    std::memcpy(&bits, &seed.numbers[i], sizeof bits);
    for (int b = 0; b < 8; ++b) {
      bytes[kNumberBytes + 8 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
  }
  bytes[kByteLimitByte] = seed.limitByte;
  bytes.insert(bytes.end(), seed.pixels.begin(), seed.pixels.end());
  return bytes;
}

// width * height pixels whose fourth byte is 255 inside the ellipse that fills the
// buffer and 0 outside.
std::vector<uint8_t> Disc(int width, int height) {
  // Four bytes per pixel; all but the fourth stay 0x40.
  std::vector<uint8_t> pixels(4 * width * height, 0x40);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const double dx = (column + 0.5 - width * 0.5) / (width * 0.5);
      const double dy = (row + 0.5 - height * 0.5) / (height * 0.5);
      // Distances are from pixel centres, scaled by the half sides. For 200 x 100, the top row at
      // the middle column has dy = (0.5 - 50) / 50 = -0.99, and 0.98 is not below 0.8, so the
      // outer rows and columns stay 0.
      pixels[4 * (row * width + column) + 3] = dx * dx + dy * dy < 0.8 ? 255 : 0;
    }
  }
  return pixels;
}

// A 9 x 9 buffer with two blobs and empty rows between them.
std::vector<uint8_t> TwoBlobs() {
  std::vector<uint8_t> pixels(4 * 81, 0);
  // Blobs on rows 1-2 and 6-7, leaving rows 0, 3-5 and 8 empty; the fourth byte is set to 1, not
  // 255.
  const int spans[][3] = {{1, 2, 5}, {2, 1, 5}, {6, 4, 6}, {7, 3, 6}};  // row, from, to
  for (const auto& span : spans) {
    for (int column = span[1]; column <= span[2]; ++column)
      pixels[4 * (span[0] * 9 + column) + 3] = 1;
  }
  return pixels;
}

std::vector<Seed> Seeds() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest positive subnormal double.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<uint8_t> opaque = {0, 0, 0, 255};
  // One 200 x 100 disc, shared by the three seeds that use that size.
  const std::vector<uint8_t> disc = Disc(200, 100);
  const std::vector<uint8_t> small = Disc(24, 16);
  const std::vector<uint8_t> tallRun = {0, 0,   0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0,
                                        0, 255, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,   0, 0};
  std::vector<Seed> seeds = {
      {"disc-spacing-4", kLightUserdata, {200, 100, 4, 0, 0, 0, 0, 0}, disc},
      {"disc-rotated-jitter", kLightUserdata, {200, 100, 3, 0.7, 100, 5, 3, 2}, disc},
      {"disc-threshold-255", kLightUserdata, {200, 100, 4, 0, 255, 0, 0, 0}, disc},
      {"one-pixel", kLightUserdata, {1, 1, 1, 0, 0, 0, 0, 0}, opaque},
      {"two-blobs-gaps", kLightUserdata, {9, 9, 1, 0, 0, 0, 0, 0}, TwoBlobs()},
      {"two-blobs-spacing-3", kLightUserdata, {9, 9, 3, 0, 0, 0, 0, 0}, TwoBlobs()},
      {"spacing-0", kLightUserdata, {24, 16, 0, 0, 0, 0, 0, 0}, small},
      {"spacing-negative", kLightUserdata, {24, 16, -2.5, 0, 0, 0, 0, 0}, small},
      {"angle-nan", kLightUserdata, {24, 16, 1, nan, 0, 0, 0, 0}, small},
      {"angle-infinite", kLightUserdata, {24, 16, 1, -inf, 0, 0, 0, 0}, small},
      {"angle-huge", kLightUserdata, {24, 16, 1, 1e300, 0, 0, 0, 0}, small},
      {"jitter-largest", kLightUserdata, {24, 16, 1, 0.3, 0, 2147483647, 2147483647, -1}, small},
      {"jitter-negative", kLightUserdata, {24, 16, 2, 0, 0, -9, 4, 2048}, small},
      {"threshold-negative", kLightUserdata, {24, 16, 3, 0, -1, 0, 0, 0}, small},
      {"subnormal-and-huge",
       kLightUserdata,
       {24, 16, tiny, -tiny, 1e300, -1e300, tiny, inf},
       small},
      {"tall-parallel", kLightUserdata, {3, 30000, 1, 0.4, -1, 0, 0, 0}, opaque},
      // 50,000 rows at spacing 1: the row product needs 64 bits; rows of two pixels
      // from a repeating run of seven, so that some rows are empty.
      {"tall-row-product", kLightUserdata, {2, 50000, 1, 0, 0, 0, 0, 0}, tallRun},
      {"tall-row-product-turned", kLightUserdata, {2, 50000, 1, 0.4, 0, 2, 3, 9}, tallRun},
      {"capped-size", kLightUserdata, {5000, 3000, 7, 1.0, 0, 0, 0, 0}, {1, 2, 3, 200, 0, 0, 0, 0}},
      {"height-negative", kLightUserdata, {10, -5, 1, 0, 0, 0, 0, 0}, {}},
      {"width-negative", kLightUserdata, {-10, 5, 1, 0, 0, 0, 0, 0}, {}},
      {"width-negative-height-0", kNilPixels, {-10, 0, 1, 0, 0, 0, 0, 0}, {}},
      {"width-0", kNilPixels, {0, 10, 1, 0, 0, 0, 0, 0}, {}},
      {"width-nan", kTablePixels, {nan, 10, 1, 0, 0, 0, 0, 0}, {}},
      {"height-huge-width-0", kNilPixels, {0, 2147483616, 1, 0, 0, 0, 0, 0}, {}},
      {"string-pixels", kExactString, {24, 16, 2, 0.5, 10, 0, 0, 0}, small},
      {"userdata-pixels", kExactUserdata, {24, 16, 2, -0.5, 10, 1, 1, 5}, small},
      {"string-short", kShortString, {24, 16, 2, 0, 0, 0, 0, 0}, small},
      {"userdata-short", kShortUserdata, {24, 16, 2, 0, 0, 0, 0, 0}, small},
      {"string-short-huge-size", kShortString, {2147483647, 2147483647, 1, 0, 0, 0, 0, 0}, {}},
      {"table-pixels", kTablePixels, {24, 16, 2, 0, 0, 0, 0, 0}, {}},
      {"boolean-pixels", kBooleanPixels, {24, 16, 2, 0, 0, 0, 0, 0}, {}},
      {"number-pixels", kNumberPixels, {24, 16, 2, 0, 0, 0, 0, 0}, {}},
      {"no-arguments", kNilPixels, {}, {}, 0},
      {"three-arguments", kLightUserdata, {24, 16}, small, 3},
      {"eleven-arguments", kLightUserdata, {24, 16, 2, 0, 0, 0, 0, 0}, small, 11},
      {"limit-one-byte-short", kLightUserdata, {24, 16, 2, 0, 0, 0, 0, 0}, small},
      {"limit-exact", kLightUserdata, {24, 16, 2, 0, 0, 0, 0, 0}, small},
      {"limit-width-0", kNilPixels, {0, 7, 1, 0, 0, 0, 0, 0}, {}},
      {"arguments-as-strings", kLightUserdata, {24, 16, 2, 0.25, 0, 3, 0, 9}, small},
      {"arguments-of-other-types", kLightUserdata, {24, 16, 2, 0.25, 0, 3, 0, 9}, small},
  };
  // kinds and limitByte follow argumentCount in Seed, so the brace lists above leave them at their
  // defaults and the named seeds get them here.
  for (Seed& seed : seeds) {
    const std::string name = seed.name;
    if (name == "limit-one-byte-short") seed.limitByte = kOneByteShort;
    if (name == "limit-exact" || name == "limit-width-0") seed.limitByte = kExactlyNeeded;
    if (name == "arguments-as-strings") {
      // Every argument, the two sizes included, is given as a numeric string.
      for (ArgumentKind& kind : seed.kinds) kind = kNumericString;
    }
    if (name == "arguments-of-other-types") {
      // The first two stay numbers; the rest take one other kind each, ending with a numeric
      // string.
      const ArgumentKind others[] = {kNumber,  kNumber, kWordString, kNil,
                                     kBoolean, kTable,  kUserdata,   kNumericString};
      std::memcpy(seed.kinds, others, sizeof others);
    }
  }
  return seeds;
}

}  // namespace
}  // namespace quarnet_fuzz

// Exits with 2 on a usage error and with 1, after perror, when a file cannot be opened. Each seed
// becomes one file named after it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  for (const quarnet_fuzz::Seed& seed : quarnet_fuzz::Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes = quarnet_fuzz::Encode(seed);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return 0;
}
