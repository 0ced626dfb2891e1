#include "path/scan.h"

#include <algorithm>

namespace quarnet {
namespace {

// Entries in one 64-byte cache line. A whole line is first tested with a bitwise or
// of its entries; only a line with a non-zero entry is read entry by entry.
constexpr int64_t kLineCells = 16;
constexpr uintptr_t kLineBytes = kLineCells * sizeof(int32_t);

// The bitwise or of the line's entries: 0 when none of them is covered.
inline int32_t LineBits(const int32_t* line) {
  int32_t bits = 0;
  for (int64_t j = 0; j < kLineCells; ++j) bits |= line[j];
  return bits;
}

// The offset of cells + i within its cache line, in entries.
inline int64_t LineOffset(const int32_t* cells, int64_t i) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(cells + i) % kLineBytes /
                              sizeof(int32_t));
}

// Reads the entries from i to the end of its cache line, or to end. True when one of
// them is covered (its index goes to found) or when the range is used up; otherwise i
// moves on to the next line.
inline bool StepUp(const int32_t* cells, int64_t& i, int64_t end, int64_t& found) {
  const int64_t lineEnd = std::min(end, i + kLineCells - LineOffset(cells, i));
  if (lineEnd - i < kLineCells || LineBits(cells + i) != 0) {
    for (int64_t j = i; j < lineEnd; ++j) {
      if (cells[j] > 0) {
        found = j;
        return true;
      }
    }
  }
  i = lineEnd;
  return i >= end;
}

// Reads the entries below i down to the start of their cache line, or to begin. True
// when one of them is covered (the highest goes to found) or when the range is used
// up; otherwise i moves down to the start of the line.
inline bool StepDown(const int32_t* cells, int64_t& i, int64_t begin, int64_t& found) {
  const int64_t offset = LineOffset(cells, i);
  const int64_t lineStart = std::max(begin, i - (offset == 0 ? kLineCells : offset));
  if (i - lineStart < kLineCells || LineBits(cells + lineStart) != 0) {
    for (int64_t j = i - 1; j >= lineStart; --j) {
      if (cells[j] > 0) {
        found = j;
        return true;
      }
    }
  }
  i = lineStart;
  return i <= begin;
}

}  // namespace

int64_t FirstCoveredCell(const int32_t* cells, int64_t begin, int64_t end) {
  int64_t found = kNoCoveredCell;
  int64_t i = begin;
  while (i < end) {
    if (StepUp(cells, i, end, found)) return found;
    // On a line boundary now: pass over empty lines with the quick test alone.
    while (end - i >= kLineCells && LineBits(cells + i) == 0) i += kLineCells;
  }
  return found;
}

int64_t LastCoveredCell(const int32_t* cells, int64_t begin, int64_t end) {
  int64_t found = kNoCoveredCell;
  int64_t i = end;  // the entries below i are still to be read
  while (i > begin) {
    if (StepDown(cells, i, begin, found)) return found;
    // On a line boundary now: pass over empty lines with the quick test alone.
    while (i - begin >= kLineCells && LineBits(cells + i - kLineCells) == 0) i -= kLineCells;
  }
  return found;
}

void ScanRows(RowScan* scans, int count, int64_t width) {
  int64_t next[kMaxRowScans];  // per scan: the next entry up, or the entry above the next down
  int running[kMaxRowScans];   // the scans still going
  int runningCount = 0;
  for (int s = 0; s < count; ++s) {
    scans[s].column = kNoCoveredCell;
    next[s] = scans[s].fromLeft ? 0 : width;
    if (width > 0) running[runningCount++] = s;
  }
  while (runningCount > 0) {
    for (int r = 0; r < runningCount;) {
      const int s = running[r];
      RowScan& scan = scans[s];
      const bool done = scan.fromLeft ? StepUp(scan.row, next[s], width, scan.column)
                                      : StepDown(scan.row, next[s], 0, scan.column);
      if (done) {
        running[r] = running[--runningCount];
      } else {
        ++r;
      }
    }
  }
}

}  // namespace quarnet
