// Tajima DST: a 512-byte text header, then three-byte records, each a move of up to
// 121 steps of 0.1 mm in x and in y written as balanced ternary digits (weights 1, 3,
// 9, 27 and 81, each -1, 0 or +1) spread over the three bytes, with flags for a jump
// (no needle), a colour change and the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/skeinrow/machine.h"

namespace skeinrow {
namespace {

constexpr int kHeaderBytes = 512;
constexpr int kLabelLength = 16;
constexpr long long kMostExtent = 99999;       // the header's five digits, in 0.1 mm
constexpr long long kMostRecords = 9999999;    // the header's seven digits
constexpr long long kMostColourChanges = 999;  // three digits
constexpr int kTrimJumps = 3;
constexpr double kRoundingSlack = 1.415;  // > sqrt(2): how much rounding lengthens a step
constexpr long long kExtraTries = 3;
constexpr unsigned char kFlagJump = 0x80;
constexpr unsigned char kFlagColour = 0x40;
constexpr unsigned char kRecordSetBits = 0x03;
constexpr unsigned char kEndRecord[3] = {0x00, 0x00, 0xF3};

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

// A position in steps of 0.1 mm.
struct Step {
  long long x = 0;
  long long y = 0;
};

bool operator==(Step a, Step b) { return a.x == b.x && a.y == b.y; }

double StepsBetween(Step a, Step b) {
  return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

// The balanced ternary digits of v, |v| <= 121, lowest weight first.
void TernaryDigits(long long v, int digits[5]) {
  for (int k = 0; k < 5; ++k) {
    long long r = ((v % 3) + 3) % 3;
    if (r == 2) r = -1;
    digits[k] = static_cast<int>(r);
    v = (v - r) / 3;
  }
}

// The records and what the header needs to know of them.
struct Writer {
  std::string records;
  DstCounts counts;
  MachineTally tally;
  Step at;  // where the last record left the needle
  Step low;
  Step high;
  bool threadSewn = false;  // stitches since the last trim or colour change
  bool needleUp = true;     // the last record was no stitch

  void Record(Step to, unsigned char flags) {
    int dx[5];
    int dy[5];
    TernaryDigits(to.x - at.x, dx);
    TernaryDigits(to.y - at.y, dy);
    unsigned char bytes[3] = {0, 0, static_cast<unsigned char>(flags | kRecordSetBits)};
    for (int k = 0; k < 5; ++k) {
      const DigitBits& bits = kDigitBits[k];
      if (dx[k] != 0) bytes[bits.byte] |= 1u << (dx[k] > 0 ? bits.plusX : bits.minusX);
      if (dy[k] != 0) bytes[bits.byte] |= 1u << (dy[k] > 0 ? bits.plusY : bits.minusY);
    }
    records.append(reinterpret_cast<const char*>(bytes), 3);
    ++counts.records;
    const double millimetres = StepsBetween(at, to) / kDstUnitsPerMillimetre;
    ((flags & kFlagJump) != 0 ? tally.travel : tally.drawn) += millimetres;
    at = to;
    low = Step{std::min(low.x, at.x), std::min(low.y, at.y)};
    high = Step{std::max(high.x, at.x), std::max(high.y, at.y)};
  }

  // Records from `at` to each point of a run of n even steps to `to` (start and end
  // rounded positions), so that none is longer than `longest` steps: the points are
  // rounded from the straight line, and n grows until every record fits.
  void Run(Point from, Point to, double longest, unsigned char flags, bool stitch) {
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    // As few even steps as fit: the exact step is at most `longest` from ceil(length /
    // longest) on, but rounding may lengthen a step by up to sqrt(2), so a few more are
    // tried, and then as many as make every rounded step fit whatever the rounding.
    const long long fewest = std::max(1LL, static_cast<long long>(std::ceil(length / longest)));
    const long long surely =
        std::max(fewest, static_cast<long long>(std::ceil(length / (longest - kRoundingSlack))));
    std::vector<Step> points;
    for (long long n = fewest;; n = n < fewest + kExtraTries ? n + 1 : std::max(n + 1, surely)) {
      points.clear();
      Step previous = at;
      bool fits = true;
      for (long long k = 1; k <= n && fits; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n);
        const Step next{std::llround(from.x + (to.x - from.x) * t),
                        std::llround(from.y + (to.y - from.y) * t)};
        fits = StepsBetween(previous, next) <= longest;
        points.push_back(next);
        previous = next;
      }
      if (fits) break;
    }
    for (const Step& point : points) {
      if (point == at) continue;
      Record(point, flags);
      if (stitch) {
        ++counts.stitches;
        threadSewn = true;
        needleUp = false;
      } else {
        ++counts.jumps;
        needleUp = true;
      }
    }
  }
};

Point InSteps(Point millimetres) {
  return Point{millimetres.x * kDstUnitsPerMillimetre, millimetres.y * kDstUnitsPerMillimetre};
}

// "+X:  123\r" and the like: a name, a colon and a number in a field of `width`.
std::string Field(const char* name, long long value, int width, bool sign) {
  char text[64];
  if (sign) {
    std::snprintf(text, sizeof text, "%s:%c%*lld\r", name, value < 0 ? '-' : '+', width,
                  value < 0 ? -value : value);
  } else {
    std::snprintf(text, sizeof text, "%s:%*lld\r", name, width, value);
  }
  return text;
}

std::string Header(const DstSettings& settings, const Writer& writer) {
  std::string label;
  for (const char c : settings.label) {
    if (label.size() < static_cast<size_t>(kLabelLength) && c >= ' ' && c <= '~') label += c;
  }
  label.resize(kLabelLength, ' ');
  std::string header = "LA:" + label + "\r";
  header += Field("ST", writer.counts.records, 7, false);
  header += Field("CO", writer.counts.colourChanges, 3, false);
  header += Field("+X", writer.high.x, 5, false);
  header += Field("-X", -writer.low.x, 5, false);
  header += Field("+Y", writer.high.y, 5, false);
  header += Field("-Y", -writer.low.y, 5, false);
  header += Field("AX", writer.at.x, 5, true);
  header += Field("AY", writer.at.y, 5, true);
  header += Field("MX", 0, 5, true);
  header += Field("MY", 0, 5, true);
  header += "PD:******\r";
  header += '\x1a';
  header.resize(kHeaderBytes, ' ');
  return header;
}

}  // namespace

Status FormatDst(const Drawing& millimetres, const DstSettings& settings, std::string& bytes,
                 DstCounts& counts, MachineTally& tally) {
  // Every position must fit the header's extents (the start, 0 0, is one of them).
  for (const Layer& layer : millimetres.layers) {
    for (const DrawnPath& path : layer.paths) {
      for (const Point& point : path.points) {
        const Point steps = InSteps(point);
        if (!(std::fabs(std::round(steps.x)) <= kMostExtent) ||
            !(std::fabs(std::round(steps.y)) <= kMostExtent)) {
          return Failure(
              "the design is too large for DST, which holds at most 9999.9 mm from where the "
              "machine starts (the origin); make it smaller with --width, --height or --dpi");
        }
      }
    }
  }
  const double stitchSteps = settings.stitchLength * kDstUnitsPerMillimetre;
  const double trimSteps = kDstTrimMoveMillimetres * kDstUnitsPerMillimetre;
  Writer writer;
  for (size_t i = 0; i < millimetres.layers.size(); ++i) {
    if (i > 0) {
      writer.Record(writer.at, kFlagJump | kFlagColour);
      ++writer.counts.colourChanges;
      writer.threadSewn = false;
      writer.needleUp = true;
    }
    for (const DrawnPath& drawn : millimetres.layers[i].paths) {
      const Path& path = drawn.points;
      if (path.empty()) continue;
      const Point start = InSteps(path[0]);
      const Step first{std::llround(start.x), std::llround(start.y)};
      const Point here{static_cast<double>(writer.at.x), static_cast<double>(writer.at.y)};
      if (StepsBetween(writer.at, first) > trimSteps && writer.threadSewn) {
        for (int k = 0; k < kTrimJumps; ++k) writer.Record(writer.at, kFlagJump);
        writer.counts.jumps += kTrimJumps;
        ++writer.counts.trims;
        writer.threadSewn = false;
      }
      writer.Run(here, Point{static_cast<double>(first.x), static_cast<double>(first.y)},
                 kDstLongestRecord, kFlagJump, false);
      // The needle goes down where the path starts.
      if (writer.needleUp) {
        writer.Record(writer.at, 0);
        ++writer.counts.stitches;
        ++writer.tally.lowerings;
        writer.needleUp = false;
        writer.threadSewn = true;
      }
      for (size_t k = 1; k < path.size(); ++k) {
        writer.Run(InSteps(path[k - 1]), InSteps(path[k]), stitchSteps, 0, true);
      }
      if (writer.counts.records > kMostRecords) break;
    }
  }
  if (writer.counts.records > kMostRecords || writer.counts.colourChanges > kMostColourChanges) {
    return Failure(
        "the design needs more than the 9,999,999 records a DST header can count; "
        "make it smaller or give a longer --stitch-length");
  }
  counts = writer.counts;
  tally = writer.tally;
  bytes = Header(settings, writer) + writer.records;
  bytes.append(reinterpret_cast<const char*>(kEndRecord), 3);
  return Status{};
}

}  // namespace skeinrow
