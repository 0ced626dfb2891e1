#include "path/zigzag.h"

namespace quarnet {
namespace {

// Below this many vertices the sampling runs on the calling thread.
constexpr int32_t kParallelSampleVertices = 256;
// Below this many vertices the two gap-filling tasks run on the calling thread.
constexpr int32_t kParallelFillVertices = int32_t{1} << 14;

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
#pragma omp parallel for schedule(static) if (count >= kParallelSampleVertices)
  for (int32_t k = 0; k <= count; ++k) {
    const int32_t row = static_cast<int32_t>(firstRow + span * k / count);
    const int32_t* const line = cells + int64_t{row} * width;
    int32_t column = -1;
    if (k % 2 == 0) {
      for (int32_t c = 0; c < width; ++c) {
        if (line[c] > 0) {
          column = c;
          break;
        }
      }
    } else {
      for (int32_t c = width - 1; c >= 0; --c) {
        if (line[c] > 0) {
          column = c;
          break;
        }
      }
    }
    points[k].x = column >= 0 ? static_cast<double>(column) : kMissingColumn;
    points[k].y = static_cast<double>(row);
  }
}

void FillUncoveredRows(PointList list) {
  Point* const points = list.points;
  const int32_t count = list.count;
  if (points[1].x < 0.0) points[1].x = points[0].x;
#pragma omp parallel sections if (count >= kParallelFillVertices)
  {
#pragma omp section
    CarryColumns(points, 2, count);
#pragma omp section
    CarryColumns(points, 3, count);
  }
}

}  // namespace quarnet
