#include "path/scan.h"

namespace quarnet {
namespace {

// Entries in one 64-byte cache line. The lines are tested whole, with a bitwise or of
// their entries that the compiler turns into a few vector instructions; only a line
// with a non-zero entry is read entry by entry.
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

}  // namespace

int64_t FirstCoveredCell(const int32_t* cells, int64_t begin, int64_t end) {
  int64_t i = begin;
  // Single entries up to the first line boundary.
  const int64_t offset = LineOffset(cells, i);
  const int64_t head = offset == 0 ? 0 : kLineCells - offset;
  for (const int64_t stop = head < end - i ? i + head : end; i < stop; ++i) {
    if (cells[i] > 0) return i;
  }
  for (; end - i >= kLineCells; i += kLineCells) {
    if (LineBits(cells + i) == 0) continue;
    for (int64_t j = i; j < i + kLineCells; ++j) {
      if (cells[j] > 0) return j;
    }
  }
  for (; i < end; ++i) {
    if (cells[i] > 0) return i;
  }
  return end;
}

int64_t LastCoveredCell(const int32_t* cells, int64_t begin, int64_t end) {
  int64_t i = end;  // the entries below i are still to be read
  // Single entries down to the last line boundary.
  const int64_t tail = LineOffset(cells, i);
  for (const int64_t stop = tail < i - begin ? i - tail : begin; i > stop; --i) {
    if (cells[i - 1] > 0) return i - 1;
  }
  for (; i - begin >= kLineCells; i -= kLineCells) {
    if (LineBits(cells + i - kLineCells) == 0) continue;
    for (int64_t j = i - 1; j >= i - kLineCells; --j) {
      if (cells[j] > 0) return j;
    }
  }
  for (; i > begin; --i) {
    if (cells[i - 1] > 0) return i - 1;
  }
  return begin - 1;
}

}  // namespace quarnet
