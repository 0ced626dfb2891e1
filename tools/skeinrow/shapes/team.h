// Sharing a stage's items among the command's threads with nothing thrown out of the
// team: the one guard every stage of the command that runs on a team goes through.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#endif

#include "path/threads.h"
#include "tools/skeinrow/status.h"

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

// The first failure, by index, of a team's items, kept as the items fail.
struct TeamFailure {
  std::atomic<int64_t> first;                // the failed item's index; the item count while none
  std::atomic_flag busy = ATOMIC_FLAG_INIT;  // held while a failure is kept
  bool outOfMemory = false;                  // the item ran out of memory (status not made)
  Status status;                             // the item's failure otherwise
};

// Keeps the failure of item `index` in `failure` when no item before it failed: its
// status, or that it ran out of memory. Allocates nothing (a Status is moved), so that
// it can run inside a team.
inline void KeepFailure(TeamFailure& failure, int64_t index, bool outOfMemory,
                        Status&& status) noexcept {
  while (failure.busy.test_and_set(std::memory_order_acquire)) {
  }
  if (index < failure.first.load(std::memory_order_relaxed)) {
    failure.first.store(index, std::memory_order_relaxed);
    failure.outOfMemory = outOfMemory;
    failure.status = std::move(status);
  }
  failure.busy.clear(std::memory_order_release);
}

// Runs body(i) for every i in [0, count) on `threads` threads in rounds of `chunk`
// (quarnet::ForEachIndex). body answers a Status, or nothing when it can only run out
// of memory. Nothing is thrown out of the team: an exception of body (memory running
// out, in practice) is caught where it was thrown, allocating nothing, and counts as
// OutOfMemory() for that item. The answer is the failure of the first item, by index,
// that failed, so that it does not depend on the thread count (an item after a failed
// one is skipped; one before it still runs). A team is only taken when the address
// space has room for it (RoomForTeam).
template <typename Body>
Status ForEachOnTeam(int64_t count, int32_t threads, int64_t chunk, const Body& body) {
  if (!RoomForTeam(threads)) threads = 1;
  TeamFailure failure;
  failure.first.store(count);
  quarnet::ForEachIndex(count, threads, chunk, [&](int64_t i) {
    if (i > failure.first.load(std::memory_order_relaxed)) return;
    try {
      if constexpr (std::is_void_v<decltype(body(i))>) {
        body(i);
      } else {
        Status status = body(i);
        if (!status.ok) KeepFailure(failure, i, false, std::move(status));
      }
    } catch (...) {
      KeepFailure(failure, i, true, Status{});
    }
  });
  if (failure.first.load() == count) return Status{};
  return failure.outOfMemory ? OutOfMemory() : std::move(failure.status);
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_TEAM_H
