// Sharing a stage's items among the command's threads with nothing thrown out of the
// team: the one guard every stage of the command that runs on a team goes through.
#ifndef QUARNET_TOOLS_SKEINROW_TEAM_H
#define QUARNET_TOOLS_SKEINROW_TEAM_H

#include <atomic>
#include <cstdint>

#include "path/threads.h"

namespace skeinrow {

// Runs body(i) for every i in [0, count) on `threads` threads in rounds of `chunk`
// (quarnet::ForEachIndex). An exception of body (memory running out, in practice) is
// caught where it was thrown and only marks the run failed: the catch allocates
// nothing, so nothing can be thrown inside the team, and the items not started yet are
// skipped. True when every item ran to its end; the caller reports a failure outside
// the team.
template <typename Body>
bool ForEachOnTeam(int64_t count, int32_t threads, int64_t chunk, const Body& body) {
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

#endif  // QUARNET_TOOLS_SKEINROW_TEAM_H
