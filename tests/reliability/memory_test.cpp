// The module under failing memory: Lua's allocator refusing from the k-th request on,
// working memory that cannot be obtained, malloc refusing the point list, and a real
// allocation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include "binding/skeinrow.h"
#include "tests/support/failing_alloc.h"
#include "tests/support/lua_host.h"

namespace quarnet_test {
namespace {
// The module's fill linked into this test (through quarnet_binding) calls malloc and
// free through these wrappers (-Wl,--wrap=malloc,--wrap=free). While a MallocWatch is
// on, a request of its refused size gets null, and the blocks handed out are noted
// until they are freed. Only the thread that turns the watch on calls the fill then.
struct MallocWatch {
  static constexpr int kSlots = 16;
  bool on = false;
  size_t refusedSize = 0;
  int refused = 0;
  int handedOut = 0;
  void* live[kSlots] = {};  // blocks handed out while on and not yet freed
  int Outstanding() const {
    int n = 0;
    for (void* block : live) n += block != nullptr ? 1 : 0;
    return n;
  }
};
MallocWatch watch;

}  // namespace
}  // namespace quarnet_test

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

extern "C" void* __wrap_malloc(size_t size) {
  quarnet_test::MallocWatch& w = quarnet_test::watch;
  if (!w.on) return __real_malloc(size);
  if (size == w.refusedSize) {
    ++w.refused;
    return nullptr;
  }
  void* block = __real_malloc(size);
  if (block != nullptr) {
    ++w.handedOut;
    for (void*& slot : w.live) {
      if (slot == nullptr) {
        slot = block;
        break;
      }
    }
  }
  return block;
}

extern "C" void __wrap_free(void* block) {
  for (void*& slot : quarnet_test::watch.live) {
    if (block != nullptr && slot == block) slot = nullptr;
  }
  __real_free(block);
}

namespace quarnet_test {
namespace {

constexpr char kMemoryErrorMessage[] = "not enough memory";

FillCase SmallCase(const char* name, int32_t width, int32_t height, FillArguments arguments) {
  FillCase c{name, arguments, {}};
  c.arguments.width = width;
  c.arguments.height = height;
  if (width > 0 && height > 0) c.pixels = MakePixels(width, height, 7);
  return c;
}

// Answers of every kind, and full answers whose tables grow through many sizes.
std::vector<FillCase> AllocationCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      SmallCase("few vertices", 40, 30, {0, 0, 4, 0.3, 100, 0, 0, 0}),
      SmallCase("1200 coordinates, jitter", 20, 700, {0, 0, 1, -1.2, 0, 4, 4, 3}),
      SmallCase("NaN angle", 20, 90, {0, 0, 1, nan, 0, 0, 0, 0}),
      SmallCase("nothing covered", 40, 30, {0, 0, 4, 0.3, 255, 0, 0, 0}),
      SmallCase("width 0", 0, 30, {0, 0, 4, 0.3, 0, 0, 0, 0}),
      SmallCase("negative height", 5, -30, {0, 0, 4, 0.3, 0, 0, 0, 0}),
  };
}

// Lua's allocator fails from the k-th request of the call on, for k = 0, 1, 2, ...
// until the call no longer reaches the failure. Each call ends in the full answer or
// in Lua's memory error, leaves the state usable, and closing it returns every byte.
TEST(LuaAllocatorFailure, EachFailurePointEndsInTheAnswerOrAMemoryError) {
  int64_t pointsSwept = 0;
  for (const FillCase& c : AllocationCases()) {
    SCOPED_TRACE(c.name);
    std::string error;
    lua_State* reference = OpenHostState(&error);
    ASSERT_NE(reference, nullptr) << error;
    const Answer expected = CallFill(reference, c.pixels.data(), c.arguments);
    lua_close(reference);
    ASSERT_EQ(expected.status, 0);

    bool completed = false;
    int failures = 0;
    for (int64_t k = 0; !completed; ++k) {
      SCOPED_TRACE("failing from request " + std::to_string(k));
      AllocControl control;
      lua_State* L = OpenHostState(&error, FailingAlloc, &control);
      ASSERT_NE(L, nullptr) << error;
      PushFillCall(L, c.pixels.data(), c.arguments);
      control.failFrom = control.granted + k;
      const Answer answer = RunPushedCall(L, 0);
      control.failFrom = -1;
      ++pointsSwept;

      if (control.refused == 0) {
        completed = true;
        EXPECT_EQ(answer, expected);
      } else {
        ++failures;
        // A memory error raised while the table is filled is caught so that the
        // working buffers can be released, and is raised again with lua_error, which
        // reports it as a runtime error with Lua's memory error message.
        EXPECT_TRUE(answer.status == LUA_ERRMEM || answer.status == LUA_ERRRUN) << answer.status;
        EXPECT_EQ(answer.types, std::vector<int>{LUA_TSTRING});
        EXPECT_EQ(answer.error, kMemoryErrorMessage);
      }
      EXPECT_EQ(lua_gettop(L), 0);
      EXPECT_EQ(CallFill(L, c.pixels.data(), c.arguments), expected) << "state after the failure";
      lua_close(L);
      EXPECT_EQ(control.outstanding, 0);
      ASSERT_LT(k, 1000) << "the call never completed";
    }
    // A full answer allocates the pusher closure, the table and its growth; the
    // nothing-covered answer the pusher alone.
    if (!expected.types.empty()) {
      EXPECT_GE(failures, expected.types.back() == LUA_TTABLE ? 3 : 1);
    }
  }
  std::cout << "allocation-failure points swept: " << pointsSwept << "\n";
}

