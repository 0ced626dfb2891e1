// Times Quarnet.Skeinrow through a real Lua 5.1 state, as a host calls it, against
// three yardsticks measured in the same run:
//  - the full read: a parallel read of every coverage byte of the buffer, writing
//    nothing; what a call that had to look at every pixel would cost at least;
//  - the floor: a parallel copy of the pixel buffer into freshly obtained memory of
//    the size of a 4-byte-per-pixel mask, the faster of plain malloc and 2 MiB-aligned
//    memory advised to use transparent huge pages, obtained and released in every
//    iteration;
//  - the serial baseline: the test suite's plain model of the call (tests/support/),
//    on one thread, answering through the same Lua table.
// Three kinds of image: a disc covering 60 % of the buffer, nothing covered (every
// coverage byte must be read) and a one-pixel diagonal line from corner to corner
// (every scan runs far). After the runs it prints the medians and the ratios
// module/read and module/baseline at 1 thread and all cores, and the peak memory one
// call adds.
//
// Every run also times the module and the baseline in a host that runs an OpenMP team
// of its own (all cores) between calls: only the call is timed, just after the host's
// region.
//
// With --pausing it times the module alone in a host that pauses before each call,
// at the default thread count and at one thread (RunPausingHost).
//
// With --quota it runs confined to one core's CPU quota (a cgroup of its own, mounted
// at its hierarchy's root as a container runtime mounts it; RunUnderQuota), and times
// the module at the default thread count, where it forms no team, against the calling
// thread alone. The idle run ends with that run when no filter is given.
//
// With --busy=K it first starts K processes that each keep one core busy at normal
// priority, then times the module as a host calls it (no thread count set), in a
// plain host and in one with its own team, the full read, the floor and the baseline
// while they run, and prints one table for that load.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "bench/reference_skeinrow.h"
#include "tests/support/lua_host.h"

namespace {

constexpr int kSides[] = {64, 1024, 2048, 4096, 8192};
constexpr int kSpacings[] = {1, 2, 4};
constexpr double kDiscShare = 0.6;  // of the buffer's area
constexpr double kAngle = 0.5;
constexpr int kThreshold = 127;
constexpr int kJitterX = 3;
constexpr int kJitterY = 2;
constexpr int kSeed = 7;
constexpr int kRepetitions = 7;
constexpr int kBusyRepetitions = 5;  // a busy-host run times fewer, to stay short
constexpr char kBusyFlag[] = "--busy=";
constexpr useconds_t kBusySettleMicros = 200000;  // lets the busy processes get going
constexpr double kMinSecondsPerRepetition = 0.05;
constexpr int kLargeSide = 4096;  // peak memory is measured from here on
constexpr size_t kHugePage = size_t{2} << 20;
constexpr double kMicrosPerMilli = 1000.0;
constexpr int kHostTeamInts = 1 << 16;  // what each thread of the host's own team adds up
// Calls per repetition in the host with its own team, whose region between two calls
// is not timed: with a core kept busy, that region alone can take a scheduler slice.
constexpr int kTeamHostCalls = 10;
constexpr int kTeamHostLargeCalls = 4;  // above kTeamHostSmallSide
constexpr int kTeamHostSmallSide = 2048;

enum class Kind { kDisc, kEmpty, kDiagonal };
constexpr Kind kKinds[] = {Kind::kDisc, Kind::kEmpty, Kind::kDiagonal};

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kDisc:
      return "disc";
    case Kind::kEmpty:
      return "empty";
    case Kind::kDiagonal:
      return "diagonal";
  }
  return "?";
}

struct Canvas {
  Kind kind = Kind::kDisc;
  int side = 0;
  std::vector<unsigned char> pixels;
};

// An RGBA buffer of the kind: an opaque disc with a soft edge on a transparent ground,
// nothing covered, or the one-pixel diagonal from the top-left to the bottom-right
// corner. The first three bytes of each pixel are noise.
std::unique_ptr<Canvas> MakeCanvas(Kind kind, int side) {
  auto canvas = std::make_unique<Canvas>();
  canvas->kind = kind;
  canvas->side = side;
  canvas->pixels.resize(size_t{4} * side * side);
  const double radius = side * std::sqrt(kDiscShare / M_PI);
  const double centre = side * 0.5;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &canvas->pixels[(size_t{4} * y * side) + size_t{4} * x];
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = static_cast<unsigned char>(x ^ y);
      double coverage = 0.0;
      if (kind == Kind::kDisc) {
        const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
        coverage = std::clamp(radius - d + 0.5, 0.0, 1.0);
      } else if (kind == Kind::kDiagonal) {
        coverage = x == y ? 1.0 : 0.0;
      }
      p[3] = static_cast<unsigned char>(std::lround(coverage * 255.0));
    }
  }
  return canvas;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "skeinrow_bench: %s\n", message.c_str());
  std::abort();
}

// A Lua 5.1 state of the test host that has required the module, with Skeinrow and
// the serial baseline kept in the registry.
struct Host {
  lua_State* L = nullptr;
  int moduleRef = LUA_NOREF;
  int serialRef = LUA_NOREF;
};

