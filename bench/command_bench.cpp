// The skeinrow command on an A4 page at 300 dpi (2480 x 3508 pixels) holding a few
// hundred separate shapes, traced --per-shape --crosshatch from PNG to SVG written:
// the whole program, and its stages one by one (decoding, labelling, tracing,
// writing). The yardstick is decoding: reading and inflating the PNG, which every
// run of the command must do. Not part of the tests.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/median_reporter.h"
#include "tools/skeinrow/hatch.h"
#include "tools/skeinrow/image.h"
#include "tools/skeinrow/lua_host.h"
#include "tools/skeinrow/options.h"
#include "tools/skeinrow/output.h"
#include "tools/skeinrow/regions.h"
#include "tools/skeinrow/write_file.h"

extern char** environ;

namespace {

constexpr int kPageWidth = 2480;  // A4 at 300 dpi
constexpr int kPageHeight = 3508;
constexpr int kCell = 160;  // one shape per cell of the page
constexpr int kRepetitions = 7;
constexpr double kMinSecondsPerRepetition = 0.3;
const char* const kPlotArgs[] = {"--per-shape", "--crosshatch", "--direction", "30",
                                 "--dpi",       "300",          "--spacing",   "0.5mm"};

// The page: in each cell a disc, a ring, a turned square or a bar, of a size and
// turn that vary from cell to cell, on a transparent background.
std::vector<unsigned char> DrawPage() {
  std::vector<unsigned char> rgba(static_cast<size_t>(kPageWidth) * kPageHeight * 4, 0);
  const int columns = kPageWidth / kCell;
  const int rows = kPageHeight / kCell;
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < columns; ++cx) {
      const int index = cy * columns + cx;
      const double ox = cx * kCell + kCell * 0.5 + 10;
      const double oy = cy * kCell + kCell * 0.5 + 10;
      const double size = 30.0 + (index * 37 % 41);
      const double turn = index * 0.37;
      const double c = std::cos(turn), s = std::sin(turn);
      for (int y = static_cast<int>(oy - 75); y < oy + 75; ++y) {
        for (int x = static_cast<int>(ox - 75); x < ox + 75; ++x) {
          const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
          const double u = c * dx + s * dy, v = c * dy - s * dx;
          const double r = std::hypot(dx, dy);
          bool covered = false;
          switch (index % 4) {
            case 0:
              covered = r <= size;
              break;
            case 1:
              covered = r <= size && r >= size * 0.5;
              break;
            case 2:
              covered = std::fabs(u) <= size * 0.8 && std::fabs(v) <= size * 0.8;
              break;
            default:
              covered = std::fabs(u) <= size && std::fabs(v) <= 12.0;
              break;
          }
          if (!covered) continue;
          unsigned char* pixel = &rgba[(static_cast<size_t>(y) * kPageWidth + x) * 4];
          pixel[0] = 0x2b;
          pixel[1] = 0x3a;
          pixel[2] = 0x67;
          pixel[3] = 255;
        }
      }
    }
  }
  return rgba;
}

// The module of this build tree.
std::vector<std::string> ModuleSearchPath() {
  return {std::string(QUARNET_MODULE_DIR) + "/Quarnet.so"};
}

struct Setup {
  std::string dir;
  std::string input;
  std::string output;
  std::vector<unsigned char> png;
  skeinrow::RgbaImage image;
  skeinrow::Options options;
  size_t shapes = 0;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "command_bench: %s\n", what.c_str());
  std::exit(1);
}

void Prepare() {
  Setup& setup = TheSetup();
  char dir[] = "/tmp/skeinrow-bench-XXXXXX";
  Check(mkdtemp(dir) != nullptr, "cannot make a temporary folder");
  setup.dir = dir;
  setup.input = setup.dir + "/page.png";
  setup.output = setup.dir + "/page.svg";
  const std::vector<unsigned char> rgba = DrawPage();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.format = PNG_FORMAT_RGBA;
  Check(png_image_write_to_file(&image, setup.input.c_str(), 0, rgba.data(), 0, nullptr) != 0,
        "cannot write the page");

  std::vector<std::string> args = {"skeinrow"};
  args.insert(args.end(), std::begin(kPlotArgs), std::end(kPlotArgs));
  args.insert(args.end(), {setup.input, "-o", setup.output});
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::string error;
  Check(skeinrow::ParseOptions(static_cast<int>(argv.size()), argv.data(), setup.options, error),
        error);
  Check(skeinrow::ReadWholeFile(setup.input, setup.png, error), error);
  Check(skeinrow::DecodePng(setup.png, setup.image, error), error);
  setup.shapes = skeinrow::LabelRegions(setup.image, 0).regions.size();
}