// What one call through the working-buffer seam saw of its own stack.
struct SeamRecord {
  size_t limit = SIZE_MAX;
  int argumentsBefore = 0;
  std::vector<uint64_t> snapshotBefore;
  std::vector<uint64_t> snapshotAfter;
  int topAfter = 0;
  int results = 0;
};

// The stack as type and value words, numbers by their bits, userdata by address.
std::vector<uint64_t> Snapshot(lua_State* L) {
  std::vector<uint64_t> words;
  for (int index = 1; index <= lua_gettop(L); ++index) {
    words.push_back(static_cast<uint64_t>(lua_type(L, index)));
    if (lua_type(L, index) == LUA_TNUMBER) {
      const double value = lua_tonumber(L, index);
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      words.push_back(bits);
    } else {
      words.push_back(reinterpret_cast<uintptr_t>(lua_topointer(L, index)));
    }
  }
  return words;
}

// Skeinrow with the byte limit of the SeamRecord in upvalue 1, recording into it.
int LimitedSkeinrow(lua_State* L) {
  SeamRecord* record = static_cast<SeamRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
  record->argumentsBefore = lua_gettop(L);
  record->snapshotBefore = Snapshot(L);
  record->results = quarnet::CallSkeinrow(L, record->limit);
  record->topAfter = lua_gettop(L);
  record->snapshotAfter = Snapshot(L);
  return record->results;
}

// Calls Skeinrow through the seam with the byte limit of `record`.
Answer CallLimited(lua_State* L, const FillCase& c, SeamRecord& record) {
  lua_pushlightuserdata(L, &record);
  lua_pushcclosure(L, LimitedSkeinrow, 1);
  lua_setglobal(L, "Limited");
  lua_getglobal(L, "Limited");
  lua_pushlightuserdata(L, const_cast<unsigned char*>(c.pixels.data()));
  const FillArguments& a = c.arguments;
  for (double value :
       {a.width, a.height, a.spacing, a.angle, a.threshold, a.jitterX, a.jitterY, a.seed}) {
    lua_pushnumber(L, value);
  }
  return RunPushedCall(L, 0);
}

// The working memory of a call: the point list alone, whatever the width.
size_t WorkingBytes(int32_t height) {
  const size_t points = height > 2 ? static_cast<size_t>(height) : 2;
  return 16 * points;
}

// With a byte limit below what the point list takes, the answer
// is no values and the arguments stay on the stack as they were; from that limit up
// the answer is the unlimited one, on a stack that holds only it.
TEST(WorkingBufferFailure, BelowTheNeededBytesTheAnswerIsNoValues) {
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;
  for (const FillCase& c : AllocationCases()) {
    SCOPED_TRACE(c.name);
    const auto height = static_cast<int32_t>(c.arguments.height);
    const Answer unlimited = CallFill(L, c.pixels.data(), c.arguments);
    if (height < 0) continue;  // no buffers are asked for
    const size_t needed = WorkingBytes(height);
    const struct {
      size_t limit;
      bool obtained;
    } limits[] = {{0, false},     {16, false},        {needed / 2, false}, {needed - 1, false},
                  {needed, true}, {needed + 1, true}, {SIZE_MAX, true}};
    for (const auto& l : limits) {
      SCOPED_TRACE("limit " + std::to_string(l.limit));
      SeamRecord record;
      record.limit = l.limit;
      const Answer answer = CallLimited(L, c, record);
      ASSERT_EQ(answer.status, 0) << answer.error;
      if (l.obtained) {
        EXPECT_EQ(answer, unlimited);
        EXPECT_EQ(record.results, 4);
        EXPECT_EQ(record.topAfter, 4);
      } else {
        EXPECT_TRUE(answer.types.empty());
        EXPECT_EQ(record.results, 0);
        EXPECT_EQ(record.argumentsBefore, 9);
        EXPECT_EQ(record.snapshotAfter, record.snapshotBefore);
      }
    }
  }
  lua_close(L);
}

