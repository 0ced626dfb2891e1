// How many threads each stage runs on: the one place where a stage chooses between
// the calling thread alone and an OpenMP team, and how large a team.
//
// Every stage is given the most threads its call may take (the caller's limit, from
// how many cores are idle), and takes no more than the bytes or vertices it will
// actually handle can keep busy: a parallel region ends when its slowest thread ends,
// and each thread needs a share worth more than the cost of starting and joining it.
// A stage whose work is for one thread runs as a plain loop on the calling thread,
// without entering the OpenMP runtime (even a region whose team is one thread costs
// the runtime a system call).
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
// at most `most`: 1 when the work is less than two threads' share, else as many as
// the work feeds.
int32_t TeamSize(int64_t work, int64_t workPerThread, int32_t most);

// The threads for a stage of two tasks over a list of `vertices`, at most `most`: two
// from kPairTaskVertices on, else 1.
int32_t PairTeamSize(int64_t vertices, int32_t most);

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
// is 1, else side by side on a team of two.
template <typename First, typename Second>
void RunPair(int32_t threads, const First& first, const Second& second) {
  if (threads <= 1) {
    first();
    second();
    return;
  }
#pragma omp parallel sections num_threads(2)
  {
#pragma omp section
    first();
#pragma omp section
    second();
  }
}

}  // namespace quarnet

#endif  // QUARNET_PATH_THREADS_H
