#include "path/zigzag.h"

#include "path/scan.h"
#include "path/threads.h"

namespace quarnet {
namespace {

// On a large mask the sampling hands out groups of kMaxRowScans vertices in rounds of
// this many per thread, so that the long scans of the rows near the top and bottom of
// a shape are spread over all threads.
constexpr int32_t kSampleChunkGroups = 2;
// When the mask up to the last covered row holds fewer entries than this, it likely
// stays in the caches from one stage to the next. Each thread then samples one
// contiguous run of rows, close to the rows it built, so that the lines of the mask
// move between the cores' caches as little as possible.
constexpr int64_t kCachedMaskCells = int64_t{1} << 22;

// Carries the last present column forward over the vertices start, start + 2, ...
// that come before vertex count.
void CarryColumns(Point* points, int32_t start, int32_t count) {
  double carry = points[start - 2].x;
  for (int32_t k = start; k < count; k += 2) {
    if (points[k].x >= 0.0) {
      carry = points[k].x;
    } else {
      points[k].x = carry;
    }
  }
}

// Vertices begin .. end - 1 of the zig-zag (at most kMaxRowScans of them): vertex k
// lies on row firstRow + span * k / count, at the leftmost covered column for even k
// and the rightmost for odd k, or at kMissingColumn. Their rows are scanned together.
void SampleVertices(const int32_t* cells, int32_t width, int32_t firstRow, int64_t span,
                    int32_t count, int32_t begin, int32_t end, Point* points) {
  RowScan scans[kMaxRowScans];
  for (int32_t k = begin; k < end; ++k) {
    const int64_t row = firstRow + span * k / count;
    points[k].y = static_cast<double>(row);
    scans[k - begin].row = cells + row * width;
    scans[k - begin].fromLeft = k % 2 == 0;
  }
  ScanRows(scans, end - begin, width);
  for (int32_t k = begin; k < end; ++k) {
    const int64_t column = scans[k - begin].column;
    points[k].x = column != kNoCoveredCell ? static_cast<double>(column) : kMissingColumn;
  }
}

}  // namespace

int32_t CountIntervals(int32_t firstRow, int32_t lastRow, int32_t spacing) {
  if (spacing <= 0) return 1;
  const int32_t count = (lastRow - firstRow) / spacing;
  return count > 1 ? count : 1;
}

void SampleZigZag(CoverageMask mask, int32_t width, int32_t firstRow, int32_t lastRow,
                  PointList list) {
  const int32_t* const cells = mask.cells;
  Point* const points = list.points;
  const int32_t count = list.count;
  const int64_t span = int64_t{lastRow} - firstRow;
  const int32_t groups = count / kMaxRowScans + 1;  // of count + 1 vertices
  // The vertices come in groups of kMaxRowScans, whose rows are scanned together.
  // Little work, likely in cache, runs on the calling thread, one group after another.
  const int32_t threads = TeamSize(int64_t{count + 1} * width, kSampleCellsPerThread);
  const int32_t chunk = int64_t{width} * (lastRow + 1) < kCachedMaskCells
                            ? (groups + threads - 1) / threads
                            : kSampleChunkGroups;
  ForEachIndex(groups, threads, chunk, [&](int64_t group) {
    const int32_t begin = static_cast<int32_t>(group) * kMaxRowScans;
    const int32_t end = count - begin < kMaxRowScans ? count + 1 : begin + kMaxRowScans;
    SampleVertices(cells, width, firstRow, span, count, begin, end, points);
  });
}

void FillUncoveredRows(PointList list) {
  Point* const points = list.points;
  const int32_t count = list.count;
  if (points[1].x < 0.0) points[1].x = points[0].x;
  RunPair(
      PairTeamSize(count), [&] { CarryColumns(points, 2, count); },
      [&] { CarryColumns(points, 3, count); });
}

}  // namespace quarnet
