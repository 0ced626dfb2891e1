// How many threads each stage runs on: the one place where a stage chooses between
// the calling thread alone and an OpenMP team, and how large a team.
//
// Every stage is given the team of its call (its size chosen by the caller, from the
// bytes the call may read and the cores that are idle) and takes either all of it or
// the calling thread alone, by the bytes or vertices it will actually handle: a
// stage whose work would not give two threads a share worth more than the cost of
// starting and joining them runs as a plain loop on the calling thread, without
// entering the OpenMP runtime (even a region whose team is one thread costs the
// runtime a system call). The stages that take a team all take the same one, since
// libgomp re-forms a team whose size changes from one region to the next: a call over
// a 4096 x 4096 disc that searched its rows on 8 threads and sampled them on 2 took
// 0.43 to 0.50 ms instead of 0.12 to 0.13.
#ifndef QUARNET_PATH_THREADS_H
#define QUARNET_PATH_THREADS_H

#include <omp.h>

#include <atomic>
#include <cstdint>

namespace quarnet {

// The least work for each thread of a region, by stage. A region with less work in all
// than twice its amount runs on the calling thread.
constexpr int64_t kScanBytesPerThread = int64_t{1} << 20;  // coverage bytes read by scans
constexpr int64_t kRotateVerticesPerThread = int64_t{1} << 13;
// The gap filling and the bounds run as two tasks side by side from this many vertices.
constexpr int64_t kPairTaskVertices = int64_t{1} << 14;

// The threads for a region of `work` items that needs `workPerThread` items a thread,
// in a call whose team is `team`: 1 when the work is less than two threads' share,
// else the team.
int32_t TeamSize(int64_t work, int64_t workPerThread, int32_t team);

// Runs body(i) for every i in [0, count): as a plain loop on the calling thread when
// threads is 1, else on a team of `threads`, each thread taking rounds of `chunk`
// indices in turn, or one contiguous share when chunk is 0: the command's stages, whose
// work is sized before they start.
template <typename Body>
void ForEachIndex(int64_t count, int32_t threads, int64_t chunk, const Body& body) {
  if (threads <= 1) {
    for (int64_t i = 0; i < count; ++i) body(i);
  } else if (chunk > 0) {
#pragma omp parallel for schedule(static, chunk) num_threads(threads)
    for (int64_t i = 0; i < count; ++i) body(i);
  } else {
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < count; ++i) body(i);
  }
}

// A call's team as the fill's stages see it: the threads it may hold, what forming it
// is expected to cost, and what forming it did cost.
struct Team {
  int32_t threads = 1;  // the calling thread included; 1: every stage on the calling thread
  // When set, `threads` is only an upper bound: the first stage that would take the
  // team asks this for its size (given the bound) before it does, and clears it. The
  // fill sets it to its look at the machine, which costs a call that never shares
  // nothing.
  int32_t (*sizeTeam)(int32_t bound) = nullptr;
  // The expected time from a region's start until its last worker starts.
  int64_t startNanos = 0;
  // The longest such time the call's regions measured; -1 while none was formed.
  int64_t measuredNanos = -1;
};

// A stage takes its team only when the calling thread alone would take at least this
// many times the team's expected start: a late team costs the calling thread no more
// than the wait for its last worker at the region's end, and that is then at most a
// part of what the stage's work takes.
constexpr int64_t kTeamWorth = 2;

// Nanoseconds on the steady clock.
int64_t NowNanos();

// Whether a stage of `work` items, which would take the calling thread about `nanos`
// alone, shares them with the call's team: when the team has two threads or more, the
// work is at least twice `workPerThread` and `nanos` at least kTeamWorth times the
// team's expected start. The team is sized here (sizeTeam) the first time a stage
// would take it.
bool WorthATeam(Team& team, int64_t work, int64_t workPerThread, int64_t nanos);

// Runs body(i) for every i in [0, items): as a plain loop on the calling thread unless
// `share`, else in one region of team.threads threads in which each thread, the
// calling one from the start, takes the next index nobody has taken until none is
// left. A worker that starts late takes only what is left, and no thread waits for
// another between indices; the region ends once every thread has left its last index.
// Notes in team.measuredNanos how long its last worker took to start. body must not
// throw.
template <typename Body>
void ShareItems(Team& team, bool share, int64_t items, const Body& body) {
  if (!share || team.threads <= 1 || items <= 1) {
    for (int64_t i = 0; i < items; ++i) body(i);
    return;
  }
  std::atomic<int64_t> next{0};
  std::atomic<int64_t> slowest{0};
  const int64_t start = NowNanos();
#pragma omp parallel num_threads(team.threads)
  {
    if (omp_get_thread_num() != 0) {
      const int64_t late = NowNanos() - start;
      int64_t seen = slowest.load(std::memory_order_relaxed);
      while (late > seen && !slowest.compare_exchange_weak(seen, late, std::memory_order_relaxed)) {
      }
    }
    for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < items;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      body(i);
    }
  }
  const int64_t measured = slowest.load(std::memory_order_relaxed);
  if (measured > team.measuredNanos) team.measuredNanos = measured;
}

}  // namespace quarnet

#endif  // QUARNET_PATH_THREADS_H
