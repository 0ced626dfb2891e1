// A Lua 5.1 host for the Quarnet module: it loads the module with require and
// calls Skeinrow through Lua, the way an embedding application does.
#ifndef QUARNET_TOOLS_SKEINROW_LUA_HOST_H
#define QUARNET_TOOLS_SKEINROW_LUA_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "fill/fill.h"

struct lua_State;

namespace skeinrow {

// What Skeinrow answered, as Lua numbers.
struct TracedPath {
  double canvasWidth = 0.0;
  double canvasHeight = 0.0;
  int64_t count = 0;                   // vertices; 0 when nothing is covered
  std::vector<quarnet::Point> points;  // count vertices, each from an x, y pair
};

// How a call through the module went.
enum class CallStatus {
  kTraced,        // path holds the answer
  kNoModule,      // the module could not be loaded; error says why
  kNoAnswer,      // Skeinrow gave no values (its working memory could not be had)
  kModuleFailed,  // Skeinrow raised an error or answered something unexpected
};

// The module files to load, in order: Quarnet.so in the directory of the running
// program (the build tree keeps the module beside it), then in the module directory
// of the installation that the program belongs to.
std::vector<std::string> ModuleSearchPath();

// A Lua 5.1 state that has required the module, for any number of calls. The state
// is closed when the session goes.
struct ModuleSession {
  lua_State* state = nullptr;
  std::vector<std::string> moduleFiles;  // as OpenModule was given them
  ModuleSession() = default;
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;
  ~ModuleSession();
};

// Opens the session's state and makes require "Quarnet" load the first of moduleFiles
// that exists (by its full path; with none there, from package.cpath), then requires
// it. kTraced when the module is ready.
CallStatus OpenModule(const std::vector<std::string>& moduleFiles, ModuleSession& session,
                      std::string& error);

// Calls Skeinrow with the request's pixels as a light userdata and its numbers.
CallStatus TraceInSession(ModuleSession& session, const quarnet::FillRequest& request,
                          TracedPath& path, std::string& error);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LUA_HOST_H
