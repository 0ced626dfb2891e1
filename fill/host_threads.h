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

// What forming a team is expected to cost a call starting at `nowNanos` (steady
// clock): the time until a region's last worker starts, as this process's own regions
// measured it, kept apart for calls that start within kWarmNanos of the end of the
// last call that formed a team (its workers still spinning) and for those that start
// later (workers asleep, which in a virtual machine can take milliseconds to wake).
// Each record halves every kCostHalfLifeNanos, so that a machine that got faster is
// tried again. Before any measurement: kFirstWarmNanos and kFirstColdNanos.
int64_t ExpectedTeamStartNanos(int64_t nowNanos);

// Records what a call that started at `startNanos` and formed a team measured
// (`measuredNanos`, the longest start of its regions) and when it ended: a rise is
// taken at once, a fall halfway, like the fork record process-wide. The first team a
// process's calls form only notes its end: its start is the runtime creating its
// threads (9 ms on an 8-core virtual machine, where a wake after 10 ms of serial work
// costs 0.3), which would keep every later call from trying a team.
void RecordTeamStart(int64_t startNanos, int64_t measuredNanos, int64_t endNanos);

constexpr int64_t kWarmNanos = 5000000;              // 5 ms
constexpr int64_t kCostHalfLifeNanos = 30000000000;  // 30 s
constexpr int64_t kFirstWarmNanos = 50000;           // 50 µs
constexpr int64_t kFirstColdNanos = 1000000;         // 1 ms

// The cores this thread may use, at least 1: those of its affinity mask, or fewer when
// a CPU quota of its cgroup allows fewer whole cores (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, at its own level and every one above).
// Elsewhere than on Linux: OpenMP's count of processors.
int32_t UsableCores();

// The whole cores a quota of `quota` per `period` (the same unit) allows, at least 1;
// -1 when it sets no limit (a negative quota, as v1 writes "no limit", or a period
// that is not positive).
int32_t QuotaCores(int64_t quota, int64_t period);

// Reads a cgroup v2 cpu.max line, "max 100000" or "150000 100000", into the quota (-1
// for "max") and the period; false for text of another shape.
bool ParseCpuMax(const char* text, int64_t* quota, int64_t* period);

// How many more threads this process may start without passing a limit on processes,
// where OpenMP's runtime would end the whole process on a thread it fails to create:
// RLIMIT_NPROC against the tasks its real user runs (not for root, whom it does not
// bind), and the pids.max of its cgroup, at every level, against that level's
// pids.current. At least 0; INT32_MAX when nothing limits it (and elsewhere than on
// Linux). The machine-wide count of tasks answers first; the user's own are counted
// only when that count comes near RLIMIT_NPROC.
int32_t ThreadHeadroom();

// The cores among the `usable` ones (UsableCores) that no other process keeps busy, at
// least 1, when fewer than `wanted`; otherwise `wanted` or more. On Linux it reads the
// running count of /proc/loadavg and, when that leaves fewer than `wanted` idle, the
// states of this process's own threads (/proc/self/task/*/stat): OpenMP's workers spin
// for a while after each region, and those a team would take are no load to avoid.
// But when this thread, its own running threads and the other processes' already fill
// the cores (a host whose own team of all cores still spins while a core is busy),
// the answer is 1: any team would wait for a core. Elsewhere: every core.
int32_t IdleCores(int32_t wanted, int32_t usable);

}  // namespace quarnet

#endif  // QUARNET_FILL_HOST_THREADS_H
