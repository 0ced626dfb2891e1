#include "binding/working_buffers.h"

#if defined(__unix__) || defined(__APPLE__)
#define QUARNET_MAPS_LARGE_MASKS 1  // elsewhere (Windows) every mask comes from malloc
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace quarnet {
namespace {

constexpr int32_t kMinPoints = 2;

// Masks from this size on get a mapping of their own. glibc maps and unmaps blocks
// this large on every call anyway (its mmap threshold never rises above 32 MiB), and
// faulting them in 4 KiB pages can cost more than building the mask. Smaller masks
// come from malloc, which reuses the same heap memory from the second call on.
constexpr size_t kMappedMaskBytes = size_t{32} << 20;
constexpr size_t kHugePageBytes = size_t{2} << 20;

[[maybe_unused]] size_t RoundUp(size_t value, size_t step) {
  return (value + step - 1) / step * step;
}

// a * b, or false when it does not fit in size_t.
bool MultiplySizes(size_t a, size_t b, size_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

#ifdef QUARNET_MAPS_LARGE_MASKS
// Maps `bytes` rounded up to whole pages, starting on a 2 MiB boundary and advised to
// use transparent huge pages; the length mapped goes to `mapping`. Null on failure.
// Nothing is touched here: each page is faulted in by the thread that first writes it.
void* MapHugeAligned(size_t bytes, size_t& mapping) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
  const size_t length = RoundUp(bytes, page);
  if (length < bytes || length > SIZE_MAX - kHugePageBytes) return nullptr;
  const size_t reserved = length + kHugePageBytes - page;
  void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(start, kHugePageBytes);
  const uintptr_t end = aligned + length;
  if (aligned > start) munmap(raw, aligned - start);
  if (start + reserved > end) munmap(reinterpret_cast<void*>(end), start + reserved - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // advice only
#endif
  mapping = length;
  return reinterpret_cast<void*>(aligned);
}
#endif  // QUARNET_MAPS_LARGE_MASKS

// Obtains a mask of `bytes` bytes (at least one), recording in `mapping` how it must be
// released.
int32_t* ObtainMask(size_t bytes, size_t& mapping) {
  mapping = 0;
#ifdef QUARNET_MAPS_LARGE_MASKS
  if (bytes >= kMappedMaskBytes) return static_cast<int32_t*>(MapHugeAligned(bytes, mapping));
#endif
  return static_cast<int32_t*>(std::malloc(bytes > 0 ? bytes : 1));
}

void ReleaseMask(int32_t* cells, [[maybe_unused]] size_t mapping) {
#ifdef QUARNET_MAPS_LARGE_MASKS
  if (mapping > 0) {
    munmap(cells, mapping);
    return;
  }
#endif
  std::free(cells);
}

}  // namespace

WorkingBuffers ObtainWorkingBuffers(int32_t width, int32_t height, size_t byteLimit) {
  WorkingBuffers buffers;
  const int64_t cells = int64_t{width} * height;
  if (height < 0 || cells < 0) return buffers;
  const int32_t capacity = height > kMinPoints ? height : kMinPoints;
  size_t maskBytes = 0;
  size_t pointBytes = 0;
  if (!MultiplySizes(static_cast<size_t>(cells), sizeof(int32_t), maskBytes) ||
      !MultiplySizes(static_cast<size_t>(capacity), sizeof(Point), pointBytes)) {
    return buffers;
  }
  if (maskBytes > byteLimit || pointBytes > byteLimit - maskBytes) return buffers;
  // The mask is not zero-filled: BuildCoverageMask writes every entry, and its
  // threads are the first to touch the pages.
  size_t mapping = 0;
  int32_t* mask = ObtainMask(maskBytes, mapping);
  Point* points = static_cast<Point*>(std::malloc(pointBytes));
  if (mask == nullptr || points == nullptr) {
    if (mask != nullptr) ReleaseMask(mask, mapping);
    std::free(points);
    return buffers;
  }
  buffers.mask.cells = mask;
  buffers.maskMapping = mapping;
  buffers.points = points;
  return buffers;
}

bool HasWorkingBuffers(const WorkingBuffers& buffers) {
  return buffers.mask.cells != nullptr && buffers.points != nullptr;
}

void ReleaseWorkingBuffers(WorkingBuffers& buffers) {
  if (buffers.mask.cells != nullptr) ReleaseMask(buffers.mask.cells, buffers.maskMapping);
  std::free(buffers.points);
  buffers = WorkingBuffers();
}

}  // namespace quarnet
