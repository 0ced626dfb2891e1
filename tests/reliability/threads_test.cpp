// The module under threads: the answers of a plain serial model, bit for bit, at every
// OpenMP thread count, from several Lua states calling at once, and while states close
// and open around them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/lua_host.h"

namespace quarnet_test {
namespace {

constexpr char kDigestFlag[] = "--digest";
constexpr int kCallers = 4;
constexpr int kRounds = 2;
constexpr int kChurnCycles = 16;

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

// Runs this program in --digest mode under `environment` (assignments for env(1)) and
// returns its lines.
std::vector<std::string> ChildDigestLines(const std::string& environment) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(length, 0);
  const std::string command =
      "env -u OMP_NUM_THREADS -u OMP_DYNAMIC " + environment + " '" + self + "' " + kDigestFlag;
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

}  // namespace
}  // namespace quarnet_test

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], quarnet_test::kDigestFlag) == 0) {
    return quarnet_test::PrintDigests();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
