#include "tools/skeinrow/lua_host.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <lua.hpp>

namespace skeinrow {
namespace {

constexpr const char* kModuleName = "Quarnet";
constexpr const char* kFunctionName = "Skeinrow";
constexpr const char* kEntryPoint = "luaopen_Quarnet";
constexpr int kArguments = 9;
constexpr int kAnswerValues = 4;

constexpr const char* kFunctionKey = "skeinrow.Skeinrow";  // the function, in the registry

// The inputs and outputs of the protected part of a call. It owns nothing: a Lua
// error that unwinds the protected part leaves no memory behind, and the outputs
// are plain stores into room that the caller made beforehand.
struct ProtectedCall {
  const quarnet::FillRequest* request;
  bool answered;
  double canvasWidth;
  double canvasHeight;
  double count;
  quarnet::Point* points;  // room for `capacity` vertices
  size_t capacity;
};

// Makes require "Quarnet" load the first of the files that exists, by its full path
// through package.loadlib and package.preload: no character of the path means
// anything to Lua, as ';' and '?' would in package.cpath. With none there, require
// searches package.cpath as usual.
int PreloadModule(lua_State* L, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (access(file.c_str(), F_OK) != 0) continue;
    lua_getglobal(L, "package");      // package
    lua_getfield(L, -1, "loadlib");   // package, loadlib
    lua_pushstring(L, file.c_str());  // package, loadlib, file
    lua_pushstring(L, kEntryPoint);   // package, loadlib, file, entry
    lua_call(L, 2, 2);                // package, loader|nil, message
    if (!lua_isfunction(L, -2)) {
      const char* message = lua_tostring(L, -1);  // the loader's, usually naming the file
      if (message != nullptr && std::strstr(message, file.c_str()) != nullptr) {
        return luaL_error(L, "%s", message);
      }
      return luaL_error(L, "%s: %s", file.c_str(), message != nullptr ? message : "not loaded");
    }
    lua_pop(L, 1);                     // package, loader
    lua_getfield(L, -2, "preload");    // package, loader, preload
    lua_pushvalue(L, -2);              // package, loader, preload, loader
    lua_setfield(L, -2, kModuleName);  // package, loader, preload
    lua_pop(L, 3);                     // (empty)
    return 0;
  }
  return 0;
}

// Copies the four answer values at stack index `first` into the call.
int ReadAnswer(lua_State* L, int first, ProtectedCall& call) {
  call.canvasWidth = lua_tonumber(L, first);
  call.canvasHeight = lua_tonumber(L, first + 1);
  call.count = lua_tonumber(L, first + 2);
  const double count = call.count;
  if (!(count >= 0.0) || count != std::floor(count) || count > static_cast<double>(call.capacity)) {
    return luaL_error(L, "%s answered a vertex count of %f", kFunctionName, count);
  }
  if (count == 0.0) {
    call.answered = true;
    return 0;
  }
  const int table = first + 3;
  if (!lua_istable(L, table))
    return luaL_error(L, "%s answered no coordinate table", kFunctionName);
  const size_t numbers = static_cast<size_t>(count) * 2;
  for (size_t i = 0; i < numbers; ++i) {
    lua_rawgeti(L, table, static_cast<int>(i + 1));  // ..., coordinate
    if (lua_type(L, -1) != LUA_TNUMBER) {
      return luaL_error(L, "%s answered a table without coordinate %d", kFunctionName,
                        static_cast<int>(i + 1));
    }
    (i % 2 == 0 ? call.points[i / 2].x : call.points[i / 2].y) = lua_tonumber(L, -1);
    lua_pop(L, 1);  // ...
  }
  call.answered = true;
  return 0;
}

// Runs under lua_cpcall: opens the libraries, requires the module (one of the files
// given, by its path) and keeps its function in the registry.
int LoadProtected(lua_State* L) {
  const auto& files = *static_cast<const std::vector<std::string>*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  luaL_openlibs(L);
  PreloadModule(L, files);
  lua_getglobal(L, "require");     // require
  lua_pushstring(L, kModuleName);  // require, name
  lua_call(L, 1, 1);               // module
  if (!lua_istable(L, 1)) return luaL_error(L, "require gave no module table");
  lua_getfield(L, 1, kFunctionName);  // module, Skeinrow
  if (!lua_isfunction(L, 2)) return luaL_error(L, "the module has no function %s", kFunctionName);
  lua_setfield(L, LUA_REGISTRYINDEX, kFunctionKey);  // module
  return 0;
}

// Runs under lua_cpcall: calls the kept function with the request.
int CallProtected(lua_State* L) {
  ProtectedCall& call = *static_cast<ProtectedCall*>(lua_touserdata(L, 1));
  const quarnet::FillRequest& request = *call.request;
  lua_settop(L, 0);
  lua_getfield(L, LUA_REGISTRYINDEX, kFunctionKey);  // Skeinrow
  lua_pushlightuserdata(L, const_cast<unsigned char*>(request.pixels));
  lua_pushnumber(L, request.width);
  lua_pushnumber(L, request.height);
  lua_pushnumber(L, request.spacing);
  lua_pushnumber(L, request.angle);
  lua_pushnumber(L, request.threshold);
  lua_pushnumber(L, request.jitterX);
  lua_pushnumber(L, request.jitterY);
  lua_pushnumber(L, request.seed);       // Skeinrow, 9 arguments
  lua_call(L, kArguments, LUA_MULTRET);  // answers...
  const int answers = lua_gettop(L);
  if (answers == 0) return 0;
  if (answers != kAnswerValues) {
    return luaL_error(L, "%s answered %d values", kFunctionName, answers);
  }
  return ReadAnswer(L, 1, call);
}

// A Lua error message on one line: the lines of a "module not found" message
// become one sentence.
std::string OneLine(const char* message) {
  std::string line = message != nullptr ? message : "(no message)";
  for (size_t at = 0; (at = line.find_first_of("\n\t", at)) != std::string::npos;) {
    const size_t end = line.find_first_not_of("\n\t", at);
    line.replace(at, (end == std::string::npos ? line.size() : end) - at, " ");
  }
  return line;
}

}  // namespace

