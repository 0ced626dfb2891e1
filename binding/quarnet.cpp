// The Lua module "Quarnet": its entry point and its one function, Skeinrow.
// This is the only code that talks to Lua.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "binding/arguments.h"
#include "binding/cdata.h"
#include "binding/keep_loaded.h"
#include "binding/lua_compat.h"
#include "binding/skeinrow.h"
#include "fill/fill.h"

namespace quarnet {
namespace {

constexpr const char* kModuleName = "Quarnet";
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

// A cdata pixel argument, and what InspectCdata makes of it.
struct CdataQuery {
  size_t needed = 0;                      // the bytes the request reads
  const unsigned char* pixels = nullptr;  // the buffer, or null when the value can't serve
};

// The registry key (its address) of the table of functions the module asks about a
// cdata: Lua's tonumber, LuaJIT's ffi.typeof and ffi.sizeof, and the __tostring of C
// types, as the module found them itself. None of them is looked up again once taken,
// so a host that replaces a global or a field of the ffi library afterwards can't
// decide how many bytes are read.
constexpr char kAskedFunctionsKey = 'Q';

// Field names in that table.
constexpr const char* kToNumber = "tonumber";
constexpr const char* kTypeOf = "typeof";
constexpr const char* kSizeOf = "sizeof";
constexpr const char* kTypeText = "tostring";

// Pushes the table of asked functions, creating it when there is none.
void PushAskedFunctions(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kAskedFunctionsKey));  // key
  lua_rawget(L, LUA_REGISTRYINDEX);                                  // table or nil
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);                                                     // (as before)
  lua_newtable(L);                                                   // table
  lua_pushlightuserdata(L, const_cast<char*>(&kAskedFunctionsKey));  // table, key
  lua_pushvalue(L, -2);                                              // table, key, table
  lua_rawset(L, LUA_REGISTRYINDEX);                                  // table
}

// Stores the value on top of the stack (popping it) as field `name` of the table at
// `table` when it is a C function: LuaJIT's own library functions are, a Lua function
// put in their place is not.
void KeepCFunction(lua_State* L, int table, const char* name) {
  if (lua_iscfunction(L, -1)) {
    lua_setfield(L, table, name);
  } else {
    lua_pop(L, 1);
  }
}

// Takes ffi.typeof, ffi.sizeof and the __tostring of C types into the table at `table`
// from LuaJIT's ffi library as package.loaded holds it, when they are not there yet and
// the library is loaded. Raises only Lua's memory error.
void TakeFfiFunctions(lua_State* L, int table) {
  lua_getfield(L, table, kSizeOf);  // sizeof or nil
  const bool taken = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (taken) return;
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");  // loaded
  if (!lua_istable(L, -1)) return lua_pop(L, 1);
  lua_pushliteral(L, "ffi");  // loaded, "ffi"
  lua_rawget(L, -2);          // loaded, ffi
  if (!lua_istable(L, -1)) return lua_pop(L, 2);
  lua_pushstring(L, kTypeOf);  // loaded, ffi, "typeof"
  lua_rawget(L, -2);           // loaded, ffi, typeof
  lua_pushstring(L, kSizeOf);  // loaded, ffi, typeof, "sizeof"
  lua_rawget(L, -3);           // loaded, ffi, typeof, sizeof
  if (!lua_iscfunction(L, -2) || !lua_iscfunction(L, -1)) return lua_pop(L, 4);
  // The __tostring of the metatable all cdata share, from a C type made here.
  lua_pushvalue(L, -2);           // ..., typeof, sizeof, typeof
  lua_pushliteral(L, "uint8_t");  // ..., typeof, sizeof, typeof, "uint8_t"
  if (lua_pcall(L, 1, 1, 0) != 0 || !lua_getmetatable(L, -1)) return lua_pop(L, 5);
  lua_pushliteral(L, "__tostring");  // ..., typeof, sizeof, ctype, meta, "__tostring"
  lua_rawget(L, -2);                 // ..., typeof, sizeof, ctype, meta, tostring
  if (!lua_iscfunction(L, -1)) return lua_pop(L, 7);
  lua_setfield(L, table, kTypeText);  // loaded, ffi, typeof, sizeof, ctype, meta
  lua_pop(L, 2);                      // loaded, ffi, typeof, sizeof
  lua_setfield(L, table, kSizeOf);    // loaded, ffi, typeof
  lua_setfield(L, table, kTypeOf);    // loaded, ffi
  lua_pop(L, 2);                      // (as before)
}

