// The module under threads: the answers of a plain serial model, bit for bit, at every
// OpenMP thread count, from several Lua states calling at once, while states close and
// open around them, while other processes keep cores busy, and in a process forked
// after a large call.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
constexpr char kAddressSpaceFlag[] = "--address-space-call=";
constexpr char kMaskAroundRequireFlag[] = "--mask-around-require";
// The side of the images a host under a process or CPU limit calls on: large enough
// for a team of every core.
constexpr int32_t kLimitedSide = 1500;
// The side of the images a host under an address-space cap calls on, and the room the
// cap leaves above the host's size, in MiB.
constexpr int32_t kAddressSpaceSide = 4096;
constexpr int kAddressSpaceRoomMiB = 30;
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
// stage. Prints "answered" when both answers are the model's, the team such a call may
// take, and before any call the team the limits it reads allow ("limits") and the team
// whose threads it could then create ("creatable": the limits read, then the threads
// tried); a runtime that ended the process on a thread it could not create prints
// nothing. With --address-space-call=M the host first caps its address space at M MiB
// above its size, its buffers made and its state open (setrlimit, RLIMIT_AS).
int LimitedCall(int32_t side, int roomMiB) {
  FillCase empty;
  empty.arguments.width = side;
  empty.arguments.height = side;
  empty.arguments.spacing = 1;
  empty.pixels.assign(size_t{4} * side * side, 0);
  FillCase noisy = empty;
  noisy.arguments.angle = 0.3;
  noisy.arguments.threshold = 200;
  noisy.pixels = MakePixels(side, side, 5u);
  const std::vector<Answer> expected = {ReferenceAnswer(empty), ReferenceAnswer(noisy)};
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr) return 1;
  if (roomMiB > 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 1;
    std::fclose(statm);
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                       (static_cast<rlim_t>(roomMiB) << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 1;
  }
  const quarnet::MachineLook look = quarnet::LookAtMachine("");
  const int32_t limits = quarnet::LimitTeam(omp_get_max_threads(), look);
  const int32_t creatable = quarnet::CreatableTeam(limits, look);
  bool same = true;
  for (size_t i = 0; i < expected.size(); ++i) {
    const FillCase& c = i == 0 ? empty : noisy;
    same = same && CallFill(L, c.pixels.data(), c.arguments) == expected[i];
  }
  lua_close(L);
  std::printf("%s, team %d, limits %d, creatable %d\n", same ? "answered" : "differs",
              quarnet::CallThreadLimit(side, side), limits, creatable);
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

// How a limited call's line must show the limit: the team its limits allow at most
// `most` threads, exactly as many as they allow on this machine's cores (a limit the
// host reads whole), or anything (a limit it can't see, found only by trying threads).
enum class Read { kWithin, kExactly, kUnseen };

// Expects the one line of the --limited-call mode: both answers right, and the team
// of a call, the team the limits read allow and the team whose threads could be
// created each of at most `most` threads (the limits read as `read` says).
void ExpectAnsweredWithinTeam(const std::vector<std::string>& lines, int most,
                              const std::string& command, Read read) {
  ASSERT_EQ(lines.size(), 1u) << command;
  int team = 0;
  int limits = 0;
  int creatable = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "answered, team %d, limits %d, creatable %d", &team,
                        &limits, &creatable),
            3)
      << command << ": " << lines[0];
  EXPECT_GE(team, 1);
  EXPECT_LE(team, most) << command;
  EXPECT_GE(limits, 1);
  if (read == Read::kWithin) {
    EXPECT_LE(limits, most) << "the limits read, " << command;
  }
  if (read == Read::kExactly) {
    EXPECT_EQ(limits, std::min(most, omp_get_num_procs())) << "the limits read, " << command;
  }
  EXPECT_GE(creatable, 1);
  EXPECT_LE(creatable, most) << "the threads created, " << command;
}