void Decode(benchmark::State& state) {
  const Setup& setup = TheSetup();
  std::string error;
  for (auto _ : state) {
    std::vector<unsigned char> png;
    skeinrow::RgbaImage image;
    Check(
        skeinrow::ReadWholeFile(setup.input, png, error) && skeinrow::DecodePng(png, image, error),
        error);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void Label(benchmark::State& state) {
  const Setup& setup = TheSetup();
  for (auto _ : state) {
    skeinrow::RegionSet regions = skeinrow::LabelRegions(setup.image, setup.options.threshold);
    benchmark::DoNotOptimize(regions.runs.data());
  }
}

// Labelling and tracing: TraceDrawing with a module session opened beforehand.
void LabelAndTrace(benchmark::State& state) {
  const Setup& setup = TheSetup();
  skeinrow::ModuleSession session;
  std::string error;
  Check(skeinrow::OpenModule(ModuleSearchPath(), session, error) == skeinrow::CallStatus::kTraced,
        error);
  for (auto _ : state) {
    skeinrow::Drawing drawing;
    Check(skeinrow::TraceDrawing(setup.image, setup.options, session, drawing, error) ==
              skeinrow::CallStatus::kTraced,
          error);
    benchmark::DoNotOptimize(drawing.layers.data());
  }
}

void Write(benchmark::State& state) {
  const Setup& setup = TheSetup();
  skeinrow::ModuleSession session;
  std::string error;
  skeinrow::Drawing drawing;
  Check(skeinrow::OpenModule(ModuleSearchPath(), session, error) == skeinrow::CallStatus::kTraced &&
            skeinrow::TraceDrawing(setup.image, setup.options, session, drawing, error) ==
                skeinrow::CallStatus::kTraced,
        error);
  skeinrow::SvgStyle style;
  style.imageWidth = setup.image.width;
  style.imageHeight = setup.image.height;
  style.dpi = setup.options.dpi;
  for (auto _ : state) {
    Check(skeinrow::WriteOutput(setup.output, skeinrow::FormatSvg(drawing, style), error), error);
  }
}

// The program itself, started as a user starts it.
void Command(benchmark::State& state, bool plot) {
  const Setup& setup = TheSetup();
  std::vector<std::string> args = {SKEINROW_PROGRAM, setup.input, "-o", setup.output};
  if (plot) args.insert(args.end(), std::begin(kPlotArgs), std::end(kPlotArgs));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    Check(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0,
          "cannot start skeinrow");
    int status = 0;
    Check(waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "skeinrow failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Prepare();
  const auto tune = [](benchmark::internal::Benchmark* b) {
    b->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->MinTime(kMinSecondsPerRepetition)
        ->Unit(benchmark::kMillisecond);
  };
  tune(benchmark::RegisterBenchmark("command/plot", Command, true));
  tune(benchmark::RegisterBenchmark("command/plain", Command, false));
  tune(benchmark::RegisterBenchmark("decode", Decode));
  tune(benchmark::RegisterBenchmark("label", Label));
  tune(benchmark::RegisterBenchmark("label_and_trace", LabelAndTrace));
  tune(benchmark::RegisterBenchmark("write", Write));
  quarnet_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Setup& setup = TheSetup();
  const double decode = reporter.Median("decode");
  const double label = reporter.Median("label");
  const double trace = reporter.Median("label_and_trace") - label;
  const double write = reporter.Median("write");
  const double plot = reporter.Median("command/plot");
  const double plain = reporter.Median("command/plain");
  struct stat written;
  const long long svgBytes = stat(setup.output.c_str(), &written) == 0 ? written.st_size : -1;
  std::printf(
      "\nA4 at 300 dpi (%d x %d), %zu shapes, PNG of %zu bytes, SVG of %lld bytes; medians of %d "
      "repetitions, %ld cores online.\nskeinrow page.png %s ... -o page.svg\n\n",
      kPageWidth, kPageHeight, setup.shapes, setup.png.size(), svgBytes, kRepetitions,
      sysconf(_SC_NPROCESSORS_ONLN), "--per-shape --crosshatch --direction 30 --dpi 300");
  std::printf("| stage | ms | / decoding |\n|---|---|---|\n");
  const struct {
    const char* name;
    double ms;
  } rows[] = {{"decoding (read + inflate the PNG)", decode},
              {"labelling (regions of the page)", label},
              {"tracing (region buffers, turning, module calls, order)", trace},
              {"writing (SVG text, file written and synced)", write},
              {"the command, --per-shape --crosshatch, start to exit", plot},
              {"the command, one whole-image path, start to exit", plain}};
  for (const auto& row : rows) {
    std::printf("| %s | %.1f | %.2f |\n", row.name, row.ms, row.ms / decode);
  }
  std::printf("\nTarget: the --per-shape --crosshatch command under 150 ms: %s\n",
              plot < 150.0 ? "met" : "MISSED");
  std::remove(setup.input.c_str());
  std::remove(setup.output.c_str());
  rmdir(setup.dir.c_str());
  return 0;
}