Host OpenHost() {
  Host host;
  std::string error;
  host.L = quarnet_test::OpenHostState(&error);
  if (host.L == nullptr) Fail(error);
  lua_getglobal(host.L, "Quarnet");                      // Quarnet
  lua_getfield(host.L, -1, "Skeinrow");                  // Quarnet, Skeinrow
  host.moduleRef = luaL_ref(host.L, LUA_REGISTRYINDEX);  // Quarnet
  lua_pop(host.L, 1);
  lua_pushcfunction(host.L, quarnet_bench::ReferenceSkeinrow);
  host.serialRef = luaL_ref(host.L, LUA_REGISTRYINDEX);
  return host;
}

// Pushes the function in the registry slot `ref` and its nine arguments for the canvas
// on an emptied stack.
void PushCall(lua_State* L, int ref, const Canvas& canvas, int spacing) {
  lua_settop(L, 0);
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushlightuserdata(L, const_cast<unsigned char*>(canvas.pixels.data()));
  lua_pushnumber(L, canvas.side);
  lua_pushnumber(L, canvas.side);
  lua_pushnumber(L, spacing);
  lua_pushnumber(L, kAngle);
  lua_pushnumber(L, kThreshold);
  lua_pushnumber(L, kJitterX);
  lua_pushnumber(L, kJitterY);
  lua_pushnumber(L, kSeed);
}

// Calls the function in the registry slot `ref` on the canvas and leaves its answer
// on the stack; returns how many values it gave.
int CallFill(lua_State* L, int ref, const Canvas& canvas, int spacing) {
  PushCall(L, ref, canvas, spacing);
  lua_call(L, quarnet_test::kFillArgumentCount, LUA_MULTRET);
  return lua_gettop(L);
}

// The answer of the function in the registry slot `ref`, as the test host captures it.
// Fails unless it is a full answer (or, with nothing covered, the nothing-covered one).
quarnet_test::Answer CheckedAnswer(lua_State* L, int ref, const Canvas& canvas, int spacing) {
  PushCall(L, ref, canvas, spacing);
  const quarnet_test::Answer answer = quarnet_test::RunPushedCall(L, 0);
  const int expectedLast = canvas.kind == Kind::kEmpty ? LUA_TNUMBER : LUA_TTABLE;
  if (answer.status != 0 || answer.types.size() != 4 || answer.types[3] != expectedLast) {
    Fail("the call did not give the expected kind of answer");
  }
  return answer;
}

// Aborts unless the module gives the serial baseline's answers bit for bit at every
// thread count.
void CheckSameAnswer(const Host& host, const Canvas& canvas, int spacing,
                     const std::vector<int>& threadCounts) {
  omp_set_num_threads(1);
  const quarnet_test::Answer expected = CheckedAnswer(host.L, host.serialRef, canvas, spacing);
  for (int threads : threadCounts) {
    omp_set_num_threads(threads);
    if (CheckedAnswer(host.L, host.moduleRef, canvas, spacing) != expected) {
      Fail(std::string("module and serial baseline differ on the ") + KindName(canvas.kind) +
           " at side " + std::to_string(canvas.side) + ", spacing " + std::to_string(spacing) +
           ", " + std::to_string(threads) + " threads");
    }
  }
}

// Memory for the floor copy: 2 MiB-aligned, advised to use transparent huge pages.
void* ObtainHugeAligned(size_t bytes) {
  const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* raw =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + length + kHugePage;
  if (end > aligned + length)
    munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void ReleaseHugeAligned(void* memory, size_t bytes) {
  munmap(memory, (bytes + kHugePage - 1) / kHugePage * kHugePage);
}

// The share of `lines` cache lines that thread `thread` of `threads` takes, in bytes.
void Share(size_t bytes, size_t thread, size_t threads, size_t& begin, size_t& end) {
  const size_t lines = bytes / 64;
  begin = lines * thread / threads * 64;
  end = thread + 1 == threads ? bytes : lines * (thread + 1) / threads * 64;
}

// Copies bytes from source to target, each thread its own contiguous share.
void ParallelCopy(unsigned char* target, const unsigned char* source, size_t bytes) {
#pragma omp parallel
  {
    size_t begin = 0;
    size_t end = 0;
    Share(bytes, omp_get_thread_num(), omp_get_num_threads(), begin, end);
    std::memcpy(target + begin, source + begin, end - begin);
  }
}

// Four pixels as 32-bit words (the coverage byte on top), as signed lanes: the same
// vectors as the module's scans use.
typedef uint32_t PixelWords __attribute__((vector_size(16)));
typedef int32_t CoverageLanes __attribute__((vector_size(16)));

// Reads every coverage byte, each thread its own contiguous share, and answers
// whether any exceeds the threshold: per 4 pixels a shift, a compare and an or, with
// no branch, the fastest such loop found here.
bool ParallelFullRead(const unsigned char* pixels, size_t bytes) {
  uint64_t any = 0;
#pragma omp parallel reduction(| : any)
  {
    size_t begin = 0;
    size_t end = 0;
    Share(bytes, omp_get_thread_num(), omp_get_num_threads(), begin, end);
    const CoverageLanes limits = {kThreshold, kThreshold, kThreshold, kThreshold};
    CoverageLanes hits[4] = {};
    size_t i = begin;
    for (; i + sizeof hits <= end; i += sizeof hits) {  // 16 pixels, one cache line
      for (int j = 0; j < 4; ++j) {
        PixelWords words;
        std::memcpy(&words, pixels + i + j * sizeof words, sizeof words);
        hits[j] |= __builtin_convertvector(words >> 24, CoverageLanes) > limits;
      }
    }
    hits[0] |= hits[1] | hits[2] | hits[3];
    for (; i < end; ++i) any |= i % 4 == 3 && pixels[i] > kThreshold ? 1 : 0;
    uint64_t halves[2];
    std::memcpy(halves, &hits[0], sizeof halves);
    any |= halves[0] | halves[1];
  }
  return any != 0;
}

enum class Floor { kMalloc, kHugePages };

void FloorCopy(benchmark::State& state, const Canvas& canvas, int threads, Floor kind) {
  omp_set_num_threads(threads);
  const size_t bytes = canvas.pixels.size();
  for (auto _ : state) {
    unsigned char* target = static_cast<unsigned char*>(
        kind == Floor::kMalloc ? std::malloc(bytes) : ObtainHugeAligned(bytes));
    if (target == nullptr) Fail("no memory for the floor copy");
    ParallelCopy(target, canvas.pixels.data(), bytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    if (kind == Floor::kMalloc) {
      std::free(target);
    } else {
      ReleaseHugeAligned(target, bytes);
    }
  }
}

void FullRead(benchmark::State& state, const Canvas& canvas, int threads) {
  omp_set_num_threads(threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParallelFullRead(canvas.pixels.data(), canvas.pixels.size()));
  }
}

void FillCalls(benchmark::State& state, const Host& host, int ref, const Canvas& canvas,
               int spacing, int threads) {
  omp_set_num_threads(threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CallFill(host.L, ref, canvas, spacing));
    lua_settop(host.L, 0);
  }
}

