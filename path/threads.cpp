/*
 * Chooses between the calling thread and the call's team: TeamSize by work alone, WorthATeam by
 * work and expected time, sizing the team through sizeTeam once.
 */
#include "path/threads.h"

#include <chrono>

namespace quarnet {

int32_t TeamSize(int64_t work, int64_t workPerThread, int32_t team) {
  return team > 1 && work >= 2 * workPerThread ? team : 1;
}

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool WorthATeam(Team& team, int64_t work, int64_t workPerThread, int64_t nanos) {
  if (team.threads <= 1 || work < 2 * workPerThread || nanos < kTeamWorth * team.startNanos) {
    return false;
  }
  // Reached only after every cheaper test passed, so sizeTeam runs at most once per team.
  if (team.sizeTeam != nullptr) {
    team.threads = team.sizeTeam(team.threads);
    team.sizeTeam = nullptr;
  }
  return team.threads > 1;
}

}  // namespace quarnet
