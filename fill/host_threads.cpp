#include "fill/host_threads.h"

#include <omp.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "path/threads.h"

namespace quarnet {
namespace {

// The process-wide records the module keeps: whether this process was forked from the
// one that loaded it (the library is never unloaded, so the handler stays valid), what
// forming a team cost, the look at the machine and the largest team proven possible.

std::atomic<bool> forked{false};

// The record of what forming a team cost, for calls that start while the workers of
// the previous team may still spin (warm) and for later ones (cold): the cost in
// nanoseconds and when it was measured; and when the last call that formed a team
// ended. Races between calls only lose a measurement.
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

// The largest team whose threads this process has shown it can create.
std::atomic<int32_t> provenTeam{1};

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

// The look kept for kLookLifeNanos, and the lock that keeps calls from several threads
// from reading it half written. A forked child never takes it: its calls stay on the
// calling thread (ForkedSinceLoad) before they would look.
struct LookRecord {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  int64_t at = 0;
  bool taken = false;
  MachineLook look;
};
LookRecord keptLook;
// One probe at a time: two at once would each count the other's threads. For
// kLookLifeNanos after a probe fell short, the smallest team it refused.
pthread_mutex_t probeLock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int32_t> refusedTeam{INT32_MAX};
std::atomic<int64_t> refusedAt{0};

constexpr int kMostThreadsRead = 64;
// How many directories a search for this process's cgroup may open.
constexpr int kMostCgroupsSearched = 4096;
constexpr int kMostNamespaceDepth = 16;
constexpr size_t kLineBytes = 4096;

// root + path into `out`; false when it does not fit.
bool JoinPath(char* out, size_t size, const char* root, const char* path) {
  const int length = std::snprintf(out, size, "%s%s", root, path);
  return length >= 0 && static_cast<size_t>(length) < size;
}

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

bool ReadRootFile(const char* root, const char* path, char* text, size_t size) {
  char full[kCgroupPathBytes];
  return JoinPath(full, sizeof full, root, path) && ReadSmallFile(full, text, size);
}

// Calls line(text) for every line of a file of any length, without its newline; a line
// longer than kLineBytes - 1 is passed over. line returns false to stop. False when the
// file can't be opened.
template <typename Line>
bool ForEachLine(const char* path, const Line& line) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kLineBytes];
  size_t held = 0;
  bool skipping = false;  // inside a line too long to hold
  bool going = true;
  while (going) {
    const ssize_t got = read(fd, buffer + held, sizeof buffer - 1 - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    size_t start = 0;
    for (size_t i = start; i < held && going; ++i) {
      if (buffer[i] != '\n') continue;
      buffer[i] = '\0';
      if (!skipping) going = line(buffer + start);
      skipping = false;
      start = i + 1;
    }
    if (!going) break;
    std::memmove(buffer, buffer + start, held - start);
    held -= start;
    if (held == sizeof buffer - 1) {  // no newline in a whole buffer
      skipping = true;
      held = 0;
    }
  }
  if (going && held > 0 && !skipping) {
    buffer[held] = '\0';
    line(buffer);
  }
  close(fd);
  return true;
}

// The number of runnable threads on the whole machine at this moment (the fourth field
// of /proc/loadavg, "running/total"), this one included; -1 when unknown.
int64_t RunningThreads(const char* root) {
  char text[128];
  if (!ReadRootFile(root, "/proc/loadavg", text, sizeof text)) return -1;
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

// The tasks on the whole machine (the denominator of /proc/loadavg's fourth field,
// every thread of every process); -1 when unknown.
int64_t MachineTasks(const char* root) {
  char text[128];
  if (!ReadRootFile(root, "/proc/loadavg", text, sizeof text)) return -1;
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return -1;
  char* end = nullptr;
  const long tasks = std::strtol(slash + 1, &end, 10);
  return end != slash + 1 && tasks >= 0 ? tasks : -1;
}

// The number of this process's threads, other than the calling one, that are running
// or runnable: typically OpenMP workers still spinning after the previous call. The
// count stops at `enough`, and only the first kMostThreadsRead threads are looked at,
// so that a host with very many threads pays little; the count can then come out low,
// which costs threads, not time.
int64_t OwnRunningThreads(const char* root, int64_t enough) {
  char path[kCgroupPathBytes];
  if (enough <= 0 || !JoinPath(path, sizeof path, root, "/proc/self/task")) return 0;
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return 0;
  const long self = static_cast<long>(syscall(SYS_gettid));
  int64_t running = 0;
  int looked = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (looked == kMostThreadsRead || running == enough) break;
    char* end = nullptr;
    const long tid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || tid == self) continue;
    char stat[512];
    std::snprintf(path, sizeof path, "%s/proc/self/task/%ld/stat", root, tid);
    ++looked;
    if (!ReadSmallFile(path, stat, sizeof stat)) continue;
    // The state follows the name, which may hold spaces and parentheses itself.
    const char* nameEnd = std::strrchr(stat, ')');
    if (nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R') ++running;
  }
  closedir(tasks);
  return running;
}

// The value of the field `name` ("\nUid:", "\nThreads:") of a /proc status text, its
// first number; -1 when it is not there.
int64_t StatusField(const char* status, const char* name) {
  const char* field = std::strstr(status, name);
  if (field == nullptr) return -1;
  char* end = nullptr;
  const long long value = std::strtoll(field + std::strlen(name), &end, 10);
  return end != field + std::strlen(name) && value >= 0 ? value : -1;
}

// The tasks (threads) of every process whose real user is `user`, counted from
// /proc/*/status; stops counting at `enough`. -1 when /proc can't be read or does not
// show this process as the user's (an empty /proc would count nothing).
int64_t UserTasks(const char* root, uid_t user, int64_t enough) {
  char path[kCgroupPathBytes];
  if (!JoinPath(path, sizeof path, root, "/proc")) return -1;
  DIR* processes = opendir(path);
  if (processes == nullptr) return -1;
  const long self = static_cast<long>(getpid());
  bool selfSeen = false;
  int64_t tasks = 0;
  while (const dirent* entry = readdir(processes)) {
    if (tasks >= enough) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char status[4096];
    std::snprintf(path, sizeof path, "%s/proc/%ld/status", root, pid);
    if (!ReadSmallFile(path, status, sizeof status)) continue;
    if (StatusField(status, "\nUid:") != static_cast<int64_t>(user)) continue;
    if (pid == self) selfSeen = true;
    const int64_t threads = StatusField(status, "\nThreads:");
    tasks += threads > 0 ? threads : 1;
  }
  closedir(processes);
  return tasks >= enough || selfSeen ? tasks : -1;
}

// Whether this process runs in the initial user namespace (its uid_map maps every
// user to itself); false when that can't be read.
bool InInitialUserNamespace(const char* root) {
  char text[256];
  if (!ReadRootFile(root, "/proc/self/uid_map", text, sizeof text)) return false;
  char* end = nullptr;
  const long long inside = std::strtoll(text, &end, 10);
  const char* rest = end;
  const long long outside = std::strtoll(rest, &end, 10);
  rest = end;
  const long long count = std::strtoll(rest, &end, 10);
  while (*end == ' ' || *end == '\n') ++end;
  return inside == 0 && outside == 0 && count == 4294967295LL && *end == '\0';
}

// Whether `list` (comma-separated) holds `name`.
bool ListHolds(const char* list, const char* name) {
  const size_t length = std::strlen(name);
  for (const char* item = list; item != nullptr;) {
    const char* comma = std::strchr(item, ',');
    const size_t itemLength =
        comma != nullptr ? static_cast<size_t>(comma - item) : std::strlen(item);
    if (itemLength == length && std::strncmp(item, name, length) == 0) return true;
    item = comma != nullptr ? comma + 1 : nullptr;
  }
  return false;
}

// This process's cgroup path, relative to its cgroup namespace, for a v1 controller or
// (null) the v2 hierarchy, from /proc/self/cgroup. kNone when it is in no such
// hierarchy, or the kernel has no cgroups; kUnknown when /proc can't be read.
Found CgroupPath(const char* root, const char* controller, char* path, size_t size) {
  char file[kCgroupPathBytes];
  if (!JoinPath(file, sizeof file, root, "/proc/self/cgroup")) return Found::kUnknown;
  bool any = false;
  bool listed = false;  // a line for the hierarchy
  bool matched = false;
  bool outside = false;
  const bool readable = ForEachLine(file, [&](char* line) {
    char* list = std::strchr(line, ':');
    char* where = list != nullptr ? std::strchr(list + 1, ':') : nullptr;
    if (where == nullptr) return true;
    any = true;
    *where++ = '\0';
    ++list;
    const bool match = controller == nullptr ? *list == '\0' && std::strncmp(line, "0:", 2) == 0
                                             : ListHolds(list, controller);
    if (match) {
      // A cgroup outside the namespace's root ("/../x") can't be found under a mount.
      outside = where[0] != '/';
      for (const char* up = std::strstr(where, "/.."); up != nullptr && !outside;
           up = std::strstr(up + 1, "/..")) {
        outside = up[3] == '\0' || up[3] == '/';
      }
      listed = true;
      if (!outside && std::strlen(where) < size) {
        std::snprintf(path, size, "%s", where);
        matched = true;
      }
      return false;
    }
    return true;
  });
  if (listed) return matched ? Found::kYes : Found::kUnknown;
  if (!readable) {
    // A /proc that shows this process but no cgroup file: a kernel without cgroups.
    char stat[64];
    return ReadRootFile(root, "/proc/self/stat", stat, sizeof stat) ? Found::kNone
                                                                    : Found::kUnknown;
  }
  return any ? Found::kNone : Found::kUnknown;
}

// Undoes the octal escapes (\040 for a space, ...) of a mountinfo field, in place.
void Unescape(char* field) {
  char* out = field;
  for (const char* in = field; *in != '\0';) {
    if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' &&
        in[3] >= '0' && in[3] <= '7') {
      *out++ = static_cast<char>(((in[1] - '0') << 6) | ((in[2] - '0') << 3) | (in[3] - '0'));
      in += 4;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// Whether `directory`/cgroup.procs lists this process.
bool ListsThisProcess(const char* directory) {
  char file[kCgroupPathBytes];
  if (std::snprintf(file, sizeof file, "%s/cgroup.procs", directory) >=
      static_cast<int>(sizeof file)) {
    return false;
  }
  const long self = static_cast<long>(getpid());
  bool listed = false;
  ForEachLine(file, [&](char* line) {
    char* end = nullptr;
    const long pid = std::strtol(line, &end, 10);
    listed = end != line && pid == self;
    return !listed;
  });
  return listed;
}

bool IsDirectory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Searches the directories `depth` levels below `directory` (length `length`, room for
// kCgroupPathBytes) for the one that, followed by `rest`, is this process's cgroup;
// leaves its path in `directory`. `budget` bounds the directories opened.
bool SearchCgroup(char* directory, size_t length, int depth, const char* rest, int* budget) {
  if (depth == 0) {
    const size_t restLength = std::strlen(rest);
    if (length + restLength >= kCgroupPathBytes) return false;
    std::memcpy(directory + length, rest, restLength + 1);
    if (ListsThisProcess(directory)) return true;
    directory[length] = '\0';
    return false;
  }
  DIR* levels = opendir(directory);
  if (levels == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(levels)) {
    if (entry->d_name[0] == '.' || (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
      continue;
    }
    if (--*budget < 0) break;
    const size_t nameLength = std::strlen(entry->d_name);
    if (length + 1 + nameLength >= kCgroupPathBytes) continue;
    directory[length] = '/';
    std::memcpy(directory + length + 1, entry->d_name, nameLength + 1);
    if (IsDirectory(directory) &&
        SearchCgroup(directory, length + 1 + nameLength, depth - 1, rest, budget)) {
      found = true;
      break;
    }
    directory[length] = '\0';
  }
  closedir(levels);
  return found;
}

// Where a mount of a cgroup hierarchy whose root (as mountinfo shows it, relative to
// this process's cgroup namespace) is `mountRoot`, mounted at `mountPoint`, holds the
// cgroup `path` (relative to the namespace too), written into `found`.
bool ResolveInMount(const char* root, const char* mountRoot, const char* mountPoint,
                    const char* path, CgroupDirectory* found) {
  char* directory = found->path;
  if (!JoinPath(directory, kCgroupPathBytes, root, mountPoint)) return false;
  size_t length = std::strlen(directory);
  while (length > 1 && directory[length - 1] == '/') directory[--length] = '\0';
  found->mountLength = length;
  // A mount of a level above the namespace's root: "/.." once for each level.
  int ups = 0;
  const char* below = mountRoot;
  while (std::strncmp(below, "/..", 3) == 0 && (below[3] == '\0' || below[3] == '/')) {
    ++ups;
    below += 3;
  }
  const char* rest = std::strcmp(path, "/") == 0 ? "" : path;
  if (ups > 0) {
    if (*below != '\0' || ups > kMostNamespaceDepth) return false;  // a side branch
    int budget = kMostCgroupsSearched;
    return SearchCgroup(directory, length, ups, rest, &budget);
  }
  // The mount's root is the cgroup path itself or one of its levels above.
  const size_t rootLength = std::strcmp(mountRoot, "/") == 0 ? 0 : std::strlen(mountRoot);
  if (std::strncmp(path, mountRoot, rootLength) != 0 ||
      (path[rootLength] != '\0' && path[rootLength] != '/')) {
    return false;
  }
  const char* inside = std::strcmp(path + rootLength, "/") == 0 ? "" : path + rootLength;
  const size_t insideLength = std::strlen(inside);
  if (length + insideLength >= kCgroupPathBytes) return false;
  std::memcpy(directory + length, inside, insideLength + 1);
  return IsDirectory(directory);
}

// Calls visit(directory) for this process's cgroup directory of a hierarchy and each
// level above it up to where the hierarchy is mounted.
template <typename Visit>
Found ForEachCgroupLevel(const char* root, const char* controller, const Visit& visit) {
  CgroupDirectory found;
  const Found where = FindCgroupDirectory(root, controller, &found);
  if (where != Found::kYes) return where;
  char* level = found.path;
  for (;;) {
    visit(level);
    char* slash = std::strrchr(level, '/');
    if (slash == nullptr || static_cast<size_t>(slash - level) < found.mountLength) break;
    *slash = '\0';
  }
  return Found::kYes;
}

// Reads a file in `directory` as one signed number; false when it holds none ("max")
// or can't be read.
bool ReadNumber(const char* directory, const char* name, int64_t* value) {
  char path[kCgroupPathBytes];
  char text[64];
  if (std::snprintf(path, sizeof path, "%s/%s", directory, name) >= static_cast<int>(sizeof path) ||
      !ReadSmallFile(path, text, sizeof text)) {
    return false;
  }
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (end == text) return false;
  *value = number;
  return true;
}

bool FileExists(const char* directory, const char* name) {
  char path[kCgroupPathBytes];
  return std::snprintf(path, sizeof path, "%s/%s", directory, name) <
             static_cast<int>(sizeof path) &&
         access(path, F_OK) == 0;
}

// Whether the pids controller may be bound to the v2 hierarchy: listed as enabled in
// /proc/cgroups with hierarchy 0 (or /proc/cgroups unreadable).
bool PidsMayBeOnV2(const char* root) {
  char file[kCgroupPathBytes];
  if (!JoinPath(file, sizeof file, root, "/proc/cgroups")) return true;
  bool may = false;
  const bool readable = ForEachLine(file, [&](char* line) {
    if (std::strncmp(line, "pids", 4) != 0 || (line[4] != '\t' && line[4] != ' ')) return true;
    char* end = nullptr;
    const long hierarchy = std::strtol(line + 5, &end, 10);
    std::strtol(end, &end, 10);  // the number of cgroups
    const long enabled = std::strtol(end, &end, 10);
    may = hierarchy == 0 && enabled != 0;
    return false;
  });
  return !readable || may;
}

// Parses the number at `text`; false when there is none.
bool ParseLong(const char* text, long long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  return end != text && errno == 0;
}

// The default stack of a new thread, as the C library gives it.
int64_t DefaultStackBytes() {
  pthread_attr_t attributes;
  size_t bytes = 0;
  if (pthread_getattr_default_np(&attributes) != 0) return 0;
  if (pthread_attr_getstacksize(&attributes, &bytes) != 0) bytes = 0;
  pthread_attr_destroy(&attributes);
  return static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX));
}

// RLIMIT_AS in bytes; -1 when unlimited.
int64_t AddressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                         : static_cast<int64_t>(limit.rlim_cur);
}

// What the limits on processes leave: the tighter of two readings, -1 when either is.
int64_t TighterHeadroom(int64_t processes, int64_t pids) {
  return processes < 0 || pids < 0 ? -1 : std::min(processes, pids);
}

// A probe's thread: waits until every other one exists, then ends.
void* WaitAtGate(void* gate) {
  pthread_mutex_lock(static_cast<pthread_mutex_t*>(gate));
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(gate));
  return nullptr;
}

#if defined(_OPENMP)
// The object (in the order the dynamic linker loaded them, the program first) that
// holds `address`; -1 when none does.
struct ObjectSearch {
  uintptr_t address = 0;
  int index = 0;
  int found = -1;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= begin && search->address - begin < segment.p_memsz) {
      search->found = search->index;
      return 1;
    }
  }
  ++search->index;
  return 0;
}