// The host's own OpenMP work between two calls: a region on every core that adds up
// an array of its own, after which libgomp's workers spin for a while.
void HostTeamWork(std::vector<uint32_t>& data) {
  uint32_t sum = 0;
#pragma omp parallel for reduction(+ : sum) num_threads(omp_get_num_procs())
  for (size_t i = 0; i < data.size(); ++i) sum += data[i] ^ static_cast<uint32_t>(i);
  benchmark::DoNotOptimize(sum);
}

// Calls of the function in the registry slot `ref` in a host that runs its own team
// before each one; only the call is timed.
void FillCallsInTeamHost(benchmark::State& state, const Host& host, int ref, const Canvas& canvas,
                         int spacing) {
  omp_set_num_threads(omp_get_num_procs());
  std::vector<uint32_t> data(static_cast<size_t>(kHostTeamInts) * omp_get_num_procs(), 3);
  for (auto _ : state) {
    HostTeamWork(data);
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(CallFill(host.L, ref, canvas, spacing));
    const auto stop = std::chrono::steady_clock::now();
    lua_settop(host.L, 0);
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
}

std::string CaseName(const Canvas& canvas, int spacing) {
  return std::string(KindName(canvas.kind)) + "/" + std::to_string(canvas.side) +
         "/spacing:" + std::to_string(spacing);
}
std::string ModuleName(const Canvas& canvas, int spacing, int threads) {
  return "module/" + CaseName(canvas, spacing) + "/threads:" + std::to_string(threads);
}
std::string TeamHostName(const Canvas& canvas, int spacing) {
  return "module_team_host/" + CaseName(canvas, spacing);
}
std::string TeamHostBaselineName(const Canvas& canvas, int spacing) {
  return "serial_baseline_team_host/" + CaseName(canvas, spacing);
}
std::string BaselineName(const Canvas& canvas, int spacing) {
  return "serial_baseline/" + CaseName(canvas, spacing);
}
std::string FloorName(int side, int threads, Floor kind) {
  return std::string(kind == Floor::kMalloc ? "floor_malloc/" : "floor_hugepages/") +
         std::to_string(side) + "/threads:" + std::to_string(threads);
}
std::string ReadName(int side, int threads) {
  return "full_read/" + std::to_string(side) + "/threads:" + std::to_string(threads);
}

int repetitions = kRepetitions;

void Tune(benchmark::internal::Benchmark* b) {
  b->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

void TuneRealTime(benchmark::internal::Benchmark* b) {
  Tune(b->UseRealTime()->MinTime(kMinSecondsPerRepetition));
}

// A field of /proc/self/status, in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::atol(line.c_str() + field.size() + 1);
    }
  }
  return -1;
}