std::vector<std::string> ModuleSearchPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string programDir;
  if (length > 0) {
    programDir.assign(buffer, static_cast<size_t>(length));
    programDir.erase(programDir.rfind('/'));
  }
  const std::string installed = QUARNET_INSTALLED_MODULE_DIR;
  const std::string file = std::string("/") + kModuleName + ".so";
  std::vector<std::string> files;
  if (!programDir.empty()) files.push_back(programDir + file);
  if (!installed.empty() && installed[0] == '/') {
    files.push_back(installed + file);
  } else if (!programDir.empty()) {
    files.push_back(programDir + "/" + installed + file);
  }
  return files;
}

ModuleSession::~ModuleSession() {
  if (state != nullptr) lua_close(state);
}

CallStatus OpenModule(const std::vector<std::string>& moduleFiles, ModuleSession& session,
                      std::string& error) {
  session.moduleFiles = moduleFiles;
  if (session.state == nullptr) session.state = luaL_newstate();
  if (session.state == nullptr) {
    error = "cannot open a Lua state";
    return CallStatus::kModuleFailed;
  }
  if (lua_cpcall(session.state, LoadProtected, &session.moduleFiles) != 0) {
    error = std::string("cannot load the ") + kModuleName +
            " module: " + OneLine(lua_tostring(session.state, -1));
    lua_settop(session.state, 0);
    return CallStatus::kNoModule;
  }
  return CallStatus::kTraced;
}

CallStatus TraceInSession(ModuleSession& session, const quarnet::FillRequest& request,
                          TracedPath& path, std::string& error) {
  const int64_t room =
      request.height > quarnet::kMinPathPoints ? request.height : quarnet::kMinPathPoints;
  path.canvasWidth = 0.0;
  path.canvasHeight = 0.0;
  path.count = 0;
  path.points.assign(static_cast<size_t>(room), quarnet::Point{});

  ProtectedCall call{};
  call.request = &request;
  call.points = path.points.data();
  call.capacity = path.points.size();
  lua_State* L = session.state;
  if (lua_cpcall(L, CallProtected, &call) != 0) {
    error = std::string(kFunctionName) + " failed: " + OneLine(lua_tostring(L, -1));
    lua_settop(L, 0);
    path.points.clear();
    return CallStatus::kModuleFailed;
  }
  if (!call.answered) {
    error = std::string(kFunctionName) + " gave no answer: not enough memory for a " +
            std::to_string(request.width) + " x " + std::to_string(request.height) + " image";
    path.points.clear();
    return CallStatus::kNoAnswer;
  }
  path.canvasWidth = call.canvasWidth;
  path.canvasHeight = call.canvasHeight;
  path.count = static_cast<int64_t>(call.count);
  path.points.resize(static_cast<size_t>(path.count));
  return CallStatus::kTraced;
}

}  // namespace skeinrow
