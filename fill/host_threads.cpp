#include "fill/host_threads.h"

#include <omp.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <atomic>

namespace quarnet {
namespace {

// The one process-wide record the module keeps: whether this process was forked from
// the one that loaded it. The library is never unloaded, so the handler stays valid.
std::atomic<bool> forked{false};

#if defined(__unix__) || defined(__APPLE__)
void RecordFork() { forked.store(true, std::memory_order_relaxed); }

struct ForkWatch {
  ForkWatch() { pthread_atfork(nullptr, nullptr, RecordFork); }
};
const ForkWatch forkWatch;
#endif

#if defined(__linux__)
constexpr int kMostThreadsRead = 64;

// Reads up to size - 1 bytes of a small file into text, NUL-terminated; false when it
// can't be read.
bool ReadSmallFile(const char* path, char* text, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t length = read(fd, text, size - 1);
  close(fd);
  if (length <= 0) return false;
  text[length] = '\0';
  return true;
}

// The number of runnable threads on the whole machine at this moment (the fourth field
// of /proc/loadavg, "running/total"), this one included; -1 when unknown.
int64_t RunningThreads() {
  char text[128];
  if (!ReadSmallFile("/proc/loadavg", text, sizeof text)) return -1;
  const char* field = text;
  for (int skip = 0; skip < 3 && field != nullptr; ++skip) {
    field = std::strchr(field, ' ');
    if (field != nullptr) ++field;
  }
  if (field == nullptr) return -1;
  char* end = nullptr;
  const long running = std::strtol(field, &end, 10);
  return end != field && *end == '/' && running >= 0 ? running : -1;
}

// The number of this process's threads, other than the calling one, that are running
// or runnable: typically OpenMP workers still spinning after the previous call. The
// count stops at `enough`, and only the first kMostThreadsRead threads are looked at,
// so that a host with very many threads pays little; the count can then come out low,
// which costs threads, not time.
int64_t OwnRunningThreads(int64_t enough) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  const long self = static_cast<long>(syscall(SYS_gettid));
  int64_t running = 0;
  int looked = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (looked == kMostThreadsRead || running == enough) break;
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || tid == self) continue;
    char path[64];
    char stat[512];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    ++looked;
    if (!ReadSmallFile(path, stat, sizeof stat)) continue;
    // The state follows the name, which may hold spaces and parentheses itself.
    const char* nameEnd = std::strrchr(stat, ')');
    if (nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R') ++running;
  }
  closedir(tasks);
  return running;
}

}  // namespace

int32_t IdleCores(int32_t wanted) {
  const int32_t allowed = omp_get_num_procs();
  const int64_t running = RunningThreads();
  if (running < 0) return allowed;
  const int64_t others = running - 1;  // this thread is running
  if (allowed - others >= wanted) return allowed - static_cast<int32_t>(others);
  // Only now is it worth looking at this process's own threads: OpenMP's workers spin
  // for a while after each region, the module's own or the host's, and those are the
  // workers a team would take, no load to avoid.
  const int64_t own = OwnRunningThreads(others);
  int64_t external = others - own;
  // The count is machine-wide: when this thread may run on some cores only, take
  // their share of the other processes' threads, rounded up.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > allowed) external = (external * allowed + online - 1) / online;
  // Workers that spin but would not join the team (after a larger team of the host's)
  // hold their cores all the same: when this thread, its spinning workers and the
  // other processes already fill the cores, any team would wait for a core.
  if (1 + own + external > allowed) return 1;
  return external >= allowed ? 1 : allowed - static_cast<int32_t>(external);
}
#else
}  // namespace

int32_t IdleCores(int32_t) { return omp_get_num_procs(); }
#endif

bool ForkedSinceLoad() { return forked.load(std::memory_order_relaxed); }

}  // namespace quarnet
