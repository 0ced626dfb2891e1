/*
 * Wraps the test suite's reference fill as a Lua C function. It reads the pixel pointer and eight
 * numbers from the stack, decodes them into a request, runs ReferenceFill, and pushes the answer
 * in Skeinrow's shape.
 */
#include "bench/reference_skeinrow.h"

#include <lua.hpp>

#include "tests/support/reference_fill.h"

namespace quarnet_bench {

int ReferenceSkeinrow(lua_State* L) {
  double numbers[8];
  // Arguments 2 to 9 are read as numbers, while argument 1 is taken only as a pointer to the
  // pixels.
  for (int i = 0; i < 8; ++i) numbers[i] = lua_tonumber(L, i + 2);
  const auto* pixels = static_cast<const unsigned char*>(lua_topointer(L, 1));
  const quarnet_reference::Answer answer =
      quarnet_reference::ReferenceFill(quarnet_reference::DecodeRequest(pixels, numbers));
  if (answer.kind == quarnet_reference::AnswerKind::kNoValues) return 0;
  lua_settop(L, 0);
  lua_pushnumber(L, answer.canvasWidth);
  lua_pushnumber(L, answer.canvasHeight);
  if (answer.kind == quarnet_reference::AnswerKind::kNothingCovered) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 4;
  }
  lua_pushnumber(L, static_cast<double>(answer.vertices.size()));
  lua_createtable(L, 0, 0);
  double key = 1;
  for (const quarnet_reference::Vertex& v : answer.vertices) {
    lua_pushnumber(L, key++);
    lua_pushnumber(L, v.x);
    lua_settable(L, -3);
    lua_pushnumber(L, key++);
    lua_pushnumber(L, v.y);
    lua_settable(L, -3);
  }
  return 4;
}

}  // namespace quarnet_bench