// Runs when the module loads: takes Lua's tonumber, and LuaJIT's ffi functions when the
// ffi library is loaded by then.
void TakeAskedFunctions(lua_State* L) {
  PushAskedFunctions(L);  // table
  const int table = lua_gettop(L);
  lua_getglobal(L, kToNumber);  // table, tonumber
  KeepCFunction(L, table, kToNumber);
  TakeFfiFunctions(L, table);
  lua_pop(L, 1);  // (as before)
}

// Pushes the asked function `name` of the table at `table`; raises an error when the
// module has none.
void PushAsked(lua_State* L, int table, const char* name) {
  lua_getfield(L, table, name);  // function or nil
  if (!lua_isfunction(L, -1)) luaL_error(L, "no %s taken", name);
}

// Calls the asked function `name` with the value at index 1; pushes the one result.
void CallAsked(lua_State* L, int table, const char* name, int argument) {
  PushAsked(L, table, name);   // function
  lua_pushvalue(L, argument);  // function, value
  lua_call(L, 1, 1);           // result
}

// True when the value at `index` is a ctype object, what ffi.typeof returns, rather than
// a value of that type. A ctype object's storage is the 4-byte number of the type it
// stands for, the same number as in the ctype object at `ctype`; when the value's first
// bytes differ from it, the value can't be one. Otherwise Lua's own tonumber (as the
// module took it) decides: it turns a ctype object into that number, and an array,
// struct, union, pointer or reference to one of them into nil, without calling any
// metamethod.
bool IsCtypeObject(lua_State* L, int index, int ctype, int asked) {
  uint32_t own = 0;
  uint32_t type = 0;
  std::memcpy(&own, lua_topointer(L, index), sizeof own);
  std::memcpy(&type, lua_topointer(L, ctype), sizeof type);
  if (own != type) return false;
  CallAsked(L, asked, kToNumber, index);  // number or nil
  const bool isCtype = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == type;
  lua_pop(L, 1);  // (as before)
  return isCtype;
}

// Runs under lua_pcall with the cdata and a CdataQuery (light userdata) as arguments,
// and fills in query->pixels. It asks the ffi library's functions, as the module took
// them, for the value's C type in its string form (ClassifyCtype) and for its size
// (ffi.sizeof, which counts a variable-length array's actual bytes):
// - an array, struct or union: its own storage, when its size is at least `needed`;
// - a pointer: the address its storage holds, unchecked like a light userdata;
// - a reference: the address its storage holds, when the object referred to is at
//   least `needed` bytes;
// - anything else, or a ctype object: nothing.
int InspectCdata(lua_State* L) {
  CdataQuery* query = static_cast<CdataQuery*>(lua_touserdata(L, 2));
  PushAskedFunctions(L);  // value, query, asked
  const int asked = lua_gettop(L);
  TakeFfiFunctions(L, asked);       // when ffi was loaded after the module
  CallAsked(L, asked, kTypeOf, 1);  // value, query, asked, ctype
  const int ctype = lua_gettop(L);
  CallAsked(L, asked, kTypeText, ctype);  // ..., ctype, text
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  if (text == nullptr) return 0;
  const CdataKind kind = ClassifyCtype(std::string_view(text, length));
  if (kind == CdataKind::kOther) return 0;

  CallAsked(L, asked, kSizeOf, 1);  // ..., ctype, text, size
  uint64_t size = 0;
  if (lua_type(L, -1) != LUA_TNUMBER || !ByteCount(lua_tonumber(L, -1), &size)) return 0;
  if (kind != CdataKind::kPointer && size < query->needed) return 0;
  if (kind == CdataKind::kPointer && size != sizeof(void*)) return 0;  // e.g. __ptr32
  // Every storage read below holds at least 4 bytes: an array or struct of `needed`
  // bytes or more (a request reads at least one pixel), a ctype object, or a pointer.
  if (IsCtypeObject(L, 1, ctype, asked)) return 0;

  const void* storage = lua_topointer(L, 1);
  if (kind == CdataKind::kInline) {
    query->pixels = static_cast<const unsigned char*>(storage);
  } else {
    const unsigned char* address = nullptr;
    std::memcpy(&address, storage, sizeof address);
    query->pixels = address;
  }
  return 0;
}

