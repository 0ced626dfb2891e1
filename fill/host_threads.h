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
// states of this process's own threads (/proc/self/task/*/stat), which are no load to
// avoid: OpenMP's workers spin for a while after each region. Elsewhere: every core.
int32_t IdleCores(int32_t wanted);

}  // namespace quarnet

#endif  // QUARNET_FILL_HOST_THREADS_H
