#include "path/threads.h"

namespace quarnet {

int32_t TeamSize(int64_t work, int64_t workPerThread, int32_t team) {
  return team > 1 && work >= 2 * workPerThread ? team : 1;
}

int32_t PairTeamSize(int64_t vertices, int32_t team) {
  return team > 1 && vertices >= kPairTaskVertices ? team : 1;
}

}  // namespace quarnet