int ObjectIndex(uintptr_t address) {
  ObjectSearch search;
  search.address = address;
  dl_iterate_phdr(FindObject, &search);
  return search.found;
}

// With OMP_PROC_BIND (or OMP_PLACES) in the environment, GCC's OpenMP runtime binds
// the thread that loads it to the first place as it starts. When the runtime was
// loaded with this library (a host's require, not the host's own OpenMP at its start),
// that thread is the host's, which would keep the first place's cores for good, pass
// them on to its children, and leave the module no core for a team: the thread gets
// back the cores of every place, which are those of its mask before the binding.
void RestoreLoadersAffinity() {
  const int self = ObjectIndex(reinterpret_cast<uintptr_t>(&RestoreLoadersAffinity));
  const int runtime = ObjectIndex(reinterpret_cast<uintptr_t>(&omp_get_num_places));
  if (self <= 0 || runtime <= self) return;  // the program's own, or loaded before
  const int places = omp_get_num_places();
  if (places < 2) return;
  cpu_set_t now;
  cpu_set_t first;
  cpu_set_t all;
  CPU_ZERO(&now);
  CPU_ZERO(&first);
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof now, &now) != 0) return;
  int ids[CPU_SETSIZE];
  for (int place = 0; place < places; ++place) {
    const int count = omp_get_place_num_procs(place);
    if (count <= 0 || count > CPU_SETSIZE) return;
    omp_get_place_proc_ids(place, ids);
    for (int i = 0; i < count; ++i) {
      if (ids[i] < 0 || ids[i] >= CPU_SETSIZE) return;
      CPU_SET(ids[i], &all);
      if (place == 0) CPU_SET(ids[i], &first);
    }
  }
  if (!CPU_EQUAL(&now, &first) || CPU_EQUAL(&first, &all)) return;
  sched_setaffinity(0, sizeof all, &all);
}

