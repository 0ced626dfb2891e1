/*
 * Hosts the built module in Lua 5.1 states for the tests. OpenHostState makes a state and requires
 * the module under lua_cpcall. PushFillCall pushes Quarnet.Skeinrow with the pixel pointer and
 * eight numbers, and RunPushedCall runs whatever was pushed, turns every returned value into an
 * Answer, then restores the stack. ReferenceAnswer builds the Answer the serial model predicts in
 * the same shape, so the two compare with the bitwise operator==. MakePixels and ParallelCases
 * supply deterministic fixtures.
 */
#include "tests/support/lua_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/reference_fill.h"

namespace quarnet_test {
namespace {

// RGBA layout: the fourth byte of each pixel (offset 3) is the coverage that MakePixels draws and
// the reference compares against the threshold.
constexpr int kBytesPerPixel = 4;
constexpr uint64_t kNotANumberBits = ~uint64_t{0};

// Whether two lists of numbers hold the same bit patterns (NaNs included).
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // The four-iterator std::equal also fails on different lengths; comparing bits makes a NaN equal
  // to the same NaN and tells 0.0 from -0.0.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](double x, double y) { return Bits(x) == Bits(y); });
}

// Runs under lua_cpcall: points package.cpath at the build tree and requires the module.
int RequireModule(lua_State* L) {
  // Runs inside lua_cpcall, so an error while opening the libraries or requiring comes back to
  // OpenHostState as a status and message. Replacing cpath makes the C-library searcher look only
  // in QUARNET_MODULE_DIR.
  luaL_openlibs(L);
  lua_getglobal(L, "package");                    // package
  lua_pushstring(L, QUARNET_MODULE_DIR "/?.so");  // package, path
  lua_setfield(L, -2, "cpath");                   // package
  lua_getglobal(L, "require");                    // package, require
  lua_pushstring(L, "Quarnet");                   // package, require, name
  lua_call(L, 1, 0);                              // package
  return 0;
}

// index must be absolute, as RunPushedCall passes it; the pushes below would shift a negative
// index. Entries 1, 2, ... are read raw up to the first nil, then lua_next counts every key. For
// example {1.5, 2, nil, 4} gives coordinates {1.5, 2} and tableKeys 3.
void CaptureTable(lua_State* L, int index, Answer& answer) {
  for (int key = 1;; ++key) {
    lua_rawgeti(L, index, key);
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    // Only true numbers are read; a numeric string still records the NaN marker, so it differs
    // from any number.
    answer.coordinates.push_back(type == LUA_TNUMBER ? lua_tonumber(L, -1) : NotANumberEntry());
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  // lua_next needs the previous key on top, so only the value is popped.
  while (lua_next(L, index) != 0) {
    ++answer.tableKeys;
    lua_pop(L, 1);
  }
}

// A small generator for fixtures, independent of the module's own.
struct FixtureRandom {
  // Starts from the seed and wraps modulo 2^64.
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Bits 33 to 63 of the state, so each draw has at most 31 bits.
    return static_cast<uint32_t>(state >> 33);
  }
};

// Empty rows are row 1 and those whose remainder mod 37 is 20 to 23, such as 20–23 and 57–60.
bool IsEmptyRow(int32_t row) { return row == 1 || (row % 37 >= 20 && row % 37 < 24); }

}  // namespace

uint64_t Bits(double value) {
  uint64_t bits = 0;
  // Copies the eight bytes rather than casting pointers.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double NotANumberEntry() {
  double value = 0.0;
  std::memcpy(&value, &kNotANumberBits, sizeof value);
  return value;
}

bool Answer::operator==(const Answer& other) const {
  return status == other.status && types == other.types && SameBits(numbers, other.numbers) &&
         SameBits(coordinates, other.coordinates) && tableKeys == other.tableKeys &&
         error == other.error;
}

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << "{status " << answer.status << ", " << answer.types.size() << " values, "
       << answer.numbers.size() << " numbers, " << answer.coordinates.size() << " entries, "
       << answer.tableKeys << " table keys";
  if (!answer.error.empty()) *out << ", error \"" << answer.error << "\"";
  *out << "}";
}

