// The module under threads: the answers of a plain serial model, bit for bit, at every
// OpenMP thread count, from several Lua states calling at once, while states close and
// open around them, while other processes keep cores busy, and in a process forked
// after a large call.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "fill/fill.h"
#include "fill/host_threads.h"
#include "tests/support/lua_host.h"

namespace quarnet_test {
namespace {

constexpr char kDigestFlag[] = "--digest";
constexpr char kCountThreadsFlag[] = "--count-threads";
constexpr char kForkBeforeLoadFlag[] = "--fork-before-load";
constexpr char kLimitedCallFlag[] = "--limited-call";
constexpr char kCoreLimitFlag[] = "--core-limit";
// The side of the images a host under a process or CPU limit calls on: large enough
// for a team of every core.
constexpr int32_t kLimitedSide = 1500;
// The user an ordinary-user run takes when the suite runs as root.
constexpr char kOrdinaryUser[] = "65534";
constexpr int kCallers = 4;
constexpr int kRounds = 2;
constexpr int kChurnCycles = 16;
// A forked child that has not answered by then is taken to hang: the calls take well
// under a second each, even under valgrind or a sanitizer.
constexpr auto kChildTimeLimit = std::chrono::seconds(120);
constexpr auto kChildPoll = std::chrono::milliseconds(20);

// FNV-1a over everything an answer holds.
uint64_t Digest(const Answer& answer) {
  uint64_t hash = 14695981039346656037u;
  auto mix = [&hash](uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      hash ^= (word >> (8 * byte)) & 0xFF;
      hash *= 1099511628211u;
    }
  };
  mix(static_cast<uint64_t>(answer.status));
  for (int type : answer.types) mix(static_cast<uint64_t>(type));
  for (double number : answer.numbers) mix(Bits(number));
  for (double entry : answer.coordinates) mix(Bits(entry));
  mix(static_cast<uint64_t>(answer.tableKeys));
  return hash;
}

// One line per answer: the case's name, the size of the answer and its digest.
std::vector<std::string> DigestLines(const std::vector<FillCase>& cases,
                                     const std::vector<Answer>& answers) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < cases.size() && i < answers.size(); ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: %zu numbers, %016llx", cases[i].name.c_str(),
                  answers[i].numbers.size() + answers[i].coordinates.size(),
                  static_cast<unsigned long long>(Digest(answers[i])));
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<Answer> AnswersOf(lua_State* L, const std::vector<FillCase>& cases) {
  std::vector<Answer> answers;
  for (const FillCase& c : cases) answers.push_back(CallFill(L, c.pixels.data(), c.arguments));
  return answers;
}

// What a plain serial model of the call answers, sharing no code with the module.
std::vector<Answer> ReferenceAnswers(const std::vector<FillCase>& cases) {
  std::vector<Answer> answers;
  for (const FillCase& c : cases) answers.push_back(ReferenceAnswer(c));
  return answers;
}

// The --digest mode: prints the digest lines of ParallelCases, at whatever thread
// count the environment sets.
int PrintDigests() {
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<FillCase> cases = ParallelCases();
  for (const std::string& line : DigestLines(cases, AnswersOf(L, cases))) {
    std::printf("%s\n", line.c_str());
  }
  lua_close(L);
  return 0;
}

// Runs this program in --digest mode (or another) under `environment` (assignments for
// env(1)) and returns its lines.
std::vector<std::string> ChildDigestLines(const std::string& environment,
                                          const char* mode = kDigestFlag) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(length, 0);
  const std::string command =
      "env -u OMP_NUM_THREADS -u OMP_DYNAMIC " + environment + " '" + self + "' " + mode;
  std::vector<std::string> lines;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return lines;
  }
  char line[256];
  while (std::fgets(line, sizeof line, child) != nullptr) {
    lines.emplace_back(line, std::strcspn(line, "\n"));
  }
  EXPECT_EQ(pclose(child), 0) << command;
  return lines;
}

// Calls every case `rounds` times from its own state, starting at case `first`, and
// counts the answers that differ from `expected`.
int CountMismatches(const std::vector<FillCase>& cases, const std::vector<Answer>& expected,
                    int first, int rounds, std::string* error) {
  lua_State* L = OpenHostState(error);
  if (L == nullptr) return -1;
  int mismatches = 0;
  const int n = static_cast<int>(cases.size());
  for (int call = 0; call < rounds * n; ++call) {
    const int i = (first + call) % n;
    if (CallFill(L, cases[i].pixels.data(), cases[i].arguments) != expected[i]) ++mismatches;
  }
  lua_close(L);
  return mismatches;
}

