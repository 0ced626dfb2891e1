// A Lua allocator for the memory tests of every Lua host: it counts the bytes it
// holds and refuses every growing request from a chosen one on.
#ifndef QUARNET_TESTS_SUPPORT_FAILING_ALLOC_H
#define QUARNET_TESTS_SUPPORT_FAILING_ALLOC_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quarnet_test {

struct AllocControl {
  int64_t outstanding = 0;
  int64_t granted = 0;    // growing requests served
  int64_t failFrom = -1;  // -1: never refuse
  int64_t refused = 0;
};

// A lua_Alloc whose userdata is an AllocControl. A null block holds nothing, whatever
// osize says.
inline void* FailingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  AllocControl* control = static_cast<AllocControl*>(ud);
  const size_t held = ptr == nullptr ? 0 : osize;
  if (nsize == 0) {
    std::free(ptr);
    control->outstanding -= static_cast<int64_t>(held);
    return nullptr;
  }
  if (nsize > held) {
    if (control->failFrom >= 0 && control->granted >= control->failFrom) {
      ++control->refused;
      return nullptr;
    }
    ++control->granted;
  }
  void* block = std::realloc(ptr, nsize);
  if (block != nullptr) {
    control->outstanding += static_cast<int64_t>(nsize) - static_cast<int64_t>(held);
  }
  return block;
}

}  // namespace quarnet_test

#endif  // QUARNET_TESTS_SUPPORT_FAILING_ALLOC_H
