// The Lua function Skeinrow, reachable with a memory budget for tests of the
// out-of-memory paths.
#ifndef QUARNET_BINDING_SKEINROW_H
#define QUARNET_BINDING_SKEINROW_H

#include <cstddef>

struct lua_State;

namespace quarnet {

// Skeinrow as Lua sees it, except that the working memory may take at most
// byteLimit bytes: larger requests are treated as memory that cannot be obtained.
int CallSkeinrow(lua_State* L, size_t byteLimit);

}  // namespace quarnet

#endif  // QUARNET_BINDING_SKEINROW_H
