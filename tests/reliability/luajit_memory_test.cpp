// LuaJIT FFI pixel arguments under failing memory. The module asks LuaJIT's ffi
// library about a cdata before the call owns anything; LuaJIT's allocator refusing
// from the k-th request of the call on, for k = 0, 1, 2, ..., must end each call in the
// full answer, in no values (a failure while asking), or in Lua's memory error, leave
// the state usable, and closing the state must return every byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "lua.hpp"
#include "tests/support/failing_alloc.h"

namespace {

using quarnet_test::AllocControl;
using quarnet_test::FailingAlloc;

// Requires the module and makes the globals `array` (a 40 x 30 RGBA image in an FFI
// array with an ellipse in it) and `pointer` (a void * to it).
const char kSetup[] = "package.cpath = '" QUARNET_MODULE_DIR
                      "/?.so'\n"
                      "require 'Quarnet'\n"
                      "local ffi = require 'ffi'\n"
                      "array = ffi.new('uint8_t[?]', 40 * 30 * 4)\n"
                      "for r = 0, 29 do for c = 0, 39 do\n"
                      "  if ((c - 20) / 16) ^ 2 + ((r - 15) / 12) ^ 2 <= 1 then array[(r * 40 + c) "
                      "* 4 + 3] = 200 end\n"
                      "end end\n"
                      "pointer = ffi.cast('void *', array)\n";

lua_State* OpenState(AllocControl* control, std::string* error) {
  lua_State* L = lua_newstate(FailingAlloc, control);
  if (L == nullptr) {
    *error = "lua_newstate failed";
    return nullptr;
  }
  luaL_openlibs(L);
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);  // the same requests every run
  if (luaL_dostring(L, kSetup) != 0) {
    *error = lua_tostring(L, -1);
    lua_close(L);
    return nullptr;
  }
  return L;
}

// What a call gave: its status, and either the error message or the returned values
// as text (numbers to 17 digits, a table by its entries).
struct Outcome {
  int status = 0;
  std::string text;
};

Outcome CallWith(lua_State* L, const char* pixels, AllocControl* control, int64_t failAfter) {
  lua_getglobal(L, "Quarnet");
  lua_getfield(L, -1, "Skeinrow");
  lua_remove(L, -2);
  lua_getglobal(L, pixels);
  const double arguments[] = {40, 30, 3, 0.4, 10, 1, 2, 9};
  for (double a : arguments) lua_pushnumber(L, a);
  if (failAfter >= 0) control->failFrom = control->granted + failAfter;
  Outcome outcome;
  outcome.status = lua_pcall(L, 9, LUA_MULTRET, 0);
  control->failFrom = -1;
  char number[32];
  for (int i = 1; i <= lua_gettop(L); ++i) {
    if (lua_type(L, i) == LUA_TTABLE) {
      for (int k = 1; k <= static_cast<int>(lua_objlen(L, i)); ++k) {
        lua_rawgeti(L, i, k);
        std::snprintf(number, sizeof number, "%.17g,", lua_tonumber(L, -1));
        outcome.text += number;
        lua_pop(L, 1);
      }
    } else if (lua_type(L, i) == LUA_TNUMBER) {
      std::snprintf(number, sizeof number, "%.17g ", lua_tonumber(L, i));
      outcome.text += number;
    } else {
      const char* message = lua_tostring(L, i);
      outcome.text += message != nullptr ? message : lua_typename(L, lua_type(L, i));
    }
  }
  lua_settop(L, 0);
  return outcome;
}

TEST(LuaJitAllocatorFailure, CdataCallsEndInTheAnswerNoValuesOrAMemoryError) {
  int64_t pointsSwept = 0;
  for (const char* pixels : {"pointer", "array"}) {
    SCOPED_TRACE(pixels);
    std::string error;
    AllocControl referenceControl;
    lua_State* reference = OpenState(&referenceControl, &error);
    ASSERT_NE(reference, nullptr) << error;
    const Outcome expected = CallWith(reference, pixels, &referenceControl, -1);
    lua_close(reference);
    ASSERT_EQ(expected.status, 0);
    ASSERT_GT(expected.text.size(), 100u) << expected.text;

    int noValues = 0;
    int memoryErrors = 0;
    bool completed = false;
    for (int64_t k = 0; !completed; ++k) {
      SCOPED_TRACE("failing from request " + std::to_string(k));
      AllocControl control;
      lua_State* L = OpenState(&control, &error);
      ASSERT_NE(L, nullptr) << error;
      const Outcome outcome = CallWith(L, pixels, &control, k);
      ++pointsSwept;
      if (control.refused == 0) {
        completed = true;
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.text, expected.text);
      } else if (outcome.status == 0) {
        ++noValues;
        EXPECT_EQ(outcome.text, "");
      } else {
        ++memoryErrors;
        EXPECT_TRUE(outcome.status == LUA_ERRMEM || outcome.status == LUA_ERRRUN);
        EXPECT_EQ(outcome.text, "not enough memory");
      }
      const Outcome after = CallWith(L, pixels, &control, -1);
      EXPECT_EQ(after.status, 0);
      EXPECT_EQ(after.text, expected.text) << "state after the failure";
      lua_close(L);
      EXPECT_EQ(control.outstanding, 0);
      ASSERT_LT(k, 1000) << "the call never completed";
    }
    // Asking the ffi library allocates (the ctype object, its text), and so do the
    // result table and its growth.
    EXPECT_GE(noValues, 1);
    EXPECT_GE(memoryErrors, 1);
    std::cout << pixels << ": " << noValues << " failure points gave no values, " << memoryErrors
              << " a memory error\n";
  }
  std::cout << "allocation-failure points swept: " << pointsSwept << "\n";
}

}  // namespace
