// A real Lua 5.1 host: requires the built Quarnet module by its file and calls
// Skeinrow through Lua, as an application would.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <lua.hpp>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/lua_host.h"

namespace {

// Non-finite values that Lua receives as ordinary numbers, used to test how width, height,
// spacing, threshold and angle are read.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One Lua value of an argument list.
struct Arg {
  // Push reads only the field that matches the kind. The default kNil makes a default-built Arg
  // push nil, which is why Nil() just returns Arg().
  enum Kind { kNil, kNumber, kString, kLight, kBoolean, kTable } kind = kNil;
  double number = 0;
  std::string text;
  const void* address = nullptr;
};
Arg Nil() { return Arg(); }
Arg Num(double n) {
  Arg a;
  a.kind = Arg::kNumber;
  a.number = n;
  return a;
}
Arg Str(std::string s) {
  Arg a;
  a.kind = Arg::kString;
  a.text = std::move(s);
  return a;
}
Arg Light(const void* p) {
  Arg a;
  a.kind = Arg::kLight;
  a.address = p;
  return a;
}
// Carries no value because Push always pushes true for this kind.
Arg Bool() {
  Arg a;
  a.kind = Arg::kBoolean;
  return a;
}
// Carries no contents because Push makes a fresh empty table for each use.
Arg Table() {
  Arg a;
  a.kind = Arg::kTable;
  return a;
}

using quarnet_test::Answer;

// How many values a call returned.
int Results(const Answer& answer) { return static_cast<int>(answer.types.size()); }

// RGBA pixels with only the coverage byte set, from rows of '#' (255) and '.' (0).
std::string Pixels(const std::vector<std::string>& rows) {
  // Each character becomes four bytes: three fixed bytes, then the coverage byte. The result is 4
  // × the total character count, and row widths are not checked against each other. For example,
  // {"...", "..."} gives 24 bytes.
  std::string bytes;
  for (const std::string& row : rows) {
    // The explicit length of 3 keeps the std::string constructor from stopping at the first zero
    // byte. The '\0' coverage is appended as a single char.
    for (char c : row) bytes += std::string("\x7f\x7f\x7f", 3) + (c == '#' ? '\xff' : '\0');
  }
  return bytes;
}

class HostTest : public ::testing::Test {
 protected:
  // Requires the module once per test and keeps its result in the global loaded_module, so a test
  // can compare it with the global Quarnet.
  void SetUp() override {
    std::string error;
    L = quarnet_test::OpenHostState(&error);
    // On failure this ASSERT leaves L null and ends SetUp. TearDown still runs, which is why it
    // checks for null.
    ASSERT_NE(L, nullptr) << error;
    // What require answers: the table the module's entry point returned.
    ASSERT_EQ(luaL_dostring(L, "return require 'Quarnet'"), 0) << lua_tostring(L, -1);
    // lua_setglobal pops the require result, so each test starts from an empty stack.
    lua_setglobal(L, "loaded_module");
  }
  void TearDown() override {
    if (L != nullptr) lua_close(L);
  }

  void Push(const Arg& a) {
    switch (a.kind) {
      case Arg::kNil:
        lua_pushnil(L);
        break;
      case Arg::kNumber:
        lua_pushnumber(L, a.number);
        break;
      case Arg::kString:
        lua_pushlstring(L, a.text.data(), a.text.size());
        break;
      case Arg::kLight:
        // The cast only satisfies lua_pushlightuserdata's void* parameter; Lua keeps just the
        // address.
        lua_pushlightuserdata(L, const_cast<void*>(a.address));
        break;
      case Arg::kBoolean:
        lua_pushboolean(L, 1);
        break;
      case Arg::kTable:
        lua_newtable(L);
        break;
    }
  }

  // Calls Quarnet.Skeinrow(args...) and collects every returned value.
  Answer Call(const std::vector<Arg>& args) {
    // Clears whatever an earlier call or test left, so the function lands at index 1.
    lua_settop(L, 0);
    lua_getglobal(L, "Quarnet");
    lua_getfield(L, -1, "Skeinrow");
    // Removing the module table leaves only the function and its arguments on the stack. In
    // BufferKindsGiveTheSameAnswer the table is kept, so results start at index 2 there.
    lua_remove(L, 1);
    for (const Arg& a : args) Push(a);
    const Answer answer = quarnet_test::RunPushedCall(L, 0, static_cast<int>(args.size()));
    // EXPECT rather than ASSERT, so the answer is still returned and the caller's checks still
    // report.
    EXPECT_EQ(answer.status, 0) << "Skeinrow raised: " << answer.error;
    return answer;
  }