// How far one module call lifts the resident set above where it started, in KiB, or
// -1 when the peak cannot be reset.
long PeakExtraKiB(const Host& host, const Canvas& canvas, int spacing) {
  lua_gc(host.L, LUA_GCCOLLECT, 0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const long before = StatusKiB("VmRSS");
  CallFill(host.L, host.moduleRef, canvas, spacing);
  const long peak = StatusKiB("VmHWM");
  lua_settop(host.L, 0);
  lua_gc(host.L, LUA_GCCOLLECT, 0);
  return peak - before;
}

std::string Format(const char* format, double value) {
  if (std::isnan(value)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The targets a row of the idle table is held to, and whether they were met. A ratio
// whose yardstick did not run (filtered out) is NaN and its targets are left out.
std::string Targets(const Canvas& canvas, int spacing, int threads, int cores, double perRead,
                    double perBaseline) {
  std::string targets;
  auto add = [&targets](const std::string& what, double ratio, double most) {
    if (std::isnan(ratio)) return;
    if (!targets.empty()) targets += ", ";
    targets += what + (ratio <= most ? " met" : " MISSED");
  };
  const int side = canvas.side;
  const bool allCores = threads == cores;
  switch (canvas.kind) {
    case Kind::kDisc:
      if (allCores && side == 8192 && spacing == 4) {
        add("read <= 0.3", perRead, 0.3);
        add("baseline <= 0.05", perBaseline, 0.05);
      }
      if (allCores && side >= kLargeSide && spacing == 1) {
        add("read <= 0.6", perRead, 0.6);
        add("baseline <= 0.1", perBaseline, 0.1);
      }
      if (side == 1024 && spacing == 2) add("baseline <= 0.1", perBaseline, 0.1);
      if (side == 64 && spacing == 1) add("baseline <= 0.8", perBaseline, 0.8);
      break;
    case Kind::kEmpty:
      if (allCores && side == 4096) add("read <= 1.2", perRead, 1.2);
      break;
    case Kind::kDiagonal:
      if (allCores && side == 4096 && spacing == 1) add("read <= 1.0", perRead, 1.0);
      break;
  }
  return targets.empty() ? "-" : targets;
}

// The faster of the two floors at a thread count.
double FloorMedian(const quarnet_bench::MedianReporter& medians, int side, int threads) {
  return std::fmin(medians.Median(FloorName(side, threads, Floor::kMalloc)),
                   medians.Median(FloorName(side, threads, Floor::kHugePages)));
}

void PrintTable(const quarnet_bench::MedianReporter& medians,
                const std::vector<std::unique_ptr<Canvas>>& canvases,
                const std::vector<int>& threadCounts, int cores) {
  std::printf("\nMedians of %d repetitions, %d cores (omp_get_num_procs).\n\n", repetitions, cores);
  std::printf(
      "| image | size | spacing | threads | module ms | read ms | floor ms | baseline ms | "
      "module/read | module/floor | module/baseline | team host: module/baseline | targets |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& canvas : canvases) {
    for (int spacing : kSpacings) {
      const double baseline = medians.Median(BaselineName(*canvas, spacing));
      const double teamHost = medians.Median(TeamHostName(*canvas, spacing)) /
                              medians.Median(TeamHostBaselineName(*canvas, spacing));
      for (int threads : threadCounts) {
        const double module = medians.Median(ModuleName(*canvas, spacing, threads));
        if (std::isnan(module)) continue;  // filtered out
        const double read = medians.Median(ReadName(canvas->side, threads));
        const double floor = FloorMedian(medians, canvas->side, threads);
        std::printf(
            "| %s | %d² | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
            KindName(canvas->kind), canvas->side, spacing, threads,
            Format("%.4g", module / kMicrosPerMilli).c_str(),
            Format("%.4g", read / kMicrosPerMilli).c_str(),
            Format("%.4g", floor / kMicrosPerMilli).c_str(),
            Format("%.4g", baseline / kMicrosPerMilli).c_str(),
            Format("%.2f", module / read).c_str(), Format("%.2f", module / floor).c_str(),
            Format("%.3f", module / baseline).c_str(),
            threads == cores ? Format("%.3f", teamHost).c_str() : "",
            Targets(*canvas, spacing, threads, cores, module / read, module / baseline).c_str());
      }
    }
  }
}

// Starts `count` processes that each spin on one core until they are killed. They
// die with the benchmark if it ends first.
std::vector<pid_t> StartBusyProcesses(int count) {
  std::vector<pid_t> busy;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid < 0) Fail("cannot fork a busy process");
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      volatile uint64_t spins = 0;
      for (;;) spins = spins + 1;
    }
    busy.push_back(pid);
  }
  usleep(kBusySettleMicros);
  return busy;
}

void StopBusyProcesses(const std::vector<pid_t>& busy) {
  for (pid_t pid : busy) kill(pid, SIGKILL);
  for (pid_t pid : busy) waitpid(pid, nullptr, 0);
}

// The load average line, to show how busy the machine was besides the benchmark.
std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string line;
  std::getline(file, line);
  return line;
}