// malloc refuses the point list: no values, the arguments untouched, and nothing
// obtained is left behind (the sanitizer and valgrind runs of this test would also
// report a leak). The largest point list a zero-pixel image still takes (width 0,
// height 2^27 - 1: 2 GiB less 16 bytes) is refused here whatever memory the machine
// has; one more row and none is asked for. No block the size of a 4-byte-per-pixel
// mask is ever asked for: refusing one changes nothing.
TEST(WorkingBufferFailure, MallocRefusingThePointListGivesNoValues) {
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;
  const FillCase small = SmallCase("small", 40, 30, {0, 0, 4, 0.3, 100, 0, 0, 0});
  const FillCase tallest = SmallCase("tallest", 0, 134217727, {0, 0, 1, 0, 0, 0, 0, 0});
  const FillCase beyond = SmallCase("beyond", 0, 134217728, {0, 0, 1, 0, 0, 0, 0, 0});
  const Answer full = CallFill(L, small.pixels.data(), small.arguments);
  ASSERT_EQ(full.types.size(), 4u);
  const Answer nothingBeyond = CallFill(L, nullptr, beyond.arguments);
  ASSERT_EQ(nothingBeyond.numbers, (std::vector<double>{0, 134217728, 0, 0}));
  const struct {
    const char* name;
    const FillCase& fill;
    size_t refusedSize;
    bool asked;             // whether the call asks malloc for a block of that size
    const Answer& unasked;  // the answer when it does not
  } cases[] = {
      {"40 x 30, point list refused", small, 16 * 30, true, full},
      {"width 0, height 134217727, point list refused", tallest, size_t{16} * 134217727, true,
       full},
      {"width 0, height 134217728: no point list asked for", beyond, size_t{16} * 134217728, false,
       nothingBeyond},
      {"40 x 30, a mask's size refused", small, 4 * 40 * 30, false, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeamRecord record;
    watch = MallocWatch();
    watch.refusedSize = c.refusedSize;
    watch.on = true;
    const Answer answer = CallLimited(L, c.fill, record);
    watch.on = false;
    ASSERT_EQ(answer.status, 0) << answer.error;
    EXPECT_EQ(watch.refused, c.asked ? 1 : 0);
    EXPECT_EQ(watch.Outstanding(), 0) << "of " << watch.handedOut << " blocks obtained";
    if (c.asked) {
      EXPECT_TRUE(answer.types.empty());
      EXPECT_EQ(record.results, 0);
      EXPECT_EQ(record.snapshotAfter, record.snapshotBefore);
    } else {
      EXPECT_EQ(answer, c.unasked);
    }
  }
  // With malloc granting everything again, the same call gives the full answer.
  SeamRecord record;
  const Answer answer = CallLimited(L, small, record);
  EXPECT_EQ(answer, full);
  EXPECT_EQ(record.results, 4);
  lua_close(L);
}

// A zero-pixel image whose point list would be larger than the machine's memory
// (2^31 - 1 rows: 32 GiB) asks for none and gets the nothing-covered answer, with no
// malloc of that size; the call never reads the pixel argument, here a single pixel,
// and the state goes on answering normally.
TEST(WorkingBufferFailure, AZeroPixelImageOfAnyHeightAnswersNothingCovered) {
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;
  const unsigned char pixel[4] = {0, 0, 0, 255};
  watch = MallocWatch();
  watch.refusedSize = size_t{16} * 2147483647;
  watch.on = true;
  const Answer answer = CallFill(L, pixel, {0, 2147483647.0, 1, 0, 0, 0, 0, 0});
  watch.on = false;
  EXPECT_EQ(answer.status, 0) << answer.error;
  EXPECT_EQ(answer.numbers, (std::vector<double>{0, 2147483647.0, 0, 0}));
  EXPECT_EQ(watch.refused, 0);
  const Answer one = CallFill(L, pixel, {1, 1, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(one.types.size(), 4u);
  lua_close(L);
}

}  // namespace
}  // namespace quarnet_test
