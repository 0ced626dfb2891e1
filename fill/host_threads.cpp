#include "fill/host_threads.h"

#include <omp.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quarnet {
namespace {

// The one process-wide record the module keeps: whether this process was forked from
// the one that loaded it. The library is never unloaded, so the handler stays valid.
std::atomic<bool> forked{false};

// The process-wide record of what forming a team cost, for calls that start while
// the workers of the previous team may still spin (warm) and for later ones (cold):
// the cost in nanoseconds and when it was measured; and when the last call that formed
// a team ended. Races between calls only lose a measurement.
struct StartRecord {
  std::atomic<int64_t> nanos;
  std::atomic<int64_t> at{0};
};
StartRecord warmStart{{kFirstWarmNanos}};
StartRecord coldStart{{kFirstColdNanos}};
std::atomic<int64_t> lastTeamEnd{INT64_MIN / 2};
// Whether a call of the module has formed a team in this process: the first team's
// start is the runtime creating its threads, once, not a wake.
std::atomic<bool> teamFormed{false};

bool IsWarm(int64_t startNanos) {
  return startNanos - lastTeamEnd.load(std::memory_order_relaxed) < kWarmNanos;
}

#if defined(__unix__) || defined(__APPLE__)
void RecordFork() { forked.store(true, std::memory_order_relaxed); }

struct ForkWatch {
  ForkWatch() { pthread_atfork(nullptr, nullptr, RecordFork); }
};
const ForkWatch forkWatch;
#endif

#if defined(__linux__)
constexpr int kMostThreadsRead = 64;
// The most threads a call asks headroom for, beyond which the machine's count of tasks
// need not be compared with a process limit.
constexpr int64_t kMostHeadroomAsked = 1024;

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

// The tasks on the whole machine (the denominator of /proc/loadavg's fourth field,
// every thread of every process); -1 when unknown.
int64_t MachineTasks() {
  char text[128];
  if (!ReadSmallFile("/proc/loadavg", text, sizeof text)) return -1;
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return -1;
  char* end = nullptr;
  const long tasks = std::strtol(slash + 1, &end, 10);
  return end != slash + 1 && tasks >= 0 ? tasks : -1;
}

// The value of the field `name` ("Uid:", "Threads:") of a /proc status text, its first
// number; -1 when it is not there.
int64_t StatusField(const char* status, const char* name) {
  const char* field = std::strstr(status, name);
  if (field == nullptr) return -1;
  char* end = nullptr;
  const long long value = std::strtoll(field + std::strlen(name), &end, 10);
  return end != field + std::strlen(name) && value >= 0 ? value : -1;
}

// The tasks (threads) of every process whose real user is `user`, counted from
// /proc/*/status; stops counting at `enough`.
int64_t UserTasks(uid_t user, int64_t enough) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return enough;
  int64_t tasks = 0;
  while (const dirent* entry = readdir(processes)) {
    if (tasks >= enough) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char path[64];
    char status[4096];
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    if (!ReadSmallFile(path, status, sizeof status)) continue;
    if (StatusField(status, "\nUid:") != static_cast<int64_t>(user)) continue;
    const int64_t threads = StatusField(status, "\nThreads:");
    tasks += threads > 0 ? threads : 1;
  }
  closedir(processes);
  return tasks;
}

// What RLIMIT_NPROC leaves this process to start: INT32_MAX when it is unlimited or
// does not bind (root).
int64_t ProcessLimitHeadroom() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX;
  if (getuid() == 0) return INT32_MAX;
  const int64_t most = limit.rlim_cur > static_cast<rlim_t>(INT32_MAX)
                           ? INT32_MAX
                           : static_cast<int64_t>(limit.rlim_cur);
  // The machine's tasks include the user's: far below the limit, nothing to count.
  const int64_t machine = MachineTasks();
  if (machine >= 0 && machine + kMostHeadroomAsked <= most) return most - machine;
  const int64_t own = UserTasks(getuid(), most);
  return most > own ? most - own : 0;
}

