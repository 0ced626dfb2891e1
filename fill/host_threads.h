// What the operating system tells a call about threads: whether this process was
// forked from the one that loaded the module, and how many cores other processes
// leave idle. Apart from the geometry, which is told only how many threads it may take.
#ifndef QUARNET_FILL_HOST_THREADS_H
#define QUARNET_FILL_HOST_THREADS_H

#include <cstdint>

namespace quarnet {

// True in a process forked (without exec) from the one that loaded the module: the
// OpenMP thread pool does not survive a fork, so such a process takes no team.
bool ForkedSinceLoad();

// The cores among those this thread may run on that no other process keeps busy, at
// least 1, when fewer than `wanted`; otherwise `wanted` or more. On Linux it reads the
// running count of /proc/loadavg and, when that leaves fewer than `wanted` idle, the
// states of this process's own threads (/proc/self/task/*/stat): OpenMP's workers spin
// for a while after each region, and those a team would take are no load to avoid.
// But when this thread, its own running threads and the other processes' already fill
// the cores (a host whose own team of all cores still spins while a core is busy),
// the answer is 1: any team would wait for a core. Elsewhere: every core.
int32_t IdleCores(int32_t wanted);

}  // namespace quarnet

#endif  // QUARNET_FILL_HOST_THREADS_H