lua_State* OpenHostState(std::string* error, lua_Alloc alloc, void* ud) {
  // The custom allocator and its ud are used only when alloc is given.
  lua_State* L = alloc != nullptr ? lua_newstate(alloc, ud) : luaL_newstate();
  if (L == nullptr) {
    *error = "no Lua state";
    return nullptr;
  }
  // On failure the state is closed before returning, so callers own only states that loaded the
  // module. lua_tostring gives null for an error value that is neither string nor number, hence
  // the fallback.
  if (lua_cpcall(L, RequireModule, nullptr) != 0) {
    const char* message = lua_tostring(L, -1);
    *error = message != nullptr ? message : "require failed";
    lua_close(L);
    return nullptr;
  }
  return L;
}

void PushFillCall(lua_State* L, const unsigned char* pixels, const FillArguments& arguments) {
  lua_getglobal(L, "Quarnet");                                   // Quarnet
  lua_getfield(L, -1, "Skeinrow");                               // Quarnet, Skeinrow
  // Dropping the Quarnet table leaves the function directly above the caller's base, as
  // RunPushedCall expects.
  lua_remove(L, -2);                                             // Skeinrow
  // The cast only satisfies lua_pushlightuserdata's void*. Only the pointer is passed, so the
  // buffer must outlive the call.
  lua_pushlightuserdata(L, const_cast<unsigned char*>(pixels));  // Skeinrow, pixels
  // Eight numbers in the call's parameter order; with the pixels they make kFillArgumentCount
  // arguments.
  for (double value : {arguments.width, arguments.height, arguments.spacing, arguments.angle,
                       arguments.threshold, arguments.jitterX, arguments.jitterY, arguments.seed}) {
    lua_pushnumber(L, value);
  }
}

Answer RunPushedCall(lua_State* L, int base, int arguments) {
  Answer answer;
  // There is no message handler. On error the only value above base is the message, which lands in
  // answer.error beside the nonzero status.
  answer.status = lua_pcall(L, arguments, LUA_MULTRET, 0);
  const int top = lua_gettop(L);
  // The call replaced the function and its arguments, so results start at base + 1.
  for (int index = base + 1; index <= top; ++index) {
    const int type = lua_type(L, index);
    answer.types.push_back(type);
    if (type == LUA_TNUMBER) {
      answer.numbers.push_back(lua_tonumber(L, index));
    } else if (type == LUA_TTABLE) {
      CaptureTable(L, index, answer);
    } else if (type == LUA_TSTRING) {
      // A later string result overwrites an earlier one.
      answer.error = lua_tostring(L, index);
    }
  }
  lua_settop(L, base);
  return answer;
}

Answer CallFill(lua_State* L, const unsigned char* pixels, const FillArguments& arguments) {
  const int base = lua_gettop(L);
  PushFillCall(L, pixels, arguments);
  return RunPushedCall(L, base);
}

std::vector<unsigned char> MakePixels(int32_t width, int32_t height, uint32_t seed) {
  // The size is computed in size_t so the product cannot overflow int. width and height must be
  // positive; ParallelCases checks this before calling.
  std::vector<unsigned char> pixels(size_t{kBytesPerPixel} * width * height);
  FixtureRandom random{seed};
  // Ellipse centred in the image, with half-axes of 40 % of the width and 45 % of the height.
  const double cx = width * 0.5;
  const double cy = height * 0.5;
  const double rx = width * 0.4;
  const double ry = height * 0.45;
  for (int32_t row = 0; row < height; ++row) {
    const double dy = (row + 0.5 - cy) / ry;
    const double half = dy * dy < 1.0 ? rx * std::sqrt(1.0 - dy * dy) : -1.0;
    // One draw per row, from -2 to 2, moves both edges of that row. Then one draw per pixel
    // follows, so any change to this order changes every fixture.
    const int32_t ragged = static_cast<int32_t>(random.Next() % 5) - 2;
    for (int32_t column = 0; column < width; ++column) {
      const size_t index = static_cast<size_t>(width) * row + column;
      unsigned char* pixel = &pixels[kBytesPerPixel * index];
      const uint32_t noise = random.Next();
      pixel[0] = static_cast<unsigned char>(noise);
      pixel[1] = static_cast<unsigned char>(noise >> 8);
      pixel[2] = static_cast<unsigned char>(noise >> 16);
      const double dx = std::fabs(column + 0.5 - cx);
      if (IsEmptyRow(row)) {
        pixel[3] = 0;
      } else if (dx <= half + ragged) {
        // Inside the ellipse the alpha is 200 + (0..55), that is 200 to 255.
        pixel[3] = static_cast<unsigned char>(200 + noise % 56);
      } else {
        // About one pixel in 64 becomes a speck with alpha 0 to 39.
        pixel[3] = noise % 64 == 0 ? static_cast<unsigned char>(noise >> 24) % 40 : 0;
      }
    }
  }
  return pixels;
}