// The busy-host table: the module at the host's default thread count against the
// baseline and against the module on the calling thread alone, in a plain host and in
// one with its own team, with the full read (on the cores left idle) for scale.
void PrintBusyTable(const quarnet_bench::MedianReporter& medians,
                    const std::vector<std::unique_ptr<Canvas>>& canvases, int readThreads,
                    int cores, int busy) {
  std::printf(
      "\nMedians of %d repetitions, %d cores (omp_get_num_procs), %d of them kept busy.\n\n",
      repetitions, cores, busy);
  std::printf(
      "| busy | image | size | spacing | module ms | one thread ms | module/one thread | "
      "baseline ms | module/baseline | team host: module ms | baseline ms | module/baseline | "
      "read ms | target |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& canvas : canvases) {
    for (int spacing : kSpacings) {
      const double module = medians.Median(ModuleName(*canvas, spacing, cores));
      if (std::isnan(module)) continue;  // filtered out
      const double alone = medians.Median(ModuleName(*canvas, spacing, 1));
      const double baseline = medians.Median(BaselineName(*canvas, spacing));
      const double teamHost = medians.Median(TeamHostName(*canvas, spacing));
      const double teamBaseline = medians.Median(TeamHostBaselineName(*canvas, spacing));
      const double read = medians.Median(ReadName(canvas->side, readThreads));
      const double worst = std::fmax(module / baseline, teamHost / teamBaseline);
      std::printf(
          "| %d/%d | %s | %d² | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", busy,
          cores, KindName(canvas->kind), canvas->side, spacing,
          Format("%.4g", module / kMicrosPerMilli).c_str(),
          Format("%.4g", alone / kMicrosPerMilli).c_str(), Format("%.3f", module / alone).c_str(),
          Format("%.4g", baseline / kMicrosPerMilli).c_str(),
          Format("%.3f", module / baseline).c_str(),
          Format("%.4g", teamHost / kMicrosPerMilli).c_str(),
          Format("%.4g", teamBaseline / kMicrosPerMilli).c_str(),
          Format("%.3f", teamHost / teamBaseline).c_str(),
          Format("%.4g", read / kMicrosPerMilli).c_str(),
          std::isnan(worst) ? "-" : (worst <= 1.0 ? "baseline <= 1 met" : "baseline <= 1 MISSED"));
    }
  }
}

// The pausing host: an interactive host calls after a pause (a drawing tool on each
// edit). Before each call it runs its own serial work over a buffer larger than the
// caches, then sleeps; only the call is timed. The module at the default thread count
// (all cores) and at one thread, call by call in turn, in the same process.
constexpr double kPauses[] = {0.05, 0.3, 1.0};
constexpr int kPausingSides[] = {1024, 2048, 4096, 8192};
constexpr int kPausingSpacings[] = {1, 4};
constexpr int kPausingCalls = 5;
constexpr size_t kHostWorkBytes = size_t{512} << 20;
constexpr char kPausingFlag[] = "--pausing";

// The host's own serial work: adds up every 64-bit word of its buffer.
uint64_t HostSerialWork(const std::vector<uint64_t>& work) {
  uint64_t sum = 0;
  for (uint64_t word : work) sum += word;
  return sum;
}