  lua_State* L = nullptr;
};

// Checks that require's result and the global are one table, and that it holds exactly one field:
// the C function Skeinrow.
TEST_F(HostTest, ModuleIsTheGlobalTableWithOneFunction) {
  lua_getglobal(L, "loaded_module");
  lua_getglobal(L, "Quarnet");
  ASSERT_TRUE(lua_istable(L, -1));
  // lua_rawequal compares identity without metamethods. Index -2 is loaded_module.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  int fields = 0;
  lua_pushnil(L);
  // lua_next needs the table at -2 after the nil key is pushed. Popping only the value keeps the
  // key for the next step.
  while (lua_next(L, -2) != 0) {
    ++fields;
    EXPECT_STREQ(lua_tostring(L, -2), "Skeinrow");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 1);
  }
  EXPECT_EQ(fields, 1);
  // A second require must return the same table again.
  ASSERT_EQ(luaL_dostring(L, "return require('Quarnet') == Quarnet"), 0);
  EXPECT_TRUE(lua_toboolean(L, -1));
}

TEST_F(HostTest, NothingCoveredAndNoValueAnswers) {
  const std::string clear = Pixels({"...", "..."});
  // Two pixels: the first with coverage 1, the second with coverage 0.
  const std::string faint = std::string("\0\0\0\x01\0\0\0\0", 8);  // 2 x 1, coverage 1 and 0
  struct Case {
    const char* name;
    std::vector<Arg> args;
    std::vector<double> expected;  // empty: no values
  };
  // A non-empty expectation lists four numbers, with no table among them. An empty one means no
  // values at all. The width cases show how the width is read: 10.9 gives 10, while NaN and 1e10
  // both give -2147483648.
  const std::vector<Case> cases = {
      {"no arguments", {}, {0, 0, 0, 0}},
      {"nil pixels, width 0", {Nil(), Num(0), Num(10)}, {0, 10, 0, 0}},
      {"nil pixels, height 0", {Nil(), Num(10), Num(0)}, {10, 0, 0, 0}},
      {"negative width, height 0", {Nil(), Num(-5), Num(0)}, {-5, 0, 0, 0}},
      {"width 10.9 truncates", {Nil(), Num(10.9), Num(0)}, {10, 0, 0, 0}},
      {"NaN width", {Nil(), Num(kNaN), Num(0)}, {-2147483648.0, 0, 0, 0}},
      {"huge width", {Nil(), Num(1e10), Num(0)}, {-2147483648.0, 0, 0, 0}},
      {"numeric strings", {Nil(), Str("7"), Str("0x0")}, {7, 0, 0, 0}},
      {"transparent", {Str(clear), Num(3), Num(2), Num(1)}, {3, 2, 0, 0}},
      {"spacing 0, nothing covered", {Str(clear), Num(3), Num(2), Num(0)}, {3, 2, 0, 0}},
      {"threshold 255",
       {Str(Pixels({"###"})), Num(3), Num(1), Num(1), Num(0), Num(255)},
       {3, 1, 0, 0}},
      {"threshold 0 needs value 1",
       {Str(faint), Num(2), Num(1), Num(1), Num(0), Num(1)},
       {2, 1, 0, 0}},
      {"negative height", {Str(clear), Num(3), Num(-2)}, {}},
      {"NaN height", {Str(clear), Num(3), Num(kNaN)}, {}},
      {"negative width, positive height", {Str(clear), Num(-3), Num(2)}, {}},
      {"nil pixels", {Nil(), Num(3), Num(2), Num(1)}, {}},
      {"number pixels", {Num(12345), Num(3), Num(2), Num(1)}, {}},
      {"boolean pixels", {Bool(), Num(3), Num(2), Num(1)}, {}},
      {"table pixels", {Table(), Num(3), Num(2), Num(1)}, {}},
      {"NULL light userdata", {Light(nullptr), Num(3), Num(2), Num(1)}, {}},
      {"string one byte short", {Str(clear.substr(1)), Num(3), Num(2), Num(1)}, {}},
      // Sizes whose pixel count is 2^32, 0 when computed in 32 bits: a 16-byte string
      // must not pass for them.
      {"65536 x 65536 with a 16-byte string",
       {Str(Pixels({"####"})), Num(65536), Num(65536), Num(1)},
       {}},
      {"2^30 x 4 with a 16-byte string",
       {Str(Pixels({"####"})), Num(1073741824), Num(4), Num(1)},
       {}},
      {"4 x 2^30 with a 16-byte string",
       {Str(Pixels({"####"})), Num(4), Num(1073741824), Num(1)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Call(c.args);
    EXPECT_EQ(Results(answer), static_cast<int>(c.expected.size()));
    EXPECT_EQ(answer.numbers, c.expected);
    // In no case is the fourth value a table, whether four values come back or none.
    EXPECT_EQ(std::count(answer.types.begin(), answer.types.end(), LUA_TTABLE), 0);
  }
}

TEST_F(HostTest, SinglePixelFullAnswer) {
  const std::string one = Pixels({"#"});
  // Three extra arguments follow the nine used elsewhere. The expected answer is still exactly
  // four values.
  const Answer answer = Call({Str(one), Num(1), Num(1), Num(1), Num(0), Num(0), Num(0), Num(0),
                              Num(0), Str("extra"), Num(99), Nil()});
  EXPECT_EQ(Results(answer), 4);
  // The three numbers plus the coordinate table make the four results.
  EXPECT_EQ(answer.numbers, (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(answer.coordinates, (std::vector<double>{-0.5, -0.5, -0.5, -0.5}));
  EXPECT_EQ(answer.tableKeys, 4);
}

TEST_F(HostTest, BufferKindsGiveTheSameAnswer) {
  const std::string bytes = Pixels({"........", "..####..", ".######.", "..#..#..", "........"});
  // Eight arguments follow the pixels, so each call passes nine. This matches the count given to
  // lua_pcall below.
  std::vector<Arg> tail = {Num(8), Num(5), Num(1), Num(0.5), Num(0), Num(2), Num(3), Num(9)};
  auto with = [&](Arg pixels) {
    std::vector<Arg> args = {pixels};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  const Answer fromString = Call(with(Str(bytes)));
  ASSERT_EQ(Results(fromString), 4);
  // Rows 1 to 3 hold covered pixels, so spacing 1 gives three vertices.
  EXPECT_EQ(fromString.numbers[2], 3);  // rows 1..3 at spacing 1
  // The light userdata points into bytes, which outlives the call. The coordinates must match the
  // string call exactly.
  EXPECT_EQ(Call(with(Light(bytes.data()))).coordinates, fromString.coordinates);

  // A full userdata of exactly the size, and one byte short.
  for (size_t size : {bytes.size(), bytes.size() - 1}) {
    lua_settop(L, 0);
    lua_getglobal(L, "Quarnet");
    lua_getfield(L, -1, "Skeinrow");
    // Lua owns the block. With size one byte short, the copy leaves out the final coverage byte,
    // and the call must then return nothing.
    void* block = lua_newuserdata(L, size);
    std::memcpy(block, bytes.data(), size);
    for (const Arg& a : tail) Push(a);
    // Here the module table stays at index 1 below the function, so the results begin at index 2.
    ASSERT_EQ(lua_pcall(L, 9, LUA_MULTRET, 0), 0);
    if (size == bytes.size()) {
      ASSERT_EQ(lua_gettop(L), 1 + 4);  // the module table stays below the answer
      // Index 4 is the third result (the vertex count). Index 5 holds the coordinate table, and
      // rawgeti's 1-based key 3 matches coordinates[2].
      EXPECT_EQ(lua_tonumber(L, 4), 3);
      lua_rawgeti(L, 5, 3);
      EXPECT_EQ(lua_tonumber(L, -1), fromString.coordinates[2]);
    } else {
      // No values came back; only the module table is left.
      EXPECT_EQ(lua_gettop(L), 1);
    }
  }
}

TEST_F(HostTest, DiscSampledEveryFourRows) {
  // A 200 x 100 opaque disc of radius 40 about (100, 49.5), covering rows 10 to 89:
  // count = 79 / 4 = 19, so 20 vertices on the rows 10 + 79 * k / 19.
  std::vector<std::string> rows(100, std::string(200, '.'));
  for (int r = 0; r < 100; ++r) {
    for (int c = 0; c < 200; ++c) {
      // Doubling both terms keeps the centre row 49.5 in integer arithmetic. Row 10 gives (20 -
      // 99)² = 6241 ≤ 6400, so it is covered, while row 9 gives 6561 and is not.
      if (4 * (c - 100) * (c - 100) + (2 * r - 99) * (2 * r - 99) <= 6400) rows[r][c] = '#';
    }
  }
  const Answer answer =
      Call({Str(Pixels(rows)), Num(200), Num(100), Num(4), Num(0), Num(0), Num(0), Num(0), Num(0)});
  ASSERT_EQ(Results(answer), 4);
  // 20 vertices × (x, y) = 40 numbers.
  ASSERT_EQ(answer.coordinates.size(), 40u);
  // Rows 47 and 51 reach columns 61 and 139; rows 10 and 89 lie 40 and 39 from 50.
  EXPECT_EQ(answer.numbers, (std::vector<double>{78, 80, 20}));
  // The rows follow 10 + 79 * k / 19 with integer division. For example, k = 7 gives 10 + 553 / 19
  // = 10 + 29 = 39.
  const int sampled[] = {10, 14, 18, 22, 26, 30, 34, 39, 43, 47,
                         51, 55, 59, 64, 68, 72, 76, 80, 84, 89};
  for (int k = 0; k < 20; ++k) {
    const int row = sampled[k];
    // y is the row minus 50, half of the height 100.
    EXPECT_EQ(answer.coordinates[2 * k + 1], row - 50.0) << k;
    // Even vertices on the left edge of their row, odd ones on the right edge.
    const size_t edge = k % 2 == 0 ? rows[row].find('#') : rows[row].rfind('#');
    // x is the edge column minus 100, half of the width 200.
    EXPECT_EQ(answer.coordinates[2 * k], static_cast<double>(edge) - 100.0) << k;
  }
}

TEST_F(HostTest, ArgumentDecoding) {
  const std::string bytes = Pixels({"#.....", "......", "......", "......", ".....#"});
  auto count = [&](std::vector<Arg> args) {
    const Answer answer = Call(args);
    // -1 marks a call that did not return four values, so a failed call cannot pass for a count.
    return Results(answer) == 4 ? answer.numbers[2] : -1;
  };
  // Rows 0..4: spacing 2 gives 2 intervals; -2.5 truncates to -2, which gives 1.
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(2)}), 3);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(2.9)}), 3);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Str("2")}), 3);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(-2.5)}), 2);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(0)}), 2);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Str("two")}), 2);
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(kInf)}), 2);
  // The fifth argument (angle) is nil. With a NaN or 254.9 threshold, both covered pixels still
  // count, so rows 0 to 4 at spacing 1 give five vertices.
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(1), Nil(), Num(kNaN)}), 5);  // threshold NaN
  EXPECT_EQ(count({Str(bytes), Num(6), Num(5), Num(1), Nil(), Num(254.9)}), 5);

  // An infinite or NaN angle makes every coordinate NaN and the canvas 0 x 0.
  for (double angle : {kNaN, kInf, -kInf}) {
    const Answer answer = Call({Str(bytes), Num(6), Num(5), Num(4), Num(angle)});
    ASSERT_EQ(Results(answer), 4);
    // The canvas width and height are 0, while the count keeps its finite value of 2.
    EXPECT_EQ(answer.numbers, (std::vector<double>{0, 0, 2}));
    for (double v : answer.coordinates) EXPECT_TRUE(std::isnan(v));
  }
}

