#include <cstdint>
#include <cstdlib>

#include "fill/fill.h"

namespace quarnet {
namespace {

constexpr int32_t kMinPoints = 2;

}  // namespace

WorkingMemory ObtainWorkingMemory(int32_t width, int32_t height, size_t byteLimit) {
  WorkingMemory memory;
  const int64_t cells = int64_t{width} * height;
  if (height < 0 || cells < 0) return memory;
  const int32_t capacity = height > kMinPoints ? height : kMinPoints;
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(capacity)} * sizeof(Point);  // < 2^35
  if (bytes > byteLimit) return memory;
  memory.points = static_cast<Point*>(std::malloc(static_cast<size_t>(bytes)));
  return memory;
}

void ReleaseWorkingMemory(WorkingMemory& memory) {
  std::free(memory.points);
  memory = WorkingMemory();
}

}  // namespace quarnet
