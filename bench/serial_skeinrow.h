// A plain single-threaded Skeinrow, kept only as the benchmark's yardstick.
#ifndef QUARNET_BENCH_SERIAL_SKEINROW_H
#define QUARNET_BENCH_SERIAL_SKEINROW_H

struct lua_State;

namespace quarnet_bench {

// The fill call written the obvious way: a zero-filled mask, one loop per stage, all
// on the calling thread. Takes the same nine arguments and gives the same answers as
// Quarnet.Skeinrow for the buffers the benchmark passes (a light userdata of pixels).
int SerialSkeinrow(lua_State* L);

}  // namespace quarnet_bench

#endif  // QUARNET_BENCH_SERIAL_SKEINROW_H
