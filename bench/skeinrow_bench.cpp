// Times Quarnet.Skeinrow through a real Lua 5.1 state, as a host calls it, against two
// yardsticks measured in the same run:
//  - the floor: a parallel copy of the pixel buffer into freshly obtained memory of
//    the mask's size, the faster of plain malloc and 2 MiB-aligned memory advised to
//    use transparent huge pages, obtained and released in every iteration;
//  - the serial baseline: the same stages written plainly on one thread.
// After the runs it prints the medians and the ratios module/floor and
// module/baseline at 1 thread, 2 threads and all cores, and the peak memory one call
// adds on the large buffers.
//
// With --busy=K it first starts K processes that each keep one core busy at normal
// priority, then times the module as a host calls it (no thread count set), the floor
// and the baseline while they run, and prints one table of ratios for that load.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "bench/serial_skeinrow.h"
#include "tests/host/lua_host.h"

namespace {

constexpr int kSides[] = {64, 1024, 4096, 8192};
constexpr int kSpacings[] = {1, 2, 4};
constexpr double kDiscShare = 0.6;  // of the buffer's area
constexpr double kAngle = 0.5;
constexpr int kThreshold = 127;
constexpr int kJitterX = 3;
constexpr int kJitterY = 2;
constexpr int kSeed = 7;
constexpr int kRepetitions = 11;
constexpr int kBusyRepetitions = 5;  // a busy-host run times fewer, to stay short
constexpr char kBusyFlag[] = "--busy=";
constexpr useconds_t kBusySettleMicros = 200000;  // lets the busy processes get going
constexpr double kMinSecondsPerRepetition = 0.05;
constexpr int kLargeSide = 4096;  // from here on the large-buffer targets apply
constexpr size_t kHugePage = size_t{2} << 20;
constexpr double kMicrosPerMilli = 1000.0;

// An RGBA buffer holding an opaque disc with a soft edge on a transparent ground.
struct Canvas {
  int side = 0;
  std::vector<unsigned char> pixels;
};

std::unique_ptr<Canvas> MakeDisc(int side) {
  auto canvas = std::make_unique<Canvas>();
  canvas->side = side;
  canvas->pixels.resize(size_t{4} * side * side);
  const double radius = side * std::sqrt(kDiscShare / M_PI);
  const double centre = side * 0.5;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      const double inside = std::clamp(radius - d + 0.5, 0.0, 1.0);
      unsigned char* p = &canvas->pixels[(size_t{4} * y * side) + size_t{4} * x];
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = static_cast<unsigned char>(x ^ y);
      p[3] = static_cast<unsigned char>(std::lround(inside * 255.0));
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
  lua_pushcfunction(host.L, quarnet_bench::SerialSkeinrow);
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
// Fails unless it is a full answer whose table holds 2 x vertex count entries.
quarnet_test::Answer FullAnswer(lua_State* L, int ref, const Canvas& canvas, int spacing) {
  PushCall(L, ref, canvas, spacing);
  const quarnet_test::Answer answer = quarnet_test::RunPushedCall(L, 0);
  if (answer.status != 0 || answer.types.size() != 4 || answer.types[3] != LUA_TTABLE) {
    Fail("the call did not give a full answer");
  }
  if (answer.tableKeys != static_cast<int>(answer.coordinates.size()) ||
      answer.coordinates.size() != 2 * static_cast<size_t>(answer.numbers[2])) {
    Fail("the coordinate table does not hold 2 x vertex count entries");
  }
  return answer;
}

// Aborts unless the module and the serial baseline give bit-identical answers.
void CheckSameAnswer(const Host& host, const Canvas& canvas, int spacing, int threads) {
  omp_set_num_threads(threads);
  if (FullAnswer(host.L, host.moduleRef, canvas, spacing) !=
      FullAnswer(host.L, host.serialRef, canvas, spacing)) {
    Fail("module and serial baseline differ at side " + std::to_string(canvas.side) + ", spacing " +
         std::to_string(spacing) + ", " + std::to_string(threads) + " threads");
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

// Copies bytes from source to target, each thread its own contiguous share.
void ParallelCopy(unsigned char* target, const unsigned char* source, size_t bytes) {
#pragma omp parallel
  {
    const size_t threads = static_cast<size_t>(omp_get_num_threads());
    const size_t thread = static_cast<size_t>(omp_get_thread_num());
    const size_t lines = bytes / 64;
    const size_t begin = lines * thread / threads * 64;
    const size_t end = thread + 1 == threads ? bytes : lines * (thread + 1) / threads * 64;
    std::memcpy(target + begin, source + begin, end - begin);
  }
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

void FillCalls(benchmark::State& state, const Host& host, int ref, const Canvas& canvas,
               int spacing, int threads) {
  omp_set_num_threads(threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CallFill(host.L, ref, canvas, spacing));
    lua_settop(host.L, 0);
  }
}

std::string ModuleName(int side, int spacing, int threads) {
  return "module/" + std::to_string(side) + "/spacing:" + std::to_string(spacing) +
         "/threads:" + std::to_string(threads);
}
std::string BaselineName(int side, int spacing) {
  return "serial_baseline/" + std::to_string(side) + "/spacing:" + std::to_string(spacing);
}
std::string FloorName(int side, int threads, Floor kind) {
  return std::string(kind == Floor::kMalloc ? "floor_malloc/" : "floor_hugepages/") +
         std::to_string(side) + "/threads:" + std::to_string(threads);
}

int repetitions = kRepetitions;

void Tune(benchmark::internal::Benchmark* b) {
  b->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->UseRealTime()
      ->MinTime(kMinSecondsPerRepetition)
      ->Unit(benchmark::kMicrosecond);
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
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The targets a row of the table is held to, and whether they were met. A ratio whose
// yardstick did not run (filtered out) is NaN and its targets are left out.
std::string Targets(int side, int spacing, int threads, int cores, double perFloor,
                    double perBaseline) {
  std::string targets;
  auto add = [&targets](const std::string& what, double ratio, bool met) {
    if (std::isnan(ratio)) return;
    if (!targets.empty()) targets += ", ";
    targets += what + (met ? " met" : " MISSED");
  };
  const double speedup = 1.0 / perBaseline;
  if (side >= kLargeSide && threads == cores && cores >= 8) {
    add("floor <= 1.3", perFloor, perFloor <= 1.3);
    add("speed-up >= 30", speedup, speedup >= 30.0);
  }
  if (side >= kLargeSide && threads == 2) add("speed-up >= 8", speedup, speedup >= 8.0);
  if (side == 1024 && threads == cores) add("floor <= 3", perFloor, perFloor <= 3.0);
  if (side == 1024 && spacing == 2 && threads == cores) {
    add("baseline <= 0.15", perBaseline, perBaseline <= 0.15);
  }
  if (side == 64) add("baseline <= 1.1", perBaseline, perBaseline <= 1.1);
  return targets.empty() ? "-" : targets;
}

void PrintTable(const quarnet_bench::MedianReporter& medians, const std::vector<int>& threadCounts,
                int cores) {
  std::printf("\nMedians of %d repetitions, %d cores (omp_get_num_procs).\n\n", kRepetitions,
              cores);
  std::printf(
      "| size | spacing | threads | module ms | floor ms | baseline ms | module/floor | "
      "module/baseline | speed-up | targets |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (int side : kSides) {
    for (int spacing : kSpacings) {
      const double baseline = medians.Median(BaselineName(side, spacing));
      for (int threads : threadCounts) {
        const double module = medians.Median(ModuleName(side, spacing, threads));
        if (std::isnan(module)) continue;  // filtered out
        const double byMalloc = medians.Median(FloorName(side, threads, Floor::kMalloc));
        const double byHuge = medians.Median(FloorName(side, threads, Floor::kHugePages));
        const double floor = std::fmin(byMalloc, byHuge);
        const char* floorKind = byMalloc <= byHuge ? "malloc" : "THP";
        std::printf(
            "| %d² | %d | %d | %s | %s (%s) | %s | %s | %s | %s | %s |\n", side, spacing, threads,
            Format("%.4g", module / kMicrosPerMilli).c_str(),
            Format("%.4g", floor / kMicrosPerMilli).c_str(), floorKind,
            Format("%.4g", baseline / kMicrosPerMilli).c_str(),
            Format("%.2f", module / floor).c_str(), Format("%.3f", module / baseline).c_str(),
            Format("%.1f", baseline / module).c_str(),
            Targets(side, spacing, threads, cores, module / floor, module / baseline).c_str());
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
// floor (the faster of its kinds, on the cores left idle) and the baseline.
void PrintBusyTable(const quarnet_bench::MedianReporter& medians,
                    const std::vector<int>& floorThreads, int cores, int busy) {
  std::printf(
      "\nMedians of %d repetitions, %d cores (omp_get_num_procs), %d of them kept busy.\n\n",
      repetitions, cores, busy);
  std::printf(
      "| busy | size | spacing | module ms | floor ms | baseline ms | module/floor | "
      "module/baseline | target |\n|---|---|---|---|---|---|---|---|---|\n");
  for (int side : kSides) {
    for (int spacing : kSpacings) {
      const double module = medians.Median(ModuleName(side, spacing, cores));
      if (std::isnan(module)) continue;  // filtered out
      const double baseline = medians.Median(BaselineName(side, spacing));
      double floor = NAN;
      for (int threads : floorThreads) {
        for (Floor kind : {Floor::kMalloc, Floor::kHugePages}) {
          floor = std::fmin(floor, medians.Median(FloorName(side, threads, kind)));
        }
      }
      const double perBaseline = module / baseline;
      std::string target = "baseline <= 1";
      bool met = perBaseline <= 1.0;
      if (side == kLargeSide && spacing == 1 && 2 * busy == cores && cores >= 4) {
        target += ", <= 0.25";
        met = perBaseline <= 0.25;
      }
      std::printf("| %d/%d | %d² | %d | %s | %s | %s | %s | %s | %s %s |\n", busy, cores, side,
                  spacing, Format("%.4g", module / kMicrosPerMilli).c_str(),
                  Format("%.4g", floor / kMicrosPerMilli).c_str(),
                  Format("%.4g", baseline / kMicrosPerMilli).c_str(),
                  Format("%.2f", module / floor).c_str(), Format("%.3f", perBaseline).c_str(),
                  std::isnan(perBaseline) ? "" : target.c_str(),
                  std::isnan(perBaseline) ? "-" : (met ? "met" : "MISSED"));
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  const int busy = TakeBusyCount(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (busy >= 0) repetitions = kBusyRepetitions;

  const Host host = OpenHost();
  const int cores = omp_get_num_procs();
  std::vector<int> threadCounts = {1, 2, cores};
  std::sort(threadCounts.begin(), threadCounts.end());
  threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
  // Under load the module runs at the default thread count alone (the cores), as a host
  // that sets nothing calls it. The floor runs on the cores left idle: an OpenMP team
  // with a thread on a busy core spends a scheduler slice in every region (on two cores
  // with one busy, libgomp's spinning made that tens of milliseconds a region).
  const std::vector<int> moduleThreads = busy >= 0 ? std::vector<int>{cores} : threadCounts;
  const std::vector<int> floorThreads =
      busy >= 0 ? std::vector<int>{std::max(1, cores - busy)} : threadCounts;

  std::vector<std::unique_ptr<Canvas>> canvases;
  for (int side : kSides) {
    canvases.push_back(MakeDisc(side));
    const Canvas& canvas = *canvases.back();
    for (int spacing : kSpacings) {
      for (int threads : threadCounts) CheckSameAnswer(host, canvas, spacing, threads);
      benchmark::RegisterBenchmark(BaselineName(side, spacing).c_str(),
                                   [&host, &canvas, spacing](benchmark::State& state) {
                                     FillCalls(state, host, host.serialRef, canvas, spacing, 1);
                                   })
          ->Apply(Tune);
    }
    for (int threads : floorThreads) {
      for (Floor kind : {Floor::kMalloc, Floor::kHugePages}) {
        benchmark::RegisterBenchmark(FloorName(side, threads, kind).c_str(),
                                     [&canvas, threads, kind](benchmark::State& state) {
                                       FloorCopy(state, canvas, threads, kind);
                                     })
            ->Apply(Tune);
      }
    }
    for (int threads : moduleThreads) {
      for (int spacing : kSpacings) {
        benchmark::RegisterBenchmark(ModuleName(side, spacing, threads).c_str(),
                                     [&host, &canvas, spacing, threads](benchmark::State& state) {
                                       FillCalls(state, host, host.moduleRef, canvas, spacing,
                                                 threads);
                                     })
            ->Apply(Tune);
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
    PrintBusyTable(reporter, floorThreads, cores, busy);
    benchmark::Shutdown();
    lua_close(host.L);
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter, threadCounts, cores);

  omp_set_num_threads(cores);
  std::printf("\nPeak extra memory of one call at %d threads, spacing 1:\n\n", cores);
  std::printf("| size | mask + points MiB | peak extra MiB |\n|---|---|---|\n");
  for (const auto& canvas : canvases) {
    if (canvas->side < kLargeSide) continue;
    const double cells = static_cast<double>(canvas->side) * canvas->side;
    const double working = (cells * 4 + canvas->side * 16.0) / (1 << 20);
    const long extra = PeakExtraKiB(host, *canvas, 1);
    std::printf("| %d² | %.2f | %s |\n", canvas->side, working,
                extra < 0 ? "unknown" : Format("%.2f", extra / 1024.0).c_str());
  }

  benchmark::Shutdown();
  lua_close(host.L);
  return 0;
}
