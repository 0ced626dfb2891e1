// How many threads each stage of a call runs on: the one place where the module
// chooses between the calling thread alone and an OpenMP team, and how large a team.
//
// A parallel region ends when its slowest thread ends. So a call takes no more threads
// than its largest region, the mask, can keep busy (each thread needs a share worth
// more than the cost of starting and joining it), and no more than the machine has
// idle cores when it starts: a thread that shares a core with another busy process
// finishes a scheduler slice (milliseconds) late. Every region of the call then runs
// either on the calling thread alone, when its work is too small to share, or on that
// one team: libgomp re-forms a team whose size changes from one region to the next,
// which cost more than the idle threads it would save (about 0.1 ms a call at 1024²).
// After a fork every stage runs on the calling thread, since the OpenMP thread pool
// does not survive it.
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
// 1 when the work is less than two threads' share, or in a process forked from the
// one that loaded the module; otherwise the calling thread's OpenMP thread count
// (omp_get_max_threads), which LimitThreadsForCall sets for a call. A region given 1
// runs as a plain loop on the calling thread.
int32_t TeamSize(int64_t work, int64_t workPerThread);

// The threads for a stage of two tasks over a list of `vertices`: the team, from
// kPairTaskVertices on (two of its threads take the tasks), else 1.
int32_t PairTeamSize(int64_t vertices);

// The calling thread's OpenMP thread count, as a call found it.
struct ThreadLimit {
  int32_t previous = 0;  // the count before the call; 0 when it was left alone
};

// Sets the team of one call whose largest region goes over `work` items, each thread
// needing `workPerThread`: the calling thread's OpenMP thread count is lowered to
// work / workPerThread and to the number of cores that are idle apart from this
// process's own threads (Linux: the running count of /proc/loadavg, less this
// process's running threads when they matter), at least 1. Nothing is looked at when
// the work is for one thread. RestoreThreads must follow before the call returns.
ThreadLimit LimitThreadsForCall(int64_t work, int64_t workPerThread);

// Puts back the thread count LimitThreadsForCall found.
void RestoreThreads(const ThreadLimit& limit);

// True in a process forked (without exec) from the one that loaded the module.
bool ForkedSinceLoad();

// Runs body(i) for every i in [0, count): as a plain loop on the calling thread when
// threads is 1 (TeamSize's answer for little work), else on a team of `threads`, each
// thread taking rounds of `chunk` indices in turn, or one contiguous share when chunk
// is 0. The one place where a stage's loop is split between the two.
template <typename Body>
void ForEachIndex(int64_t count, int32_t threads, int64_t chunk, const Body& body) {
  if (threads == 1) {
    for (int64_t i = 0; i < count; ++i) body(i);
  } else if (chunk > 0) {
#pragma omp parallel for schedule(static, chunk) num_threads(threads)
    for (int64_t i = 0; i < count; ++i) body(i);
  } else {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < count; ++i) body(i);
  }
}

// Runs first() and second(): one after the other on the calling thread when threads
// is 1 (PairTeamSize's answer for short lists), else side by side on two threads of a
// team of `threads`.
template <typename First, typename Second>
void RunPair(int32_t threads, const First& first, const Second& second) {
  if (threads == 1) {
    first();
    second();
    return;
  }
#pragma omp parallel sections num_threads(threads)
  {
#pragma omp section
    first();
#pragma omp section
    second();
  }
}

}  // namespace quarnet

#endif  // QUARNET_PATH_THREADS_H
