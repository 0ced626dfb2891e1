/*
 * Converts fill arguments to 32-bit integers, obtains and releases the two working buffers under a
 * byte limit, and runs one fill through its stages. TraceFill needs buffers that HasWorkingBuffers
 * accepts, and the points it returns still live in them. ReleaseWorkingBuffers therefore comes
 * only after the caller is done with the answer.
 */
#include "path/fill.h"

#include <cstdlib>

#include "path/bounds.h"
#include "path/coverage.h"
#include "path/jitter.h"
#include "path/rotate.h"
#include "path/zigzag.h"

namespace quarnet {
namespace {

constexpr double kInt32Above = 2147483648.0;   // 2^31, the first number too large
constexpr double kInt32Below = -2147483649.0;  // the first number too small
constexpr int32_t kMinPoints = 2;

// a * b, or false when it does not fit in size_t.
bool MultiplySizes(size_t a, size_t b, size_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

int32_t NumberToInt32(double number) {
  // NaN fails both comparisons, so the negated test sends it to INT32_MIN. -2147483648.7 passes
  // and truncates to INT32_MIN, and 2147483647.9 truncates to INT32_MAX.
  if (!(number > kInt32Below && number < kInt32Above)) return INT32_MIN;
  return static_cast<int32_t>(number);
}

WorkingBuffers ObtainWorkingBuffers(int32_t width, int32_t height, size_t byteLimit) {
  WorkingBuffers buffers;
  // Two 32-bit factors cannot overflow 64 bits.
  const int64_t cells = int64_t{width} * height;
  if (height < 0 || cells < 0) return buffers;
  // At least two points, even for a height of 0 or 1.
  const int32_t capacity = height > kMinPoints ? height : kMinPoints;
  size_t maskBytes = 0;
  size_t pointBytes = 0;
  if (!MultiplySizes(static_cast<size_t>(cells), sizeof(int32_t), maskBytes) ||
      !MultiplySizes(static_cast<size_t>(capacity), sizeof(Point), pointBytes)) {
    return buffers;
  }
  // The second test subtracts so that the two sizes are never summed and cannot wrap. The first
  // test keeps that subtraction from going below zero.
  if (maskBytes > byteLimit || pointBytes > byteLimit - maskBytes) return buffers;
  // The mask is not zero-filled: BuildCoverageMask writes every entry, and its
  // threads are the first to touch the pages.
  int32_t* mask = static_cast<int32_t*>(std::malloc(maskBytes > 0 ? maskBytes : 1));
  Point* points = static_cast<Point*>(std::malloc(pointBytes));
  // If either allocation fails, both are freed; free on null does nothing.
  if (mask == nullptr || points == nullptr) {
    std::free(mask);
    std::free(points);
    return buffers;
  }
  buffers.mask.cells = mask;
  buffers.mask.size = cells;
  buffers.points = points;
  buffers.pointCapacity = capacity;
  return buffers;
}

bool HasWorkingBuffers(const WorkingBuffers& buffers) {
  return buffers.mask.cells != nullptr && buffers.points != nullptr;
}

void ReleaseWorkingBuffers(WorkingBuffers& buffers) {
  std::free(buffers.mask.cells);
  std::free(buffers.points);
  // Reset, so HasWorkingBuffers is false afterwards and a second release frees nothing.
  buffers = WorkingBuffers();
}

FillResult TraceFill(const FillRequest& request, const WorkingBuffers& buffers) {
  FillResult result;
  // With nothing covered, the answer keeps the request's size and has no points.
  result.canvas.width = request.width;
  result.canvas.height = request.height;
  BuildCoverageMask(request.pixels, request.width, request.height, request.threshold, buffers.mask);
  const CoveredRows rows = FindCoveredRows(buffers.mask, request.width, request.height);
  if (!rows.found) return result;

  PointList list;
  list.points = buffers.points;
  // count is the number of intervals, and count + 1 points follow, as vertexCount shows.
  list.count = CountIntervals(rows.firstRow, rows.lastRow, request.spacing);
  SampleZigZag(buffers.mask, request.width, rows.firstRow, rows.lastRow, list);
  FillUncoveredRows(list);
  if (request.jitterX > 0 || request.jitterY > 0) {
    JitterPoints(list, request.jitterX, request.jitterY, request.seed);
  }
  RotateAboutCentre(list, request.width, request.height, request.angle);

  result.canvas = MeasureBounds(list);
  result.vertexCount = list.count + 1;
  result.points = list.points;
  return result;
}

}  // namespace quarnet