struct LoadersAffinity {
  LoadersAffinity() { RestoreLoadersAffinity(); }
};
const LoadersAffinity loadersAffinity;
#endif  // _OPENMP (the serial form binds nothing)

#endif  // __linux__

}  // namespace

#if defined(__linux__)

Found FindCgroupDirectory(const char* root, const char* controller, CgroupDirectory* found) {
  char path[kCgroupPathBytes];
  const Found listed = CgroupPath(root, controller, path, sizeof path);
  if (listed != Found::kYes) return listed;
  char file[kCgroupPathBytes];
  if (!JoinPath(file, sizeof file, root, "/proc/self/mountinfo")) return Found::kUnknown;
  bool resolved = false;
  const bool readable = ForEachLine(file, [&](char* line) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
    char* fields[5] = {};
    char* cursor = line;
    for (char*& field : fields) {
      while (*cursor == ' ') ++cursor;
      if (*cursor == '\0') return true;
      field = cursor;
      cursor = std::strchr(cursor, ' ');
      if (cursor == nullptr) return true;
      *cursor++ = '\0';
    }
    char* separator = std::strstr(cursor, " - ");
    if (separator == nullptr) return true;
    char* type = separator + 3;
    char* source = std::strchr(type, ' ');
    if (source == nullptr) return true;
    *source++ = '\0';
    char* super = std::strchr(source, ' ');
    if (super == nullptr) return true;
    ++super;
    const bool ours = controller == nullptr
                          ? std::strcmp(type, "cgroup2") == 0
                          : std::strcmp(type, "cgroup") == 0 && ListHolds(super, controller);
    if (!ours) return true;
    Unescape(fields[3]);
    Unescape(fields[4]);
    resolved = ResolveInMount(root, fields[3], fields[4], path, found);
    return !resolved;
  });
  if (!readable) return Found::kUnknown;
  return resolved ? Found::kYes : Found::kUnknown;
}

