// Sharing a stage's items among the command's threads with nothing thrown out of the
// team: the one guard every stage of the command that runs on a team goes through.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#endif

#include "path/threads.h"

namespace skeinrow {

// Room kept beside each thread's stack for its guard page and its thread record.
constexpr size_t kThreadRecordBytes = size_t{1} << 16;

// True when the address space has room for the stacks of a team of `threads`: OpenMP
// ends the process, with a message of its own, when it cannot start a thread, so under
// an address-space limit a stage takes the calling thread alone instead. Reserves the
// room (no memory is touched) and lets it go at once; the answers never depend on the
// thread count, so this only decides how fast a stage runs.
inline bool RoomForTeam(int32_t threads) {
#if defined(__linux__)
  if (threads <= 1) return true;
  pthread_attr_t attributes;
  size_t stack = 0;
  if (pthread_getattr_default_np(&attributes) != 0) return true;
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  const size_t bytes = static_cast<size_t>(threads - 1) * (stack + kThreadRecordBytes);
  void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, bytes);
#else
  (void)threads;
#endif
  return true;
}

// Runs body(i) for every i in [0, count) on `threads` threads in rounds of `chunk`
// (quarnet::ForEachIndex). An exception of body (memory running out, in practice) is
// caught where it was thrown and only marks the run failed: the catch allocates
// nothing, so nothing can be thrown inside the team, and the items not started yet are
// skipped. True when every item ran to its end; the caller reports a failure outside
// the team. A team is only taken when the address space has room for it (RoomForTeam).
template <typename Body>
bool ForEachOnTeam(int64_t count, int32_t threads, int64_t chunk, const Body& body) {
  if (!RoomForTeam(threads)) threads = 1;
  std::atomic<bool> failed{false};
  quarnet::ForEachIndex(count, threads, chunk, [&](int64_t i) {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      body(i);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
    }
  });
  return !failed.load();
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H
