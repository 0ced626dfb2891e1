// The look at the machine on fixture trees of /proc and /sys: where a process's cgroup
// lies in the layouts hosts and containers use, what pids.max, a CPU quota, the limit
// on a user's processes and the address space leave a team, and how the kept look and
// the probe of thread creation size it.
#include "fill/host_threads.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fill/fill.h"
#include "path/threads.h"

// The look linked into this test opens files through these wrappers (-Wl,--wrap=open,
// --wrap=opendir): every file or directory of /proc or /sys opened is counted.
namespace {
std::atomic<int> machineLooks{0};

void NoteLook(const char* path) {
  if (std::strncmp(path, "/proc", 5) == 0 || std::strncmp(path, "/sys", 4) == 0) ++machineLooks;
}
}  // namespace

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" DIR* __real_opendir(const char* path);

extern "C" int __wrap_open(const char* path, int flags, ...) {
  NoteLook(path);
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  return __real_open(path, flags, mode);
}

extern "C" DIR* __wrap_opendir(const char* path) {
  NoteLook(path);
  return __real_opendir(path);
}

namespace quarnet {
namespace {

// A directory tree of files standing for /proc and /sys, removed when it goes.
class FixtureTree {
 public:
  FixtureTree() {
    char pattern[] = "/tmp/quarnet-look-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root_ = pattern;
  }
  ~FixtureTree() {
    if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const char* root() const { return root_.c_str(); }

  // Writes `text` to `path` under the root, making the directories above it.
  void Write(const std::string& path, const std::string& text) const {
    MakeDirectory(path.substr(0, path.rfind('/')));
    FILE* file = std::fopen((root_ + path).c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
  void MakeDirectory(const std::string& path) const {
    std::string made = root_;
    for (size_t at = 1; at <= path.size(); ++at) {
      if (at == path.size() || path[at] == '/') {
        made = root_ + path.substr(0, at);
        mkdir(made.c_str(), 0755);
      }
    }
  }

 private:
  std::string root_;
};

std::string Self() { return std::to_string(getpid()); }

// A mountinfo line for a cgroup hierarchy: v1 with its controllers, or (empty) v2.
std::string MountLine(int id, const std::string& mountRoot, const std::string& mountPoint,
                      const std::string& controllers) {
  return std::to_string(id) + " 22 0:" + std::to_string(id) + " " + mountRoot + " " + mountPoint +
         " rw,nosuid,relatime shared:" + std::to_string(id) + " - " +
         (controllers.empty() ? "cgroup2 cgroup2 rw" : "cgroup cgroup rw," + controllers) + "\n";
}

// Where the process's pids cgroup lies and what its pids.max leaves, in the layouts
// hosts and container runtimes make.
TEST(CgroupLayouts, PidsMaxIsFoundWhereverTheCgroupIsMounted) {
  struct Level {
    std::string directory;  // under the root
    std::string most;       // pids.max ("" for none)
    int current;
  };
  const struct {
    const char* name;
    std::string cgroup;     // /proc/self/cgroup
    std::string mountinfo;  // /proc/self/mountinfo
    std::vector<Level> levels;
    std::string procsIn;  // the directory whose cgroup.procs lists this process
    Found found;
    std::string directory;  // under the root
    int64_t headroom;
  } cases[] = {
      {"the hierarchy's root mounted, limits at two levels",
       "9:name=systemd:/x\n8:pids:/a/b\n0::/\n",
       MountLine(39, "/", "/sys/fs/cgroup/pids", "pids") +
           MountLine(41, "/", "/sys/fs/cgroup/unified", ""),
       {{"/sys/fs/cgroup/pids/a/b", "10", 3}, {"/sys/fs/cgroup/pids/a", "6", 5}},
       "",
       Found::kYes,
       "/sys/fs/cgroup/pids/a/b",
       1},
      {"a container's own cgroup mounted at the hierarchy's root, named by its host path",
       "8:pids:/docker/abc\n0::/\n",
       MountLine(39, "/docker/abc", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids", "4", 1}},
       "",
       Found::kYes,
       "/sys/fs/cgroup/pids",
       3},
      {"a level below the container's own cgroup",
       "8:pids:/docker/abc/worker\n",
       MountLine(39, "/docker/abc", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids/worker", "20", 2}, {"/sys/fs/cgroup/pids", "4", 2}},
       "",
       Found::kYes,
       "/sys/fs/cgroup/pids/worker",
       2},
      {"a private cgroup namespace over the host's mount",
       "8:pids:/\n",
       MountLine(39, "/..", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids/other", "2", 2}, {"/sys/fs/cgroup/pids/mine", "3", 1}},
       "/sys/fs/cgroup/pids/mine",
       Found::kYes,
       "/sys/fs/cgroup/pids/mine",
       2},
      {"a private namespace two levels down, the process one below its root",
       "8:pids:/sub\n",
       MountLine(39, "/../..", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids/k/other/sub", "2", 2},
        {"/sys/fs/cgroup/pids/k/pod/sub", "", 1},
        {"/sys/fs/cgroup/pids/k/pod", "7", 4}},
       "/sys/fs/cgroup/pids/k/pod/sub",
       Found::kYes,
       "/sys/fs/cgroup/pids/k/pod/sub",
       3},
      {"cgroup v2 alone",
       "0::/user.slice/app\n",
       MountLine(30, "/", "/sys/fs/cgroup", "") + MountLine(39, "/", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/user.slice/app", "max", 9}, {"/sys/fs/cgroup/user.slice", "100", 40}},
       "",
       Found::kNone,
       "",
       60},
      {"a mount point with a space",
       "8:pids:/a\n",
       MountLine(39, "/", "/sys/fs/cgroup/my\\040pids", "pids"),
       {{"/sys/fs/cgroup/my pids/a", "5", 1}},
       "",
       Found::kYes,
       "/sys/fs/cgroup/my pids/a",
       4},
      {"the pids hierarchy not mounted where the process can see it",
       "8:pids:/a\n0::/\n",
       MountLine(41, "/", "/sys/fs/cgroup/unified", ""),
       {},
       "",
       Found::kUnknown,
       "",
       -1},
      {"a mount of a side branch of the namespace's hierarchy",
       "8:pids:/\n",
       MountLine(39, "/../other", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids", "9", 1}},
       "",
       Found::kUnknown,
       "",
       -1},
      {"a cgroup outside the namespace's root",
       "8:pids:/../x\n",
       MountLine(39, "/", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/x", "9", 1}},
       "",
       Found::kUnknown,
       "",
       -1},
      {"pids.max without pids.current",
       "8:pids:/a\n",
       MountLine(39, "/", "/sys/fs/cgroup/pids", "pids"),
       {{"/sys/fs/cgroup/pids/a", "5", -1}},
       "",
       Found::kYes,
       "/sys/fs/cgroup/pids/a",
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixtureTree tree;
    ASSERT_NE(*tree.root(), '\0');
    tree.Write("/proc/self/cgroup", c.cgroup);
    tree.Write("/proc/self/mountinfo", c.mountinfo);
    tree.Write("/proc/self/stat", Self() + " (test) R 1\n");
    tree.Write("/proc/cgroups", "#subsys_name\thierarchy\tnum_cgroups\tenabled\npids\t8\t1\t1\n");
    for (const Level& level : c.levels) {
      tree.MakeDirectory(level.directory);
      tree.Write(level.directory + "/cgroup.procs", "1\n17\n");
      if (!level.most.empty()) tree.Write(level.directory + "/pids.max", level.most + "\n");
      if (level.current >= 0) {
        tree.Write(level.directory + "/pids.current", std::to_string(level.current) + "\n");
      }
    }
    if (!c.procsIn.empty()) tree.Write(c.procsIn + "/cgroup.procs", "1\n" + Self() + "\n99\n");
    CgroupDirectory found;
    EXPECT_EQ(FindCgroupDirectory(tree.root(), "pids", &found), c.found);
    if (c.found == Found::kYes) {
      EXPECT_EQ(std::string(found.path), tree.root() + c.directory);
    }
    EXPECT_EQ(PidsHeadroom(tree.root()), c.headroom);
  }
}

// A /proc that can't be read (hidden under an empty file system, or missing) leaves
// pids.max unknown, unless it shows a kernel without cgroups; v2 without a mount is
// unknown only where the pids controller may be bound to it.
TEST(CgroupLayouts, AnUnreadableProcLeavesTheLimitUnknown) {
  const FixtureTree empty;
  EXPECT_EQ(PidsHeadroom(empty.root()), -1);
  CgroupDirectory found;
  EXPECT_EQ(FindCgroupDirectory(empty.root(), "pids", &found), Found::kUnknown);

  const FixtureTree noCgroups;
  noCgroups.Write("/proc/self/stat", Self() + " (test) R 1\n");
  EXPECT_EQ(PidsHeadroom(noCgroups.root()), INT32_MAX);

  for (const bool onV2 : {true, false}) {
    const FixtureTree unmounted;
    unmounted.Write("/proc/self/cgroup", "0::/app\n");
    unmounted.Write("/proc/self/mountinfo", "20 1 0:20 / /proc rw,relatime - proc proc rw\n");
    unmounted.Write("/proc/cgroups",
                    std::string("#subsys_name\thierarchy\tnum_cgroups\tenabled\n") +
                        (onV2 ? "pids\t0\t1\t1\n" : "pids\t3\t1\t1\n"));
    EXPECT_EQ(PidsHeadroom(unmounted.root()), onV2 ? -1 : INT32_MAX) << onV2;
  }
}

// A CPU quota is found through the same layouts: a container's cpu cgroup mounted at
// the hierarchy's root, and v2's cpu.max at any level.
TEST(CgroupLayouts, TheCpuQuotaOfAContainersOwnCgroup) {
  const FixtureTree tree;
  tree.Write("/proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n0::/slice/app\n");
  tree.Write("/proc/self/mountinfo",
             MountLine(30, "/", "/sys/fs/cgroup/unified", "") +
                 MountLine(32, "/docker/abc", "/sys/fs/cgroup/cpu,cpuacct", "cpu,cpuacct"));
  tree.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n");
  tree.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  tree.Write("/sys/fs/cgroup/unified/slice/app/cpu.max", "max 100000\n");
  tree.Write("/sys/fs/cgroup/unified/slice/cpu.max", "300000 100000\n");
  EXPECT_EQ(CgroupQuotaCores(tree.root()), 1);
  tree.Write("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  EXPECT_EQ(CgroupQuotaCores(tree.root()), 3);
}

// RLIMIT_NPROC against the tasks of the user's processes: the machine's count answers
// when it is far below the limit; otherwise each process's threads are counted, and a
// /proc that does not show this process counts nothing it can trust.
TEST(ProcessLimit, TheUsersTasksAreCountedNearTheLimit) {
  const uint32_t user = 1234;
  const struct {
    const char* name;
    const char* loadavg;  // null: none
    bool processes;
    int64_t limit;
    int64_t headroom;
  } cases[] = {
      {"far below: the machine's count", "0.10 0.20 0.30 2/50 999\n", true, 5000, 4950},
      {"near: the user's tasks", "0.10 0.20 0.30 2/5000 999\n", true, 100, 87},
      {"at the limit", "0.10 0.20 0.30 2/5000 999\n", true, 10, 0},
      {"an empty /proc", "0.10 0.20 0.30 2/5000 999\n", false, 100, -1},
      {"no /proc at all", nullptr, false, 100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixtureTree tree;
    tree.MakeDirectory("/proc");
    if (c.loadavg != nullptr) tree.Write("/proc/loadavg", c.loadavg);
    if (c.processes) {
      tree.Write("/proc/" + Self() + "/status",
                 "Name:\ttest\nUid:\t1234\t1234\t1234\t1234\nThreads:\t3\n");
      tree.Write("/proc/42/status", "Name:\tother\nUid:\t1234\t0\t0\t0\nThreads:\t10\n");
      tree.Write("/proc/43/status", "Name:\tsomeone\nUid:\t99\t99\t99\t99\nThreads:\t50\n");
      tree.Write("/proc/self/status", "Name:\ttest\nUid:\t1234\t1234\t1234\t1234\nThreads:\t3\n");
    }
    EXPECT_EQ(UserTaskHeadroom(tree.root(), c.limit, user), c.headroom);
  }
}

// The stack of OpenMP's threads, read as its runtime reads OMP_STACKSIZE.
TEST(AddressSpace, StackSizesAsTheRuntimeReadsThem) {
  const struct {
    const char* text;
    int64_t bytes;
  } cases[] = {
      {"16M", int64_t{16} << 20},
      {" 3000 ", 3000 << 10},
      {"4m", int64_t{4} << 20},
      {"1g", int64_t{1} << 30},
      {"512 k", 512 << 10},
      {"65536B", 65536},
      {"bad", -1},
      {"", -1},
      {"12Q", -1},
      {"-5", -1},
      {"8M x", -1},
      {"99999999999999999999G", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseStackSize(c.text), c.bytes) << c.text;
}

// RLIMIT_AS against the process's size: how many more thread stacks fit.
TEST(AddressSpace, RoomForThreadStacksUnderTheLimit) {
  const FixtureTree tree;
  const int64_t page = sysconf(_SC_PAGESIZE);
  const int64_t size = int64_t{100} << 20;
  tree.Write("/proc/self/statm", std::to_string(size / page) + " 5000 300 100 0 2000 0\n");
  const int64_t thread = (int64_t{8} << 20) + kThreadExtraBytes;
  EXPECT_EQ(StackRoomThreads(tree.root(), size + (int64_t{30} << 20), thread), 3);
  EXPECT_EQ(StackRoomThreads(tree.root(), size + (int64_t{8} << 20), thread), 0);
  EXPECT_EQ(StackRoomThreads(tree.root(), size / 2, thread), 0);
  EXPECT_EQ(StackRoomThreads(tree.root(), -1, thread), INT32_MAX);
  const FixtureTree hidden;
  EXPECT_EQ(StackRoomThreads(hidden.root(), size, thread), -1);
}

// What a look's limits leave a team: every limit keeps one thread spare for the host,
// the tighter one decides, and one that can't be read leaves the calling thread alone.
TEST(LimitTeam, EachLimitKeepsASpareThreadAndTheTighterHolds) {
  const struct {
    int64_t headroom;
    int64_t stackRoom;
    int32_t team;
  } cases[] = {
      {INT32_MAX, INT32_MAX, 8},
      {3, INT32_MAX, 3},
      {INT32_MAX, 3, 3},
      {6, 2, 2},
      {2, 6, 2},
      {1, 100, 1},
      {0, 100, 1},
      {-1, INT32_MAX, 1},
      {INT32_MAX, -1, 1},
      {8, 8, 8},
      {7, 100, 7},
  };
  for (const auto& c : cases) {
    MachineLook look;
    look.threadHeadroom = c.headroom;
    look.stackRoomThreads = c.stackRoom;
    EXPECT_EQ(LimitTeam(8, look), c.team) << c.headroom << " " << c.stackRoom;
  }
}

// With RLIMIT_NPROC and pids.max both set, the tighter one sizes the team, whichever
// it is (a look at a fixture tree outside the initial user namespace, where the
// limit binds root too).
TEST(LimitTeam, TheTighterOfAProcessLimitAndPidsMax) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NPROC, &saved), 0);
  for (const auto& limits : {std::pair<int, int>{3, 6}, std::pair<int, int>{6, 3}}) {
    const FixtureTree tree;
    tree.Write("/proc/self/uid_map", "         0     100000      65536\n");
    tree.Write("/proc/loadavg", "0.00 0.00 0.00 1/900 5\n");
    tree.Write("/proc/" + Self() + "/status",
               "Name:\ttest\nUid:\t" + std::to_string(getuid()) + "\t0\t0\t0\nThreads:\t1\n");
    tree.Write("/proc/self/cgroup", "8:pids:/box\n");
    tree.Write("/proc/self/mountinfo", MountLine(39, "/box", "/sys/fs/cgroup/pids", "pids"));
    tree.Write("/sys/fs/cgroup/pids/pids.max", std::to_string(limits.second) + "\n");
    tree.Write("/sys/fs/cgroup/pids/pids.current", "1\n");
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(limits.first);
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &lowered), 0);
    const MachineLook look = LookAtMachine(tree.root());
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &saved), 0);
    // One task of the user's and of the cgroup's already: the tighter limit of 3 leaves
    // 2 more, one of them the host's spare.
    EXPECT_EQ(look.threadHeadroom, 2) << limits.first << " " << limits.second;
    EXPECT_EQ(LimitTeam(8, look), 2) << limits.first << " " << limits.second;
  }
}

// The look is kept: within its life a call reads no file; after it, the next one
// reads them again. The affinity mask, the calling thread's own, counts every time.
TEST(KeptLook, ReadOnlyOnceInItsLifeAndTheMaskEveryTime) {
  const int64_t now = NowNanos();
  machineLooks = 0;
  KeptLook(now);
  const int first = machineLooks.exchange(0);
  EXPECT_GT(first, 0);
  KeptLook(now + kLookLifeNanos / 2);
  EXPECT_EQ(machineLooks.exchange(0), 0);
  KeptLook(now + kLookLifeNanos);
  EXPECT_GT(machineLooks.exchange(0), 0);

  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "needs 2 cores in the mask";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int32_t team = MachineTeam(64);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(team, 1);
}

// The probe creates the threads it is asked for where nothing limits them; as an
// ordinary user under RLIMIT_NPROC (in a child), only what the limit allows, and the
// team keeps a spare thread for the host.
// This process's threads, from /proc/self/status.
int ThreadsNow() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  int threads = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  }
  std::fclose(status);
  return threads;
}

TEST(Probe, CreatesWhatTheLimitsAllowAndTheTeamKeepsASpare) {
  const int before = ThreadsNow();
  EXPECT_EQ(ProbeThreads(6, WorkerStackBytes()), 6);
  EXPECT_EQ(ThreadsNow(), before) << "every thread of the probe is joined";
  if (getuid() != 0) GTEST_SKIP() << "needs root to take an ordinary user in a child";
  const int limit = 4;
  std::fflush(nullptr);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    rlimit lowered{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &lowered) != 0) {
      _exit(2);
    }
    MachineLook unlimited;
    unlimited.threadHeadroom = INT32_MAX;
    unlimited.stackRoomThreads = INT32_MAX;
    unlimited.stackBytes = WorkerStackBytes();
    int32_t answers[3] = {ProbeThreads(8, unlimited.stackBytes), CreatableTeam(8, unlimited), 0};
    answers[2] = ProvenTeam();
    const bool written = write(pipeEnds[1], answers, sizeof answers) == sizeof answers;
    _exit(written ? 0 : 3);
  }
  close(pipeEnds[1]);
  int32_t answers[3] = {};
  const ssize_t got = read(pipeEnds[0], answers, sizeof answers);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof answers));
  // The user's other processes (if any) take from the limit too.
  EXPECT_LE(answers[0], limit - 1);
  EXPECT_GE(answers[1], 1);
  EXPECT_LE(answers[1], answers[0]) << "the team keeps a spare of what the probe created";
  EXPECT_EQ(answers[2], answers[1]);
}

}  // namespace
}  // namespace quarnet