int64_t PidsHeadroom(const char* root) {
  int64_t headroom = INT32_MAX;
  bool unreadable = false;
  auto level = [&](const char* directory) {
    if (!FileExists(directory, "pids.max")) return;  // no limit at this level
    char path[kCgroupPathBytes];
    char text[64];
    if (std::snprintf(path, sizeof path, "%s/pids.max", directory) >=
            static_cast<int>(sizeof path) ||
        !ReadSmallFile(path, text, sizeof text)) {
      unreadable = true;
      return;
    }
    if (std::strncmp(text, "max", 3) == 0) return;
    long long most = 0;
    int64_t current = 0;
    if (!ParseLong(text, &most) || !ReadNumber(directory, "pids.current", &current)) {
      unreadable = true;
      return;
    }
    headroom = std::min<int64_t>(headroom, most > current ? most - current : 0);
  };
  const Found v1 = ForEachCgroupLevel(root, "pids", level);
  if (v1 == Found::kUnknown) return -1;
  const Found v2 = ForEachCgroupLevel(root, nullptr, level);
  if (v2 == Found::kUnknown && v1 == Found::kNone && PidsMayBeOnV2(root)) return -1;
  return unreadable ? -1 : headroom;
}

int32_t CgroupQuotaCores(const char* root) {
  int32_t fewest = -1;
  auto note = [&fewest](int32_t cores) {
    if (cores > 0 && (fewest < 0 || cores < fewest)) fewest = cores;
  };
  ForEachCgroupLevel(root, nullptr, [&](const char* directory) {
    char path[kCgroupPathBytes];
    char text[128];
    int64_t quota = -1;
    int64_t period = 0;
    if (std::snprintf(path, sizeof path, "%s/cpu.max", directory) < static_cast<int>(sizeof path) &&
        ReadSmallFile(path, text, sizeof text) && ParseCpuMax(text, &quota, &period)) {
      note(QuotaCores(quota, period));
    }
  });
  ForEachCgroupLevel(root, "cpu", [&](const char* directory) {
    int64_t quota = -1;
    int64_t period = 0;
    if (ReadNumber(directory, "cpu.cfs_quota_us", &quota) &&
        ReadNumber(directory, "cpu.cfs_period_us", &period)) {
      note(QuotaCores(quota, period));
    }
  });
  return fewest;
}

