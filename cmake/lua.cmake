# Lua, found once for every target, for the version QUARNET_LUA. Included from the
# top-level CMakeLists.txt. quarnet_lua: the headers of the Lua the module is built for
# (Debian's liblua5.X-dev, or LUA_INCLUDE_DIR); on Linux and macOS the module takes the
# Lua API from its host program, so nothing is linked. Windows has no lookup of symbols
# in the host program: there the module links against the Lua DLL's import library.
find_path(LUA_INCLUDE_DIR lua.hpp PATH_SUFFIXES lua${QUARNET_LUA} REQUIRED)
quarnet_header_lua_version("${LUA_INCLUDE_DIR}" header_lua)
if(NOT header_lua STREQUAL QUARNET_LUA)
  message(FATAL_ERROR "${LUA_INCLUDE_DIR}/lua.h is not Lua ${QUARNET_LUA} but '${header_lua}': "
                      "set LUA_INCLUDE_DIR to the headers of Lua ${QUARNET_LUA}")
endif()
add_library(quarnet_lua INTERFACE)
target_include_directories(quarnet_lua INTERFACE ${LUA_INCLUDE_DIR})
if(WIN32)
  string(REPLACE "." "" lua_short "${QUARNET_LUA}")
  find_library(LUA_LIBRARIES NAMES lua${lua_short} lua${QUARNET_LUA} lua REQUIRED)
  target_link_libraries(quarnet_lua INTERFACE ${LUA_LIBRARIES})
endif()
# The programs that host Lua 5.1 themselves (the tests, the benchmark, the fuzz
# target) link it as well: quarnet_lua_host. LuaJIT's headers and library, for the
# tests and the benchmark that host LuaJIT: quarnet_luajit.
if(QUARNET_LUA STREQUAL "5.1" AND NOT WIN32 AND
   (QUARNET_TESTS OR QUARNET_BENCH OR QUARNET_FUZZ))
  find_library(LUA51_LIBRARY NAMES lua5.1 REQUIRED)
  add_library(quarnet_lua_host INTERFACE)
  target_link_libraries(quarnet_lua_host INTERFACE quarnet_lua ${LUA51_LIBRARY})
  if(QUARNET_TESTS OR QUARNET_BENCH)
    find_path(LUAJIT_INCLUDE_DIR luajit.h PATH_SUFFIXES luajit-2.1 REQUIRED)
    find_library(LUAJIT_LIBRARY NAMES luajit-5.1 REQUIRED)
    add_library(quarnet_luajit INTERFACE)
    target_include_directories(quarnet_luajit INTERFACE ${LUAJIT_INCLUDE_DIR})
    target_link_libraries(quarnet_luajit INTERFACE ${LUAJIT_LIBRARY})
  endif()
endif()
