#include <omp.h>

#include <algorithm>

#include "fill/fill.h"
#include "fill/host_threads.h"
#include "path/coverage.h"
#include "path/threads.h"

namespace quarnet {
namespace {

// A call over a buffer of at most this many bytes, and of fewer rows than a pair of
// tasks needs, runs on the calling thread without looking at the machine: its row
// scans read their first kSerialScanBytes there anyway, and neither what is left of
// the buffer nor the rows it samples would feed a team much longer than it takes to
// form one.
constexpr int64_t kCallingThreadBytes = kSerialScanBytes + 2 * kScanBytesPerThread;

}  // namespace

int32_t CallThreadLimit(int32_t width, int32_t height) {
  const int32_t bound = CallThreadBound(width, height);
  return bound > 1 ? MachineTeam(bound) : 1;
}

int32_t CallThreadBound(int32_t width, int32_t height) {
  const int64_t pixels = int64_t{width} * height;
  if (pixels <= kCallingThreadBytes / kBytesPerPixel && height < kPairTaskVertices) return 1;
  // Called from inside a parallel region that no nested region could join (the
  // command traces its pieces on a team): any team would be this thread alone, so the
  // machine is not looked at.
  if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  if (ForkedSinceLoad()) return 1;
  // No more threads than the bytes of the whole buffer, or the rows turned, could feed.
  const int64_t fed = std::max(pixels * kBytesPerPixel / kScanBytesPerThread,
                               int64_t{height} / kRotateVerticesPerThread);
  int32_t threads = omp_get_max_threads();
  if (fed < threads) threads = static_cast<int32_t>(std::max<int64_t>(fed, 1));
  return threads > 1 ? threads : 1;
}

int32_t MachineTeam(int32_t bound) {
  // The affinity mask is this thread's own and read every time (one system call); the
  // rest of the look is kept a while, so that a call that forms no team pays little.
  const int32_t affinity = AffinityCores();
  if (std::min(bound, affinity) <= 1) return 1;
  const MachineLook look = KeptLook(NowNanos());
  const int32_t team = LookTeam(bound, affinity, look);
  // OpenMP's runtime ends the process when it can't create a thread it was asked for:
  // a team holds only threads this process can create, one spare kept for the host.
  return team > 1 ? CreatableTeam(team, look) : 1;
}

}  // namespace quarnet