int64_t UserTaskHeadroom(const char* root, int64_t limit, uint32_t user) {
  const int64_t most = std::min<int64_t>(limit, INT32_MAX);
  // The machine's tasks include the user's: far below the limit, nothing to count.
  const int64_t machine = MachineTasks(root);
  if (machine >= 0 && machine + kNearLimitThreads <= most) return most - machine;
  const int64_t own = UserTasks(root, static_cast<uid_t>(user), most);
  if (own < 0) return -1;
  return most > own ? most - own : 0;
}

int64_t ProcessLimitHeadroom(const char* root) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX;
  // The kernel does not hold root of the initial user namespace to it.
  if (getuid() == 0 && InInitialUserNamespace(root)) return INT32_MAX;
  const int64_t most = limit.rlim_cur > static_cast<rlim_t>(INT32_MAX)
                           ? INT32_MAX
                           : static_cast<int64_t>(limit.rlim_cur);
  return UserTaskHeadroom(root, most, static_cast<uint32_t>(getuid()));
}

int64_t StackRoomThreads(const char* root, int64_t limit, int64_t threadBytes) {
  if (limit < 0) return INT32_MAX;
  char text[256];
  long long pages = 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!ReadRootFile(root, "/proc/self/statm", text, sizeof text) || !ParseLong(text, &pages) ||
      pages < 0 || pageSize <= 0 || threadBytes <= 0) {
    return -1;
  }
  const int64_t size = pages > INT64_MAX / pageSize ? INT64_MAX : pages * pageSize;
  if (size >= limit) return 0;
  return std::min<int64_t>((limit - size) / threadBytes, INT32_MAX);
}

