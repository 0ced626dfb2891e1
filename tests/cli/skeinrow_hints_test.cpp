// What the command can tell a user from their input: the resolution a PNG stores (its
// pHYs chunk as DecodePng reads it, also when chunks lie about their lengths), what a
// file that isn't a PNG is (read/not_png.h), and which option a misspelt one was meant to be.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tools/skeinrow/cli/hints.h"
#include "tools/skeinrow/read/not_png.h"
#include "tools/skeinrow/read/png.h"

namespace clitest {
namespace {

std::vector<unsigned char> SmallPng() {
  const TempDir dir;
  const std::string path = dir.File("small.png");
  WritePng(path, RgbaPng(2, 2, std::vector<unsigned char>(16, 200)));
  const std::string text = ReadText(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

void PutBigEndian(unsigned char* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

// A chunk with its length and CRC (zlib's crc32), the CRC spoilt when asked.
// `extra` zero bytes are added to the data.
std::vector<unsigned char> Chunk(const char* type, std::vector<unsigned char> data,
                                 bool badCrc = false, size_t extra = 0) {
  data.resize(data.size() + extra, 0);
  std::vector<unsigned char> chunk(8 + data.size() + 4, 0);
  PutBigEndian(chunk.data(), static_cast<uint32_t>(data.size()));
  std::copy(type, type + 4, chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
  PutBigEndian(chunk.data() + 8 + data.size(), static_cast<uint32_t>(crc) ^ (badCrc ? 1u : 0u));
  return chunk;
}

std::vector<unsigned char> Phys(uint32_t across, uint32_t down, unsigned char unit) {
  std::vector<unsigned char> data(9, unit);
  PutBigEndian(data.data(), across);
  PutBigEndian(data.data() + 4, down);
  return data;
}

// The PNG with `chunk` put after its IHDR (or before its IEND).
std::vector<unsigned char> With(const std::vector<unsigned char>& chunk, bool atTheEnd = false) {
  std::vector<unsigned char> png = SmallPng();
  const size_t afterHeader = 8 + 8 + 13 + 4;
  const size_t at = atTheEnd ? png.size() - 12 : afterHeader;
  png.insert(png.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
  return png;
}

// The stored resolution as libpng's own writer puts it (300 dpi is 11811 pixels per
// metre), and each way a pHYs chunk can't be used.
TEST(SkeinrowHints, StoredResolution) {
  const std::vector<unsigned char> stored = With(Chunk("pHYs", Phys(11811, 11811, 1)));
  skeinrow::RgbaImage image;
  const skeinrow::Status decoded = skeinrow::DecodePng(stored, image, 1000000);
  ASSERT_TRUE(decoded.ok) << decoded.message;  // still a sound PNG
  const double dpi = image.storedDpi;
  EXPECT_NEAR(dpi, 300.0, 0.001);
  EXPECT_DOUBLE_EQ(dpi, 11811 * 0.0254);

  std::vector<unsigned char> lying = With(Chunk("tEXt", {'a', 0, 'b'}));
  lying[33] = 0xFF;  // the text chunk's length: far past the file
  std::vector<unsigned char> huge = With(Chunk("tEXt", {'a', 0, 'b'}));
  huge[33] = 0x80;  // 2^31 and more
  std::vector<unsigned char> truncated = stored;
  truncated.resize(33 + 10);
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"no pHYs", SmallPng()},
      {"aspect ratio only", With(Chunk("pHYs", Phys(11811, 11811, 0)))},
      {"pixels not square", With(Chunk("pHYs", Phys(11811, 5906, 1)))},
      {"zero", With(Chunk("pHYs", Phys(0, 0, 1)))},
      {"after the image data", With(Chunk("pHYs", Phys(11811, 11811, 1)), true)},
      {"a bad CRC", With(Chunk("pHYs", Phys(11811, 11811, 1), true))},
      {"ten bytes", With(Chunk("pHYs",
                               [] {
                                 std::vector<unsigned char> data = Phys(11811, 11811, 1);
                                 data.push_back(0);
                                 return data;
                               }()))},
      {"a chunk longer than the file before it", lying},
      {"a chunk of 2^31 bytes before it", huge},
      {"cut inside it", truncated},
      {"nothing", {}},
      {"the signature alone", std::vector<unsigned char>(stored.begin(), stored.begin() + 8)},
      {"no signature", std::vector<unsigned char>(stored.begin() + 1, stored.end())},
  };
  // Each is refused, or decoded without a resolution: a chunk libpng finds faulty is
  // left out, one after the image data is not read, and nothing is guessed.
  for (const auto& c : cases) {
    skeinrow::RgbaImage read;
    const skeinrow::Status status = skeinrow::DecodePng(c.bytes, read, 1000000);
    EXPECT_EQ(read.storedDpi, 0.0) << c.what << ": " << status.message;
  }
}

// Files that aren't PNG: what they are and how to convert them.
TEST(SkeinrowHints, NotAPng) {
  const struct {
    std::vector<unsigned char> bytes;
    const char* kind;
  } cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, "a JPEG file"},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "a GIF file"},
      {{'G', 'I', 'F', '8', '7', 'a'}, "a GIF file"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "a WebP file"},
      {{'B', 'M', 0x36, 0, 0, 0}, "a BMP file"},
      {{'I', 'I', '*', 0}, "a TIFF file"},
      {{'M', 'M', 0, '*'}, "a TIFF file"},
  };
  for (const auto& c : cases) {
    const std::string hint = skeinrow::NotPngHint(c.bytes);
    EXPECT_EQ(hint.find(std::string("it is ") + c.kind + ";"), 0u) << hint;
    EXPECT_NE(hint.find("output.png"), std::string::npos) << hint;
  }
  for (const std::vector<unsigned char>& other :
       {std::vector<unsigned char>{}, std::vector<unsigned char>{0xFF, 0xD8},
        std::vector<unsigned char>{'G', 'I', 'F'}, std::vector<unsigned char>{'%', 'P', 'D', 'F'},
        std::vector<unsigned char>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}}) {
    EXPECT_EQ(skeinrow::NotPngHint(other), "");
  }
}

// Misspelt options and the ones they were meant to be.
TEST(SkeinrowHints, ClosestName) {
  const std::vector<std::string> names = {"--spacing", "--per-shape", "--stitch-length",
                                          "--feed",    "--dpi",       "--format",
                                          "--flavor",  "-o",          "--stats"};
  const struct {
    const char* given;
    const char* meant;
  } cases[] = {
      {"--spacng", "--spacing"},
      {"--perShape", "--per-shape"},
      {"--PER_SHAPE", "--per-shape"},
      {"--fead", "--feed"},
      {"--dp", "--dpi"},
      {"--flavour", "--flavor"},
      {"--fromat", "--format"},
      {"--stich-lenght", "--stitch-length"},
      {"--stat", "--stats"},
      {"--x", ""},
      {"--colour", ""},
      {"--", ""},
      {"--speed", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(skeinrow::ClosestName(c.given, names), c.meant) << c.given;
  EXPECT_EQ(skeinrow::ClosestName("--spacng", {}), "");
}

}  // namespace
}  // namespace clitest