// Each thread count gives the answers of the serial model, bit for bit; so does an
// OpenMP runtime that may give a region fewer threads than asked for.
TEST(ThreadCounts, EveryThreadCountGivesTheReferenceAnswers) {
  const std::vector<FillCase> cases = ParallelCases();
  const std::vector<std::string> expected = DigestLines(cases, ReferenceAnswers(cases));
  const std::string cores = std::to_string(omp_get_num_procs());
  const std::vector<std::string> environments = {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=2",
                                                 "OMP_NUM_THREADS=3", "OMP_NUM_THREADS=" + cores,
                                                 "OMP_DYNAMIC=true"};
  for (const std::string& environment : environments) {
    EXPECT_EQ(ChildDigestLines(environment), expected) << environment;
  }
}

TEST(ConcurrentStates, EachThreadGetsTheReferenceAnswers) {
  const std::vector<FillCase> cases = ParallelCases();
  const std::vector<Answer> expected = ReferenceAnswers(cases);
  ASSERT_EQ(expected.size(), cases.size());

  std::vector<int> mismatches(kCallers);
  std::vector<std::string> errors(kCallers);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back(
        [&, t] { mismatches[t] = CountMismatches(cases, expected, t, kRounds, &errors[t]); });
  }
  for (std::thread& caller : callers) caller.join();
  for (int t = 0; t < kCallers; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << " " << errors[t];
  }
  std::cout << kCallers << " states calling at once, " << kRounds * cases.size() << " calls each\n";
}

// While callers call from their own states, another thread keeps opening a state,
// requiring the module, calling it and closing the state again until they are done.
TEST(ConcurrentStates, StatesCloseAndOpenWhileOthersCall) {
  const std::vector<FillCase> cases = ParallelCases();
  const std::vector<Answer> expected = ReferenceAnswers(cases);
  ASSERT_EQ(expected.size(), cases.size());

  std::atomic<int> running{kCallers};
  std::vector<int> mismatches(kCallers);
  std::vector<std::string> errors(kCallers);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      mismatches[t] = CountMismatches(cases, expected, t, kRounds, &errors[t]);
      --running;
    });
  }
  // The churn calls the quick cases at the end of the list.
  const std::vector<FillCase> quick(cases.end() - 4, cases.end());
  const std::vector<Answer> quickExpected(expected.end() - 4, expected.end());
  int cycles = 0;
  int churnMismatches = 0;
  std::string churnError;
  while (running.load() > 0 || cycles < kChurnCycles) {
    const int found = CountMismatches(quick, quickExpected, cycles, 1, &churnError);
    churnMismatches += found < 0 ? 1 : found;
    ++cycles;
  }
  for (std::thread& caller : callers) caller.join();

  EXPECT_EQ(churnMismatches, 0) << churnError;
  for (int t = 0; t < kCallers; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << " " << errors[t];
  }
  // Every state is closed now, yet the module stays mapped: OpenMP's worker threads,
  // which outlive the calls, may still be running its code.
  void* module = dlopen(QUARNET_MODULE_DIR "/Quarnet.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(module, nullptr);
  if (module != nullptr) dlclose(module);
  std::cout << cycles << " states opened and closed while " << kCallers << " others called\n";
}

// Starts `count` processes that each keep a core busy until StopSpinners; they die
// with this process if it ends first.
std::vector<pid_t> StartSpinners(int count) {
  std::vector<pid_t> spinners;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile unsigned spins = 0;
      for (;;) spins = spins + 1;
    }
    if (pid > 0) spinners.push_back(pid);
  }
  return spinners;
}

void StopSpinners(const std::vector<pid_t>& spinners) {
  for (pid_t pid : spinners) kill(pid, SIGKILL);
  for (pid_t pid : spinners) waitpid(pid, nullptr, 0);
}