int64_t WorkerStackBytes() {
  // OpenMP's runtime reads OMP_STACKSIZE, and GOMP_STACKSIZE when that is unset or not
  // valid; a size the C library refuses leaves the default.
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
    const char* text = std::getenv(name);
    const int64_t bytes = text != nullptr ? ParseStackSize(text) : -1;
    if (bytes < 0) continue;
    return bytes >= static_cast<int64_t>(PTHREAD_STACK_MIN) ? bytes : DefaultStackBytes();
  }
  return DefaultStackBytes();
}

MachineLook LookAtMachine(const char* root) {
  MachineLook look;
  look.quotaCores = CgroupQuotaCores(root);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  look.onlineCores = online > 0 && online < INT32_MAX ? static_cast<int32_t>(online) : 1;
  look.runningThreads = RunningThreads(root);
  look.ownRunningThreads =
      look.runningThreads > 1 ? OwnRunningThreads(root, look.runningThreads - 1) : 0;
  look.threadHeadroom = TighterHeadroom(ProcessLimitHeadroom(root), PidsHeadroom(root));
  look.stackBytes = WorkerStackBytes();
  look.stackRoomThreads =
      StackRoomThreads(root, AddressSpaceLimit(), look.stackBytes + kThreadExtraBytes);
  return look;
}

