/*
 * Allocates and frees the point list a fill call writes into, sized by height alone with at least
 * kMinPathPoints points; an empty WorkingMemory means none was obtained.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "fill/fill.h"

namespace quarnet {
namespace {

// The largest point list, in bytes, that a call over no pixels still takes.
constexpr uint64_t kMostZeroAreaBytes = INT32_MAX;

uint64_t PointListBytes(int32_t height) {
  // Negative heights fall to the minimum, so the unsigned cast never sees a negative value.
  const int32_t capacity = height > kMinPathPoints ? height : kMinPathPoints;
  return uint64_t{static_cast<uint32_t>(capacity)} * sizeof(Point);  // < 2^35
}

}  // namespace

WorkingMemory ObtainWorkingMemory(int32_t width, int32_t height, size_t byteLimit) {
  WorkingMemory memory;
  const int64_t cells = int64_t{width} * height;
  if (height < 0 || cells < 0) return memory;
  const uint64_t bytes = PointListBytes(height);
  if (bytes > byteLimit) return memory;
  memory.points = static_cast<Point*>(std::malloc(static_cast<size_t>(bytes)));
  return memory;
}

bool TakesWorkingMemory(int32_t width, int32_t height) {
  // Only a zero-area call can skip memory, when its list would pass INT32_MAX bytes.
  return int64_t{width} * height != 0 || height < 0 || PointListBytes(height) <= kMostZeroAreaBytes;
}

void ReleaseWorkingMemory(WorkingMemory& memory) {
  std::free(memory.points);
  memory = WorkingMemory();
}

}  // namespace quarnet
