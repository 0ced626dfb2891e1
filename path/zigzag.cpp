#include "path/zigzag.h"

#include <algorithm>

#include "path/scan.h"
#include "path/threads.h"

namespace quarnet {
namespace {

// How many vertices the sample scanned first on the calling thread holds, about.
constexpr int32_t kSampleVertices = 64;
// A team's threads take the vertices left after the sample in groups of this many,
// each the next group nobody has taken, so that the long scans near the top and the
// bottom of a shape are spread over it.
constexpr int64_t kVertexChunk = 32;
// About what carrying the columns over one vertex takes the calling thread.
constexpr int64_t kPairNanosPerVertex = 1;
// How many vertices ahead a scan asks for the first line of its row to be fetched.
constexpr int32_t kPrefetchAhead = 4;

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

// Where the vertices lie: vertex k on SampledRow(firstRow, span, count, k).
struct Rows {
  int32_t firstRow;
  int64_t span;
  int32_t count;
};

int64_t RowOf(const Rows& rows, int64_t k) {
  return SampledRow(rows.firstRow, rows.span, rows.count, k);
}

// The byte a scan of vertex k reads first: the coverage byte at the start of its row
// for even k, at the end for odd k.
const unsigned char* ScanStart(const CoverageMask& mask, const Rows& rows, int64_t k) {
  const int64_t start = RowOf(rows, k) * mask.width + (k % 2 == 0 ? 0 : mask.width - 1);
  return mask.pixels + start * kBytesPerPixel;
}

// Writes vertex k and answers how many pixels its scan read. The first line of the
// row a few vertices on is asked for meanwhile, so that its scan starts on a line
// already on its way from memory.
int64_t SampleVertex(const CoverageMask& mask, const Rows& rows, int64_t k, Point* points) {
  if (k + kPrefetchAhead <= rows.count) {
    __builtin_prefetch(ScanStart(mask, rows, k + kPrefetchAhead));
  }
  const int64_t row = RowOf(rows, k);
  const int64_t begin = row * mask.width;
  const int64_t end = begin + mask.width;
  int64_t column = kNoCoveredPixel;
  int64_t read = mask.width;
  if (k % 2 == 0) {
    const int64_t hit = FirstCoveredPixel(mask, begin, end);
    if (hit != kNoCoveredPixel) {
      column = hit - begin;
      read = column + 1;
    }
  } else {
    const int64_t hit = LastCoveredPixel(mask, begin, end);
    if (hit != kNoCoveredPixel) {
      column = hit - begin;
      read = mask.width - column;
    }
  }
  points[k].x = column != kNoCoveredPixel ? static_cast<double>(column) : kMissingColumn;
  points[k].y = static_cast<double>(row);
  return read;
}

}  // namespace

int32_t CountIntervals(int32_t firstRow, int32_t lastRow, int32_t spacing) {
  if (spacing <= 0) return 1;
  const int32_t count = (lastRow - firstRow) / spacing;
  return count > 1 ? count : 1;
}

void SampleZigZag(const CoverageMask& mask, int32_t firstRow, int32_t lastRow, PointList list,
                  int32_t threads) {
  Team team;
  team.threads = threads;
  SampleZigZag(mask, firstRow, lastRow, list, team);
}

void SampleZigZag(const CoverageMask& mask, int32_t firstRow, int32_t lastRow, PointList list,
                  Team& team) {
  Point* const points = list.points;
  Rows rows;
  rows.firstRow = firstRow;
  rows.span = int64_t{lastRow} - firstRow;
  rows.count = list.count;
  const int64_t vertices = int64_t{list.count} + 1;
  // The sample: every stride-th vertex, on the calling thread. Short paths are
  // sampled whole.
  const int64_t stride = vertices > 2 * kSampleVertices ? vertices / kSampleVertices : 1;
  int64_t sampled = 0;
  int64_t pixelsRead = 0;
  const int64_t started = NowNanos();
  for (int64_t k = 0; k < vertices; k += stride) {
    pixelsRead += SampleVertex(mask, rows, k, points);
    ++sampled;
  }
  if (stride == 1) return;
  const int64_t sampleNanos = NowNanos() - started;
  const int64_t rest = vertices - sampled;
  // The bytes per vertex so far times the vertices left, which stays below the bytes
  // of the rows sampled; held at INT64_MAX in case it would not.
  const int64_t perVertex = pixelsRead * kBytesPerPixel / sampled;
  const int64_t expectedBytes =
      perVertex > 0 && rest > INT64_MAX / perVertex ? INT64_MAX : perVertex * rest;
  const auto expectedNanos = static_cast<int64_t>(
      static_cast<double>(sampleNanos) / static_cast<double>(sampled) * static_cast<double>(rest));
  const bool share = WorthATeam(team, expectedBytes, kScanBytesPerThread, expectedNanos);
  const int64_t groups = (vertices + kVertexChunk - 1) / kVertexChunk;
  ShareItems(team, share, groups, [&](int64_t group) {
    const int64_t end = std::min(vertices, (group + 1) * kVertexChunk);
    for (int64_t k = group * kVertexChunk; k < end; ++k) {
      if (k % stride != 0) SampleVertex(mask, rows, k, points);
    }
  });
}

void FillUncoveredRows(PointList list, int32_t threads) {
  Team team;
  team.threads = threads;
  FillUncoveredRows(list, team);
}

void FillUncoveredRows(PointList list, Team& team) {
  Point* const points = list.points;
  const int32_t count = list.count;
  if (points[1].x < 0.0) points[1].x = points[0].x;
  const bool share =
      WorthATeam(team, count, kPairTaskVertices / 2, int64_t{count} * kPairNanosPerVertex);
  ShareItems(team, share, 2, [&](int64_t task) { CarryColumns(points, task == 0 ? 2 : 3, count); });
}

}  // namespace quarnet
