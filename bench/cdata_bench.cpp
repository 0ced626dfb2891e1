// What a LuaJIT FFI pixel argument costs: Quarnet.Skeinrow called through a LuaJIT
// state on a 64² buffer (the smallest size of skeinrow_bench, where the module's own
// work is least), with the same pixels given as a light userdata (the yardstick), a
// string, an FFI array, a void * pointer and a struct. A cdata makes the module ask
// LuaJIT's ffi library for its type and size before the call; the table prints the
// median of each and its ratio to the light userdata in the same run. The repetitions
// of all kinds are interleaved at random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "lua.hpp"

namespace {

constexpr int kSide = 64;
constexpr int kSpacings[] = {1, 4};
constexpr double kDiscShare = 0.6;  // of the buffer's area
constexpr double kAngle = 0.5;
constexpr int kThreshold = 127;
constexpr int kJitterX = 3;
constexpr int kJitterY = 2;
constexpr int kSeed = 7;
constexpr int kRepetitions = 11;
constexpr double kMinSecondsPerRepetition = 0.05;

// The pixel arguments: how each is made from the FFI array `pixels` in Lua.
struct PixelKind {
  const char* name;
  const char* make;  // a Lua expression; null for the light userdata
};
const PixelKind kKinds[] = {
    {"light userdata", nullptr},
    {"string", "ffi.string(pixels, ffi.sizeof(pixels))"},
    {"uint8_t[?] array", "pixels"},
    {"void * pointer", "ffi.cast('void *', pixels)"},
    {"struct",
     "(function() local s = ffi.new(ffi.typeof('struct { uint8_t p[$]; }', ffi.sizeof(pixels)))"
     " ffi.copy(s, pixels, ffi.sizeof(pixels)) return s end)()"},
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "cdata_bench: %s\n", message.c_str());
  std::abort();
}

// A LuaJIT state that has required the module, made an opaque disc with a soft edge
// in the FFI array `pixels`, and keeps Skeinrow and every pixel argument in the
// registry.
struct Host {
  lua_State* L = nullptr;
  int skeinrow = LUA_NOREF;
  std::vector<int> arguments;  // by kind
};

Host OpenHost() {
  Host host;
  host.L = luaL_newstate();
  luaL_openlibs(host.L);
  const std::string setup =
      "package.cpath = '" QUARNET_MODULE_DIR
      "/?.so'\n"
      "ffi = require 'ffi'\n"
      "local side, share = " +
      std::to_string(kSide) + ", " + std::to_string(kDiscShare) +
      "\n"
      "pixels = ffi.new('uint8_t[?]', side * side * 4)\n"
      "local radius = side * math.sqrt(share / math.pi)\n"
      "for y = 0, side - 1 do for x = 0, side - 1 do\n"
      "  local d = math.sqrt((x + 0.5 - side / 2) ^ 2 + (y + 0.5 - side / 2) ^ 2)\n"
      "  local inside = math.min(math.max(radius - d + 0.5, 0), 1)\n"
      "  local i = (y * side + x) * 4\n"
      "  pixels[i], pixels[i + 1], pixels[i + 2] = x % 256, y % 256, bit.bxor(x, y) % 256\n"
      "  pixels[i + 3] = math.floor(inside * 255 + 0.5)\n"
      "end end\n"
      "return require('Quarnet').Skeinrow";
  if (luaL_dostring(host.L, setup.c_str()) != 0) Fail(lua_tostring(host.L, -1));
  host.skeinrow = luaL_ref(host.L, LUA_REGISTRYINDEX);
  for (const PixelKind& kind : kKinds) {
    if (kind.make == nullptr) {
      lua_getglobal(host.L, "pixels");
      lua_pushlightuserdata(host.L, const_cast<void*>(lua_topointer(host.L, -1)));
      lua_remove(host.L, -2);
    } else if (luaL_dostring(host.L, (std::string("return ") + kind.make).c_str()) != 0) {
      Fail(lua_tostring(host.L, -1));
    }
    host.arguments.push_back(luaL_ref(host.L, LUA_REGISTRYINDEX));
  }
  return host;
}

// Calls Skeinrow with the pixel argument of kind `k`; leaves the answer on the stack and
// returns how many values it gave.
int CallFill(lua_State* L, const Host& host, size_t k, int spacing) {
  lua_settop(L, 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, host.skeinrow);
  lua_rawgeti(L, LUA_REGISTRYINDEX, host.arguments[k]);
  const double numbers[] = {
      kSide, kSide, static_cast<double>(spacing), kAngle, kThreshold, kJitterX, kJitterY, kSeed};
  for (double n : numbers) lua_pushnumber(L, n);
  lua_call(L, 9, LUA_MULTRET);
  return lua_gettop(L);
}

// The answer on the stack as numbers: the three scalars, then the table's entries.
std::vector<double> AnswerNumbers(lua_State* L, int results) {
  if (results != 4 || lua_type(L, 4) != LUA_TTABLE) Fail("not a full answer");
  std::vector<double> numbers;
  for (int i = 1; i <= 3; ++i) numbers.push_back(lua_tonumber(L, i));
  for (int k = 1; k <= static_cast<int>(lua_objlen(L, 4)); ++k) {
    lua_rawgeti(L, 4, k);
    numbers.push_back(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return numbers;
}

// Every kind must give the light userdata's answer before anything is timed.
void CheckSameAnswers(const Host& host, int spacing) {
  const std::vector<double> expected = AnswerNumbers(host.L, CallFill(host.L, host, 0, spacing));
  for (size_t k = 1; k < host.arguments.size(); ++k) {
    if (AnswerNumbers(host.L, CallFill(host.L, host, k, spacing)) != expected) {
      Fail(std::string(kKinds[k].name) + " gives another answer than the light userdata");
    }
  }
  lua_settop(host.L, 0);
}

std::string BenchmarkName(size_t k, int spacing) {
  return std::string(kKinds[k].name) + "/spacing:" + std::to_string(spacing);
}

}  // namespace

int main(int argc, char** argv) {
  // The kinds' repetitions run in random order, so that a busy spell of the machine
  // falls on all of them alike; arguments given on the command line come later and win.
  std::vector<char*> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  const Host host = OpenHost();
  for (int spacing : kSpacings) {
    CheckSameAnswers(host, spacing);
    for (size_t k = 0; k < host.arguments.size(); ++k) {
      benchmark::RegisterBenchmark(BenchmarkName(k, spacing).c_str(),
                                   [&host, k, spacing](benchmark::State& state) {
                                     for (auto _ : state) {
                                       benchmark::DoNotOptimize(CallFill(host.L, host, k, spacing));
                                     }
                                     lua_settop(host.L, 0);
                                   })
          ->Repetitions(kRepetitions)
          ->ReportAggregatesOnly(true)
          ->UseRealTime()
          ->MinTime(kMinSecondsPerRepetition)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  quarnet_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nLuaJIT, %d² buffer, medians of %d repetitions; ratio to the light userdata:\n\n",
              kSide, kRepetitions);
  std::printf("| pixel argument | spacing | µs per call | ratio |\n|---|---|---|---|\n");
  for (int spacing : kSpacings) {
    const double yardstick = reporter.Median(BenchmarkName(0, spacing));
    for (size_t k = 0; k < host.arguments.size(); ++k) {
      const double median = reporter.Median(BenchmarkName(k, spacing));
      if (std::isnan(median)) continue;  // filtered out
      std::printf("| %s | %d | %.3f | %.2f |\n", kKinds[k].name, spacing, median,
                  median / yardstick);
    }
  }
  benchmark::Shutdown();
  lua_close(host.L);
  return 0;
}