// The buffer of a LuaJIT cdata pixel argument that must hold `needed` bytes, or null.
// The ffi library is asked under lua_pcall: any error raised while asking (no ffi
// library, a type whose size LuaJIT can't tell, memory running out) gives null with
// the stack as it was. Only pushing InspectCdata itself can raise, and only Lua's
// memory error; it happens before the call owns any memory.
const unsigned char* CdataPixels(lua_State* L, size_t needed) {
  CdataQuery query;
  query.needed = needed;
  lua_pushcfunction(L, InspectCdata);  // args, inspect
  lua_pushvalue(L, kPixels);           // args, inspect, value
  lua_pushlightuserdata(L, &query);    // args, inspect, value, query
  if (lua_pcall(L, 2, 0, 0) != 0) {    // args, error
    lua_pop(L, 1);                     // args
    return nullptr;
  }
  return query.pixels;
}

// The pixel buffer of argument 1 for `cells` pixels, or null when the argument can't
// hold them. A light userdata is taken at its word; a full userdata or a string must
// hold at least cells * 4 bytes; a LuaJIT cdata is judged by CdataPixels.
const unsigned char* PixelArgument(lua_State* L, int64_t cells) {
  size_t needed = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(cells), size_t{kBytesPerPixel}, &needed)) {
    return nullptr;
  }
  switch (lua_type(L, kPixels)) {
    case LUA_TLIGHTUSERDATA:
      return static_cast<const unsigned char*>(lua_topointer(L, kPixels));
    case kLuaJitCdataType:
      return CdataPixels(L, needed);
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

// Pushes the canvas size and the vertex count of a path.
void PushHeader(lua_State* L, const FillResult& result) {
  PushWhole(L, result.canvas.width);
  PushWhole(L, result.canvas.height);
  PushWhole(L, result.vertexCount);
}

// Replaces the stack with the nothing-covered answer: the width and height as decoded,
// 0 and 0. Returns 4.
int PushNothingCovered(lua_State* L, const FillRequest& request) {
  lua_settop(L, 0);              // (empty)
  PushWhole(L, request.width);   // width
  PushWhole(L, request.height);  // width, height
  PushWhole(L, 0);               // width, height, 0
  PushWhole(L, 0);               // width, height, 0, 0
  return 4;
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

  if (!TakesWorkingMemory(request.width, request.height)) return PushNothingCovered(L, request);

  // Pushed before any memory is owned: a memory error raised here leaks nothing.
  lua_pushcfunction(L, PushCoordinates);  // args, pusher
  WorkingMemory memory = ObtainWorkingMemory(request.width, request.height, byteLimit);
  if (memory.points == nullptr) {
    lua_pop(L, 1);  // args
    return 0;
  }

  const FillResult result = TraceFill(request, memory);
  if (result.vertexCount == 0) {
    ReleaseWorkingMemory(memory);
    return PushNothingCovered(L, request);
  }

  // WARNING: filling the table can raise a Lua memory error, which longjmps past
  // this frame. It runs under lua_pcall so that the memory is released first and
  // the error is raised again afterwards.
  lua_pushlightuserdata(L, const_cast<FillResult*>(&result));  // args, pusher, result
  const int status = lua_pcall(L, 1, 1, 0);                    // args, table or error
  ReleaseWorkingMemory(memory);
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
  quarnet::TakeAskedFunctions(L);
  quarnet::RegisterModule(L, quarnet::kModuleName, quarnet::kFunctions);  // Quarnet
  return 1;
}