// Runs this program's --limited-call mode through the shell, `prefix` before it (an
// environment, a user, a limit) and `wrap` around it (a shell command with {} where
// the program goes), and expects its line and a clean exit.
void ExpectLimitedCall(const std::string& prefix, const std::string& wrap, int most,
                       Read read = Read::kWithin, const std::string& mode = kLimitedCallFlag) {
  const std::string program = "env -u OMP_NUM_THREADS ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 " +
                              prefix + "'" + SelfPath() + "' " + mode;
  std::string command = wrap.empty() ? program : wrap;
  const size_t at = command.find("{}");
  if (at != std::string::npos) command.replace(at, 2, program);
  int status = 0;
  const std::vector<std::string> lines = ShellLines(command + " 2>&1", &status);
  ExpectAnsweredWithinTeam(lines, most, command, read);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << ": " << status;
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
    // The process is at most its user's only task: the limit leaves at most limit - 1
    // more, one of them kept for the host. (The leak checker of a sanitized build needs
    // a thread of its own at exit, which the limit refuses: it is off.)
    ExpectLimitedCall(user + "prlimit --nproc=" + std::to_string(limit) + " -- ", "",
                      std::max(1, limit - 1));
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
  // A shell command that moves the shell into the cgroup, runs `first` (when given)
  // and then `command` (neither holding a double quote).
  std::string Enter(const std::string& command, const std::string& first = "") const {
    return "sh -c \"echo \\$\\$ > " + directory + "/cgroup.procs && " +
           (first.empty() ? "" : first + " && ") + "exec " + command + "\"";
  }
  // Where its hierarchy is mounted.
  std::string MountPoint() const { return directory.substr(0, directory.rfind('/')); }
};

