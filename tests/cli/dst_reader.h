// A reader of Tajima DST files for the tests, written from the format's public
// description: a 512-byte header of "XX:value\r" fields ended by 0x1A and padded, then
// three-byte records, each a move in x and y of balanced ternary digits (weights 1, 3,
// 9, 27, 81) with a jump flag, a colour-change flag and the end record.
#ifndef QUARNET_TESTS_CLI_DST_READER_H
#define QUARNET_TESTS_CLI_DST_READER_H

#include <map>
#include <string>
#include <vector>

namespace clitest {

enum class DstKind { kStitch, kJump, kColourChange, kEnd };

// One record: its move in steps of 0.1 mm (y up) and where it leaves the needle.
struct DstRecord {
  DstKind kind = DstKind::kStitch;
  int dx = 0;
  int dy = 0;
  long long x = 0;
  long long y = 0;
};

struct DstDesign {
  std::map<std::string, std::string> header;  // "ST" -> "   1081", as written
  bool headerEnds = false;                    // 0x1A after the fields, then only spaces to byte 512
  std::vector<DstRecord> records;             // up to and with the end record
  bool endsWithEnd = false;                   // the last record is the end record
  size_t trailing = 0;                        // bytes after the end record
  bool endOfFile = false;                     // exactly one byte, 0x1A, after the end record
};

// Decodes a whole file; a problem is reported in `error` (empty when none). A colour
// change must be the exact byte 0xC3 (the jump and colour flags and the record's set
// bits, no move in its third byte).
DstDesign ReadDst(const std::string& bytes, std::string& error);

// The first way the header disagrees with the records, or "" when it doesn't: the label
// of 16 characters, the record count (ST, the end record not counted), the colour
// changes (CO), the extents (+X, -X, +Y, -Y, from the start as well), the last position
// (AX, AY), MX and MY 0, PD "******", and 0x1A and spaces to byte 512 after the fields.
std::string HeaderMismatch(const DstDesign& design);

// The header field's number (spaces and a + sign allowed), or a huge value when it is
// missing or not a number.
long long HeaderNumber(const DstDesign& design, const std::string& name);

// Draws the design into a PNG: stitches of the first colour in black, of the second in
// blue, jumps in faint red; the design's box plus a margin, `pixelsPerMm` to the mm.
bool DrawDst(const DstDesign& design, double pixelsPerMm, const std::string& pngPath);

}  // namespace clitest

#endif  // QUARNET_TESTS_CLI_DST_READER_H
