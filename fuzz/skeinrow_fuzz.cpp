// libFuzzer target: one Skeinrow call through a real Lua 5.1 state per input, with
// every promise about the answer checked afterwards. fuzz_input.h gives the layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "binding/skeinrow.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/reference_fill.h"

extern "C" int luaopen_Quarnet(lua_State* L);

namespace quarnet_fuzz {
namespace {

constexpr int64_t kMaxPixels = 1 << 20;
constexpr int32_t kCappedSide = 1024;
constexpr int32_t kSmallSide = 64;
constexpr int64_t kLargeOneIn = 32;
constexpr size_t kBytesPerPixel = 4;
constexpr size_t kPointBytes = 16;

void Fail(const char* what) {
  std::fprintf(stderr, "skeinrow_fuzz: %s\n", what);
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Byte(size_t at) const { return at < size ? data[at] : 0; }
  double Double(size_t at) const {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | Byte(at + static_cast<size_t>(i));
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// Numbers become 32-bit integers by truncation; NaN, infinities and numbers out of
// range become INT32_MIN.
int32_t ToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// What the test wrapper saw of the callee's stack.
struct CallRecord {
  int results = -1;
  int topBefore = 0;
  int topAfter = 0;
  bool argumentsKept = true;
};

bool SameValue(lua_State* L, int a, int b) {
  if (lua_type(L, a) != lua_type(L, b)) return false;
  if (lua_type(L, a) != LUA_TNUMBER) return lua_rawequal(L, a, b) != 0;
  const double x = lua_tonumber(L, a);
  const double y = lua_tonumber(L, b);
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Calls the module's Skeinrow (upvalue 1), or the working-memory seam when the byte
// limit that upvalue 2 points at is not SIZE_MAX, and notes in the CallRecord of
// upvalue 3 what the call did to its stack. With nine arguments or more it pushes
// copies of them first, past the ninth, so that a no-values answer can be compared
// with them.
int CheckedSkeinrow(lua_State* L) {
  lua_CFunction skeinrow = lua_tocfunction(L, lua_upvalueindex(1));
  const size_t limit = *static_cast<const size_t*>(lua_touserdata(L, lua_upvalueindex(2)));
  CallRecord* record = static_cast<CallRecord*>(lua_touserdata(L, lua_upvalueindex(3)));
  const int n = lua_gettop(L);
  record->topBefore = n;
  // The copies sit past the ninth argument only when there are nine or more.
  const bool copy = n >= kFillArguments;
  if (copy) {
    luaL_checkstack(L, n, "copies");
    for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
  }
  record->results = limit == SIZE_MAX ? skeinrow(L) : quarnet::CallSkeinrow(L, limit);
  record->topAfter = lua_gettop(L);
  if (record->results == 0 && copy && record->topAfter == 2 * n) {
    for (int i = 1; i <= n; ++i) record->argumentsKept &= SameValue(L, i, n + i);
    lua_settop(L, n);
  }
  return record->results;
}

struct Decoded {
  int32_t width, height;
};

// The answer the input must get: 0 results for no values, 4 otherwise, and then the
// answer of the serial model of the call, which shares no code with the module.
struct Prediction {
  int results = 0;
  quarnet_reference::Answer answer;
};

Prediction Predict(const Decoded& d, const double numbers[kNumericArguments], bool pixelsUsable,
                   size_t limit, const std::vector<unsigned char>& pixels) {
  Prediction p;
  const int64_t cells = int64_t{d.width} * d.height;
  if (d.height < 0 || cells < 0) return p;
  if (cells > 0 && !pixelsUsable) return p;
  const size_t points = static_cast<size_t>(d.height > 2 ? d.height : 2);
  // The working memory is the point list alone; a zero-pixel image whose point list
  // would pass 2^31 - 1 bytes takes none.
  const bool takesMemory = cells != 0 || kPointBytes * points <= size_t{INT32_MAX};
  if (takesMemory && kPointBytes * points > limit) return p;
  p.results = 4;
  p.answer = quarnet_reference::ReferenceFill(
      quarnet_reference::DecodeRequest(pixels.empty() ? nullptr : pixels.data(), numbers));
  return p;
}

double NumberAt(lua_State* L, int index) {
  Check(lua_type(L, index) == LUA_TNUMBER, "an answer value is not a number");
  return lua_tonumber(L, index);
}

bool IsEvenWhole(double v) { return v >= 0 && std::floor(v) == v && std::fmod(v, 2.0) == 0; }

// The same number, or NaN for NaN (whose sign and payload may differ with the way the
// angle was passed).
bool SameNumber(double value, double expected) {
  if (std::isnan(expected)) return std::isnan(value);
  return std::memcmp(&value, &expected, sizeof value) == 0;
}

void FailOnVertex(int k, const char* coordinate, double value, double expected) {
  char message[160];
  std::snprintf(message, sizeof message, "%s of vertex %d is %.17g, the model says %.17g",
                coordinate, k, value, expected);
  Fail(message);
}

// Every number of a full answer against the model's, bit for bit: the canvas, the
// count and each vertex. So every sampled row and column, the gap filling, the jitter
// and the turn are checked exactly. A few promises that hold whatever the model says
// are checked on their own too.
void CheckFullAnswer(lua_State* L, int base, const Prediction& p) {
  const quarnet_reference::Answer& expected = p.answer;
  Check(expected.kind == quarnet_reference::AnswerKind::kFull, "a path where the model has none");
  const size_t vertices = expected.vertices.size();
  const double canvasWidth = NumberAt(L, base + 1);
  const double canvasHeight = NumberAt(L, base + 2);
  Check(NumberAt(L, base + 3) == static_cast<double>(vertices), "wrong vertex count");
  Check(lua_type(L, base + 4) == LUA_TTABLE, "the fourth value is not a table");
  Check(IsEvenWhole(canvasWidth) && IsEvenWhole(canvasHeight), "canvas sides not even");
  Check(SameNumber(canvasWidth, expected.canvasWidth) &&
            SameNumber(canvasHeight, expected.canvasHeight),
        "the canvas differs from the model's");
  Check(lua_objlen(L, base + 4) == 2 * vertices, "wrong table length");
  size_t keys = 0;
  lua_pushnil(L);
  while (lua_next(L, base + 4) != 0) {
    ++keys;
    lua_pop(L, 1);
  }
  Check(keys == 2 * vertices, "the table holds other keys");

  bool allNaN = true;
  for (size_t k = 0; k < vertices; ++k) {
    lua_rawgeti(L, base + 4, static_cast<int>(2 * k + 1));
    lua_rawgeti(L, base + 4, static_cast<int>(2 * k + 2));
    const double x = NumberAt(L, -2);
    const double y = NumberAt(L, -1);
    lua_pop(L, 2);
    if (!SameNumber(x, expected.vertices[k].x)) {
      FailOnVertex(static_cast<int>(k), "x", x, expected.vertices[k].x);
    }
    if (!SameNumber(y, expected.vertices[k].y)) {
      FailOnVertex(static_cast<int>(k), "y", y, expected.vertices[k].y);
    }
    allNaN &= std::isnan(x) && std::isnan(y);
    if (std::isfinite(x) && std::isfinite(y)) {
      Check(std::fabs(x) <= canvasWidth * 0.5 && std::fabs(y) <= canvasHeight * 0.5,
            "a vertex lies outside the canvas");
    }
  }
  if (allNaN) Check(canvasWidth == 0 && canvasHeight == 0, "NaN canvas not 0 x 0");
}

int OpenModule(lua_State* L) {
  lua_pushcfunction(L, luaopen_package);
  lua_call(L, 0, 0);
  lua_getglobal(L, "package");            // package
  lua_getfield(L, -1, "preload");         // package, preload
  lua_pushcfunction(L, luaopen_Quarnet);  // package, preload, opener
  lua_setfield(L, -2, "Quarnet");         // package, preload
  lua_getglobal(L, "require");            // package, preload, require
  lua_pushstring(L, "Quarnet");           // package, preload, require, name
  lua_call(L, 1, 0);                      // package, preload
  return 0;
}

// One input: decode it, predict the answer, make the call and check what came back.
int TestOneInput(const uint8_t* data, size_t size) {
  const Reader in{data, size};
  const auto pixelKind = static_cast<PixelKind>(in.Byte(kPixelKindByte) % kPixelKinds);
  const int argumentCount = ArgumentCountOf(in.Byte(kArgumentCountByte));
  ArgumentKind kinds[kNumericArguments];
  double raw[kNumericArguments];
  for (int i = 0; i < kNumericArguments; ++i) {
    kinds[i] = ArgumentKindOf(in.Byte(kArgumentKindBytes + static_cast<size_t>(i)));
    raw[i] = in.Double(kNumberBytes + 8 * static_cast<size_t>(i));
  }
  // What each argument reads as: its number, or 0 when absent or not convertible.
  auto decodedNumber = [&](int i) {
    const bool passed = i + 2 <= argumentCount;
    return passed && (kinds[i] == kNumber || kinds[i] == kNumericString) ? raw[i] : 0.0;
  };
  const bool pixelsPassed = argumentCount >= 1;
  const bool pixelsTrusted =
      pixelsPassed &&
      (pixelKind == kLightUserdata || pixelKind == kExactString || pixelKind == kExactUserdata);
  // Keep what the module obtains and reads within about a million pixels: a request
  // gets its working memory when the pixel argument is not consulted (no pixels) or is
  // taken to hold them, and the point list grows with the height alone. Of the sizes
  // brought down, one in 32 stays large; the rest become small, which keeps the
  // fuzzer fast.
  {
    const int64_t w = ToInt32(decodedNumber(kWidth));
    const int64_t h = ToInt32(decodedNumber(kHeight));
    const bool obtains = h >= 0 && w * h >= 0 && (w * h == 0 || pixelsTrusted);
    const int32_t side = (w + h) % kLargeOneIn == 0 ? kCappedSide : kSmallSide;
    if (obtains && w > 0 && w * h > kMaxPixels) {
      raw[kWidth] = static_cast<double>(1 + w % side);
      raw[kHeight] = static_cast<double>(1 + h % side);
    } else if (obtains && h > kMaxPixels) {
      raw[kHeight] = static_cast<double>(h % (side == kCappedSide ? kMaxPixels : kSmallSide));
    }
  }
  double numbers[kNumericArguments];
  for (int i = 0; i < kNumericArguments; ++i) numbers[i] = decodedNumber(i);
  Decoded d;
  d.width = ToInt32(numbers[kWidth]);
  d.height = ToInt32(numbers[kHeight]);

  const int64_t cells = int64_t{d.width} * d.height;
  const bool readable = pixelsTrusted && cells > 0 && d.height > 0;
  std::vector<unsigned char> pixels;
  size_t pixelBytes = 0;
  if (readable) {
    pixelBytes = kBytesPerPixel * static_cast<size_t>(cells);
    pixels.resize(pixelBytes);
    const size_t available = size > kHeaderBytes ? size - kHeaderBytes : 0;
    for (size_t at = 0; available > 0 && at < pixelBytes; at += available) {
      std::memcpy(&pixels[at], data + kHeaderBytes, std::min(available, pixelBytes - at));
    }
  }
  // A short buffer is one byte short of the need, or up to 63 bytes when the need is
  // larger.
  constexpr int64_t kShortCells = 16;
  size_t shortBytes = 0;
  if (cells > 0) {
    shortBytes = cells <= kShortCells ? kBytesPerPixel * static_cast<size_t>(cells) - 1
                                      : in.Byte(kByteLimitByte) % 64;
  }

  lua_State* L = luaL_newstate();
  Check(L != nullptr, "no Lua state");
  Check(lua_cpcall(L, OpenModule, nullptr) == 0, "require failed");
  lua_getglobal(L, "Quarnet");      // Quarnet
  lua_getfield(L, -1, "Skeinrow");  // Quarnet, Skeinrow
  lua_remove(L, -2);                // Skeinrow

  size_t limit = SIZE_MAX;
  if (d.height >= 0 && d.height <= kMaxPixels && cells >= 0 && cells <= kMaxPixels) {
    const size_t needed = kPointBytes * static_cast<size_t>(d.height > 2 ? d.height : 2);
    limit = ByteLimitOf(in.Byte(kByteLimitByte), needed);
  }
  CallRecord record;
  lua_pushlightuserdata(L, &limit);
  lua_pushlightuserdata(L, &record);
  lua_pushcclosure(L, CheckedSkeinrow, 3);  // checked Skeinrow
  const int base = 0;

  // Argument 1, the pixels.
  std::vector<unsigned char> heapCopy(pixels);  // exactly the needed size
  if (pixelsPassed) {
    switch (pixelKind) {
      case kLightUserdata:
        lua_pushlightuserdata(L, heapCopy.empty() ? nullptr : heapCopy.data());
        break;
      case kExactString:
        lua_pushlstring(L, reinterpret_cast<const char*>(pixels.data()), pixels.size());
        break;
      case kExactUserdata: {
        void* block = lua_newuserdata(L, pixels.size());
        if (!pixels.empty()) std::memcpy(block, pixels.data(), pixels.size());
        break;
      }
      case kShortString:
        lua_pushlstring(L, std::string(shortBytes, '\xff').c_str(), shortBytes);
        break;
      case kShortUserdata:
        std::memset(lua_newuserdata(L, shortBytes), 0xff, shortBytes);
        break;
      case kNilPixels:
        lua_pushnil(L);
        break;
      case kBooleanPixels:
        lua_pushboolean(L, 1);
        break;
      case kTablePixels:
        lua_newtable(L);
        break;
      default:
        lua_pushnumber(L, 1.0);
        break;
    }
  }
  // Arguments 2 to 9, and any beyond.
  for (int i = 0; i + 2 <= argumentCount; ++i) {
    const ArgumentKind kind = i < kNumericArguments ? kinds[i] : kNumber;
    const double value = i < kNumericArguments ? raw[i] : 1.0;
    char text[40];
    switch (kind) {
      case kNumber:
        lua_pushnumber(L, value);
        break;
      case kNumericString:
        std::snprintf(text, sizeof text, "%.17g", value);
        lua_pushstring(L, text);
        break;
      case kWordString:
        lua_pushstring(L, "width");
        break;
      case kNil:
        lua_pushnil(L);
        break;
      case kBoolean:
        lua_pushboolean(L, 1);
        break;
      case kTable:
        lua_newtable(L);
        break;
      default:
        lua_newuserdata(L, 8);
        break;
    }
  }

  const Prediction p = Predict(d, numbers, pixelsTrusted, limit, pixels);
  Check(lua_pcall(L, argumentCount, LUA_MULTRET, 0) == 0, "the call raised an error");
  const int results = lua_gettop(L) - base;
  Check(results == record.results, "returned a count other than its results");
  Check(results == p.results, "the wrong kind of answer");
  if (results == 0) {
    Check(record.topAfter == (record.topBefore >= kFillArguments ? 2 : 1) * record.topBefore,
          "no values, yet the stack changed");
    Check(record.argumentsKept, "no values, yet the arguments changed");
  } else {
    Check(record.topAfter == 4, "the stack holds more than the answer");
    if (p.answer.kind == quarnet_reference::AnswerKind::kNothingCovered) {
      Check(NumberAt(L, base + 1) == d.width && NumberAt(L, base + 2) == d.height,
            "nothing covered, yet not the decoded size");
      Check(NumberAt(L, base + 3) == 0 && NumberAt(L, base + 4) == 0,
            "nothing covered, yet not 0, 0");
    } else {
      CheckFullAnswer(L, base, p);
    }
  }
  lua_close(L);
  return 0;
}

}  // namespace
}  // namespace quarnet_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quarnet_fuzz::TestOneInput(data, size);
}
