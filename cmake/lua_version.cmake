# quarnet_header_lua_version(INCLUDE_DIR RESULT): the Lua version ("5.1" to "5.4") that
# INCLUDE_DIR/lua.h declares. The default of QUARNET_LUA comes from it when only
# LUA_INCLUDE_DIR is given, and cmake/lua.cmake checks the headers it finds with it.
function(quarnet_header_lua_version include_dir result)
  file(STRINGS "${include_dir}/lua.h" line REGEX "^#define[ \t]+LUA_VERSION_NUM[ \t]")
  string(REGEX REPLACE "^.*LUA_VERSION_NUM[ \t]+5(0)?([0-9]+).*$" "5.\\2" version "${line}")
  set(${result} "${version}" PARENT_SCOPE)
endfunction()