MachineLook KeptLook(int64_t nowNanos) {
  pthread_mutex_lock(&keptLook.lock);
  if (!keptLook.taken || nowNanos - keptLook.at >= kLookLifeNanos) {
    keptLook.look = LookAtMachine("");
    keptLook.at = nowNanos;
    keptLook.taken = true;
  }
  const MachineLook look = keptLook.look;
  pthread_mutex_unlock(&keptLook.lock);
  return look;
}

int32_t CreatableTeam(int32_t threads, const MachineLook& look) {
  threads = std::min(threads, kMostTeamThreads);
  if (threads <= 1) return 1;
  if (LimitsNear(look)) {
    // A limit near enough to be reached within the look's life: counted again now.
    MachineLook now = look;
    now.threadHeadroom = TighterHeadroom(ProcessLimitHeadroom(""), PidsHeadroom(""));
    now.stackRoomThreads =
        StackRoomThreads("", AddressSpaceLimit(), look.stackBytes + kThreadExtraBytes);
    threads = LimitTeam(threads, now);
    if (threads <= 1) return 1;
  }
  if (threads <= provenTeam.load(std::memory_order_relaxed)) return threads;
  pthread_mutex_lock(&probeLock);
  const int64_t nowNanos = NowNanos();
  const int32_t refused = refusedTeam.load(std::memory_order_relaxed);
  if (nowNanos - refusedAt.load(std::memory_order_relaxed) < kLookLifeNanos && threads >= refused) {
    threads = std::max(1, refused - 1);
  }
  if (threads > provenTeam.load(std::memory_order_relaxed)) {
    // The workers and the host's spare, all at once, as the runtime will create them.
    const int32_t created = ProbeThreads(threads - 1 + kSpareThreads, look.stackBytes);
    const int32_t team = std::min(threads, std::max(1, created - kSpareThreads + 1));
    if (team < threads) {
      refusedTeam.store(team + 1, std::memory_order_relaxed);
      refusedAt.store(nowNanos, std::memory_order_relaxed);
    }
    if (team > provenTeam.load(std::memory_order_relaxed)) {
      provenTeam.store(team, std::memory_order_relaxed);
    }
    threads = team;
  }
  pthread_mutex_unlock(&probeLock);
  return threads;
}

int32_t ProbeThreads(int32_t threads, int64_t stackBytes) {
  threads = std::min(threads, kMostTeamThreads);
  if (threads <= 0) return 0;
  pthread_attr_t attributes;
  const bool sized = pthread_attr_init(&attributes) == 0;
  // A size the C library refuses leaves the default, as it does for the runtime.
  if (sized && stackBytes > 0)
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackBytes));
  // No signal meant for the host lands on a thread of the probe.
  sigset_t all;
  sigset_t kept;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &kept);
  pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&gate);
  pthread_t handles[kMostTeamThreads];
  int32_t created = 0;
  while (created < threads &&
         pthread_create(&handles[created], sized ? &attributes : nullptr, WaitAtGate, &gate) == 0) {
    ++created;
  }
  pthread_mutex_unlock(&gate);
  for (int32_t i = 0; i < created; ++i) pthread_join(handles[i], nullptr);
  pthread_mutex_destroy(&gate);
  pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (sized) pthread_attr_destroy(&attributes);
  return created;
}

int32_t AffinityCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) {
    return CPU_COUNT(&mask);
  }
  const int32_t cores = omp_get_num_procs();
  return cores > 0 ? cores : 1;
}

