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

// The threads for a stage of two tasks over a list of `vertices` in a call whose team
// is `team`: the team from kPairTaskVertices on (two of its threads take the tasks),
// else 1.
int32_t PairTeamSize(int64_t vertices, int32_t team);

// Runs body(i) for every i in [0, count): as a plain loop on the calling thread when
// threads is 1, else on a team of `threads`, each thread taking rounds of `chunk`
// indices in turn, or one contiguous share when chunk is 0. The one place where a
// stage's loop is split between the two.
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

// Runs first() and second(): one after the other on the calling thread when threads
// is 1, else side by side on two threads of a team of `threads`.
template <typename First, typename Second>
void RunPair(int32_t threads, const First& first, const Second& second) {
  if (threads <= 1) {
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