// With other processes keeping cores busy the call runs on fewer threads; the answers
// stay the same, and the caller's OpenMP settings are as they were after every call.
TEST(BusyHost, AnswersAndSettingsAreUnchangedWhileOtherCoresAreBusy) {
  const std::vector<FillCase> cases = ParallelCases();
  const std::vector<Answer> expected = ReferenceAnswers(cases);
  ASSERT_EQ(expected.size(), cases.size());
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;

  const int cores = omp_get_num_procs();
  for (const int busy : {cores / 2, cores}) {
    const std::vector<pid_t> spinners = StartSpinners(busy);
    for (const int threads : {cores, 3}) {
      for (const int dynamic : {0, 1}) {
        omp_set_num_threads(threads);
        omp_set_dynamic(dynamic);
        // The settings as the host left them (a build without OpenMP keeps none).
        const int hostThreads = omp_get_max_threads();
        const int hostDynamic = omp_get_dynamic();
        for (size_t i = 0; i < cases.size(); ++i) {
          EXPECT_EQ(CallFill(L, cases[i].pixels.data(), cases[i].arguments), expected[i])
              << cases[i].name << ", " << busy << " cores busy";
          EXPECT_EQ(omp_get_max_threads(), hostThreads) << cases[i].name;
          EXPECT_EQ(omp_get_dynamic(), hostDynamic) << cases[i].name;
        }
      }
    }
    StopSpinners(spinners);
  }
  omp_set_dynamic(0);
  omp_set_num_threads(cores);
  lua_close(L);
}

// A host whose own team of every core has just ended (its workers still spinning)
// while another process keeps one core busy: this thread, those workers and the busy
// process already fill the cores, so a call that could feed every core takes none
// beside the calling thread; any team would wait for a core.
TEST(BusyHost, AHostsOwnTeamOfEveryCoreAndABusyCoreLeaveATeamOfOne) {
  const int cores = omp_get_num_procs();
  if (cores < 2) GTEST_SKIP() << "needs 2 cores";
  const std::vector<pid_t> spinners = StartSpinners(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the spinner gets going
  std::vector<int32_t> limits;
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> started{0};
#pragma omp parallel num_threads(cores)
    ++started;
    limits.push_back(quarnet::CallThreadLimit(8192, 8192));
  }
  StopSpinners(spinners);
  EXPECT_EQ(limits, std::vector<int32_t>(5, 1));
}

// Waits for a child until kChildTimeLimit; kills a child that is still running then.
// Gives its wait status, or -1 when it had to be killed.
int WaitWithTimeLimit(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(kChildPoll);
  }
  return status;
}

// A server loads Lua in a master process, makes a large call (which starts OpenMP's
// worker threads) and forks workers. The OpenMP thread pool does not survive the fork;
// the child's calls must still answer as the parent's, and not hang. The child answers
// through its exit status: 0 when every answer matched, 1 otherwise.
TEST(Fork, ChildOfALargeCallAnswersLikeItsParent) {
  const std::vector<FillCase> cases = ParallelCases();
  std::string error;
  lua_State* L = OpenHostState(&error);
  ASSERT_NE(L, nullptr) << error;
  // The calls may run on fewer threads when the machine is busy: a region of all cores
  // makes sure the worker threads exist before the fork.
  omp_set_num_threads(omp_get_num_procs());
  std::atomic<int> started{0};
#pragma omp parallel
  ++started;
  ASSERT_EQ(started.load(), omp_get_num_procs());
  const std::vector<Answer> parent = AnswersOf(L, cases);

  for (const bool freshState : {false, true}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      lua_State* childState = freshState ? OpenHostState(&error) : L;
      bool same = childState != nullptr;
      for (int round = 0; round < 2 && same; ++round) {
        same = AnswersOf(childState, cases) == parent;
      }
      _exit(same ? 0 : 1);
    }
    const int status = WaitWithTimeLimit(child);
    ASSERT_NE(status, -1) << "the child still ran after " << kChildTimeLimit.count()
                          << " s: it hangs (fresh state: " << freshState << ")";
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the child's answers differ (fresh state: " << freshState << ")";
  }
  // The parent keeps its threads and its answers.
  EXPECT_EQ(AnswersOf(L, cases), parent);
  lua_close(L);
}