int32_t UsableCores() {
  const int32_t cores = AffinityCores();
  const int32_t quota = CgroupQuotaCores("");
  return quota > 0 && quota < cores ? quota : cores;
}

int32_t IdleCores(int32_t wanted, int32_t usable) {
  const int64_t running = RunningThreads("");
  const int64_t others = running - 1;  // this thread is running
  // Only when the machine's count leaves too few is it worth counting this process's
  // own threads.
  const int64_t own = running >= 0 && usable - others < wanted ? OwnRunningThreads("", others) : 0;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return IdleCoresOf(wanted, usable, running, own,
                     online > 0 && online < INT32_MAX ? static_cast<int32_t>(online) : usable);
}

#else  // not Linux

MachineLook LookAtMachine(const char*) {
  MachineLook look;
  const int32_t cores = omp_get_num_procs();
  look.onlineCores = cores > 0 ? cores : 1;
  look.threadHeadroom = INT32_MAX;
  look.stackRoomThreads = INT32_MAX;
  return look;
}

MachineLook KeptLook(int64_t) { return LookAtMachine(""); }

int32_t CreatableTeam(int32_t threads, const MachineLook&) {
  return std::max(1, std::min(threads, kMostTeamThreads));
}

int32_t AffinityCores() {
  const int32_t cores = omp_get_num_procs();
  return cores > 0 ? cores : 1;
}

int32_t UsableCores() { return AffinityCores(); }

int32_t IdleCores(int32_t, int32_t usable) { return usable; }

#endif

bool LimitsNear(const MachineLook& look) {
  return look.threadHeadroom < kNearLimitThreads || look.stackRoomThreads < kNearLimitThreads;
}

int32_t LimitTeam(int32_t bound, const MachineLook& look) {
  if (look.threadHeadroom < 0 || look.stackRoomThreads < 0) return 1;
  int64_t threads = std::min<int64_t>(bound, kMostTeamThreads);
  // Each limit must leave room for the team's workers and the host's spare.
  for (const int64_t room : {look.threadHeadroom, look.stackRoomThreads}) {
    threads = std::min(threads, 1 + room - kSpareThreads);
  }
  return threads > 1 ? static_cast<int32_t>(threads) : 1;
}

int32_t LookTeam(int32_t bound, int32_t affinityCores, const MachineLook& look) {
  const int32_t usable =
      look.quotaCores > 0 && look.quotaCores < affinityCores ? look.quotaCores : affinityCores;
  int32_t threads = std::min({bound, usable, kMostTeamThreads});
  if (threads <= 1) return 1;
  threads = std::min(threads, IdleCoresOf(threads, usable, look.runningThreads,
                                          look.ownRunningThreads, look.onlineCores));
  if (threads <= 1) return 1;
  return LimitTeam(threads, look);
}

int32_t ProvenTeam() { return provenTeam.load(std::memory_order_relaxed); }

int32_t IdleCoresOf(int32_t wanted, int32_t usable, int64_t running, int64_t ownRunning,
                    int32_t online) {
  const int32_t allowed = usable;
  if (running < 0) return allowed;
  const int64_t others = std::max<int64_t>(running - 1, 0);  // this thread is running
  if (allowed - others >= wanted) return allowed - static_cast<int32_t>(others);
  // OpenMP's workers spin for a while after each region, the module's own or the
  // host's, and those are the workers a team would take, no load to avoid.
  const int64_t own = std::min(ownRunning, others);
  int64_t external = others - own;
  // The count is machine-wide: when this thread may run on some cores only, take
  // their share of the other processes' threads, rounded up.
  if (online > allowed) external = (external * allowed + online - 1) / online;
  // Workers that spin but would not join the team (after a larger team of the host's)
  // hold their cores all the same: when this thread, its spinning workers and the
  // other processes already fill the cores, any team would wait for a core.
  if (1 + own + external > allowed) return 1;
  return external >= allowed ? 1 : allowed - static_cast<int32_t>(external);
}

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

int64_t ParseStackSize(const char* text) {
  const char* at = text;
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  if (!std::isdigit(static_cast<unsigned char>(*at))) return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(at, &end, 10);
  if (errno != 0) return -1;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b':
        shift = 0;
        break;
      case 'k':
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return -1;
    }
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return -1;
  }
  if (value > (static_cast<unsigned long long>(INT64_MAX) >> shift)) return -1;
  return static_cast<int64_t>(value << shift);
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