// The cgroup path of this process for a controller: the v2 line ("0::/path") when
// `controller` is null, else the v1 line whose list holds `controller`. False when
// there is none.
bool CgroupPath(const char* controller, char* path, size_t size) {
  char text[4096];
  if (!ReadSmallFile("/proc/self/cgroup", text, sizeof text)) return false;
  for (char* line = text; line != nullptr && *line != '\0';) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next++ = '\0';
    char* list = std::strchr(line, ':');
    char* where = list != nullptr ? std::strchr(list + 1, ':') : nullptr;
    if (where != nullptr) {
      *where++ = '\0';
      ++list;
      bool match = controller == nullptr && *list == '\0' && std::strncmp(line, "0:", 2) == 0;
      for (char* name = list; controller != nullptr && name != nullptr && !match;) {
        char* comma = std::strchr(name, ',');
        if (comma != nullptr) *comma = '\0';
        match = std::strcmp(name, controller) == 0;
        name = comma != nullptr ? comma + 1 : nullptr;
      }
      if (match && std::strlen(where) < size) {
        std::snprintf(path, size, "%s", where);
        return true;
      }
    }
    line = next;
  }
  return false;
}

// Calls visit(directory) with the cgroup directory of this process for `controller`
// (null: the v2 hierarchy) and with each level above it, up to the hierarchy's root,
// under the first of the mount points `mounts` (null-terminated) that holds it.
template <typename Visit>
void ForEachCgroupLevel(const char* controller, const char* const* mounts, const Visit& visit) {
  char path[1024];
  if (!CgroupPath(controller, path, sizeof path)) return;
  for (const char* const* mount = mounts; *mount != nullptr; ++mount) {
    char level[1024];
    std::snprintf(level, sizeof level, "%s", path);
    char directory[2200];
    std::snprintf(directory, sizeof directory, "%s%s", *mount, level);
    if (access(directory, F_OK) != 0) continue;  // not mounted here
    for (;;) {
      std::snprintf(directory, sizeof directory, "%s%s", *mount, level);
      visit(directory);
      char* slash = std::strrchr(level, '/');
      if (slash == nullptr || std::strcmp(level, "/") == 0) return;
      if (slash == level) {
        level[1] = '\0';  // the hierarchy's root
      } else {
        *slash = '\0';
      }
    }
  }
}

constexpr const char* kCgroup2Mounts[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", nullptr};
constexpr const char* kCpuMounts[] = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct",
                                      "/sys/fs/cgroup/cpuacct,cpu", nullptr};
constexpr const char* kPidsMounts[] = {"/sys/fs/cgroup/pids", nullptr};

// Reads a file in `directory` as one signed number; false when it holds none ("max").
bool ReadNumber(const char* directory, const char* name, int64_t* value) {
  char path[2300];
  char text[64];
  std::snprintf(path, sizeof path, "%s/%s", directory, name);
  if (!ReadSmallFile(path, text, sizeof text)) return false;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = number;
  return true;
}

// The fewest whole cores any CPU quota over this process allows; -1 when none limits.
int32_t CgroupQuotaCores() {
  int32_t fewest = -1;
  auto note = [&fewest](int32_t cores) {
    if (cores > 0 && (fewest < 0 || cores < fewest)) fewest = cores;
  };
  ForEachCgroupLevel(nullptr, kCgroup2Mounts, [&](const char* directory) {
    char path[2300];
    char text[128];
    int64_t quota = -1;
    int64_t period = 0;
    std::snprintf(path, sizeof path, "%s/cpu.max", directory);
    if (ReadSmallFile(path, text, sizeof text) && ParseCpuMax(text, &quota, &period)) {
      note(QuotaCores(quota, period));
    }
  });
  ForEachCgroupLevel("cpu", kCpuMounts, [&](const char* directory) {
    int64_t quota = -1;
    int64_t period = 0;
    if (ReadNumber(directory, "cpu.cfs_quota_us", &quota) &&
        ReadNumber(directory, "cpu.cfs_period_us", &period)) {
      note(QuotaCores(quota, period));
    }
  });
  return fewest;
}