// The record of a fork: unset in the process that loaded the module's code, set in a
// child, where every call's thread limit is the calling thread alone.
TEST(Fork, ChildRunsEveryStageOnTheCallingThread) {
  ASSERT_FALSE(quarnet::ForkedSinceLoad());
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool serial = quarnet::ForkedSinceLoad() && quarnet::CallThreadLimit(65536, 65536) == 1;
    _exit(serial ? 0 : 1);
  }
  const int status = WaitWithTimeLimit(child);
  ASSERT_TRUE(status != -1 && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(quarnet::ForkedSinceLoad());
}

// The --fork-before-load mode: a host that runs an OpenMP region of its own, then
// forks, and loads the module only in the child. The fork went unseen, so a call that
// took a team would wait for workers that did not survive it; calls on buffers of up
// to 1024 x 1024 pixels never take one. Prints "same" when the child's call gave the
// model's answer, "differs" or "hangs" otherwise.
int ForkBeforeLoad() {
  omp_set_num_threads(omp_get_num_procs());
  std::atomic<int> started{0};
#pragma omp parallel
  ++started;
  FillCase disc;
  disc.arguments.width = 1024;
  disc.arguments.height = 1024;
  disc.arguments.spacing = 1;
  disc.arguments.angle = 0.25;
  disc.pixels = MakePixels(1024, 1024, 99u);
  const Answer expected = ReferenceAnswer(disc);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    std::string error;
    lua_State* L = OpenHostState(&error);
    const bool same = L != nullptr && CallFill(L, disc.pixels.data(), disc.arguments) == expected;
    _exit(same ? 0 : 1);
  }
  const int status = WaitWithTimeLimit(child);
  std::printf("%s\n", status == -1                                    ? "hangs"
                      : WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "same"
                                                                      : "differs");
  return 0;
}

TEST(Fork, ChildLoadingTheModuleAfterTheHostsOwnTeamAnswersSmallCalls) {
  EXPECT_EQ(ChildDigestLines("", kForkBeforeLoadFlag), std::vector<std::string>{"same"});
}

// The --count-threads mode: makes one call that reads every pixel of a 4096 x 4096
// buffer (nothing covered), the most a call can share among threads, and prints how
// many threads the process has afterwards (OpenMP keeps a team's workers).
int PrintThreadsAfterALargeCall() {
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr) return 1;
  FillArguments arguments;
  arguments.width = 4096;
  arguments.height = 4096;
  arguments.spacing = 1;
  const std::vector<unsigned char> transparent(size_t{4} * 4096 * 4096, 0);
  const Answer answer = CallFill(L, transparent.data(), arguments);
  if (answer.numbers.size() != 4 || answer.numbers[2] != 0) return 1;
  int threads = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) threads += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
  }
  std::printf("%d\n", threads);
  lua_close(L);
  return 0;
}

// With all but two cores kept busy by other processes, a call that could feed every
// core starts no more threads than the idle cores: a team with a thread on a busy core
// would wait a scheduler slice for it in every region. The answers would be the same
// without the limit, so only the count of the process's threads shows it.
TEST(BusyHost, ACallStartsNoMoreThreadsThanThereAreIdleCores) {
  const int cores = omp_get_num_procs();
  if (cores < 4) GTEST_SKIP() << "needs 4 cores or more to tell 2 idle ones from all";
  const std::vector<pid_t> spinners = StartSpinners(cores - 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the spinners get going
  const std::vector<std::string> lines = ChildDigestLines("", kCountThreadsFlag);
  StopSpinners(spinners);
  ASSERT_EQ(lines.size(), 1u);
  const int threads = std::atoi(lines[0].c_str());
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, 3) << "of " << cores << " cores, " << cores - 2 << " were busy";
}

// The --limited-call mode: a host under a limit on processes calls on a buffer with
// nothing covered, the most a call can share, and on a noisy one that runs every
// stage. Prints "answered" when both answers are the model's, and the team such a
// call may take; a runtime that ended the process on a thread it could not create
// prints nothing.
int LimitedCall() {
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr) return 1;
  FillCase empty;
  empty.arguments.width = kLimitedSide;
  empty.arguments.height = kLimitedSide;
  empty.arguments.spacing = 1;
  empty.pixels.assign(size_t{4} * kLimitedSide * kLimitedSide, 0);
  FillCase noisy = empty;
  noisy.arguments.angle = 0.3;
  noisy.arguments.threshold = 200;
  noisy.pixels = MakePixels(kLimitedSide, kLimitedSide, 5u);
  bool same = true;
  for (const FillCase* c : {&empty, &noisy}) {
    same = same && CallFill(L, c->pixels.data(), c->arguments) == ReferenceAnswer(*c);
  }
  lua_close(L);
  std::printf("%s, team %d\n", same ? "answered" : "differs",
              quarnet::CallThreadLimit(kLimitedSide, kLimitedSide));
  return 0;
}