// Times one call after the host's work and a pause, in ms.
double PausedCall(const Host& host, const Canvas& canvas, int spacing, int threads, double pause,
                  const std::vector<uint64_t>& work) {
  benchmark::DoNotOptimize(HostSerialWork(work));
  usleep(static_cast<useconds_t>(pause * 1e6));
  omp_set_num_threads(threads);
  const auto start = std::chrono::steady_clock::now();
  CallFill(host.L, host.moduleRef, canvas, spacing);
  const auto stop = std::chrono::steady_clock::now();
  lua_settop(host.L, 0);
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int RunPausingHost(const Host& host, int cores) {
  std::printf("Pausing host: %d calls a row at %d threads and at 1, in turn; load average %s\n",
              kPausingCalls, cores, LoadAverage().c_str());
  std::vector<uint64_t> work(kHostWorkBytes / sizeof(uint64_t), 3);
  std::printf(
      "\n| image | size | spacing | pause s | default threads ms | max ms | one thread ms | "
      "ratio | target |\n|---|---|---|---|---|---|---|---|---|\n");
  for (Kind kind : kKinds) {
    for (int side : kPausingSides) {
      const std::unique_ptr<Canvas> canvas = MakeCanvas(kind, side);
      for (int spacing : kPausingSpacings) {
        if (kind == Kind::kEmpty && spacing != 1) continue;  // the same work at any spacing
        for (double pause : kPauses) {
          std::vector<double> all;
          std::vector<double> one;
          for (int call = 0; call < kPausingCalls; ++call) {
            all.push_back(PausedCall(host, *canvas, spacing, cores, pause, work));
            one.push_back(PausedCall(host, *canvas, spacing, 1, pause, work));
          }
          const double ratio = MedianOf(all) / MedianOf(one);
          std::printf("| %s | %d² | %d | %.2f | %.3f | %.3f | %.3f | %.2f | %s |\n", KindName(kind),
                      side, spacing, pause, MedianOf(all),
                      *std::max_element(all.begin(), all.end()), MedianOf(one), ratio,
                      ratio <= 1.2 ? "<= 1.2 met" : "<= 1.2 MISSED");
          std::fflush(stdout);
        }
      }
    }
  }
  std::printf("\nLoad average after: %s\n", LoadAverage().c_str());
  omp_set_num_threads(cores);
  return 0;
}

// The quota run: an interactive host in a container limited to one core's CPU time.
// The module, at the default thread count (all cores, as a host that sets nothing
// calls it), must see the quota and form no team: a team of every core under a quota
// of one stalls each call for the rest of the quota's period whenever its threads
// overrun it. Two measures against the module on the calling thread alone
// (omp_set_num_threads(1), which never looks at the machine), call for call in turn:
//  - back to back, what the look at the machine costs a call that forms no team:
//    kPairRuns runs of kPairs pairs, the order within a pair alternating;
//  - after a pause of 10 ms before each call, the median, the 90th percentile and the
//    slowest call.
constexpr char kQuotaFlag[] = "--quota";
constexpr int kPairs = 60;
constexpr int kPairRuns = 3;
constexpr int kStallPairs = 60;
constexpr useconds_t kStallPauseMicros = 10000;
constexpr int kQuotaWarmCalls = 3;
constexpr int kQuotaPeriodMicros = 100000;
constexpr int kQuotaSide = 4096;

// Where the quota run is confined, and how to undo it.
struct Confinement {
  std::string cgroup;      // the cgroup made for the run; empty when none could be
  std::string mountPoint;  // where its hierarchy is mounted
  std::string original;    // the cgroup.procs of the cgroup the run came from
  bool mounted = false;    // mounted at its hierarchy's root, in a mount namespace of its own
  std::string how;         // what the table says of it
};

bool WriteText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// This process's cgroup in the v1 hierarchy of `controller`, as /proc/self/cgroup names
// it; empty when there is none.
std::string OwnCgroup(const std::string& controller) {
  std::ifstream file("/proc/self/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    const size_t list = line.find(':');
    const size_t path = list == std::string::npos ? list : line.find(':', list + 1);
    if (path == std::string::npos) continue;
    const std::string controllers = "," + line.substr(list + 1, path - list - 1) + ",";
    if (controllers.find("," + controller + ",") != std::string::npos) return line.substr(path + 1);
  }
  return "";
}

// Confines this process to one core's CPU time: as root, a cgroup of its own under the
// v1 cpu hierarchy with a quota of one period per period, mounted over the hierarchy's
// root in a mount namespace of the process's own (so that /proc/self/cgroup names a
// path that does not lie under the mount, as in a container that shares the host's
// cgroup namespace); the module must find the quota through /proc/self/mountinfo.
// Elsewhere (not root, no cpu hierarchy), an affinity mask of one core, which the
// module reads as it reads a quota of one core. Call before any thread starts.
Confinement ConfineToOneCore() {
  Confinement confinement;
  const std::string pid = std::to_string(getpid());
  const std::string own = OwnCgroup("cpu");
  for (const char* mountPoint : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    if (own.empty()) break;
    const std::string directory = std::string(mountPoint) + "/quarnet-bench-" + pid;
    if (mkdir(directory.c_str(), 0755) != 0) continue;
    if (!WriteText(directory + "/cpu.cfs_period_us", std::to_string(kQuotaPeriodMicros)) ||
        !WriteText(directory + "/cpu.cfs_quota_us", std::to_string(kQuotaPeriodMicros)) ||
        !WriteText(directory + "/cgroup.procs", pid)) {
      rmdir(directory.c_str());
      continue;
    }
    confinement.cgroup = directory;
    confinement.mountPoint = mountPoint;
    confinement.original = std::string(mountPoint) + (own == "/" ? "" : own) + "/cgroup.procs";
    confinement.mounted = unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                          mount(directory.c_str(), mountPoint, nullptr, MS_BIND, nullptr) == 0;
    confinement.how =
        "a cgroup with cpu.cfs_quota_us " + std::to_string(kQuotaPeriodMicros) +
        " per cpu.cfs_period_us " + std::to_string(kQuotaPeriodMicros) +
        (confinement.mounted ? ", mounted at " + std::string(mountPoint) +
                                   " while /proc/self/cgroup names it by its path from the root"
                             : " (it could not be mounted at its hierarchy's root)");
    return confinement;
  }
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &mask)) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      if (sched_setaffinity(0, sizeof one, &one) == 0) {
        confinement.how =
            "no cgroup could be made here (root and a v1 cpu hierarchy are "
            "needed): an affinity mask of CPU " +
            std::to_string(cpu) + " instead, read by the module as a quota of one core";
      }
      break;
    }
  }
  return confinement;
}

void ReleaseConfinement(const Confinement& confinement) {
  if (confinement.mounted) umount2(confinement.mountPoint.c_str(), MNT_DETACH);
  if (confinement.cgroup.empty()) return;
  WriteText(confinement.original, std::to_string(getpid()));
  // The cgroup empties once the process's threads have moved.
  for (int attempt = 0; attempt < 50 && rmdir(confinement.cgroup.c_str()) != 0; ++attempt) {
    usleep(20000);
  }
}

// One call of the module at `threads`, in ms.
double TimedCall(const Host& host, const Canvas& canvas, int spacing, int threads) {
  omp_set_num_threads(threads);
  const auto start = std::chrono::steady_clock::now();
  CallFill(host.L, host.moduleRef, canvas, spacing);
  const auto stop = std::chrono::steady_clock::now();
  lua_settop(host.L, 0);
  return std::chrono::duration<double, std::milli>(stop - start).count();
}

// The `share` quantile of `values`.
double Quantile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const size_t at = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, at > 0 ? at - 1 : 0)];
}

