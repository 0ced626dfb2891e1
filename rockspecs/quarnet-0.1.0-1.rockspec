-- Builds and installs the Quarnet module with CMake: luarocks make rockspecs/quarnet-0.1.0-1.rockspec
-- The version (here and in the file name) is the one in VERSION; a test checks it.
rockspec_format = "3.0"
package = "quarnet"
version = "0.1.0-1"
source = {
  url = "git+file:///dev/null",  -- no public home yet: build from a checkout with luarocks make
}
description = {
  summary = "Zig-zag fill paths over the covered pixels of an RGBA buffer",
  detailed = [[
    Quarnet is a C++ module for hosts that embed Lua 5.1 to 5.4 or LuaJIT. Its one
    function, Quarnet.Skeinrow(pixels, width, height, spacing, angle, threshold, jitterX,
    jitterY, seed), samples evenly spaced rows of the covered pixels of an image and
    answers the canvas size, the vertex count and the vertices of a back-and-forth
    polyline over them.
  ]],
  license = "MIT",
}
dependencies = {
  "lua >= 5.1, < 5.5",
}
build = {
  type = "cmake",
  variables = {
    CMAKE_BUILD_TYPE = "Release",
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    -- The headers of the Lua that LuaRocks builds for: CMake takes QUARNET_LUA, the
    -- Lua version, from their lua.h.
    LUA_INCLUDE_DIR = "$(LUA_INCDIR)",
    QUARNET_LUA_MODULE_DIR = "$(LIBDIR)",
    QUARNET_COMMAND = "OFF",
    QUARNET_TESTS = "OFF",
  },
  platforms = {
    windows = {
      variables = {
        LUA_LIBRARIES = "$(LUA_LIBDIR)/$(LUALIB)",  -- a Windows module links the Lua DLL
      },
    },
  },
}
