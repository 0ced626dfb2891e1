// The pixel buffer belongs to the host: the module only reads it, and only inside it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/lua_host.h"

namespace quarnet_test {
namespace {

// A copy of some bytes in pages mapped read-only, ending exactly where an inaccessible
// guard page begins, with another guard page before the first page. A write anywhere
// in it, or a read past either end, faults.
class ReadOnlyBuffer {
 public:
  explicit ReadOnlyBuffer(const std::vector<unsigned char>& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t dataPages = (bytes.size() + page - 1) / page;
    length_ = (dataPages + 2) * page;
    void* mapped = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(mapped);
    unsigned char* data = base_ + page;
    if (mprotect(data, dataPages * page, PROT_READ | PROT_WRITE) != 0) return;
    start_ = data + dataPages * page - bytes.size();
    std::memcpy(start_, bytes.data(), bytes.size());
    if (mprotect(data, dataPages * page, PROT_READ) != 0) start_ = nullptr;
  }
  ~ReadOnlyBuffer() {
    if (base_ != nullptr) munmap(base_, length_);
  }
  ReadOnlyBuffer(const ReadOnlyBuffer&) = delete;
  ReadOnlyBuffer& operator=(const ReadOnlyBuffer&) = delete;

  const unsigned char* data() const { return start_; }

 private:
  unsigned char* base_ = nullptr;
  unsigned char* start_ = nullptr;
  size_t length_ = 0;
};

// Every request that reads pixels gives the same answer from read-only pages fenced by
// guard pages as from an ordinary heap copy.
TEST(PixelBuffer, IsReadOnlyAndReadOnlyWithinItsBounds) {
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;
  for (const FillCase& c : ParallelCases()) {
    if (c.pixels.empty()) continue;
    SCOPED_TRACE(c.name);
    const ReadOnlyBuffer mapped(c.pixels);
    ASSERT_NE(mapped.data(), nullptr);
    const Answer fromHeap = CallFill(L, c.pixels.data(), c.arguments);
    EXPECT_EQ(CallFill(L, mapped.data(), c.arguments), fromHeap);
    // Thresholds at which every pixel must be read, and at which none need be.
    for (double threshold : {0.0, 254.0, 255.0, -1.0}) {
      FillArguments arguments = c.arguments;
      arguments.threshold = threshold;
      EXPECT_EQ(CallFill(L, mapped.data(), arguments), CallFill(L, c.pixels.data(), arguments))
          << "threshold " << threshold;
    }
  }
  lua_close(L);
}

}  // namespace
}  // namespace quarnet_test