// This process's threads (OpenMP's workers stay once a team has formed).
long ThreadsNow() { return StatusKiB("Threads"); }

int RunUnderQuota() {
  const Confinement confinement = ConfineToOneCore();
  if (confinement.how.empty()) Fail("cannot confine the run to one core");
  const Host host = OpenHost();
  const int cores = omp_get_num_procs();
  std::printf("Quota run: %s; %d cores (omp_get_num_procs); load average %s\n",
              confinement.how.c_str(), cores, LoadAverage().c_str());
  struct Row {
    Kind kind;
    int side;
  };
  const Row rows[] = {{Kind::kEmpty, kQuotaSide},
                      {Kind::kDisc, kQuotaSide},
                      {Kind::kDiagonal, kQuotaSide},
                      {Kind::kEmpty, 8192}};
  std::printf(
      "\nMedians of %d interleaved pairs (%d runs of %d), spacing 1: the module at the default "
      "thread count, where it forms no team, against the calling thread alone.\n\n"
      "| image | size | default threads ms | one thread ms | ratio of medians | median of pair "
      "ratios | per run | target |\n|---|---|---|---|---|---|---|---|\n",
      kPairRuns * kPairs, kPairRuns, kPairs);
  std::vector<std::unique_ptr<Canvas>> canvases;
  for (const Row& row : rows) {
    canvases.push_back(MakeCanvas(row.kind, row.side));
    const Canvas& canvas = *canvases.back();
    // Warmed at one thread, and checked against the baseline only after the pairs: a
    // team formed before them would change what a call at the default thread count
    // expects a team's start to cost, and so whether it looks at the machine at all.
    for (int call = 0; call < kQuotaWarmCalls; ++call) TimedCall(host, canvas, 1, 1);
    std::vector<double> all;
    std::vector<double> one;
    std::vector<double> ratios;
    std::string perRun;
    for (int run = 0; run < kPairRuns; ++run) {
      std::vector<double> runAll;
      std::vector<double> runOne;
      for (int pair = 0; pair < kPairs; ++pair) {
        double first = 0;
        double second = 0;
        if (pair % 2 == 0) {
          first = TimedCall(host, canvas, 1, cores);
          second = TimedCall(host, canvas, 1, 1);
        } else {
          second = TimedCall(host, canvas, 1, 1);
          first = TimedCall(host, canvas, 1, cores);
        }
        runAll.push_back(first);
        runOne.push_back(second);
        ratios.push_back(first / second);
      }
      perRun +=
          (run > 0 ? " " : "") + Format("%.3f", Quantile(runAll, 0.5) / Quantile(runOne, 0.5));
      all.insert(all.end(), runAll.begin(), runAll.end());
      one.insert(one.end(), runOne.begin(), runOne.end());
    }
    CheckSameAnswer(host, canvas, 1, {1, cores});
    const double ratio = Quantile(all, 0.5) / Quantile(one, 0.5);
    std::printf("| %s | %d² | %.4g | %.4g | %.3f | %.3f | %s | %s |\n", KindName(canvas.kind),
                canvas.side, Quantile(all, 0.5), Quantile(one, 0.5), ratio, Quantile(ratios, 0.5),
                perRun.c_str(), ratio <= 1.02 ? "<= 1.02 met" : "<= 1.02 MISSED");
    std::fflush(stdout);
  }
  std::printf(
      "\nAfter a pause of %d ms before each call, %d calls each, in turn (ms):\n\n"
      "| image | size | default: median | p90 | max | one thread: median | p90 | max |\n"
      "|---|---|---|---|---|---|---|---|\n",
      static_cast<int>(kStallPauseMicros / 1000), kStallPairs);
  for (size_t i = 0; i + 1 < canvases.size(); ++i) {
    const Canvas& canvas = *canvases[i];
    std::vector<double> all;
    std::vector<double> one;
    for (int pair = 0; pair < kStallPairs; ++pair) {
      usleep(kStallPauseMicros);
      all.push_back(TimedCall(host, canvas, 1, cores));
      usleep(kStallPauseMicros);
      one.push_back(TimedCall(host, canvas, 1, 1));
    }
    std::printf("| %s | %d² | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |\n", KindName(canvas.kind),
                canvas.side, Quantile(all, 0.5), Quantile(all, 0.9),
                *std::max_element(all.begin(), all.end()), Quantile(one, 0.5), Quantile(one, 0.9),
                *std::max_element(one.begin(), one.end()));
    std::fflush(stdout);
  }
  std::printf("\nThreads of the process at the end: %ld (1: no team ever formed)\n", ThreadsNow());
  omp_set_num_threads(cores);
  lua_close(host.L);
  ReleaseConfinement(confinement);
  return 0;
}

// Runs the quota run in a process of its own (it must start before any thread does).
void RunQuotaChild() {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  std::fflush(nullptr);
  const std::string command = "'" + std::string(self) + "' " + kQuotaFlag;
  if (std::system(command.c_str()) != 0) std::printf("\nThe quota run failed.\n");
}

// Takes --busy=K out of the arguments; -1 when it is not there.
int TakeBusyCount(int& argc, char** argv) {
  int busy = -1;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kBusyFlag, sizeof kBusyFlag - 1) == 0) {
      busy = std::atoi(argv[i] + sizeof kBusyFlag - 1);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return busy;
}

