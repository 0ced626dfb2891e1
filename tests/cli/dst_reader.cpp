/*
 * Decodes a DST byte string into moves with running needle positions, compares the header's fields
 * with those positions, and draws the positions into a PNG through libpng's simplified writer.
 * ReadDst parses the header with ReadHeader, then reads three-byte records from byte 512, adding
 * each record's move to the position so far, until the end record. HeaderMismatch and HeaderNumber
 * read the DstDesign that ReadDst fills. DrawDst uses only each record's kind and absolute
 * position.
 */
#include "tests/cli/dst_reader.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace clitest {
namespace {

// Records start at this offset, and header parsing never looks at or past it.
constexpr size_t kHeaderSize = 512;

// Bit of each weight's +x, -x, +y and -y digit, in the byte where it lives.
struct Weight {
  int value;
  int byte;
  int plusX, minusX, plusY, minusY;
};

// The weights add up to 121, so each record's dx and dy lie in -121..121.
constexpr Weight kWeights[] = {
    {1, 0, 0, 1, 7, 6},  {3, 1, 0, 1, 7, 6},  {9, 0, 2, 3, 5, 4},
    {27, 1, 2, 3, 5, 4}, {81, 2, 2, 3, 5, 4},
};

// Stops quietly at the first field that isn't "XX:" up to a '\r' inside the header, which leaves
// headerEnds false. The caller guarantees at least 512 bytes, so the reads at at + 2 stay inside.
void ReadHeader(const std::string& bytes, DstDesign& design) {
  size_t at = 0;
  while (at + 3 <= kHeaderSize && bytes[at] != '\x1a') {
    const size_t end = bytes.find('\r', at);
    if (end == std::string::npos || end >= kHeaderSize || bytes[at + 2] != ':') return;
    design.header[bytes.substr(at, 2)] = bytes.substr(at + 3, end - at - 3);
    at = end + 1;
  }
  if (at >= kHeaderSize || bytes[at] != '\x1a') return;
  // True only when every byte after the 0x1A, up to byte 512, is a space.
  design.headerEnds = std::all_of(bytes.begin() + static_cast<long>(at) + 1,
                                  bytes.begin() + kHeaderSize, [](char c) { return c == ' '; });
}

}  // namespace

DstDesign ReadDst(const std::string& bytes, std::string& error) {
  DstDesign design;
  error.clear();
  if (bytes.size() < kHeaderSize) {
    error = "shorter than the header";
    return design;
  }
  ReadHeader(bytes, design);
  long long x = 0;
  long long y = 0;
  size_t at = kHeaderSize;
  // Ends at the end record or when fewer than three bytes remain. A partial record is left over
  // and counted in trailing.
  for (; at + 3 <= bytes.size(); at += 3) {
    const unsigned char b[3] = {static_cast<unsigned char>(bytes[at]),
                                static_cast<unsigned char>(bytes[at + 1]),
                                static_cast<unsigned char>(bytes[at + 2])};
    DstRecord record;
    // This is the only problem that stops decoding. The records read so far are still returned.
    if ((b[2] & 0x03) != 0x03) {
      error = "a record without its two set bits at byte " + std::to_string(at);
      return design;
    }
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xF3) {
      record.kind = DstKind::kEnd;
    } else {
      for (const Weight& w : kWeights) {
        const auto bit = [&](int n) { return (b[w.byte] >> n & 1) != 0; };
        // These problems don't stop decoding, and a later problem overwrites an earlier message.
        // When both digits are set they cancel, because each adds and subtracts the same weight.
        if (bit(w.plusX) && bit(w.minusX)) error = "+x and -x of one weight";
        if (bit(w.plusY) && bit(w.minusY)) error = "+y and -y of one weight";
        record.dx += (bit(w.plusX) ? w.value : 0) - (bit(w.minusX) ? w.value : 0);
        record.dy += (bit(w.plusY) ? w.value : 0) - (bit(w.minusY) ? w.value : 0);
      }
      const bool jump = (b[2] & 0x80) != 0;
      const bool colour = (b[2] & 0x40) != 0;
      if (colour && b[2] != 0xC3) {
        error = "a colour change that isn't 0xC3 at byte " + std::to_string(at);
      }
      // The colour flag wins over the jump flag, so 0xC3 is a colour change and not a jump.
      record.kind = colour ? DstKind::kColourChange : jump ? DstKind::kJump : DstKind::kStitch;
    }
    // Positions are running sums from (0, 0), and the end record adds no move.
    x += record.dx;
    y += record.dy;
    record.x = x;
    record.y = y;
    design.records.push_back(record);
    if (record.kind == DstKind::kEnd) break;
  }
  design.endsWithEnd = !design.records.empty() && design.records.back().kind == DstKind::kEnd;
  // After a break, at still points at the end record, so its own three bytes are skipped. Example:
  // 512 + 9 + 1 bytes with the end record third: at 518, trailing 1.
  design.trailing = at + 3 <= bytes.size() ? bytes.size() - at - 3 : bytes.size() - at;
  design.endOfFile = design.endsWithEnd && design.trailing == 1 && bytes.back() == '\x1a';
  return design;
}

