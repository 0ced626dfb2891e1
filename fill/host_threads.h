// What the operating system tells a call about threads: whether this process was
// forked from the one that loaded the module, how many cores it may use and other
// processes leave idle, and how many threads the limits on processes and on address
// space still let it create. Apart from the geometry, which is told only how many
// threads it may take.
//
// The functions that read /proc and /sys take a `root` that is put before every path
// they read: "" on the machine itself, a fixture tree in the tests.
#ifndef QUARNET_FILL_HOST_THREADS_H
#define QUARNET_FILL_HOST_THREADS_H

#include <cstddef>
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

// Threads a limit must still allow beyond a team's, for the host.
constexpr int32_t kSpareThreads = 1;
// The most threads a team takes, and a probe creates.
constexpr int32_t kMostTeamThreads = 512;
// A limit that leaves fewer threads than this is counted again before a team forms;
// beyond it, the look's count stands (no host starts this many threads in
// kLookLifeNanos).
constexpr int64_t kNearLimitThreads = 1024;
// How long a look at the machine is kept.
constexpr int64_t kLookLifeNanos = 250000000;  // 250 ms
// What a thread takes of the address space beside its stack: the guard page, and
// room for the runtime's own records.
constexpr int64_t kThreadExtraBytes = int64_t{64} << 10;

// What one look at the machine found. Counts are of threads beside the calling one.
struct MachineLook {
  // The fewest whole cores a CPU quota over this process allows (cgroup v2 cpu.max,
  // v1 cpu.cfs_quota_us over cpu.cfs_period_us, at its own level and every one above
  // that can be seen); -1 when none does.
  int32_t quotaCores = -1;
  // The cores online, to scale the machine-wide running count to an affinity mask.
  int32_t onlineCores = 1;
  // Runnable threads on the whole machine, the calling one included; -1 when unknown.
  int64_t runningThreads = -1;
  // This process's running threads beside the calling one (OpenMP workers spinning).
  int64_t ownRunningThreads = 0;
  // How many more threads the limits on processes let this process start
  // (RLIMIT_NPROC, pids.max): INT32_MAX when none limits it, -1 when one can't be read.
  int64_t threadHeadroom = -1;
  // The stack of a thread the OpenMP runtime creates, and how many more such threads
  // RLIMIT_AS leaves room for: INT32_MAX when it is unlimited, -1 when the process's
  // size can't be read.
  int64_t stackBytes = 0;
  int64_t stackRoomThreads = -1;
};

// Looks at the machine: every file read afresh.
MachineLook LookAtMachine(const char* root);

// The look kept process-wide, taken again once it is kLookLifeNanos old. Safe to call
// from several threads at once.
MachineLook KeptLook(int64_t nowNanos);

// Whether a look's limits are near enough (fewer than kNearLimitThreads left) that
// they are counted again before a team forms.
bool LimitsNear(const MachineLook& look);

// `bound` lowered to what the limits of a look leave a team, one thread kept spare for
// the host under each: 1 when a limit could not be read.
int32_t LimitTeam(int32_t bound, const MachineLook& look);

// The team a look allows a call whose bound is `bound`, on a thread whose affinity mask
// holds `affinityCores`: the bound lowered to those cores and the CPU quota, to the
// cores no other process keeps busy (IdleCoresOf), and to LimitTeam. At least 1.
int32_t LookTeam(int32_t bound, int32_t affinityCores, const MachineLook& look);

// Of a team of `threads` that a look allowed, the threads this process can create now:
// when the look's limits were near, they are read again; a team larger than any this
// process has proven possible is first tried by ProbeThreads (threads - 1 workers and
// the host's spare) and lowered to what it created. A probe that falls short keeps
// later calls from asking more for kLookLifeNanos. At least 1.
int32_t CreatableTeam(int32_t threads, const MachineLook& look);

// The largest team CreatableTeam has proven in this process (1 before any).
int32_t ProvenTeam();

// Creates `threads` threads (at most kMostTeamThreads) of stacks of `stackBytes`, all
// alive at once, then joins them; how many could be created. Never fails otherwise.
int32_t ProbeThreads(int32_t threads, int64_t stackBytes);

// The cores this thread's affinity mask holds, at least 1 (elsewhere than on Linux:
// OpenMP's count of processors).
int32_t AffinityCores();

// The cores this thread may use, at least 1: its affinity mask, or fewer when a CPU
// quota allows fewer whole cores.
int32_t UsableCores();