void PrintPeakMemory(const Host& host, const std::vector<std::unique_ptr<Canvas>>& canvases,
                     int cores) {
  omp_set_num_threads(cores);
  std::printf("\nPeak extra memory of one call at %d threads, spacing 1:\n\n", cores);
  std::printf("| image | size | a 4-byte mask MiB | peak extra MiB |\n|---|---|---|---|\n");
  for (const auto& canvas : canvases) {
    if (canvas->side < kLargeSide) continue;
    const double mask = static_cast<double>(canvas->side) * canvas->side * 4 / (1 << 20);
    const long extra = PeakExtraKiB(host, *canvas, 1);
    std::printf("| %s | %d² | %.2f | %s |\n", KindName(canvas->kind), canvas->side, mask,
                extra < 0 ? "unknown" : Format("%.2f", extra / 1024.0).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kQuotaFlag) == 0) return RunUnderQuota();
  if (argc == 2 && std::strcmp(argv[1], kPausingFlag) == 0) {
    const Host host = OpenHost();
    const int result = RunPausingHost(host, omp_get_num_procs());
    lua_close(host.L);
    return result;
  }
  const int busy = TakeBusyCount(argc, argv);
  bool filtered = false;
  for (int i = 1; i < argc; ++i) {
    filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (busy >= 0) repetitions = kBusyRepetitions;

  const Host host = OpenHost();
  const int cores = omp_get_num_procs();
  std::vector<int> threadCounts = {1, cores};
  threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
  // Under load too the module runs at the default thread count (the cores), as a host
  // that sets nothing calls it, and on the calling thread alone (threadCounts). The
  // yardsticks run on the cores left idle: an OpenMP team with a thread on a busy core
  // spends a scheduler slice in every region.
  const std::vector<int> yardstickThreads =
      busy >= 0 ? std::vector<int>{std::max(1, cores - busy)} : threadCounts;

  std::vector<std::unique_ptr<Canvas>> canvases;
  for (Kind kind : kKinds) {
    for (int side : kSides) canvases.push_back(MakeCanvas(kind, side));
  }
  for (const auto& owned : canvases) {
    const Canvas& canvas = *owned;
    for (int spacing : kSpacings) {
      CheckSameAnswer(host, canvas, spacing, threadCounts);
      benchmark::RegisterBenchmark(BaselineName(canvas, spacing).c_str(),
                                   [&host, &canvas, spacing](benchmark::State& state) {
                                     FillCalls(state, host, host.serialRef, canvas, spacing, 1);
                                   })
          ->Apply(TuneRealTime);
      for (int threads : threadCounts) {
        benchmark::RegisterBenchmark(ModuleName(canvas, spacing, threads).c_str(),
                                     [&host, &canvas, spacing, threads](benchmark::State& state) {
                                       FillCalls(state, host, host.moduleRef, canvas, spacing,
                                                 threads);
                                     })
            ->Apply(TuneRealTime);
      }
      // In the host with its own team, the module and the baseline alike.
      const int calls = canvas.side <= kTeamHostSmallSide ? kTeamHostCalls : kTeamHostLargeCalls;
      for (const bool module : {true, false}) {
        const std::string name =
            module ? TeamHostName(canvas, spacing) : TeamHostBaselineName(canvas, spacing);
        const int ref = module ? host.moduleRef : host.serialRef;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&host, ref, &canvas, spacing](benchmark::State& state) {
                                       FillCallsInTeamHost(state, host, ref, canvas, spacing);
                                     })
            ->Apply(Tune)
            ->Iterations(calls)
            ->UseManualTime();  // the call alone, not the host's own region
      }
    }
    if (canvas.kind != Kind::kDisc) continue;  // the yardsticks depend on the size alone
    for (int threads : yardstickThreads) {
      benchmark::RegisterBenchmark(
          ReadName(canvas.side, threads).c_str(),
          [&canvas, threads](benchmark::State& state) { FullRead(state, canvas, threads); })
          ->Apply(TuneRealTime);
      for (Floor kind : {Floor::kMalloc, Floor::kHugePages}) {
        benchmark::RegisterBenchmark(FloorName(canvas.side, threads, kind).c_str(),
                                     [&canvas, threads, kind](benchmark::State& state) {
                                       FloorCopy(state, canvas, threads, kind);
                                     })
            ->Apply(TuneRealTime);
      }
    }
  }

  quarnet_bench::MedianReporter reporter;
  if (busy >= 0) {
    std::printf("Load average before: %s\n", LoadAverage().c_str());
    const std::vector<pid_t> busyProcesses = StartBusyProcesses(busy);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Load average with %d busy: %s\n", busy, LoadAverage().c_str());
    StopBusyProcesses(busyProcesses);
    PrintBusyTable(reporter, canvases, yardstickThreads.front(), cores, busy);
    benchmark::Shutdown();
    lua_close(host.L);
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter, canvases, threadCounts, cores);
  PrintPeakMemory(host, canvases, cores);
  if (!filtered) RunQuotaChild();
  benchmark::Shutdown();
  lua_close(host.L);
  return 0;
}