// As root in a cgroup whose pids.max is 3, a host whose call could take a team of every
// core gets its answers and goes on.
TEST(ProcessLimits, ACgroupPidsLimitGetsTheAnswers) {
  const TestCgroup group({"/sys/fs/cgroup/pids", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"});
  if (group.directory.empty() || !group.Write("pids.max", "3")) {
    GTEST_SKIP() << "no pids cgroup can be made here";
  }
  // At least one task in the cgroup: at most two more allowed, one of them kept for the
  // host.
  ExpectLimitedCall("", group.Enter("{}"), 2, Read::kExactly);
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
      const std::string command = g->Enter(SelfPath() + " " + kCoreLimitFlag) + " 2>&1";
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

// Whether a shell command runs and succeeds here (root's tools: unshare, mount).
bool Runs(const std::string& command) {
  int status = 0;
  ShellLines(command + " >/dev/null 2>&1", &status);
  return status == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The stack of a new thread, as the C library makes it by default.
int64_t DefaultThreadStack() {
  pthread_attr_t attributes;
  size_t bytes = 0;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
  }
  return static_cast<int64_t>(bytes);
}

// A host whose address space is capped 30 MiB above its size (RLIMIT_AS, as `ulimit -v`
// sets it) calls on 4096 x 4096 pixels: a team of every core would need a stack for
// each worker (8 MiB by default, OMP_STACKSIZE or GOMP_STACKSIZE when set), which
// would not fit. The answers are the model's, the host goes on, and the team's stacks
// and the host's spare fit in the room.
TEST(AddressSpace, AHostUnderAnAddressSpaceCapGetsTheAnswers) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs address space of its own";
  const struct {
    const char* environment;
    int64_t stack;
  } cases[] = {{"", DefaultThreadStack()},
               {"OMP_STACKSIZE=16M ", int64_t{16} << 20},
               {"GOMP_STACKSIZE=2M ", int64_t{2} << 20}};
  for (const auto& c : cases) {
    ASSERT_GT(c.stack, 0);
    // The workers' stacks and the host's spare: as many as fit in the room.
    const int fit = static_cast<int>((int64_t{kAddressSpaceRoomMiB} << 20) / c.stack);
    ExpectLimitedCall(c.environment, "", std::max(1, fit), Read::kExactly,
                      kAddressSpaceFlag + std::to_string(kAddressSpaceRoomMiB));
  }
}

// Root's test cgroups and mount namespaces, or why they can't be had.
std::string WhyNoContainers() {
  if (getuid() != 0) return "needs root to make cgroups and mount namespaces";
  if (!Runs("unshare -m -C true")) return "no mount or cgroup namespace can be made here";
  return "";
}

// A container runtime mounts the container's own cgroup at its hierarchy's root
// (/sys/fs/cgroup/pids, /sys/fs/cgroup/cpu), while a container that shares the host's
// cgroup namespace still finds its host path in /proc/self/cgroup, which does not lie
// under that mount. Made here in a mount namespace of the test's own: pids.max 4
// gives a team of at most 3 (one task spare), a quota of one core a team of one.
TEST(Containers, AContainersCgroupMountedAtItsHierarchysRoot) {
  const std::string why = WhyNoContainers();
  if (!why.empty()) GTEST_SKIP() << why;
  const TestCgroup pids({"/sys/fs/cgroup/pids"});
  if (pids.directory.empty() || !pids.Write("pids.max", "4")) {
    GTEST_SKIP() << "no v1 pids cgroup can be made here";
  }
  ExpectLimitedCall(
      "",
      "unshare -m " + pids.Enter("{}", "mount --bind " + pids.directory + " " + pids.MountPoint()),
      3, Read::kExactly);

  const TestCgroup cpu({"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"});
  if (cpu.directory.empty() || !cpu.Write("cpu.cfs_period_us", "100000") ||
      !cpu.Write("cpu.cfs_quota_us", "100000")) {
    GTEST_SKIP() << "no v1 cpu cgroup can be made here";
  }
  int status = 0;
  const std::string command = "unshare -m " +
                              cpu.Enter(SelfPath() + " " + kCoreLimitFlag,
                                        "mount --bind " + cpu.directory + " " + cpu.MountPoint()) +
                              " 2>&1";
  const std::vector<std::string> lines = ShellLines(command, &status);
  cpu.Write("cpu.cfs_quota_us", "-1");
  EXPECT_EQ(lines, std::vector<std::string>{"1 1 same"}) << command;
}

// A host in a private cgroup namespace whose hierarchies were not mounted again:
// /proc/self/cgroup reads "/" and the mounts show levels above the namespace's root.
// pids.max 3 and 6 of its cgroup hold.
TEST(Containers, APrivateCgroupNamespace) {
  const std::string why = WhyNoContainers();
  if (!why.empty()) GTEST_SKIP() << why;
  for (const int limit : {3, 6}) {
    const TestCgroup pids({"/sys/fs/cgroup/pids"});
    if (pids.directory.empty() || !pids.Write("pids.max", std::to_string(limit))) {
      GTEST_SKIP() << "no v1 pids cgroup can be made here";
    }
    ExpectLimitedCall("", pids.Enter("unshare -C {}"), limit - 1, Read::kExactly);
  }
}

// A limit the host can't read: pids.max 4 on the level above a container's own cgroup,
// which alone is mounted where the host sees it. Only trying the threads finds the
// limit: the team holds what could be created, one spare kept.
TEST(Containers, ALimitAboveTheCgroupInSight) {
  const std::string why = WhyNoContainers();
  if (!why.empty()) GTEST_SKIP() << why;
  const TestCgroup outer({"/sys/fs/cgroup/pids"});
  if (outer.directory.empty() || !outer.Write("pids.max", "4")) {
    GTEST_SKIP() << "no v1 pids cgroup can be made here";
  }
  const TestCgroup inner({outer.directory});
  ASSERT_FALSE(inner.directory.empty());
  ExpectLimitedCall("",
                    "unshare -m " + inner.Enter("{}", "mount --bind " + inner.directory + " " +
                                                          outer.MountPoint()),
                    3, Read::kUnseen);
}

// A host that can't read /proc (an empty file system mounted over it, as some sandboxes
// do) sees none of its limits, and forms no team: as root in a cgroup whose pids.max
// is 4, and as an ordinary user under RLIMIT_NPROC 4 while another process of theirs
// runs (an empty /proc counts none of the user's tasks).
TEST(HiddenProc, AHostThatCantReadProcFormsNoTeam) {
  const std::string why = WhyNoContainers();
  if (!why.empty()) GTEST_SKIP() << why;
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime reads /proc as the program starts";
  const std::string hide = "mount -t tmpfs none /proc";
  const TestCgroup pids({"/sys/fs/cgroup/pids"});
  if (pids.directory.empty() || !pids.Write("pids.max", "4")) {
    GTEST_SKIP() << "no v1 pids cgroup can be made here";
  }
  ExpectLimitedCall("", "unshare -m " + pids.Enter("{}", hide), 1, Read::kExactly);

  const std::string user = std::string("setpriv --reuid=") + kOrdinaryUser +
                           " --regid=" + kOrdinaryUser + " --clear-groups ";
  int status = 0;
  const std::vector<std::string> other =
      ShellLines(user + "sh -c 'sleep 120 >/dev/null 2>&1 & echo $!'", &status);
  ASSERT_EQ(other.size(), 1u) << "cannot run as user " << kOrdinaryUser;
  ExpectLimitedCall(user + "prlimit --nproc=4 -- ", "unshare -m sh -c \"" + hide + " && exec {}\"",
                    1, Read::kExactly);
  kill(std::atoi(other[0].c_str()), SIGKILL);
}

// The --mask-around-require mode: prints this thread's affinity mask before and after
// a state requires the module.
int PrintMaskAroundRequire() {
  cpu_set_t before;
  cpu_set_t after;
  if (sched_getaffinity(0, sizeof before, &before) != 0) return 1;
  std::string error;
  lua_State* L = OpenHostState(&error);
  if (L == nullptr || sched_getaffinity(0, sizeof after, &after) != 0) return 1;
  std::printf("%d %d %s\n", CPU_COUNT(&before), CPU_COUNT(&after),
              CPU_EQUAL(&before, &after) ? "same" : "changed");
  lua_close(L);
  return 0;
}

// A host that runs OpenMP of its own, with OMP_PROC_BIND set, had its thread bound by
// the runtime as it started: loading the module leaves that binding as it was (only
// a binding made as the module loaded the runtime is undone; see proc_bind_test.lua).
TEST(Affinity, AnOpenMpHostsOwnBindingIsLeftAlone) {
  const std::vector<std::string> lines =
      ChildDigestLines("OMP_PROC_BIND=true", kMaskAroundRequireFlag);
  ASSERT_EQ(lines.size(), 1u);
  int before = 0;
  int after = 0;
  char verdict[16] = {};
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %d %15s", &before, &after, verdict), 3);
  EXPECT_STREQ(verdict, "same") << lines[0];
  if (omp_get_num_procs() > 1) {
    EXPECT_EQ(before, 1) << "the runtime bound the host as it started";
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
    return quarnet_test::LimitedCall(quarnet_test::kLimitedSide, 0);
  }
  if (argc == 2 && std::strncmp(argv[1], quarnet_test::kAddressSpaceFlag,
                                sizeof quarnet_test::kAddressSpaceFlag - 1) == 0) {
    return quarnet_test::LimitedCall(
        quarnet_test::kAddressSpaceSide,
        std::atoi(argv[1] + sizeof quarnet_test::kAddressSpaceFlag - 1));
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kCoreLimitFlag) == 0) {
    return quarnet_test::PrintCoreLimit();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kMaskAroundRequireFlag) == 0) {
    return quarnet_test::PrintMaskAroundRequire();
  }
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kForkBeforeLoadFlag) == 0) {
    return quarnet_test::ForkBeforeLoad();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