// The --core-limit mode: prints the cores this process may use and the team a call over
// 8192 x 8192 pixels would take, then whether a call with nothing covered on a
// 4096 x 4096 buffer gives the model's answer.
int PrintCoreLimit() {
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr) return 1;
  FillCase empty;
  empty.arguments.width = 4096;
  empty.arguments.height = 4096;
  empty.arguments.spacing = 1;
  empty.pixels.assign(size_t{4} * 4096 * 4096, 0);
  const bool same = CallFill(L, empty.pixels.data(), empty.arguments) == ReferenceAnswer(empty);
  std::printf("%d %d %s\n", quarnet::UsableCores(), quarnet::CallThreadLimit(8192, 8192),
              same ? "same" : "differs");
  lua_close(L);
  return 0;
}

// The path of this test program.
std::string SelfPath() {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

// Runs `command` through the shell and returns its output lines and its exit status.
std::vector<std::string> ShellLines(const std::string& command, int* status) {
  std::vector<std::string> lines;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    *status = -1;
    return lines;
  }
  char line[256];
  while (std::fgets(line, sizeof line, child) != nullptr) {
    lines.emplace_back(line, std::strcspn(line, "\n"));
  }
  *status = pclose(child);
  return lines;
}

// Expects the one line of the --limited-call mode: both answers right, and a team of
// at most `most` threads.
void ExpectAnsweredWithinTeam(const std::vector<std::string>& lines, int most,
                              const std::string& command) {
  ASSERT_EQ(lines.size(), 1u) << command;
  int team = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "answered, team %d", &team), 1)
      << command << ": " << lines[0];
  EXPECT_GE(team, 1);
  EXPECT_LE(team, most) << command;
}

// As an ordinary user under RLIMIT_NPROC of 1 to 4, a host whose call could take a team
// of every core gets its answers and goes on: the module never asks OpenMP for threads
// the limit would refuse, which would end the host.
TEST(ProcessLimits, AnOrdinaryUserUnderAProcessLimitGetsTheAnswers) {
  const std::string user = getuid() == 0 ? std::string("setpriv --reuid=") + kOrdinaryUser +
                                               " --regid=" + kOrdinaryUser + " --clear-groups "
                                         : std::string();
  int status = 0;
  if (!user.empty() && ShellLines(user + "true", &status).empty() && status != 0) {
    GTEST_SKIP() << "cannot run as user " << kOrdinaryUser;
  }
  for (int limit = 1; limit <= 4; ++limit) {
    // The leak checker of a sanitized build needs a thread of its own at exit, which
    // the limit refuses; the module's own threads are what is tested here.
    const std::string command =
        "env -u OMP_NUM_THREADS ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 " + user +
        "prlimit --nproc=" + std::to_string(limit) + " -- '" + SelfPath() + "' " +
        kLimitedCallFlag + " 2>&1";
    const std::vector<std::string> lines = ShellLines(command, &status);
    // The process is at most its user's only task: the limit leaves at most limit - 1
    // more, one of them kept for the host.
    ExpectAnsweredWithinTeam(lines, std::max(1, limit - 1), command);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
  }
}

// A fresh cgroup of a v1 controller (or v2, `controller` null) for this test, removed
// when it goes; `directory` is empty when none can be made (not root, no such
// hierarchy).
struct TestCgroup {
  std::string directory;
  explicit TestCgroup(const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
      const std::string made = root + "/quarnet-test-" + std::to_string(getpid());
      if (mkdir(made.c_str(), 0755) == 0) {
        directory = made;
        return;
      }
    }
  }
  ~TestCgroup() {
    if (!directory.empty()) rmdir(directory.c_str());
  }
  bool Write(const std::string& file, const std::string& text) const {
    FILE* f = std::fopen((directory + "/" + file).c_str(), "w");
    if (f == nullptr) return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && written;
  }
  // A shell command that moves the shell into the cgroup and then runs `command`.
  std::string Enter(const std::string& command) const {
    return "sh -c 'echo $$ > " + directory + "/cgroup.procs && exec " + command + "' 2>&1";
  }
};

