// The serial baseline of the benchmarks: the test suite's plain model of the call
// (tests/support/), behind a Lua function that takes and answers what Skeinrow does.
#ifndef QUARNET_BENCH_REFERENCE_SKEINROW_H
#define QUARNET_BENCH_REFERENCE_SKEINROW_H

struct lua_State;

namespace quarnet_bench {

// Reads the nine arguments as Skeinrow does (the pixels as a light userdata, whose
// buffer must hold width * height pixels), runs the model on the calling thread and
// answers as Skeinrow: the canvas, the vertex count and a table filled with
// lua_settable, or width, height, 0, 0, or no values.
int ReferenceSkeinrow(lua_State* L);

}  // namespace quarnet_bench

#endif  // QUARNET_BENCH_REFERENCE_SKEINROW_H