long long HeaderNumber(const DstDesign& design, const std::string& name) {
  const auto found = design.header.find(name);
  // 2^60 stands for missing and can't match any count or extent.
  constexpr long long kMissing = 1LL << 60;
  if (found == design.header.end()) return kMissing;
  std::string text = found->second;
  // Spaces are removed anywhere, so " 1 0" reads as 10. strtoll accepts a sign, and *end must
  // reach the end, so "12x" is missing.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  if (text.empty()) return kMissing;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' ? value : kMissing;
}

std::string HeaderMismatch(const DstDesign& design) {
  if (!design.headerEnds) return "no 0x1A and spaces after the header's fields";
  const auto label = design.header.find("LA");
  if (label == design.header.end() || label->second.size() != 16) return "no 16-character label";
  // The extents start at 0, so the origin counts even when every record lies on one side of it.
  long long changes = 0, lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (const DstRecord& r : design.records) {
    changes += r.kind == DstKind::kColourChange ? 1 : 0;
    lowX = std::min(lowX, r.x), highX = std::max(highX, r.x);
    lowY = std::min(lowY, r.y), highY = std::max(highY, r.y);
  }
  const long long records =
      static_cast<long long>(design.records.size()) - (design.endsWithEnd ? 1 : 0);
  const long long lastX = design.records.empty() ? 0 : design.records.back().x;
  const long long lastY = design.records.empty() ? 0 : design.records.back().y;
  // -X and -Y hold distances: a lowest x of -35 expects "-X" to be 35.
  const struct {
    const char* name;
    long long value;
  } fields[] = {{"ST", records}, {"CO", changes}, {"+X", highX}, {"-X", -lowX}, {"+Y", highY},
                {"-Y", -lowY},   {"AX", lastX},   {"AY", lastY}, {"MX", 0},     {"MY", 0}};
  for (const auto& field : fields) {
    if (HeaderNumber(design, field.name) != field.value) {
      return std::string(field.name) + " is not " + std::to_string(field.value);
    }
  }
  const auto pd = design.header.find("PD");
  if (pd == design.header.end() || pd->second != "******") return "PD is not ******";
  return "";
}

bool DrawDst(const DstDesign& design, double pixelsPerMm, const std::string& pngPath) {
  long long lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (const DstRecord& r : design.records) {
    lowX = std::min(lowX, r.x), highX = std::max(highX, r.x);
    lowY = std::min(lowY, r.y), highY = std::max(highY, r.y);
  }
  // One step is 0.1 mm. At 4 px/mm a design 250 steps wide becomes 100 + 16 + 1 = 117 pixels.
  const double scale = pixelsPerMm / 10.0;  // pixels per step
  const int margin = 8;
  const int width = static_cast<int>((highX - lowX) * scale) + 2 * margin + 1;
  const int height = static_cast<int>((highY - lowY) * scale) + 2 * margin + 1;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3, 255);
  // Points outside the image are dropped.
  const auto plot = [&](double px, double py, const unsigned char colour[3]) {
    const int ix = static_cast<int>(std::lround(px));
    const int iy = static_cast<int>(std::lround(py));
    if (ix < 0 || iy < 0 || ix >= width || iy >= height) return;
    std::copy(colour, colour + 3, &rgb[(static_cast<size_t>(iy) * width + ix) * 3]);
  };
  const unsigned char kColours[2][3] = {{0, 0, 0}, {31, 78, 156}};
  const unsigned char kJump[3] = {240, 170, 170};
  const unsigned char kNeedle[3] = {200, 0, 0};
  long long x = 0, y = 0;
  int layer = 0;
  // Jumps first, so that stitches lie over them.
  for (int pass = 0; pass < 2; ++pass) {
    x = 0, y = 0, layer = 0;
    for (const DstRecord& r : design.records) {
      const double x0 = (x - lowX) * scale + margin, y0 = (highY - y) * scale + margin;
      const double x1 = (r.x - lowX) * scale + margin, y1 = (highY - r.y) * scale + margin;
      const bool stitch = r.kind == DstKind::kStitch;
      if (r.kind == DstKind::kColourChange) layer = 1;
      if ((pass == 0) != stitch && r.kind != DstKind::kEnd) {
        // With one step per pixel along the longer axis, the line has no gaps.
        const int n = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int k = 0; k <= n; ++k) {
          plot(x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n, stitch ? kColours[layer] : kJump);
        }
        if (stitch && pixelsPerMm >= 8.0) plot(x1, y1, kNeedle);
      }
      x = r.x, y = r.y;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 means packed rows. The result is false when libpng cannot write the file.
  return png_image_write_to_file(&image, pngPath.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace clitest