// As root in a cgroup whose pids.max is 3, a host whose call could take a team of every
// core gets its answers and goes on.
TEST(ProcessLimits, ACgroupPidsLimitGetsTheAnswers) {
  const TestCgroup group({"/sys/fs/cgroup/pids", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"});
  if (group.directory.empty() || !group.Write("pids.max", "3")) {
    GTEST_SKIP() << "no pids cgroup can be made here";
  }
  int status = 0;
  const std::string command =
      group.Enter("env -u OMP_NUM_THREADS " + SelfPath() + " " + kLimitedCallFlag);
  const std::vector<std::string> lines = ShellLines(command, &status);
  // At least one task in the cgroup: at most two more allowed, one of them kept for the
  // host.
  ExpectAnsweredWithinTeam(lines, 2, command);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
}

// A CPU quota of one core (cgroup v1 cpu.cfs_quota_us, or v2 cpu.max) gives a team of
// one, and a quota of two cores a team of two at most, on a machine whose cores look
// idle.
TEST(CoreLimits, ACpuQuotaSizesTheTeam) {
  const TestCgroup group({"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"});
  const TestCgroup unified({"/sys/fs/cgroup/unified", "/sys/fs/cgroup"});
  const struct {
    int cores;
    const char* v1;
    const char* v2;
  } quotas[] = {{1, "100000", "100000 100000"}, {2, "250000", "250000 100000"}};
  bool tried = false;
  for (const auto& quota : quotas) {
    for (const TestCgroup* g : {&group, &unified}) {
      if (g->directory.empty()) continue;
      const bool v1 = g == &group;
      if (v1 ? !(g->Write("cpu.cfs_period_us", "100000") && g->Write("cpu.cfs_quota_us", quota.v1))
             : !g->Write("cpu.max", quota.v2)) {
        continue;
      }
      tried = true;
      int status = 0;
      const std::string command = g->Enter(SelfPath() + " " + kCoreLimitFlag);
      const std::vector<std::string> lines = ShellLines(command, &status);
      ASSERT_EQ(lines.size(), 1u) << command;
      int usable = 0;
      int team = 0;
      char answer[16] = {};
      ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %d %15s", &usable, &team, answer), 3);
      cpu_set_t mask;
      CPU_ZERO(&mask);
      ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
      const int expected = std::min(quota.cores, CPU_COUNT(&mask));
      EXPECT_EQ(usable, expected) << command;
      EXPECT_GE(team, 1);
      EXPECT_LE(team, expected) << command;
      EXPECT_STREQ(answer, "same");
      if (v1) g->Write("cpu.cfs_quota_us", "-1");
    }
  }
  if (!tried) GTEST_SKIP() << "no cpu cgroup can be made here";
}

// An affinity mask of one core gives a team of one, of two cores a team of two at most.
TEST(CoreLimits, TheAffinityMaskSizesTheTeam) {
  if (omp_get_num_procs() < 2) GTEST_SKIP() << "needs 2 cores";
  for (const int cores : {1, 2}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (int cpu = 0; cpu < cores; ++cpu) CPU_SET(cpu, &mask);
      if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(2);
      const bool sized = quarnet::UsableCores() == cores &&
                         quarnet::IdleCores(cores, quarnet::UsableCores()) <= cores &&
                         quarnet::CallThreadLimit(8192, 8192) <= cores;
      _exit(sized ? 0 : 1);
    }
    const int status = WaitWithTimeLimit(child);
    ASSERT_TRUE(status != -1 && WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << cores << " cores in the mask";
  }
}

}  // namespace
}  // namespace quarnet_test

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kDigestFlag) == 0) {
    return quarnet_test::PrintDigests();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kCountThreadsFlag) == 0) {
    return quarnet_test::PrintThreadsAfterALargeCall();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kLimitedCallFlag) == 0) {
    return quarnet_test::LimitedCall();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kCoreLimitFlag) == 0) {
    return quarnet_test::PrintCoreLimit();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kForkBeforeLoadFlag) == 0) {
    return quarnet_test::ForkBeforeLoad();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
