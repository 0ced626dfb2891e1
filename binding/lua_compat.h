// What differs between the Lua versions the module is built for (5.1 and LuaJIT,
// 5.2, 5.3, 5.4), and how the entry point is exported on each system. The rest of
// the binding uses these names and never tests LUA_VERSION_NUM itself.
#ifndef QUARNET_BINDING_LUA_COMPAT_H
#define QUARNET_BINDING_LUA_COMPAT_H

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

#if defined(_WIN32)
#define QUARNET_EXPORT __declspec(dllexport)
#else
#define QUARNET_EXPORT __attribute__((visibility("default")))
#endif

namespace quarnet {

// The length in bytes of the string or full userdata at `index`, no metamethod asked.
inline size_t RawLength(lua_State* L, int index) {
#if LUA_VERSION_NUM >= 502
  return lua_rawlen(L, index);
#else
  return lua_objlen(L, index);
#endif
}

// Pushes a whole number of the answer (a canvas side or the vertex count): an integer
// where Lua has integers (5.3 on), unless it lies outside lua_Integer's range, and a
// number before 5.3.
inline void PushWhole(lua_State* L, int64_t value) {
#if LUA_VERSION_NUM >= 503
  if (value >= LUA_MININTEGER && value <= LUA_MAXINTEGER) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    return;
  }
#endif
  lua_pushnumber(L, static_cast<lua_Number>(value));
}

// Leaves the module table on the stack, with `functions` stored in it, the way Lua
// 5.1's luaL_register does in every version: the table already recorded as the loaded
// module `name`, or else the global table `name` (created when there is none) then
// recorded as the loaded module. A global `name` that is not a table is an error.
inline void RegisterModule(lua_State* L, const char* name, const luaL_Reg* functions) {
#if LUA_VERSION_NUM >= 502
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");  // loaded
  lua_getfield(L, -1, name);                          // loaded, module?
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);           // loaded
    lua_getglobal(L, name);  // loaded, global
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);           // loaded
      lua_newtable(L);         // loaded, module
      lua_pushvalue(L, -1);    // loaded, module, module
      lua_setglobal(L, name);  // loaded, module
    } else if (!lua_istable(L, -1)) {
      luaL_error(L, "name conflict for module '%s'", name);
      return;
    }
    lua_pushvalue(L, -1);       // loaded, module, module
    lua_setfield(L, -3, name);  // loaded, module
  }
  lua_remove(L, -2);               // module
  luaL_setfuncs(L, functions, 0);  // module
#else
  luaL_register(L, name, functions);  // module
#endif
}

}  // namespace quarnet

#endif  // QUARNET_BINDING_LUA_COMPAT_H
