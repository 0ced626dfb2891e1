#include "path/threads.h"

namespace quarnet {

int32_t TeamSize(int64_t work, int64_t workPerThread, int32_t most) {
  if (most <= 1 || work < 2 * workPerThread) return 1;
  const int64_t fed = work / workPerThread;
  return fed < most ? static_cast<int32_t>(fed) : most;
}

int32_t PairTeamSize(int64_t vertices, int32_t most) {
  return most >= 2 && vertices >= kPairTaskVertices ? 2 : 1;
}

}  // namespace quarnet
