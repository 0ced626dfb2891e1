// The Lua module "Quarnet": its entry point and its one function, Skeinrow.
// This is the only code that talks to Lua.
#include <cstddef>
#include <cstdint>

#include "binding/keep_loaded.h"
#include "binding/lua_compat.h"
#include "binding/skeinrow.h"
#include "path/fill.h"

namespace quarnet {
namespace {

constexpr const char* kModuleName = "Quarnet";
constexpr int kBytesPerPixel = 4;
// LuaJIT's type tag for FFI cdata; PUC Lua never reports it.
constexpr int kLuaJitCdataType = 10;

enum Argument {
  kPixels = 1,
  kWidth,
  kHeight,
  kSpacing,
  kAngle,
  kThreshold,
  kJitterX,
  kJitterY,
  kSeed
};

int32_t IntegerArgument(lua_State* L, int index) {
  return NumberToInt32(static_cast<double>(lua_tonumber(L, index)));
}

FillRequest ReadFillRequest(lua_State* L) {
  FillRequest request;
  request.width = IntegerArgument(L, kWidth);
  request.height = IntegerArgument(L, kHeight);
  request.spacing = IntegerArgument(L, kSpacing);
  request.angle = static_cast<double>(lua_tonumber(L, kAngle));
  request.threshold = IntegerArgument(L, kThreshold);
  request.jitterX = IntegerArgument(L, kJitterX);
  request.jitterY = IntegerArgument(L, kJitterY);
  request.seed = IntegerArgument(L, kSeed);
  return request;
}

// The pixel buffer of argument 1 for `cells` pixels, or null when the argument can't
// hold them. A light userdata or an FFI array is taken at its word; a full userdata
// or a string must hold at least cells * 4 bytes.
const unsigned char* PixelArgument(lua_State* L, int64_t cells) {
  size_t needed = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(cells), size_t{kBytesPerPixel}, &needed)) {
    return nullptr;
  }
  switch (lua_type(L, kPixels)) {
    case LUA_TLIGHTUSERDATA:
    case kLuaJitCdataType:
      return static_cast<const unsigned char*>(lua_topointer(L, kPixels));
    case LUA_TUSERDATA:
      if (RawLength(L, kPixels) < needed) return nullptr;
      return static_cast<const unsigned char*>(lua_topointer(L, kPixels));
    case LUA_TSTRING:  // the type test keeps a number from being turned into a string
      if (RawLength(L, kPixels) < needed) return nullptr;
      return reinterpret_cast<const unsigned char*>(lua_tostring(L, kPixels));
    default:
      return nullptr;
  }
}

// Runs under lua_pcall with the FillResult as a light userdata; leaves the table of
// flattened coordinates x1, y1, x2, y2, ...
int PushCoordinates(lua_State* L) {
  const FillResult* result = static_cast<const FillResult*>(lua_touserdata(L, 1));
  lua_createtable(L, 0, 0);  // table
  for (int32_t k = 0; k < result->vertexCount; ++k) {
    const Point& point = result->points[k];
    lua_pushnumber(L, 2.0 * k + 1);  // table, key
    lua_pushnumber(L, point.x);      // table, key, x
    lua_settable(L, -3);             // table
    lua_pushnumber(L, 2.0 * k + 2);  // table, key
    lua_pushnumber(L, point.y);      // table, key, y
    lua_settable(L, -3);             // table
  }
  return 1;
}

// Pushes the canvas size and the vertex count.
void PushHeader(lua_State* L, const FillResult& result) {
  PushWhole(L, result.canvas.width);
  PushWhole(L, result.canvas.height);
  PushWhole(L, result.vertexCount);
}

int Skeinrow(lua_State* L) { return CallSkeinrow(L, SIZE_MAX); }

const luaL_Reg kFunctions[] = {
    {"Skeinrow", Skeinrow},
    {nullptr, nullptr},
};

}  // namespace

int CallSkeinrow(lua_State* L, size_t byteLimit) {
  FillRequest request = ReadFillRequest(L);
  const int64_t cells = int64_t{request.width} * request.height;
  if (request.height < 0 || cells < 0) return 0;
  if (cells > 0) {
    request.pixels = PixelArgument(L, cells);
    if (request.pixels == nullptr) return 0;
  }

  // Pushed before any memory is owned: a memory error raised here leaks nothing.
  lua_pushcfunction(L, PushCoordinates);  // args, pusher
  WorkingBuffers buffers = ObtainWorkingBuffers(request.width, request.height, byteLimit);
  if (!HasWorkingBuffers(buffers)) {
    ReleaseWorkingBuffers(buffers);
    lua_pop(L, 1);  // args
    return 0;
  }

  const FillResult result = TraceFill(request, buffers);
  if (result.vertexCount == 0) {
    ReleaseWorkingBuffers(buffers);
    lua_settop(L, 0);       // (empty)
    PushHeader(L, result);  // width, height, 0
    PushWhole(L, 0);        // width, height, 0, 0
    return 4;
  }

  // WARNING: filling the table can raise a Lua memory error, which longjmps past
  // this frame. It runs under lua_pcall so that the buffers are released first and
  // the error is raised again afterwards.
  lua_pushlightuserdata(L, const_cast<FillResult*>(&result));  // args, pusher, result
  const int status = lua_pcall(L, 1, 1, 0);                    // args, table or error
  ReleaseWorkingBuffers(buffers);
  if (status != 0) return lua_error(L);

  lua_insert(L, 1);       // table, args
  lua_settop(L, 1);       // table
  PushHeader(L, result);  // table, width, height, count
  lua_pushvalue(L, 1);    // table, width, height, count, table
  lua_remove(L, 1);       // width, height, count, table
  return 4;
}

}  // namespace quarnet

extern "C" QUARNET_EXPORT int luaopen_Quarnet(lua_State* L) {
  quarnet::KeepModuleLoaded();
  quarnet::RegisterModule(L, quarnet::kModuleName, quarnet::kFunctions);  // Quarnet
  return 1;
}
