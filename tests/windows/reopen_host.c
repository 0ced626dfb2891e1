/* A Windows host that opens a Lua state, requires Quarnet, traces a disc across
   every core, closes the state and carries on, three times over. Closing the state
   frees the DLL's handle while OpenMP's worker threads still run its code, so the
   DLL must stay loaded (pinned) for the host to survive.
   Usage: reopen_host MODULE_DIR */
#include <stdio.h>
#include <windows.h>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

static const char kScript[] =
    "package.cpath = ... .. '/?.dll'\n"
    "local Quarnet = require 'Quarnet'\n"
    "local row = {}\n"
    "for c = 0, 299 do row[#row + 1] = (c > 50 and c < 250) and '\\0\\0\\0\\255' or '\\0\\0\\0\\0' "
    "end\n"
    "local w, h, n = Quarnet.Skeinrow(table.concat(row):rep(300), 300, 300, 1, 0.5, 0, 2, 2, 7)\n"
    "assert(n == 300, 'vertex count ' .. tostring(n))\n";

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: reopen_host MODULE_DIR\n");
    return 2;
  }
  for (int round = 1; round <= 3; ++round) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, kScript) != 0) {
      fprintf(stderr, "round %d: %s\n", round, lua_tostring(L, -1));
      return 1;
    }
    lua_pushstring(L, argv[1]);
    if (lua_pcall(L, 1, 0, 0) != 0) {
      fprintf(stderr, "round %d: %s\n", round, lua_tostring(L, -1));
      return 1;
    }
    lua_close(L); /* frees the state's handle of Quarnet.dll */
    Sleep(100);   /* the worker threads wait or spin meanwhile */
    if (GetModuleHandleA("Quarnet.dll") == NULL) {
      fprintf(stderr, "round %d: Quarnet.dll was unloaded with its Lua state\n", round);
      return 1;
    }
  }
  printf("three Lua states opened, used and closed; Quarnet.dll stayed loaded\n");
  return 0;
}