// What the pids.max of this process's cgroups leaves it to start; INT32_MAX when none
// limits it.
int64_t CgroupPidsHeadroom() {
  int64_t headroom = INT32_MAX;
  auto level = [&headroom](const char* directory) {
    int64_t most = 0;
    int64_t current = 0;
    if (ReadNumber(directory, "pids.max", &most) &&
        ReadNumber(directory, "pids.current", &current)) {
      headroom = std::min(headroom, most > current ? most - current : 0);
    }
  };
  ForEachCgroupLevel(nullptr, kCgroup2Mounts, level);
  ForEachCgroupLevel("pids", kPidsMounts, level);
  return headroom;
}

}  // namespace

int32_t UsableCores() {
  int32_t cores = omp_get_num_procs();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) {
    cores = CPU_COUNT(&mask);
  }
  const int32_t quota = CgroupQuotaCores();
  if (quota > 0 && quota < cores) cores = quota;
  return cores > 0 ? cores : 1;
}

int32_t ThreadHeadroom() {
  const int64_t headroom = std::min(ProcessLimitHeadroom(), CgroupPidsHeadroom());
  return static_cast<int32_t>(std::max<int64_t>(headroom, 0));
}

int32_t IdleCores(int32_t wanted, int32_t usable) {
  const int32_t allowed = usable;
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

int32_t UsableCores() {
  const int32_t cores = omp_get_num_procs();
  return cores > 0 ? cores : 1;
}

int32_t ThreadHeadroom() { return INT32_MAX; }

int32_t IdleCores(int32_t, int32_t usable) { return usable; }
#endif

int32_t QuotaCores(int64_t quota, int64_t period) {
  if (quota < 0 || period <= 0) return -1;
  const int64_t cores = quota / period;
  if (cores >= INT32_MAX) return INT32_MAX;
  return cores >= 1 ? static_cast<int32_t>(cores) : 1;
}

bool ParseCpuMax(const char* text, int64_t* quota, int64_t* period) {
  int64_t parsedQuota = -1;
  const char* rest = text;
  if (std::strncmp(text, "max", 3) == 0) {
    rest = text + 3;
  } else {
    char* end = nullptr;
    parsedQuota = std::strtoll(text, &end, 10);
    if (end == text || parsedQuota < 0) return false;
    rest = end;
  }
  if (*rest != ' ') return false;
  char* end = nullptr;
  const long long parsedPeriod = std::strtoll(rest + 1, &end, 10);
  if (end == rest + 1 || (*end != '\0' && *end != '\n')) return false;
  *quota = parsedQuota;
  *period = parsedPeriod;
  return true;
}

bool ForkedSinceLoad() { return forked.load(std::memory_order_relaxed); }

int64_t ExpectedTeamStartNanos(int64_t nowNanos) {
  const StartRecord& record = IsWarm(nowNanos) ? warmStart : coldStart;
  const int64_t nanos = record.nanos.load(std::memory_order_relaxed);
  const int64_t age = nowNanos - record.at.load(std::memory_order_relaxed);
  const int64_t halvings = record.at.load(std::memory_order_relaxed) == 0 || age < 0
                               ? 0
                               : std::min<int64_t>(age / kCostHalfLifeNanos, 62);
  return nanos >> halvings;
}

void RecordTeamStart(int64_t startNanos, int64_t measuredNanos, int64_t endNanos) {
  if (!teamFormed.exchange(true, std::memory_order_relaxed)) {
    lastTeamEnd.store(endNanos, std::memory_order_relaxed);
    return;
  }
  StartRecord& record = IsWarm(startNanos) ? warmStart : coldStart;
  const int64_t expected = ExpectedTeamStartNanos(startNanos);
  const int64_t kept = measuredNanos >= expected ? measuredNanos : (expected + measuredNanos) / 2;
  record.nanos.store(kept, std::memory_order_relaxed);
  record.at.store(endNanos, std::memory_order_relaxed);
  lastTeamEnd.store(endNanos, std::memory_order_relaxed);
}

}  // namespace quarnet
