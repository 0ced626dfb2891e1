// The fill call's parts without Lua: argument conversion, the working buffers, and
// the stages in order, with small literal fixtures and large requests at several
// thread counts against the model.
#include "fill/fill.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "binding/arguments.h"
#include "fill/host_threads.h"
#include "path/threads.h"
#include "tests/support/fixtures.h"
#include "tests/support/reference_fill.h"

// The fill linked into this test opens files through these wrappers (-Wl,--wrap=open,
// --wrap=opendir). While `watchingLooks` is on, every file or directory of /proc or
// /sys opened is counted in `machineLooks`.
namespace {
std::atomic<bool> watchingLooks{false};
std::atomic<int> machineLooks{0};

void NoteLook(const char* path) {
  if (watchingLooks.load() &&
      (std::strncmp(path, "/proc", 5) == 0 || std::strncmp(path, "/sys", 4) == 0)) {
    ++machineLooks;
  }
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

using namespace quarnet_fixtures;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

FillRequest RequestFor(const Image& image, int32_t spacing) {
  FillRequest request;
  request.pixels = image.pixels.empty() ? nullptr : image.pixels.data();
  request.width = image.width;
  request.height = image.height;
  request.spacing = spacing;
  return request;
}

// A TraceFill answer copied out of the working memory.
struct Traced {
  CanvasSize canvas;
  int32_t vertexCount = 0;
  bool pointsNull = false;
  std::vector<Point> points;
};

Traced Trace(const FillRequest& request) {
  WorkingMemory memory =
      ObtainWorkingMemory(request.width, request.height, std::numeric_limits<size_t>::max());
  Traced traced;
  EXPECT_NE(memory.points, nullptr);
  if (memory.points == nullptr) return traced;
  const FillResult result = TraceFill(request, memory);
  traced.canvas = result.canvas;
  traced.vertexCount = result.vertexCount;
  traced.pointsNull = result.points == nullptr;
  if (result.points != nullptr) {
    traced.points.assign(result.points, result.points + result.vertexCount);
  }
  ReleaseWorkingMemory(memory);
  return traced;
}

// The displacement one draw r gives at amplitude a.
double Offset(int32_t r, double a) { return ((r % 10000) * 0.0001 - 0.5) * a * 2.0; }

// ---------------------------------------------------------------------------
// Argument conversion and working memory

TEST(NumberToInt32, TruncatesAndMapsTheRestToMinimum) {
  const struct {
    double number;
    int32_t expected;
  } cases[] = {
      {10.9, 10},
      {-2.5, -2},
      {-0.9, 0},
      {kNaN, INT32_MIN},
      {kInf, INT32_MIN},
      {-kInf, INT32_MIN},
      {1e300, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {2147483647.0, INT32_MAX},
      {2147483647.9, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {-2147483647.5, -2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberToInt32(c.number), c.expected) << c.number;
}

TEST(ObtainWorkingMemory, ThePointListAloneWithinTheByteLimit) {
  constexpr size_t kAny = std::numeric_limits<size_t>::max();
  const struct {
    int32_t width;
    int32_t height;
    size_t byteLimit;
    int32_t capacity;  // points; 0 when nothing may be obtained
  } cases[] = {
      {5, -1, kAny, 0},
      {-5, 3, kAny, 0},
      {-5, -3, kAny, 0},
      {-5, 0, kAny, 2},
      {0, 10, kAny, 10},
      {3, 0, kAny, 2},
      {3, 1, kAny, 2},
      {3, 2, kAny, 2},
      {3, 7, kAny, 7},
      // 3 points of 16 bytes, whatever the width: the pixels take no working memory.
      {4, 3, 47, 0},
      {4, 3, 48, 3},
      {100000, 3, 48, 3},
      // 2^32 pixels, 65,536 rows: 1 MiB of points, as for a single column.
      {65536, 65536, size_t{1} << 20, 65536},
      {65536, 65536, (size_t{1} << 20) - 1, 0},
      {8192, 8192, size_t{8192} * 16, 8192},
  };
  for (const auto& c : cases) {
    WorkingMemory memory = ObtainWorkingMemory(c.width, c.height, c.byteLimit);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " limit " +
                             std::to_string(c.byteLimit);
    EXPECT_EQ(memory.points != nullptr, c.capacity > 0) << name;
    // Every point a call may write is writable (the sanitizer builds check the bounds).
    if (memory.points != nullptr) std::fill(memory.points, memory.points + c.capacity, Point{1, 2});
    ReleaseWorkingMemory(memory);
    EXPECT_EQ(memory.points, nullptr) << name;
  }
}

// ---------------------------------------------------------------------------
// The whole fill

TEST(TakesWorkingMemory, AllButZeroPixelsPastThe32BitPointList) {
  const struct {
    int32_t width;
    int32_t height;
    bool takes;
  } cases[] = {
      {0, 0, true},          {0, 10, true},         {10, 0, true},         {0, 134217727, true},
      {0, 134217728, false}, {0, INT32_MAX, false}, {-5, 134217728, true}, {1, 134217728, true},
      {INT32_MAX, 0, true},  {3, -1, true},         {-1, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TakesWorkingMemory(c.width, c.height), c.takes) << c.width << " x " << c.height;
  }
}

TEST(TraceFill, NothingCoveredAnswersNoPath) {
  Image opaque = Blank(5, 4);
  for (size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  const struct {
    const char* name;
    Image image;
    int32_t threshold;
  } cases[] = {
      {"transparent", Blank(5, 4), 0},
      {"threshold 255", opaque, 255},
      {"width 0", Blank(0, 10), -1},
      {"height 0", Blank(10, 0), -1},
      {"negative width, height 0", Image{-5, 0, {}}, -1},
  };
  for (const auto& c : cases) {
    FillRequest request = RequestFor(c.image, 0);
    request.threshold = c.threshold;
    const Traced traced = Trace(request);
    EXPECT_EQ(traced.vertexCount, 0) << c.name;
    EXPECT_TRUE(traced.pointsNull) << c.name;
    EXPECT_EQ(traced.canvas.width, 0) << c.name;
    EXPECT_EQ(traced.canvas.height, 0) << c.name;
  }
}

TEST(TraceFill, OneCoveredPixel) {
  const Traced traced = Trace(RequestFor(Paint(1, 1, {{0, 0, 0, 0}}), 1));
  EXPECT_EQ(traced.vertexCount, 2);
  EXPECT_EQ(Pairs(traced.points.data(), 2), (Vertices{{-0.5, -0.5}, {-0.5, -0.5}}));
  EXPECT_EQ(traced.canvas.width, 2);
  EXPECT_EQ(traced.canvas.height, 2);
}

TEST(TraceFill, JitterRunsOnlyForAPositiveAmplitude) {
  // Vertices (4, 2) and (8, 5) before jitter; the centre is (10, 4). Seed 1 draws
  // 6855 and 18199 for vertex 0, then 21118 and 11640 for vertex 1.
  const Image image = Paint(20, 8, {{2, 2, 4, 4}, {3, 5, 1, 8}});
  const struct {
    int32_t jitterX;
    int32_t jitterY;
    bool jittered;
    int64_t width;
    int64_t height;
  } cases[] = {
      {3, 2, true, 10, 2},   {-3, 2, true, 16, 2}, {0, 2, true, 12, 2},
      {-3, 0, false, 12, 4}, {0, 0, false, 12, 4}, {-3, -2, false, 12, 4},
  };
  for (const auto& c : cases) {
    FillRequest request = RequestFor(image, 9);
    request.jitterX = c.jitterX;
    request.jitterY = c.jitterY;
    request.seed = 1;
    const double ax = c.jittered ? c.jitterX : 0.0;
    const double ay = c.jittered ? c.jitterY : 0.0;
    const Vertices expected = {{4.0 + Offset(6855, ax) - 10.0, 2.0 + Offset(18199, ay) - 4.0},
                               {8.0 + Offset(21118, ax) - 10.0, 5.0 + Offset(11640, ay) - 4.0}};
    const Traced traced = Trace(request);
    ASSERT_EQ(traced.vertexCount, 2);
    EXPECT_EQ(Pairs(traced.points.data(), 2), expected) << c.jitterX << ", " << c.jitterY;
    EXPECT_EQ(traced.canvas.width, c.width) << c.jitterX << ", " << c.jitterY;
    EXPECT_EQ(traced.canvas.height, c.height) << c.jitterX << ", " << c.jitterY;
  }
}

TEST(TraceFill, NonFiniteAngleGivesNanOnAnEmptyCanvas) {
  const Image image = Paint(6, 6, {{1, 4, 1, 3}});
  for (double angle : {kNaN, kInf, -kInf}) {
    FillRequest request = RequestFor(image, 1);
    request.angle = angle;
    const Traced traced = Trace(request);
    ASSERT_EQ(traced.vertexCount, 4) << angle;
    for (const Point& p : traced.points) {
      EXPECT_TRUE(std::isnan(p.x)) << angle;
      EXPECT_TRUE(std::isnan(p.y)) << angle;
    }
    EXPECT_EQ(traced.canvas.width, 0) << angle;
    EXPECT_EQ(traced.canvas.height, 0) << angle;
  }
}

// ---------------------------------------------------------------------------
// Thread independence

// Coverage values from a small generator inside ellipses (cx, cy, rx, ry).
Image NoisyEllipses(int32_t width, int32_t height, const std::vector<std::vector<double>>& shapes,
                    uint32_t state) {
  Image image = Blank(width, height);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      state = state * 1664525u + 1013904223u;
      for (const std::vector<double>& e : shapes) {
        const double u = (c - e[0]) / e[2];
        const double v = (r - e[1]) / e[3];
        if (u * u + v * v <= 1.0) SetCoverage(image, r, c, static_cast<unsigned char>(state >> 24));
      }
    }
  }
  return image;
}

// Every 2500-row band out of three is empty; elsewhere each pixel's coverage is random.
Image NoisyColumn(int32_t width, int32_t height, uint32_t state) {
  Image image = Blank(width, height);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      state = state * 1664525u + 1013904223u;
      if ((r / 2500) % 3 != 1) SetCoverage(image, r, c, static_cast<unsigned char>(state >> 24));
    }
  }
  return image;
}

uint64_t Bits(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

quarnet_reference::Request ReferenceRequest(const FillRequest& request) {
  quarnet_reference::Request r;
  r.pixels = request.pixels;
  r.width = request.width;
  r.height = request.height;
  r.spacing = request.spacing;
  r.angle = request.angle;
  r.threshold = request.threshold;
  r.jitterX = request.jitterX;
  r.jitterY = request.jitterY;
  r.seed = request.seed;
  return r;
}

// Where a traced answer differs from the reference's, bit for bit: an empty string
// when it does not.
std::string DifferenceFromReference(const Traced& traced,
                                    const quarnet_reference::Answer& expected) {
  if (expected.kind != quarnet_reference::AnswerKind::kFull) return "the reference found no path";
  if (traced.vertexCount != static_cast<int32_t>(expected.vertices.size())) {
    return std::to_string(traced.vertexCount) + " vertices, expected " +
           std::to_string(expected.vertices.size());
  }
  std::string difference;
  if (Bits(static_cast<double>(traced.canvas.width)) != Bits(expected.canvasWidth) ||
      Bits(static_cast<double>(traced.canvas.height)) != Bits(expected.canvasHeight)) {
    difference = "canvas " + std::to_string(traced.canvas.width) + " x " +
                 std::to_string(traced.canvas.height) + "; ";
  }
  int32_t wrong = 0;
  for (size_t k = 0; k < expected.vertices.size(); ++k) {
    const Point& p = traced.points[k];
    const quarnet_reference::Vertex& e = expected.vertices[k];
    if (Bits(p.x) == Bits(e.x) && Bits(p.y) == Bits(e.y)) continue;
    if (wrong++ == 0) {
      difference += "vertex " + std::to_string(k) + " (" + std::to_string(p.x) + ", " +
                    std::to_string(p.y) + "), expected (" + std::to_string(e.x) + ", " +
                    std::to_string(e.y) + "); ";
    }
  }
  if (wrong > 0) difference += std::to_string(wrong) + " vertices differ";
  return difference;
}

TEST(CpuQuota, WholeCoresFromTheQuotaFiles) {
  const struct {
    const char* text;
    bool read;
    int64_t quota;
    int64_t period;
    int32_t cores;
  } cases[] = {
      {"max 100000\n", true, -1, 100000, -1},
      {"100000 100000\n", true, 100000, 100000, 1},
      {"150000 100000", true, 150000, 100000, 1},
      {"250000 100000\n", true, 250000, 100000, 2},
      {"50000 100000\n", true, 50000, 100000, 1},
      {"800000 100000\n", true, 800000, 100000, 8},
      {"max\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"100000\n", false, 0, 0, 0},
      {"-5 100000\n", false, 0, 0, 0},
      {"100000 100000 7\n", false, 0, 0, 0},
      {"x 100000\n", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int64_t quota = 7;
    int64_t period = 7;
    ASSERT_EQ(ParseCpuMax(c.text, &quota, &period), c.read) << c.text;
    if (!c.read) continue;
    EXPECT_EQ(quota, c.quota) << c.text;
    EXPECT_EQ(period, c.period) << c.text;
    EXPECT_EQ(QuotaCores(quota, period), c.cores) << c.text;
  }
  // cgroup v1 writes -1 for no quota; a period of 0 limits nothing either.
  EXPECT_EQ(QuotaCores(-1, 100000), -1);
  EXPECT_EQ(QuotaCores(100000, 0), -1);
  EXPECT_EQ(QuotaCores(int64_t{1} << 62, 1), INT32_MAX);
}

// What a team's start costs, as the process's calls record it: the first team is the
// runtime creating its threads, so only its end is noted (a call soon after is warm,
// one later is cold, and both keep their first guesses); a later team's start is kept,
// a rise at once. (CTest runs each case in a process of its own: nothing was recorded
// before.)
TEST(TeamStartRecord, TheFirstTeamIsThreadCreationNotAWake) {
  const int64_t first = NowNanos();
  const int64_t firstEnd = first + 10000000;
  RecordTeamStart(first, 9000000, firstEnd);
  EXPECT_EQ(ExpectedTeamStartNanos(firstEnd + kWarmNanos / 2), kFirstWarmNanos);
  EXPECT_EQ(ExpectedTeamStartNanos(firstEnd + 2 * kWarmNanos), kFirstColdNanos);
  const int64_t second = firstEnd + 2 * kWarmNanos;  // cold: the first team's workers sleep
  RecordTeamStart(second, 3000000, second + 1000000);
  EXPECT_EQ(ExpectedTeamStartNanos(second + 1000000 + 2 * kWarmNanos), 3000000);
  EXPECT_EQ(ExpectedTeamStartNanos(second + 1000000 + kWarmNanos / 2), kFirstWarmNanos);
}

TEST(CallThreadLimit, OneThreadInsideARegionThatAllowsNoNestedOne) {
  // The command traces its pieces on a team; a call made by one of its threads could
  // only ever get a team of itself, whatever the buffer's size or the idle cores.
  const int savedLevels = omp_get_max_active_levels();
  omp_set_max_active_levels(1);
  std::vector<int32_t> limits(2, 0);
  machineLooks = 0;
  watchingLooks = true;
#pragma omp parallel num_threads(2)
  limits[static_cast<size_t>(omp_get_thread_num())] = quarnet::CallThreadLimit(8192, 8192);
  omp_set_max_active_levels(savedLevels);
  watchingLooks = false;
  EXPECT_EQ(limits[0], 1);
  EXPECT_LE(limits[1], 1);  // 0 where the serial form runs the region on one thread
  // Whatever the load, neither thread looked at the machine.
  EXPECT_EQ(machineLooks.load(), 0);
  // Outside any region the same call looks (the watch sees what it is meant to).
  if (omp_get_max_threads() > 1 && omp_get_num_procs() > 1) {
    watchingLooks = true;
    quarnet::CallThreadLimit(8192, 8192);
    watchingLooks = false;
    EXPECT_GT(machineLooks.load(), 0);
  }
}

TEST(TraceFill, EveryThreadCountGivesTheReferenceAnswer) {
  // Each request is far larger than any amount of work worth sharing among threads,
  // in every stage it is meant for, and the answers are compared with a plain serial
  // model that shares no code with the module:
  // - tall: 4 x 50,000 pixels (800 KB, small enough for any cache) at spacing 1, so
  //   that the row product needs 64 bits and the sampling, the gap filling (bands of
  //   empty rows), the rotation and the bounds each handle 50,000 vertices;
  // - wide: 2 million pixels (7.8 MB) sampled at over a thousand rows of 1500;
  // - large: 34 MB of pixels, larger than any cache, its rows searched in bands and
  //   sampled in rounds.
  const Image large = NoisyEllipses(2900, 2900, {{1450, 1450, 1300, 1100}}, 4242u);
  const Image wide = NoisyEllipses(
      1500, 1300,
      {{300, 200, 150, 120}, {1100, 350, 250, 100}, {700, 900, 500, 200}, {200, 1150, 100, 80}},
      12345u);
  const Image tall = NoisyColumn(4, 50000, 777u);
  FillRequest wideRequest = RequestFor(wide, 1);
  wideRequest.angle = 0.7;
  wideRequest.threshold = 40;
  wideRequest.jitterX = 3;
  wideRequest.jitterY = 5;
  wideRequest.seed = 77;
  FillRequest largeRequest = RequestFor(large, 1);
  largeRequest.angle = 2.0;
  largeRequest.threshold = 20;
  FillRequest tallRequest = RequestFor(tall, 1);
  tallRequest.angle = -2.3;
  tallRequest.threshold = 150;
  tallRequest.jitterY = 4;
  tallRequest.seed = -5;

  const int savedThreads = omp_get_max_threads();
  for (const FillRequest& request : {tallRequest, wideRequest, largeRequest}) {
    const quarnet_reference::Answer expected =
        quarnet_reference::ReferenceFill(ReferenceRequest(request));
    ASSERT_EQ(expected.kind, quarnet_reference::AnswerKind::kFull);
    ASSERT_GT(expected.vertices.size(), request.width == 4 ? 46341u : 1000u);
    for (int threads : ThreadCounts()) {
      omp_set_num_threads(threads);
      EXPECT_EQ(DifferenceFromReference(Trace(request), expected), "")
          << request.width << "x" << request.height << " at " << threads << " threads";
    }
  }
  omp_set_num_threads(savedThreads);
}

}  // namespace
}  // namespace quarnet
