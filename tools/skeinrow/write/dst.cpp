/*
 * Encodes a plan of stitches as DST bytes. Each step becomes one or more three-byte records whose
 * moves are relative to the previous point, written as balanced ternary digits spread over fixed
 * bits. Meanwhile the loop tracks the last point and the extents that the 512-byte header then
 * reports. FormatDstFor runs the planner first, and fills the tally and counts only when both
 * planning and encoding succeed.
 */
#include "tools/skeinrow/write/dst.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace skeinrow {
namespace {

constexpr double kLongestRecordSteps = kDstLongestRecord;
constexpr int kTrimJumps = 3;  // empty jump records that machines take as a trim
constexpr int kHeaderBytes = 512;
constexpr size_t kLabelLength = 16;
constexpr unsigned char kFlagJump = 0x80;
constexpr unsigned char kFlagColour = 0x40;
constexpr unsigned char kRecordSetBits = 0x03;
constexpr unsigned char kEndRecord[3] = {0x00, 0x00, 0xF3};
constexpr char kEndOfFile = 0x1A;

double Apart(StitchPoint a, StitchPoint b) {
  return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

// "+X:  123\r" and the like: a name, a colon and a number in a field of `width`.
std::string Field(const char* name, int64_t value, int width, bool sign) {
  char text[64];
  const long long v = value;
  // With a sign, the sign goes before the padded magnitude: Field("AX", -7, 5, true) gives "AX:-
  // 7\r".
  if (sign) {
    std::snprintf(text, sizeof text, "%s:%c%*lld\r", name, v < 0 ? '-' : '+', width,
                  v < 0 ? -v : v);
  } else {
    std::snprintf(text, sizeof text, "%s:%*lld\r", name, width, v);
  }
  return text;
}

// The balanced ternary digits of v, |v| <= 121, lowest weight first.
void TernaryDigits(int64_t v, int digits[5]) {
  for (int k = 0; k < 5; ++k) {
    // The remainder is made non-negative first because % keeps the sign of v. A remainder of 2
    // becomes digit -1 and carries one up. Example: 5 gives -1 (rest 2), then -1 (rest 1), then 1,
    // and 9 - 3 - 1 = 5.
    int64_t r = ((v % 3) + 3) % 3;
    if (r == 2) r = -1;
    digits[k] = static_cast<int>(r);
    v = (v - r) / 3;
  }
}

// Where each ternary weight's digits live: the byte, and the bits for +x, -x, +y, -y.
struct DigitBits {
  int byte;
  int plusX, minusX, plusY, minusY;
};

constexpr DigitBits kDigitBits[5] = {
    {0, 0, 1, 7, 6},  // 1
    {1, 0, 1, 7, 6},  // 3
    {0, 2, 3, 5, 4},  // 9
    {1, 2, 3, 5, 4},  // 27
    {2, 2, 3, 5, 4},  // 81
};

void AppendRecord(int64_t dx, int64_t dy, unsigned char flags, std::string& out) {
  int digitsX[5];
  int digitsY[5];
  TernaryDigits(dx, digitsX);
  TernaryDigits(dy, digitsY);
  // The third byte always carries kRecordSetBits besides the flags. Each nonzero digit sets one
  // bit, for its axis and sign, in the byte kDigitBits names for its weight.
  unsigned char bytes[3] = {0, 0, static_cast<unsigned char>(flags | kRecordSetBits)};
  for (int k = 0; k < 5; ++k) {
    const DigitBits& bits = kDigitBits[k];
    if (digitsX[k] != 0) bytes[bits.byte] |= 1u << (digitsX[k] > 0 ? bits.plusX : bits.minusX);
    if (digitsY[k] != 0) bytes[bits.byte] |= 1u << (digitsY[k] > 0 ? bits.plusY : bits.minusY);
  }
  out.append(reinterpret_cast<const char*>(bytes), 3);
}

}  // namespace

Status EncodeDst(const StitchPlan& plan, const std::string& label, std::string& bytes) {
  // A first check on the planned counts. Trims expand into three records each, so the count
  // actually written is checked again after the loop.
  if (plan.counts.records > kDstMostRecords || plan.counts.colourChanges > kDstMostColourChanges) {
    return TooManyDstRecords();
  }
  std::string records;
  records.reserve(static_cast<size_t>(plan.counts.records + 1) * 3 + 1);
  StitchPoint at;
  StitchPoint low;
  StitchPoint high;
  int64_t written = 0;
  for (const StitchStep& step : plan.steps) {
    const StitchPoint to{step.x, step.y};
    if (!(std::llabs(to.x) <= kDstMostExtent) || !(std::llabs(to.y) <= kDstMostExtent) ||
        Apart(at, to) > kLongestRecordSteps) {
      return Failure("a step of the plan doesn't fit a DST record");
    }
    switch (step.kind) {
      case StitchKind::kStitch:
        AppendRecord(to.x - at.x, to.y - at.y, 0, records);
        ++written;
        break;
      case StitchKind::kJump:
        AppendRecord(to.x - at.x, to.y - at.y, kFlagJump, records);
        ++written;
        break;
      case StitchKind::kTrim:
        for (int k = 0; k < kTrimJumps; ++k) AppendRecord(0, 0, kFlagJump, records);
        written += kTrimJumps;
        break;
      case StitchKind::kColourChange:
        AppendRecord(to.x - at.x, to.y - at.y, kFlagJump | kFlagColour, records);
        ++written;
        break;
    }
    at = to;
    low = StitchPoint{std::min(low.x, at.x), std::min(low.y, at.y)};
    high = StitchPoint{std::max(high.x, at.x), std::max(high.y, at.y)};
  }
  if (written > kDstMostRecords) return TooManyDstRecords();
  std::string text;
  // The label keeps its first 16 printable ASCII characters, drops every other one, and is padded
  // with spaces to exactly 16.
  for (const char c : label) {
    if (text.size() < kLabelLength && c >= ' ' && c <= '~') text += c;
  }
  text.resize(kLabelLength, ' ');
  std::string header = "LA:" + text + "\r";
  header += Field("ST", written, 7, false);
  header += Field("CO", plan.counts.colourChanges, 3, false);
  header += Field("+X", high.x, 5, false);
  // The minus extents are written as positive numbers: a lowest x of -30 gives a -X of 30.
  header += Field("-X", -low.x, 5, false);
  header += Field("+Y", high.y, 5, false);
  header += Field("-Y", -low.y, 5, false);
  header += Field("AX", at.x, 5, true);
  header += Field("AY", at.y, 5, true);
  header += Field("MX", 0, 5, true);
  header += Field("MY", 0, 5, true);
  header += "PD:******\r";
  header += kEndOfFile;
  // Spaces after the end-of-file byte fill the header to exactly 512 bytes, where the records
  // begin.
  header.resize(kHeaderBytes, ' ');
  bytes = header + records;
  bytes.append(reinterpret_cast<const char*>(kEndRecord), 3);
  bytes += kEndOfFile;
  return Status{};
}

Status FormatDstFor(const std::vector<MachineLayer>& layers, const StitchSettings& settings,
                    const std::string& label, std::string& bytes, MachineTally& tally,
                    StitchCounts& counts) {
  StitchPlan plan;
  Status status = PlanStitches(layers, settings, plan);
  if (status.ok) status = EncodeDst(plan, label, bytes);
  if (!status.ok) return status;
  counts = plan.counts;
  tally = MachineTally();
  // Only the sewn and jumped lengths are carried over; every other tally field stays as a fresh
  // MachineTally has it.
  tally.drawn = plan.sewn;
  tally.travel = plan.jumped;
  return status;
}

}  // namespace skeinrow
