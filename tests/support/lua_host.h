// The test side's Lua 5.1 host, shared by the host, reliability and command tests and
// by the benchmark: states that require the built module, fill calls whose answers are
// captured bit for bit, and pixel fixtures.
#ifndef QUARNET_TESTS_SUPPORT_LUA_HOST_H
#define QUARNET_TESTS_SUPPORT_LUA_HOST_H

#include <cstdint>
#include <lua.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace quarnet_test {

// The eight numeric arguments that follow the pixel buffer.
struct FillArguments {
  double width = 0;
  double height = 0;
  double spacing = 0;
  double angle = 0;
  double threshold = 0;
  double jitterX = 0;
  double jitterY = 0;
  double seed = 0;
};

// One request with the pixels it is made for.
struct FillCase {
  std::string name;
  FillArguments arguments;
  std::vector<unsigned char> pixels;  // width * height RGBA pixels
};

// What a protected call gave: lua_pcall's status, each returned value's Lua type in
// order, the returned numbers, and a returned table's entries 1, 2, ... up to the first
// nil (an entry that is not a number reads as kNotANumberEntry) with the number of keys
// it holds in all. An error adds its message. Answers compare bit for bit.
struct Answer {
  int status = 0;
  std::vector<int> types;
  std::vector<double> numbers;
  std::vector<double> coordinates;
  int tableKeys = 0;
  std::string error;

  bool operator==(const Answer& other) const;
  bool operator!=(const Answer& other) const { return !(*this == other); }
};

// Stands for a table entry that is not a number: a NaN no arithmetic produces.
double NotANumberEntry();

// The bit pattern of a number.
uint64_t Bits(double value);

// A one-line summary, for failure messages.
void PrintTo(const Answer& answer, std::ostream* out);

// A fresh state with the standard libraries and the module required from the build
// tree (its global Quarnet), using alloc when one is given. Null, with the reason in
// *error, on failure.
lua_State* OpenHostState(std::string* error, lua_Alloc alloc = nullptr, void* ud = nullptr);

// Pushes Quarnet.Skeinrow and its nine arguments, the pixels as a light userdata.
void PushFillCall(lua_State* L, const unsigned char* pixels, const FillArguments& arguments);

// The number of arguments PushFillCall pushes.
constexpr int kFillArgumentCount = 9;

// Runs the function pushed with its `arguments` arguments (as PushFillCall leaves
// them) on top of `base` values, captures its answer and restores the stack to `base`.
Answer RunPushedCall(lua_State* L, int base, int arguments = kFillArgumentCount);

// PushFillCall followed by RunPushedCall.
Answer CallFill(lua_State* L, const unsigned char* pixels, const FillArguments& arguments);

// A width * height RGBA image: an ellipse of coverage 200 to 255 with ragged edges,
// bands of empty rows across it (row 1 among them), and faint speckles around it, all
// drawn from `seed`. The first three bytes of each pixel are noise.
std::vector<unsigned char> MakePixels(int32_t width, int32_t height, uint32_t seed);

// Requests large enough that every parallel stage of the module runs on several
// threads, plus small, nothing-covered, non-finite and no-values ones.
std::vector<FillCase> ParallelCases();

// The answer that a plain serial model of the call, sharing no code with the module,
// gives to the case (working memory granted).
Answer ReferenceAnswer(const FillCase& c);

}  // namespace quarnet_test

#endif  // QUARNET_TESTS_SUPPORT_LUA_HOST_H