// The whole cores a quota of `quota` per `period` (the same unit) allows, at least 1;
// -1 when it sets no limit (a negative quota, as v1 writes "no limit", or a period
// that is not positive).
int32_t QuotaCores(int64_t quota, int64_t period);

// Reads a cgroup v2 cpu.max line, "max 100000" or "150000 100000", into the quota (-1
// for "max") and the period; false for text of another shape.
bool ParseCpuMax(const char* text, int64_t* quota, int64_t* period);

// The cores among the `usable` ones that no other process keeps busy, at least 1, when
// fewer than `wanted`; otherwise `wanted` or more: `running` runnable threads on the
// whole machine (-1: unknown, every core idle), `ownRunning` of them this process's
// beside the calling thread (OpenMP's workers spin for a while after each region, and
// those a team would take are no load to avoid), `online` cores in all (the count is
// scaled to the usable ones). But when this thread, its own running threads and the
// other processes' already fill the cores (a host whose own team of all cores still
// spins while a core is busy), the answer is 1: any team would wait for a core.
int32_t IdleCoresOf(int32_t wanted, int32_t usable, int64_t running, int64_t ownRunning,
                    int32_t online);

// IdleCoresOf with the running counts read now (/proc/loadavg, and this process's
// threads in /proc/self/task). Elsewhere than on Linux: `usable`.
int32_t IdleCores(int32_t wanted, int32_t usable);

// Where this process's cgroup of one hierarchy lies: `directory` (the root given
// first), whose first `mountLength` bytes are where the hierarchy is mounted; the
// levels above that can't be seen.
constexpr size_t kCgroupPathBytes = 2048;
struct CgroupDirectory {
  char path[kCgroupPathBytes] = {};
  size_t mountLength = 0;
};

enum class Found { kYes, kNone, kUnknown };

// Finds this process's cgroup in the hierarchy of a v1 `controller` ("pids", "cpu"),
// or the v2 hierarchy when it is null, from /proc/self/cgroup and where
// /proc/self/mountinfo says the hierarchy is mounted: a mount of the hierarchy's root,
// a mount of the process's own cgroup (a container's, while /proc/self/cgroup names it
// by its host path) or of one above it, and in a private cgroup namespace a mount of a
// level above the namespace's root (found by the directory whose cgroup.procs holds
// this process). kNone when the process is in no such hierarchy (or the kernel has no
// cgroups), kUnknown when /proc can't be read or the hierarchy is not mounted where
// this process can see its cgroup.
Found FindCgroupDirectory(const char* root, const char* controller, CgroupDirectory* found);

// What pids.max leaves this process to start, at every level of its cgroup that can be
// seen, v1 and v2: INT32_MAX when none limits it, -1 when its cgroup can't be found
// while the pids controller may limit it.
int64_t PidsHeadroom(const char* root);

// The fewest whole cores a CPU quota over this process allows; -1 when none does (or
// none can be seen).
int32_t CgroupQuotaCores(const char* root);

// What a limit of `limit` tasks for the real user `user` (RLIMIT_NPROC) leaves: the
// limit less the machine's count of tasks when that is far below it, else less the
// tasks of the user's processes in /proc (threads included). -1 when they can't be
// counted: /proc unreadable, or this process not among them (an empty /proc).
int64_t UserTaskHeadroom(const char* root, int64_t limit, uint32_t user);

// What RLIMIT_NPROC leaves this process: INT32_MAX when it is unlimited or does not
// bind (root in the initial user namespace), -1 when it can't be counted.
int64_t ProcessLimitHeadroom(const char* root);

// How many more threads of `threadBytes` each fit under an address-space limit of
// `limit` bytes (RLIMIT_AS), from the process's size in /proc/self/statm: INT32_MAX for
// no limit (negative), -1 when the size can't be read.
int64_t StackRoomThreads(const char* root, int64_t limit, int64_t threadBytes);

// A stack size as OpenMP's runtime reads OMP_STACKSIZE: a number, optionally followed
// by B, K, M or G (K when none), blanks around; -1 for text of another shape.
int64_t ParseStackSize(const char* text);

// The stack of a thread the OpenMP runtime creates: OMP_STACKSIZE or GOMP_STACKSIZE
// when set and valid, else a new thread's default (on Linux the C library's, from
// RLIMIT_STACK at the process's start).
int64_t WorkerStackBytes();

}  // namespace quarnet

#endif  // QUARNET_FILL_HOST_THREADS_H
