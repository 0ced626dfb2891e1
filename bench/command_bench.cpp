// The skeinrow command on three A4 pages at 300 dpi (2480 x 3508 pixels), traced
// --per-shape --crosshatch from PNG to SVG written: a page of a few hundred separate
// shapes, a page of text (about 2,000 bold glyphs) and a page-sized thick spiral. For the
// page of shapes also its stages one by one (decoding, labelling, tracing, writing).
// The yardstick is decoding: reading and inflating the PNG, which every run of the
// command must do. Not part of the tests.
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
#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/cli/settings.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/png.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/trace/trace.h"
#include "tools/skeinrow/write/svg_json.h"
#include "tools/skeinrow/write/write_file.h"

// Passed to posix_spawn in Command, so each started command sees this process's environment.
extern char** environ;

namespace {

// With kPageHeight this makes each page 8,699,840 pixels, so every RGBA buffer below holds
// 34,799,360 bytes.
constexpr int kPageWidth = 2480;  // A4 at 300 dpi
constexpr int kPageHeight = 3508;
// Integer division in DrawPage gives 2480 / 160 = 15 columns and 3508 / 160 = 21 rows, so the page
// of shapes holds 315 shapes.
constexpr int kCell = 160;  // one shape per cell of the page
// Each benchmark runs seven repetitions of at least 0.3 s, and the tables print the median of the
// seven.
constexpr int kRepetitions = 7;
constexpr double kMinSecondsPerRepetition = 0.3;
// The same flags reach ParseOptions in PlotOptions and the spawned program in Command, so the
// stage timings and the command runs use one set of settings. The literal echoed by the summary
// printf in main repeats them by hand and must be kept in step.
const char* const kPlotArgs[] = {"--per-shape", "--crosshatch", "--direction", "30",
                                 "--dpi",       "300",          "--spacing",   "0.5mm"};

// The page: in each cell a disc, a ring, a turned square or a bar, of a size and
// turn that vary from cell to cell, on a transparent background.
std::vector<unsigned char> DrawPage() {
  // Zero-filled, so every pixel left uncovered has alpha 0, the transparent background.
  std::vector<unsigned char> rgba(static_cast<size_t>(kPageWidth) * kPageHeight * 4, 0);
  const int columns = kPageWidth / kCell;
  const int rows = kPageHeight / kCell;
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < columns; ++cx) {
      const int index = cy * columns + cx;
      // Each shape sits 10 pixels right of and below its cell's centre. For the last column, cx =
      // 14, ox = 2330 and the scan window ends at x = 2405; the last row ends at y = 3365. Both
      // lie inside the page, so the writes below are not bounds-checked.
      const double ox = cx * kCell + kCell * 0.5 + 10;
      const double oy = cy * kCell + kCell * 0.5 + 10;
      // Sizes run from 30 to 70 pixels: index 1 gives 30 + 37 = 67, and index 2 gives 30 + 74 % 41
      // = 63.
      const double size = 30.0 + (index * 37 % 41);
      const double turn = index * 0.37;
      const double c = std::cos(turn), s = std::sin(turn);
      for (int y = static_cast<int>(oy - 75); y < oy + 75; ++y) {
        for (int x = static_cast<int>(ox - 75); x < ox + 75; ++x) {
          const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
          // (u, v) is the offset in the shape's turned axes, so the square and the bar are tested
          // as if unturned.
          const double u = c * dx + s * dy, v = c * dy - s * dx;
          const double r = std::hypot(dx, dy);
          bool covered = false;
          // Shapes cycle through disc, ring (inner radius half the outer), square of half-side 0.8
          // * size, and a bar 24 pixels thick. There are 15 columns and 15 % 4 = 3, so the cycle
          // shifts by three from one row to the next.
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

void PutInk(std::vector<unsigned char>& rgba, int x, int y) {
  // Stamps near the edge may reach past the page; those pixels are dropped rather than wrapped
  // into the next row.
  if (x < 0 || y < 0 || x >= kPageWidth || y >= kPageHeight) return;
  unsigned char* pixel = &rgba[(static_cast<size_t>(y) * kPageWidth + x) * 4];
  pixel[0] = 0x10;
  pixel[1] = 0x10;
  pixel[2] = 0x10;
  pixel[3] = 255;
}

// A stroke of `half` pixels either side of the segment, stamped as discs along it.
void StampSegment(std::vector<unsigned char>& rgba, double ax, double ay, double bx, double by,
                  double half) {
  // A disc every half pixel for thin strokes, every sixteenth of the width for thick.
  const double step = std::max(0.5, half / 8.0);
  // For half = 2 the step is 0.5, so a 10-pixel segment gets ceil(20) + 1 = 21 intervals and 22
  // discs. For the spiral's half = 20 the step is 2.5.
  const int steps = static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / step)) + 1;
  // Each disc is sought in a square reaching ceil(half) pixels either side of its centre's pixel,
  // and a pixel is inked when its centre lies within half.
  const int reach = static_cast<int>(std::ceil(half));
  for (int k = 0; k <= steps; ++k) {
    // k / steps runs from 0 to 1, so both end points are stamped and consecutive segments meet.
    const double x = ax + (bx - ax) * k / steps;
    const double y = ay + (by - ay) * k / steps;
    for (int j = -reach; j <= reach; ++j) {
      for (int i = -reach; i <= reach; ++i) {
        const int px = static_cast<int>(std::floor(x)) + i;
        const int py = static_cast<int>(std::floor(y)) + j;
        if (std::hypot(px + 0.5 - x, py + 0.5 - y) <= half) PutInk(rgba, px, py);
      }
    }
  }
}

// A small stroke alphabet in a box 10 wide and 14 high: each glyph a few polylines.
using Polyline = std::vector<double>;
// Returns the strokes of glyph which % 8, each a flat list x0, y0, x1, y1, ... in glyph units,
// with y growing downwards.
std::vector<Polyline> Glyph(int which) {
  using skeinrow::kPi;
  // Samples 17 points from angle from to angle to in 16 equal steps; a full 2π arc ends where it
  // starts, which closes the ring.
  const auto arc = [](double cx, double cy, double r, double from, double to) {
    Polyline line;
    for (int i = 0; i <= 16; ++i) {
      const double t = from + (to - from) * i / 16;
      line.insert(line.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return line;
  };
  switch (which % 8) {
    case 0:  // S
      return {arc(5, 4, 4, 0.0, 1.5 * kPi), arc(5, 10.5, 3.5, -0.5 * kPi, kPi)};
    case 1:  // A
      return {{0, 14, 5, 0, 10, 14}, {2, 9, 8, 9}};
    case 2:  // 8
      return {arc(5, 3.6, 3.2, 0, 2 * kPi), arc(5, 10.2, 3.6, 0, 2 * kPi)};
    case 3:  // w
      return {{0, 5, 2.5, 14, 5, 7, 7.5, 14, 10, 5}};
    case 4:  // g
      return {arc(5, 8, 3.5, 0, 2 * kPi), {8.5, 5, 8.5, 15}, arc(5, 15, 3.5, 0, kPi)};
    case 5:  // o
      return {arc(5, 9.5, 4, 0, 2 * kPi)};
    case 6:  // e
      return {{1, 9.5, 9, 9.5}, arc(5, 9.5, 4, 0, 1.75 * kPi)};
    default:  // n
      return {{1, 14, 1, 7, 3, 5, 7, 5, 9, 7, 9, 14}};
  }
}

// A page of text: 40 lines of 50 glyphs, each glyph 30 pixels high (about 7 points at
// 300 dpi) with strokes 4 pixels wide, a space after every fifth.
std::vector<unsigned char> DrawTextPage() {
  std::vector<unsigned char> rgba(static_cast<size_t>(kPageWidth) * kPageHeight * 4, 0);
  // The 14-unit box becomes 14 * 2.2 = 30.8 pixels high, and the 10-unit width becomes 22 pixels
  // within a 40-pixel pitch.
  constexpr double kScale = 2.2;
  constexpr int kLines = 40;
  constexpr int kPerLine = 50;
  for (int line = 0; line < kLines; ++line) {
    for (int k = 0; k < kPerLine; ++k) {
      // After every fifth glyph the line moves on 8 extra pixels. Glyph k = 49 starts at 120 +
      // 1960 + 72 = 2152, so each line ends well inside the 2480-pixel width.
      const double left = 120.0 + k * 40.0 + (k / 5) * 8.0;
      const double top = 150.0 + line * 80.0;
      // Because 3 is odd, k * 3 runs through all eight glyphs in any eight neighbouring places,
      // and line * 7 shifts the order from line to line.
      for (const Polyline& stroke : Glyph(line * 7 + k * 3)) {
        // i steps over the x indices 2, 4, ..., joining each point to the previous one. A polyline
        // of n points gives n - 1 segments, and a single point gives none.
        for (size_t i = 2; i + 1 < stroke.size(); i += 2) {
          StampSegment(rgba, left + kScale * stroke[i - 2], top + kScale * stroke[i - 1],
                       left + kScale * stroke[i], top + kScale * stroke[i + 1], 2.0);
        }
      }
    }
  }
  return rgba;
}

// A thick spiral filling the page: 13 turns, 40 pixels wide, 88 pixels apart.
std::vector<unsigned char> DrawSpiralPage() {
  using skeinrow::kPi;
  std::vector<unsigned char> rgba(static_cast<size_t>(kPageWidth) * kPageHeight * 4, 0);
  const double cx = kPageWidth * 0.5;
  const double cy = kPageHeight * 0.5;
  double x = cx, y = cy;
  // Steps of 0.01 radian over 13 turns come to about 8,170. The radius reaches 30 + 88 * 13 =
  // 1174, inside the 1240-pixel half-width, and arms 40 pixels wide leave 48 pixels of background
  // between turns.
  for (double t = 0.0; t < 13 * 2 * kPi; t += 0.01) {
    const double r = 30.0 + 88.0 * t / (2 * kPi);
    const double nx = cx + r * std::cos(t);
    const double ny = cy + r * std::sin(t);
    // At t = 0 only the start point is taken, because (x, y) still holds the centre and no segment
    // from it is wanted.
    if (t > 0.0) StampSegment(rgba, x, y, nx, ny, 20.0);
    x = nx;
    y = ny;
  }
  return rgba;
}

// One page: its PNG file and, traced once, what the drawing costs a plotter.
struct Page {
  const char* name = "";
  std::string input;
  // pngBytes, shapes, pieces and stats are filled by MeasurePage and only printed in main's last
  // table.
  size_t pngBytes = 0;
  size_t shapes = 0;
  int64_t pieces = 0;
  skeinrow::DrawingStats stats;
};

// Prepare fills this shared state before any benchmark is registered; the benchmarks and main only
// read it afterwards.
struct Setup {
  std::string dir;
  std::string input;  // the page of shapes, whose stages are timed one by one
  std::string output;
  std::vector<unsigned char> png;
  skeinrow::RgbaImage image;
  skeinrow::TraceSettings trace;  // the plot's, on the page of shapes
  size_t shapes = 0;
  std::vector<Page> pages;
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Any failed step ends the whole run with exit status 1, instead of timing a broken stage.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "command_bench: %s\n", what.c_str());
  std::exit(1);
}

void WritePage(const std::vector<unsigned char>& rgba, const std::string& path) {
  png_image image;
  // libpng's simplified API wants the structure zeroed before version, size and format are set.
  // The row stride of 0 lets libpng derive it from width and format.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPageWidth;
  image.height = kPageHeight;
  image.format = PNG_FORMAT_RGBA;
  Check(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0,
        "cannot write " + path);
}

// Builds the argument vector a user would type and parses it with the command's own ParseOptions.
// The c_str pointers stay valid because args outlives the parse.
skeinrow::Options PlotOptions(const std::string& input, const std::string& output) {
  std::vector<std::string> args = {"skeinrow"};
  args.insert(args.end(), std::begin(kPlotArgs), std::end(kPlotArgs));
  args.insert(args.end(), {input, "-o", output});
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  skeinrow::Options options;
  const skeinrow::Status parsed =
      skeinrow::ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
  Check(parsed.ok, parsed.message);
  return options;
}

// The PNG file's bytes and pixels.
void ReadPage(const std::string& path, std::vector<unsigned char>& png,
              skeinrow::RgbaImage& image) {
  const skeinrow::Status read =
      skeinrow::ReadPngImage(path, skeinrow::kDefaultMaxPixels, png, image);
  Check(read.ok, read.message);
}

// What the stages take for the plot on the page.
skeinrow::TraceSettings PlotTrace(const std::string& input, const skeinrow::RgbaImage& image) {
  // Only the trace part of the settings is kept, so the output is given as "-" with an empty byte
  // vector.
  skeinrow::StageSettings settings;
  const skeinrow::Status made =
      skeinrow::SettingsFor(PlotOptions(input, "-"), image, std::vector<unsigned char>(), settings);
  Check(made.ok, made.message);
  return settings.trace;
}

// Traces a page once for its shapes, pieces, lifts and travel.
void MeasurePage(Page& page) {
  std::vector<unsigned char> png;
  skeinrow::RgbaImage image;
  ReadPage(page.input, png, image);
  page.pngBytes = png.size();
  skeinrow::RegionSet regions;
  skeinrow::Status status = skeinrow::LabelRegions(image, 0, 1, regions);
  Check(status.ok, status.message);
  page.shapes = regions.regions.size();
  skeinrow::Drawing drawing;
  skeinrow::TraceSummary summary;
  // Traces with the same plot settings as the command runs, so pieces and the statistics describe
  // what those runs draw.
  status = skeinrow::TraceDrawing(image, PlotTrace(page.input, image), drawing, summary);
  Check(status.ok, status.message);
  page.pieces = summary.pieces;
  page.stats = skeinrow::MeasureDrawing(drawing);
}

// The order matters. Each page's path is set before WritePage, each PNG is written before
// MeasurePage reads it back, and the shapes page is then read once more for the stage benchmarks.
void Prepare() {
  Setup& setup = TheSetup();
  // mkdtemp replaces XXXXXX in place; main removes the files and the folder at the end.
  char dir[] = "/tmp/skeinrow-bench-XXXXXX";
  Check(mkdtemp(dir) != nullptr, "cannot make a temporary folder");
  setup.dir = dir;
  setup.input = setup.dir + "/shapes.png";
  setup.output = setup.dir + "/page.svg";
  for (const char* name : {"shapes", "text", "spiral"}) {
    Page page;
    page.name = name;
    page.input = setup.dir + "/" + name + ".png";
    setup.pages.push_back(page);
  }
  WritePage(DrawPage(), setup.pages[0].input);
  WritePage(DrawTextPage(), setup.pages[1].input);
  WritePage(DrawSpiralPage(), setup.pages[2].input);
  for (Page& page : setup.pages) MeasurePage(page);

  // setup.input names the same file as pages[0].input, so the stage benchmarks and command/plain
  // work on the page of shapes.
  ReadPage(setup.input, setup.png, setup.image);
  setup.trace = PlotTrace(setup.input, setup.image);
  setup.shapes = setup.pages[0].shapes;
}

void Decode(benchmark::State& state) {
  const Setup& setup = TheSetup();
  for (auto _ : state) {
    std::vector<unsigned char> png;
    skeinrow::RgbaImage image;
    ReadPage(setup.input, png, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

void Label(benchmark::State& state) {
  const Setup& setup = TheSetup();
  for (auto _ : state) {
    skeinrow::RegionSet regions;
    const skeinrow::Status status =
        skeinrow::LabelRegions(setup.image, setup.trace.threshold, 1, regions);
    Check(status.ok, status.message);
    benchmark::DoNotOptimize(regions.runs.data());
  }
}

// Labelling and tracing: TraceDrawing.
void LabelAndTrace(benchmark::State& state) {
  const Setup& setup = TheSetup();
  for (auto _ : state) {
    skeinrow::Drawing drawing;
    skeinrow::TraceSummary summary;
    const skeinrow::Status status =
        skeinrow::TraceDrawing(setup.image, setup.trace, drawing, summary);
    Check(status.ok, status.message);
    benchmark::DoNotOptimize(drawing.layers.data());
  }
}

void Write(benchmark::State& state) {
  const Setup& setup = TheSetup();
  skeinrow::Drawing drawing;
  skeinrow::TraceSummary summary;
  // The drawing is traced once, outside the timed loop, so each iteration times only FormatSvg and
  // WriteOutput.
  const skeinrow::Status status =
      skeinrow::TraceDrawing(setup.image, setup.trace, drawing, summary);
  Check(status.ok, status.message);
  skeinrow::SvgStyle style;
  style.imageWidth = setup.image.width;
  style.imageHeight = setup.image.height;
  // The dpi parsed from kPlotArgs, 300, as the command gets it.
  style.dpi = PlotOptions(setup.input, setup.output).dpi;
  for (auto _ : state) {
    const skeinrow::Status written =
        skeinrow::WriteOutput(setup.output, skeinrow::FormatSvg(drawing, style));
    Check(written.ok, written.message);
  }
}

// The program itself, started as a user starts it.
void Command(benchmark::State& state, const std::string& input, bool plot) {
  const Setup& setup = TheSetup();
  // Without plot, the program gets nothing beyond the input and -o output.
  std::vector<std::string> args = {SKEINROW_PROGRAM, input, "-o", setup.output};
  if (plot) args.insert(args.end(), std::begin(kPlotArgs), std::end(kPlotArgs));
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change after this loop. The trailing
  // nullptr ends the list, as posix_spawn requires.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    // posix_spawn does not search PATH, so SKEINROW_PROGRAM must be a path to the program.
    Check(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0,
          "cannot start skeinrow");
    int status = 0;
    // Each run must exit normally with status 0, or Check stops the whole benchmark.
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
  for (const Page& page : TheSetup().pages) {
    // These names must match the reporter.Median lookups below; a name that did not run gives NaN.
    tune(benchmark::RegisterBenchmark((std::string("command/plot/") + page.name).c_str(), Command,
                                      page.input, true));
  }
  tune(benchmark::RegisterBenchmark("command/plain", Command, TheSetup().input, false));
  tune(benchmark::RegisterBenchmark("decode", Decode));
  tune(benchmark::RegisterBenchmark("label", Label));
  tune(benchmark::RegisterBenchmark("label_and_trace", LabelAndTrace));
  tune(benchmark::RegisterBenchmark("write", Write));
  quarnet_bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const Setup& setup = TheSetup();
  const double decode = reporter.Median("decode");
  const double label = reporter.Median("label");
  // label_and_trace also runs labelling, so tracing alone is priced as its median less label's.
  const double trace = reporter.Median("label_and_trace") - label;
  const double write = reporter.Median("write");
  const double plot = reporter.Median("command/plot/shapes");
  const double plain = reporter.Median("command/plain");
  struct stat written;
  // -1 stands for an SVG that stat could not find.
  const long long svgBytes = stat(setup.output.c_str(), &written) == 0 ? written.st_size : -1;
  std::printf(
      "\nA4 at 300 dpi (%d x %d), %zu shapes, PNG of %zu bytes, SVG of %lld bytes; medians of %d "
      "repetitions, %ld cores online.\nskeinrow shapes.png %s ... -o page.svg\n\n",
      kPageWidth, kPageHeight, setup.shapes, setup.png.size(), svgBytes, kRepetitions,
      sysconf(_SC_NPROCESSORS_ONLN), "--per-shape --crosshatch --direction 30 --dpi 300");
  std::printf("| stage | ms | / decoding |\n|---|---|---|\n");
  const struct {
    const char* name;
    double ms;
  } rows[] = {{"decoding (read + inflate the PNG)", decode},
              {"labelling (regions of the page)", label},
              {"tracing (region buffers, turning, fill calls, order)", trace},
              {"writing (SVG text, file written and synced)", write},
              {"the command, --per-shape --crosshatch, start to exit", plot},
              {"the command, one whole-image path, start to exit", plain}};
  for (const auto& row : rows) {
    std::printf("| %s | %.1f | %.2f |\n", row.name, row.ms, row.ms / decode);
  }
  std::printf("\nTarget: the --per-shape --crosshatch command under 150 ms: %s\n",
              plot < 150.0 ? "met" : "MISSED");

  // Every page, the same options, start to exit.
  std::printf(
      "\n| page | shapes | pieces | paths | pen lifts | pen-up travel, m | PNG bytes | command, "
      "ms | / decoding |\n|---|---|---|---|---|---|---|---|---|\n");
  for (const Page& page : setup.pages) {
    const double ms = reporter.Median(std::string("command/plot/") + page.name);
    std::printf("| %s | %zu | %lld | %lld | %lld | %.2f | %zu | %.1f | %.2f |\n", page.name,
                page.shapes, static_cast<long long>(page.pieces),
                static_cast<long long>(page.stats.paths), static_cast<long long>(page.stats.lifts),
                page.stats.travel * 25.4 / 300.0 / 1000.0, page.pngBytes, ms, ms / decode);
  }
  // setup.input is pages[0].input, so it is removed with the pages; rmdir succeeds only if the
  // folder is then empty.
  for (const Page& page : setup.pages) std::remove(page.input.c_str());
  std::remove(setup.output.c_str());
  rmdir(setup.dir.c_str());
  return 0;
}