TEST_F(HostTest, JitterIsReproducible) {
  const std::string bytes = Pixels({"..##..", ".####.", "######", ".####.", "..##.."});
  auto call = [&](double seed) {
    return Call({Str(bytes), Num(6), Num(5), Num(1), Num(0.25), Num(0), Num(3), Num(2), Num(seed)});
  };
  const Answer first = call(7);
  ASSERT_EQ(Results(first), 4);
  EXPECT_EQ(call(7).coordinates, first.coordinates);
  EXPECT_NE(call(8).coordinates, first.coordinates);
  EXPECT_EQ(call(0).coordinates, call(2048).coordinates);  // both seed the state 0
  // The seed is truncated like the other numeric arguments, so 1.9 gives the same jitter as 1.
  EXPECT_EQ(call(1.9).coordinates, call(1).coordinates);
}

TEST_F(HostTest, ReadOnlyPixelBuffer) {
  const std::string bytes = Pixels({"......", ".####.", ".#..#.", ".####."});
  // 96 bytes of pixels fit in one page. mmap returns a page-aligned block, which mprotect
  // requires.
  const long page = 4096;
  void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  std::memcpy(mapped, bytes.data(), bytes.size());
  ASSERT_EQ(mprotect(mapped, page, PROT_READ), 0);  // a write would fault
  const Answer answer = Call({Light(mapped), Num(6), Num(4), Num(1), Num(0.1)});
  EXPECT_EQ(answer.coordinates, Call({Str(bytes), Num(6), Num(4), Num(1), Num(0.1)}).coordinates);
  EXPECT_EQ(answer.numbers[2], 3);
  // The bytes must be unchanged after the call as well as unwritten during it.
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), bytes.size()), 0);
  munmap(mapped, page);
}

TEST_F(HostTest, UnobtainableMemoryGivesNoValuesAndKeepsTheStack) {
  // 2e9 x 2e9 pixels need a 16 EB mask, which no allocator grants. The pixels are
  // never read, so a tiny light userdata is enough.
  const char dummy[4] = {0, 0, 0, 0};
  lua_settop(L, 0);
  lua_getglobal(L, "Quarnet");
  lua_getfield(L, -1, "Skeinrow");
  lua_pushlightuserdata(L, const_cast<char*>(dummy));
  lua_pushnumber(L, 2e9);
  lua_pushnumber(L, 2e9);
  ASSERT_EQ(lua_pcall(L, 3, LUA_MULTRET, 0), 0);
  // lua_pcall consumed the function and its three arguments and returned zero values.
  EXPECT_EQ(lua_gettop(L), 1);  // only the module table
}

}  // namespace