std::vector<FillCase> ParallelCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The tall cases have tens of thousands of vertices, and the wide one samples some
  // 300,000 mask entries: far more work in every parallel stage than is worth sharing
  // among threads. At spacing 1 over 50,000 rows the row product needs 64 bits (from
  // 46,341 rows on). The masks: 1.4 MB (wide), small enough for any cache; 8 to 10 MB;
  // and 32 MB (160 wide), larger than any cache, which the sampling takes in rounds.
  std::vector<FillCase> cases = {
      {"tall, spacing 1, jitter", {48, 50000, 1, 0.7, 100, 3, 5, 11}, {}},
      {"tall, spacing 2, threshold 0", {48, 40000, 2, -2.1, 0, 0, 0, 0}, {}},
      {"tall, NaN angle", {48, 40000, 1, nan, 100, 0, 0, 0}, {}},
      {"tall and wide, spacing 1", {160, 50000, 1, 0.3, 100, 0, 0, 0}, {}},
      {"wide, huge angle, x jitter", {700, 500, 1, 1e5, 0, 50, 0, -7}, {}},
      {"negative threshold", {300, 300, 1, 0.25, -1, 0, 0, 0}, {}},
      {"nothing covered", {700, 500, 3, 0.5, 255, 0, 0, 0}, {}},
      {"one pixel", {1, 1, 1, 0, 0, 0, 0, 0}, {}},
      {"negative height", {10, -5, 1, 0, 0, 0, 0, 0}, {}},
  };
  // Seeds advance only for cases given pixels, so inserting such a case shifts the fixtures of
  // every later one.
  uint32_t seed = 1;
  for (FillCase& c : cases) {
    const auto width = static_cast<int32_t>(c.arguments.width);
    const auto height = static_cast<int32_t>(c.arguments.height);
    if (width > 0 && height > 0) c.pixels = MakePixels(width, height, seed++);
    // Alpha 255 is above threshold 0, so the single pixel is covered.
    if (c.name == "one pixel") c.pixels[3] = 255;  // covered
  }
  return cases;
}

Answer ReferenceAnswer(const FillCase& c) {
  const FillArguments& a = c.arguments;
  const double numbers[] = {a.width,     a.height,  a.spacing, a.angle,
                            a.threshold, a.jitterX, a.jitterY, a.seed};
  // An empty fixture passes null; the reference reads no pixels when width or height is 0 or less.
  const quarnet_reference::Answer expected = quarnet_reference::ReferenceFill(
      quarnet_reference::DecodeRequest(c.pixels.empty() ? nullptr : c.pixels.data(), numbers));
  Answer answer;
  // A default Answer, with status 0 and no types, stands for a call returning nothing, as with
  // "negative height".
  if (expected.kind == quarnet_reference::AnswerKind::kNoValues) return answer;
  // The first three results are numbers: canvas width, canvas height, then a count.
  answer.types = {LUA_TNUMBER, LUA_TNUMBER, LUA_TNUMBER};
  answer.numbers = {expected.canvasWidth, expected.canvasHeight};
  // Nothing covered: width and height as decoded, then two zeros.
  if (expected.kind == quarnet_reference::AnswerKind::kNothingCovered) {
    answer.types.push_back(LUA_TNUMBER);
    answer.numbers.push_back(0.0);
    answer.numbers.push_back(0.0);
    return answer;
  }
  answer.types.push_back(LUA_TTABLE);
  // The third number is the vertex count, count + 1 of the path.
  answer.numbers.push_back(static_cast<double>(expected.vertices.size()));
  for (const quarnet_reference::Vertex& v : expected.vertices) {
    answer.coordinates.push_back(v.x);
    answer.coordinates.push_back(v.y);
  }
  // The table holds each vertex as two consecutive entries, x then y, and no other keys.
  answer.tableKeys = static_cast<int>(2 * expected.vertices.size());
  return answer;
}

}  // namespace quarnet_test
