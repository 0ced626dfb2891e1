// How many threads each stage of a call runs on: the one place where the module
// chooses between the calling thread alone and an OpenMP team, and how large a team.
//
// A parallel region ends when its slowest thread ends. So a region takes no more
// threads than its work can keep busy (each thread needs a share worth more than the
// cost of starting and joining it), and a call takes no more threads than the machine
// has idle cores when it starts: a thread that shares a core with another busy process
// finishes a scheduler slice (milliseconds) late. After a fork every stage runs on the
// calling thread, since the OpenMP thread pool does not survive it.
#ifndef QUARNET_PATH_THREADS_H
#define QUARNET_PATH_THREADS_H

#include <cstdint>

namespace quarnet {

// The least work for each thread of a region, by stage. A region with less work in all
// than twice its amount runs on the calling thread, without entering the OpenMP runtime
// (even a region whose team is one thread costs the runtime a system call).
constexpr int64_t kMaskPixelsPerThread = int64_t{1} << 16;   // coverage mask
constexpr int64_t kSampleCellsPerThread = int64_t{1} << 16;  // entries of the sampled rows
constexpr int64_t kRotateVerticesPerThread = int64_t{1} << 13;
// The gap filling and the bounds run as two tasks side by side from this many vertices.
constexpr int64_t kPairTaskVertices = int64_t{1} << 14;

// The threads for a region of `work` items that needs `workPerThread` items a thread:
// work / workPerThread, at most the calling thread's OpenMP thread count
// (omp_get_max_threads) and at least 1; 1 in a process forked from the one that
// loaded the module. A region given 1 runs as a plain loop on the calling thread.
int32_t TeamSize(int64_t work, int64_t workPerThread);

// The threads for the two tasks of a stage over a list of `vertices`: 2 from
// kPairTaskVertices on when TeamSize allows two threads, else 1.
int32_t PairTeamSize(int64_t vertices);

// The calling thread's OpenMP thread count, as a call found it.
struct ThreadLimit {
  int32_t previous = 0;  // the count before the call; 0 when it was left alone
};

// Lowers the calling thread's OpenMP thread count, for one call whose largest region
// would take `wanted` threads, to the number of cores that are idle apart from this
// process's own threads (Linux: the running count of /proc/loadavg, less this
// process's running threads when they matter). Does nothing when `wanted` is 1 or
// that many cores are idle. RestoreThreads must follow before the call returns.
ThreadLimit LimitThreadsToIdleCores(int32_t wanted);

// Puts back the thread count LimitThreadsToIdleCores found.
void RestoreThreads(const ThreadLimit& limit);

// True in a process forked (without exec) from the one that loaded the module.
bool ForkedSinceLoad();

}  // namespace quarnet

#endif  // QUARNET_PATH_THREADS_H
