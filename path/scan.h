// Scans of the coverage mask for the covered entry nearest one end of a range. They
// read the mask a cache line at a time and stop in the line that holds the answer.
#ifndef QUARNET_PATH_SCAN_H
#define QUARNET_PATH_SCAN_H

#include <cstdint>

namespace quarnet {

// What the scans answer when their range holds no covered entry.
constexpr int64_t kNoCoveredCell = -1;

// The smallest i in [begin, end) with cells[i] > 0, or kNoCoveredCell when there is
// none. begin is 0 or more.
int64_t FirstCoveredCell(const int32_t* cells, int64_t begin, int64_t end);

// The largest i in [begin, end) with cells[i] > 0, or kNoCoveredCell when there is
// none. begin is 0 or more.
int64_t LastCoveredCell(const int32_t* cells, int64_t begin, int64_t end);

// The most scans ScanRows takes at once.
constexpr int kMaxRowScans = 8;

// The scan of one mask row for its leftmost or its rightmost covered entry.
struct RowScan {
  const int32_t* row = nullptr;  // the row's first entry
  bool fromLeft = true;
  int64_t column = kNoCoveredCell;  // the answer: the covered column found, if any
};

// Sets the column of each of the count (at most kMaxRowScans) scans of rows of
// `width` entries, as FirstCoveredCell or LastCoveredCell over the row would. Each
// scan reads the same lines it would read alone, but the scans take one line each in
// turn, so that their reads from memory overlap instead of waiting one for another.
void ScanRows(RowScan* scans, int count, int64_t width);

}  // namespace quarnet

#endif  // QUARNET_PATH_SCAN_H
