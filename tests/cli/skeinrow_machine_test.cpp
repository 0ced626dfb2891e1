// The skeinrow command's machine output read back by real readers: G-code by
// LinuxCNC's rs274 interpreter, HPGL by hp2xx (and by its own commands), Tajima DST by
// the tests' own decoder (dst_reader.h); and the size on the machine.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/dst_reader.h"
#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/cli/settings.h"
#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/read/png.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/trace/trace.h"
#include "tools/skeinrow/write/dst.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace clitest {
namespace {

const std::string kProgram = SKEINROW_PROGRAM;
const std::string kRs274 = RS274_PROGRAM;
const std::string kHp2xx = HP2XX_PROGRAM;

// rs274 -g on a G-code file. rs274 keeps a tool table in $HOME/.tool.mmap, which each
// run truncates and maps: runs that share a home (this suite's tests side by side) end
// each other with SIGBUS, so every run gets a home of its own.
Outcome ReadGcode(const std::string& file) {
  const TempDir home;
  return RunProgram(kRs274, {"-g", file}, {"HOME=" + home.path()});
}

// The options of `skeinrow in.png ARGS...`.
skeinrow::Status ParseArgs(const std::vector<std::string>& extra, skeinrow::Options& options) {
  std::vector<std::string> args = {"skeinrow", "in.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return skeinrow::ParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

struct P {
  double x = 0.0;
  double y = 0.0;
};

double Gap(P a, P b) { return std::hypot(a.x - b.x, a.y - b.y); }

using Paths = std::vector<std::vector<P>>;  // in drawing order, over every layer

// A disc, a ring and a bar in a 120 x 80 image: holes, separate shapes and slanted edges.
struct Artwork {
  TempDir dir;
  std::string input = dir.File("art.png");
  int width = 120;
  int height = 80;
  Artwork() {
    std::vector<unsigned char> rgba;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double disc = std::hypot(x + 0.5 - 25.0, y + 0.5 - 30.0);
        const double ring = std::hypot(x + 0.5 - 80.0, y + 0.5 - 40.0);
        const bool bar = y >= 66 && y < 74 && x >= 10 && x < 110;
        const bool covered = disc <= 18.0 || (ring <= 30.0 && ring >= 14.0) || bar;
        rgba.insert(rgba.end(), {20, 20, 20, static_cast<unsigned char>(covered ? 255 : 0)});
      }
    }
    WritePng(input, RgbaPng(width, height, rgba));
  }
};

// A fully covered image: the path reaches its left, top and bottom rows.
struct Solid {
  TempDir dir;
  std::string input = dir.File("solid.png");
  int width = 50;
  int height = 20;
  Solid() {
    std::vector<unsigned char> black;
    for (int i = 0; i < width * height; ++i) black.insert(black.end(), {0, 0, 0, 255});
    WritePng(input, RgbaPng(width, height, black));
  }
};

Outcome Skeinrow(const std::vector<std::string>& args) { return RunProgram(kProgram, args); }

bool Has(const std::vector<std::string>& args, const char* option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

// The JSON paths of a machine format's trace, mapped to machine millimetres at `scale`
// mm a pixel: x to the right, y up, from the image's bottom-left corner (or its centre).
// The machine formats trace per shape unless --whole-image is given, and a laser lifts
// between a shape's pieces unless --travel says otherwise, and each piece is a meander
// unless --pattern says otherwise: the JSON is asked for the same.
Paths ExpectedPaths(const std::string& input, int width, int height,
                    const std::vector<std::string>& trace, double scale, bool centre,
                    bool laser = false) {
  std::vector<std::string> args = {input, "--format", "json"};
  args.insert(args.end(), trace.begin(), trace.end());
  if (!Has(trace, "--whole-image") && !Has(trace, "--per-shape")) args.push_back("--per-shape");
  if (!Has(trace, "--whole-image") && !Has(trace, "--pattern")) {
    args.insert(args.end(), {"--pattern", "meander"});
  }
  if (!Has(trace, "--whole-image") && laser && !Has(trace, "--travel")) {
    args.insert(args.end(), {"--travel", "lift"});
  }
  const Outcome run = Skeinrow(args);
  EXPECT_EQ(run.status, 0) << run.err;
  const Json json = ParseJson(run.out);
  Paths paths;
  for (const Json* list : JsonPaths(json)) {
    paths.emplace_back();
    for (const Json& point : list->items) {
      const double x = point.items.at(0).number;
      const double y = point.items.at(1).number;
      paths.back().push_back(centre ? P{x * scale, -y * scale}
                                    : P{(x + width * 0.5) * scale, (height * 0.5 - y) * scale});
    }
  }
  return paths;
}

// Consecutive repeats dropped: a stroke of no length is no move for a machine.
std::vector<P> WithoutRepeats(const std::vector<P>& path, double tolerance) {
  std::vector<P> kept;
  for (const P& p : path) {
    if (kept.empty() || Gap(kept.back(), p) > tolerance) kept.push_back(p);
  }
  return kept;
}

// Every drawn run visits the expected path's vertices in order, each within tolerance.
void ExpectSameRuns(const Paths& runs, const Paths& expected, double tolerance) {
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::vector<P> run = WithoutRepeats(runs[i], tolerance);
    const std::vector<P> want = WithoutRepeats(expected[i], tolerance);
    ASSERT_EQ(run.size(), want.size()) << "path " << i;
    for (size_t k = 0; k < run.size(); ++k) {
      ASSERT_LE(Gap(run[k], want[k]), tolerance)
          << "path " << i << " vertex " << k << ": (" << run[k].x << ", " << run[k].y << ") for ("
          << want[k].x << ", " << want[k].y << ")";
    }
  }
}

// The expected paths as a plotter draws them when each layer (its paths up to each of
// `layerEnds`, then the rest) starts from whichever end of it lies nearer to `from`:
// backwards, the paths in reverse order and each reversed, when its last vertex is
// nearer than its first.
Paths FromNearerEnd(const Paths& expected, const std::vector<size_t>& layerEnds, P from) {
  Paths drawn;
  size_t first = 0;
  std::vector<size_t> ends = layerEnds;
  ends.push_back(expected.size());
  for (const size_t end : ends) {
    const size_t last = std::min(end, expected.size());
    if (first >= last) continue;
    const bool backwards =
        Gap(from, expected[last - 1].back()) < Gap(from, expected[first].front());
    for (size_t k = first; k < last; ++k) {
      drawn.push_back(expected[backwards ? last - 1 - (k - first) : k]);
      if (backwards) std::reverse(drawn.back().begin(), drawn.back().end());
    }
    first = last;
  }
  return drawn;
}

// The numbers in "NAME(a, b, c, ...)" of a canonical line.
std::vector<double> Arguments(const std::string& line) {
  std::vector<double> numbers;
  std::string inside = line.substr(line.find('(') + 1);
  inside = inside.substr(0, inside.rfind(')'));
  std::replace(inside.begin(), inside.end(), ',', ' ');
  std::istringstream in(inside);
  for (double v = 0.0; in >> v;) numbers.push_back(v);
  return numbers;
}

// A G-code line of words, each a capital letter and a number of at most three decimals
// without an exponent, one space apart, and perhaps a comment at the end.
bool IsPlainGcodeLine(const std::string& line) {
  const size_t comment = line.find(" (");
  if (comment != std::string::npos &&
      (line.back() != ')' || line.find_first_of("()", comment + 2) != line.size() - 1)) {
    return false;
  }
  std::istringstream words(line.substr(0, comment));
  size_t count = 0;
  for (std::string word; std::getline(words, word, ' '); ++count) {
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z') return false;
    const size_t at = word[1] == '-' ? 2 : 1;
    const size_t digits = word.find_first_not_of("0123456789", at);
    if (digits == at) return false;
    if (digits == std::string::npos) continue;
    const size_t decimals = word.size() - digits - 1;
    if (word[digits] != '.' || decimals < 1 || decimals > 3 ||
        word.find_first_not_of("0123456789", digits + 1) != std::string::npos) {
      return false;
    }
  }
  return count > 0;
}

// How a pen kind shows in rs274's canonical moves.
enum class PenSignal { kZAxis, kSpindle, kMist };

// What the interpreter did: the runs drawn pen down, pen changes and the ending.
struct CanonicalPlot {
  Paths runs;
  int stops = 0;            // PROGRAM_STOP (M0)
  int changeComments = 0;   // comments that say to change the pen, each before a stop
  bool endedPenUp = false;  // pen up at PROGRAM_END
  bool ended = false;
  std::vector<std::string> faults;  // G0 with the pen down, G1 across the page with it up
  std::vector<size_t> runsAtStop;   // the runs drawn before each PROGRAM_STOP
  P stoppedAt;                      // where the tool was at the last stop
  P endedAt;                        // where the tool was at PROGRAM_END
};

// Reads rs274 -g output. The pen is down: for a Z-axis pen while Z is 0; for a spindle
// while it turns at `downSpeed`; for the mist coolant while it is on.
CanonicalPlot ReadCanonical(const std::string& text, PenSignal signal, double downSpeed) {
  CanonicalPlot plot;
  P at;
  double z = std::nan("");  // unknown until the program moves Z: taken as up
  double speed = 0.0;
  bool spinning = false;
  bool mist = false;
  bool wasDown = false;
  bool lastCommentIsChange = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto has = [&line](const char* name) { return line.find(name) != std::string::npos; };
    if (has("STRAIGHT_TRAVERSE(") || has("STRAIGHT_FEED(")) {
      const std::vector<double> a = Arguments(line);
      const P to{a.at(0), a.at(1)};
      const bool feed = has("STRAIGHT_FEED(");
      if (wasDown && !feed && Gap(at, to) > 1e-9) {
        plot.faults.push_back("G0 with the pen down: " + line);
      }
      if (!wasDown && feed && Gap(at, to) > 1e-9) plot.faults.push_back("drawn pen up: " + line);
      at = to;
      z = a.at(2);
    }
    if (has("SET_SPINDLE_SPEED(")) speed = Arguments(line).at(1);
    if (has("START_SPINDLE_")) spinning = true;
    if (has("STOP_SPINDLE_TURNING")) spinning = false;
    if (has("MIST_ON")) mist = true;
    if (has("MIST_OFF")) mist = false;
    // A comment, or a message (MSG) shown to the operator.
    if (has("COMMENT(") || has("MESSAGE(")) lastCommentIsChange = has("change the pen");
    if (has("PROGRAM_STOP(")) {
      ++plot.stops;
      plot.changeComments += lastCommentIsChange ? 1 : 0;
      plot.runsAtStop.push_back(plot.runs.size());
      plot.stoppedAt = at;
    }
    const bool down = signal == PenSignal::kZAxis     ? std::fabs(z) < 1e-9
                      : signal == PenSignal::kSpindle ? spinning && speed == downSpeed
                                                      : mist;
    if (down && !wasDown) plot.runs.push_back({at});
    if (down && wasDown && Gap(plot.runs.back().back(), at) > 1e-9) plot.runs.back().push_back(at);
    if (has("PROGRAM_END(")) {
      plot.ended = true;
      plot.endedPenUp = !down;
      plot.endedAt = at;
    }
    wasDown = down;
  }
  return plot;
}

struct GcodeCase {
  const char* name;
  std::vector<std::string> machine;  // options for the pen
  PenSignal signal;
  double downSpeed;
};

const std::vector<GcodeCase> kGcodeCases = {
    {"Z-axis pen", {}, PenSignal::kZAxis, 0.0},
    {"Z-axis pen, lifted 5 mm", {"--machine", "pen", "--pen-up-z", "5"}, PenSignal::kZAxis, 0.0},
    {"laser", {"--machine", "laser", "--power", "300"}, PenSignal::kSpindle, 300.0},
    {"servo", {"--machine", "servo"}, PenSignal::kSpindle, 30.0},
    {"servo 10 and 90",
     {"--machine", "servo", "--servo-down", "90", "--servo-up", "10"},
     PenSignal::kSpindle,
     90.0},
    {"pen commands of one's own",
     {"--machine", "laser", "--power", "9", "--pen-down", "M7 (mist on)", "--pen-up", "M9"},
     PenSignal::kMist,
     0.0},
};

// Traces for every writer: one whole-image path; shapes in pieces by default, lifted
// between pieces, and crosshatched at 30°.
const std::vector<std::vector<std::string>> kTraces = {
    {"--spacing", "5", "--whole-image"},
    {"--spacing", "5"},
    {"--spacing", "4", "--travel", "lift", "--direction", "-20"},
    {"--spacing", "6", "--per-shape", "--crosshatch", "--direction", "30"},
};

// rs274 reads the G-code of every pen kind without an error, and its pen-down moves
// draw the JSON paths vertex by vertex within 0.01 mm; the second layer follows M0
// and a comment to change the pen; the program ends with the pen up.
TEST(SkeinrowMachine, GcodeReadByRs274) {
  const Artwork art;
  for (const std::vector<std::string>& trace : kTraces) {
    for (const bool centre : {false, true}) {
      for (const GcodeCase& c : kGcodeCases) {
        const Paths expected = ExpectedPaths(art.input, art.width, art.height, trace, 0.4, centre,
                                             Has(c.machine, "laser"));
        ASSERT_FALSE(expected.empty());
        SCOPED_TRACE(std::string(c.name) + " " + ::testing::PrintToString(trace) +
                     (centre ? " centre" : ""));
        const std::string out = art.dir.File("plot.ngc");
        std::vector<std::string> args = {art.input, "-o", out, "--width", "48mm"};
        if (centre) args.insert(args.end(), {"--origin", "center"});
        args.insert(args.end(), trace.begin(), trace.end());
        args.insert(args.end(), c.machine.begin(), c.machine.end());
        const Outcome run = Skeinrow(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string gcode = ReadText(out);
        // Numbers: at most three decimals, never an exponent.
        std::istringstream lines(gcode);
        for (std::string line; std::getline(lines, line);) {
          EXPECT_TRUE(line.front() == '(' || IsPlainGcodeLine(line)) << line;
        }
        EXPECT_NE(gcode.find("G21\nG90\n"), std::string::npos);
        const Outcome read = ReadGcode(out);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err.find("rror"), std::string::npos) << read.err;
        const CanonicalPlot plot = ReadCanonical(read.out, c.signal, c.downSpeed);
        EXPECT_TRUE(plot.faults.empty()) << plot.faults.front();
        // Each layer from its end nearer to where the tool stands: the start, 0 0, and
        // for the next layer the park position, 0 0 too.
        ExpectSameRuns(plot.runs, FromNearerEnd(expected, plot.runsAtStop, P{0.0, 0.0}), 0.01);
        const int layers = Has(trace, "--crosshatch") ? 2 : 1;
        EXPECT_EQ(plot.stops, layers - 1);
        EXPECT_EQ(plot.changeComments, layers - 1);
        if (layers > 1) {
          EXPECT_LE(Gap(plot.stoppedAt, P{0.0, 0.0}), 1e-9) << "not parked";
        }
        EXPECT_TRUE(plot.ended);
        EXPECT_TRUE(plot.endedPenUp);
        EXPECT_LE(Gap(plot.endedAt, P{0.0, 0.0}), 1e-9) << "not back home";
      }
    }
  }
}

// The HPGL of a drawing: its commands with their numbers, in order.
struct HpglCommand {
  std::string name;
  std::vector<long long> numbers;
};

std::vector<HpglCommand> ReadHpgl(const std::string& text) {
  std::vector<HpglCommand> commands;
  std::string clean;
  for (const char c : text) {
    if (c != '\n') clean += c;
  }
  std::istringstream parts(clean);
  for (std::string part; std::getline(parts, part, ';');) {
    HpglCommand command{part.substr(0, 2), {}};
    std::string numbers = part.substr(2);
    std::replace(numbers.begin(), numbers.end(), ',', ' ');
    std::istringstream in(numbers);
    for (long long v = 0; in >> v;) command.numbers.push_back(v);
    EXPECT_TRUE(in.eof()) << "not whole plotter units: " << part;
    commands.push_back(command);
  }
  return commands;
}

// hp2xx renders the HPGL of both traces; its PD coordinates visit every vertex within
// a plotter unit (0.025 mm); each layer has its pen.
TEST(SkeinrowMachine, HpglRenderedByHp2xx) {
  const Artwork art;
  for (const std::vector<std::string>& trace : kTraces) {
    SCOPED_TRACE(::testing::PrintToString(trace));
    const Paths expected = ExpectedPaths(art.input, art.width, art.height, trace, 0.5, false);
    const std::string out = art.dir.File("plot.plt");
    std::vector<std::string> args = {art.input, "-o", out, "--width", "60mm"};
    args.insert(args.end(), trace.begin(), trace.end());
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string png = art.dir.File("hp2xx.png");
    const Outcome render = RunProgram(kHp2xx, {"-q", "-m", "png", "-f", png, out});
    ASSERT_EQ(render.status, 0) << render.err;
    const skeinrow::RgbaImage image = ReadPngImage(png);
    size_t ink = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) ink += image.pixels[i] < 128 ? 1 : 0;
    EXPECT_GT(ink, 500u) << "hp2xx drew next to nothing";

    const std::vector<HpglCommand> commands = ReadHpgl(ReadText(out));
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0].name, "IN");
    EXPECT_EQ(commands[1].name, "SP");
    EXPECT_EQ(commands[1].numbers, std::vector<long long>{1});
    EXPECT_EQ(commands[commands.size() - 2].name, "PU");
    EXPECT_TRUE(commands[commands.size() - 2].numbers.empty());
    EXPECT_EQ(commands.back().name, "SP");
    EXPECT_EQ(commands.back().numbers, std::vector<long long>{0});
    Paths runs;
    std::vector<long long> pens;
    for (const HpglCommand& c : commands) {
      if (c.name == "SP") pens.push_back(c.numbers.at(0));
      if (c.name == "PU" && c.numbers.size() == 2) {
        runs.push_back({P{c.numbers[0] / 40.0, c.numbers[1] / 40.0}});
      }
      if (c.name == "PD") {
        ASSERT_FALSE(runs.empty()) << "PD before any PU";
        ASSERT_EQ(c.numbers.size() % 2, 0u);
        for (size_t k = 0; k < c.numbers.size(); k += 2) {
          runs.back().push_back(P{c.numbers[k] / 40.0, c.numbers[k + 1] / 40.0});
        }
      }
    }
    ExpectSameRuns(runs, expected, 1.0 / 40.0 + 1e-9);
    EXPECT_EQ(pens, Has(trace, "--crosshatch") ? (std::vector<long long>{1, 2, 0})
                                               : (std::vector<long long>{1, 0}));
  }
}

// Reads a DST file and checks what holds for any design: the header's fields filled
// in truly (the stitch count, the colour changes, the extents and the end point as the
// records have them), no record longer than 12.1 mm, the end record and one 0x1A
// closing the file.
DstDesign ReadCheckedDst(const std::string& path) {
  const std::string bytes = ReadText(path);
  std::string error;
  const DstDesign design = ReadDst(bytes, error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(design.headerEnds) << "no 0x1A and spaces after the header's fields";
  EXPECT_TRUE(design.endsWithEnd);
  EXPECT_TRUE(design.endOfFile) << "no 0x1A after the end record";
  EXPECT_EQ(design.trailing, 1u);
  EXPECT_EQ(bytes.substr(0, 3), "LA:");
  EXPECT_EQ(design.header.at("LA").size(), 16u);
  long long changes = 0, lowX = 0, highX = 0, lowY = 0, highY = 0;
  for (const DstRecord& r : design.records) {
    changes += r.kind == DstKind::kColourChange ? 1 : 0;
    EXPECT_LE(std::hypot(r.dx, r.dy), 121.0) << "a record over 12.1 mm";
    lowX = std::min(lowX, r.x), highX = std::max(highX, r.x);
    lowY = std::min(lowY, r.y), highY = std::max(highY, r.y);
  }
  const long long records = static_cast<long long>(design.records.size()) - 1;  // not the end
  EXPECT_EQ(HeaderNumber(design, "ST"), records);
  EXPECT_EQ(HeaderNumber(design, "CO"), changes);
  EXPECT_EQ(HeaderNumber(design, "+X"), highX);
  EXPECT_EQ(HeaderNumber(design, "-X"), -lowX);
  EXPECT_EQ(HeaderNumber(design, "+Y"), highY);
  EXPECT_EQ(HeaderNumber(design, "-Y"), -lowY);
  EXPECT_EQ(HeaderNumber(design, "AX"), design.records.back().x);
  EXPECT_EQ(HeaderNumber(design, "AY"), design.records.back().y);
  EXPECT_EQ(HeaderNumber(design, "MX"), 0);
  EXPECT_EQ(HeaderNumber(design, "MY"), 0);
  EXPECT_EQ(design.header.at("PD"), "******");
  return design;
}

// The stitches of a DST design as runs: a run starts where the needle goes down after a
// jump or a colour change, and holds every position a stitch leaves the needle at.
Paths StitchRuns(const DstDesign& design) {
  Paths runs;
  bool sewing = false;
  for (const DstRecord& r : design.records) {
    if (r.kind != DstKind::kStitch) {
      sewing = false;
      continue;
    }
    if (!sewing) runs.emplace_back();
    runs.back().push_back(P{r.x / 10.0, r.y / 10.0});
    sewing = true;
  }
  return runs;
}

// Every vertex of the expected path is a stitch position of the run, in order, within
// `tolerance`; the stitches between them lie along the stroke.
void ExpectStitchesVisit(const Paths& runs, const Paths& expected, double tolerance) {
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    size_t at = 0;
    for (size_t k = 0; k < expected[i].size(); ++k) {
      while (at < runs[i].size() && Gap(runs[i][at], expected[i][k]) > tolerance) ++at;
      ASSERT_LT(at, runs[i].size()) << "path " << i << " vertex " << k << " is never stitched";
    }
  }
}

// The decoded DST of both traces: stitches visit every vertex within 0.1 mm, none is
// longer than --stitch-length, moves between paths are jumps (with a trim, three empty
// jumps, before any over 5 mm once thread is out), the second layer follows a colour
// change, and the header agrees with the records.
TEST(SkeinrowMachine, DstDecoded) {
  const Artwork art;
  struct Case {
    std::vector<std::string> trace;
    std::vector<std::string> stitch;  // --stitch-length, or nothing for 3 mm
    double longest;
    const char* width;
    double least = 0.3;  // --least-stitch
  };
  const Case cases[] = {
      {kTraces[0], {}, 3.0, "60mm"},
      {kTraces[1], {}, 3.0, "60mm"},
      {kTraces[2], {}, 3.0, "60mm"},
      {kTraces[3], {}, 3.0, "60mm"},
      {kTraces[3], {"--stitch-length", "1mm"}, 1.0, "60mm"},
      {kTraces[3], {"--stitch-length", "12.1mm"}, 12.1, "60mm"},
      {kTraces[0], {"--stitch-length", "0.3", "--least-stitch", "0"}, 0.3, "25mm", 0.0},
      // Thousands of stitches across a wide design: no rounding error adds up.
      {kTraces[3], {"--stitch-length", "0.5mm", "--least-stitch", "0.1"}, 0.5, "400mm", 0.1},
  };
  for (const Case& c : cases) {
    for (const bool centre : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.trace) + ::testing::PrintToString(c.stitch) +
                   c.width + (centre ? " centre" : ""));
      const double scale = std::stod(c.width) / art.width;
      const Paths expected =
          ExpectedPaths(art.input, art.width, art.height, c.trace, scale, centre);
      const std::string out = art.dir.File("design.DST");  // any case of the suffix
      std::vector<std::string> args = {art.input, "-o", out, "--width", c.width, "--stats"};
      if (centre) args.insert(args.end(), {"--origin", "center"});
      args.insert(args.end(), c.trace.begin(), c.trace.end());
      args.insert(args.end(), c.stitch.begin(), c.stitch.end());
      const Outcome run = Skeinrow(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const DstDesign design = ReadCheckedDst(out);
      // Within 0.1 mm, or the least stitch beyond it where a vertex that near its
      // neighbour is merged into the next stitch.
      ExpectStitchesVisit(StitchRuns(design), expected, 0.1 + c.least + 1e-9);
      long long stitches = 0, jumps = 0, trims = 0, jumpRun = 0, zeroJumps = 0;
      double sewn = 0.0, jumped = 0.0;  // mm
      P runFrom, here;                  // where the run of jumps began; where the needle is
      bool threadOut = false;
      for (size_t i = 0; i < design.records.size(); ++i) {
        const DstRecord& r = design.records[i];
        (r.kind == DstKind::kStitch ? sewn : jumped) += std::hypot(r.dx, r.dy) / 10.0;
        jumps += r.kind == DstKind::kJump ? 1 : 0;
        if (r.kind == DstKind::kStitch) {
          ++stitches;
          EXPECT_LE(std::hypot(r.dx, r.dy), c.longest * 10.0 + 1e-9) << "record " << i;
          if (threadOut && jumpRun > 0 && Gap(runFrom, here) > 5.0) {
            EXPECT_GE(zeroJumps, 3) << "no trim before record " << i;
          }
          // A trim only before a move longer than the trim length, or one that takes
          // three jump records or more.
          if (zeroJumps >= 3) {
            EXPECT_TRUE(Gap(runFrom, here) > 5.0 || jumpRun - zeroJumps >= 3)
                << "a trim before a move of " << Gap(runFrom, here) << " mm, record " << i;
          }
          jumpRun = 0, zeroJumps = 0;
          threadOut = true;
        } else if (r.kind == DstKind::kJump) {
          // Trim jumps come first in a run; the move follows them.
          if (jumpRun == 0) runFrom = here;
          if (r.dx == 0 && r.dy == 0 && jumpRun == zeroJumps) ++zeroJumps;
          trims += zeroJumps == 3 && jumpRun == 2 ? 1 : 0;
          ++jumpRun;
        } else if (r.kind == DstKind::kColourChange) {
          threadOut = false;
          jumpRun = 0, zeroJumps = 0;
          EXPECT_EQ(r.dx, 0);
          EXPECT_EQ(r.dy, 0);
        }
        here = P{r.x / 10.0, r.y / 10.0};
      }
      EXPECT_EQ(HeaderNumber(design, "CO"), Has(c.trace, "--crosshatch") ? 1 : 0);
      // --stats says what the records hold: the stitches' and the jumps' lengths, and
      // the counts.
      const size_t at = run.err.find("; on the machine: ");
      ASSERT_NE(at, std::string::npos) << run.err;
      double minutes = 0.0, drawn = 0.0, travel = 0.0;
      long long saidStitches = 0, saidJumps = 0, saidTrims = 0, saidLocks = 0;
      ASSERT_EQ(
          std::sscanf(run.err.c_str() + at,
                      "; on the machine: sewn %lf mm, jumped %lf mm; %lld stitch%*s (%lld "
                      "lock, %*d underlay), %lld jump%*s %lld trim%*s %*d colour %*s %*d "
                      "records; sewn in about %lf min at 600 stitches/min",
                      &drawn, &travel, &saidStitches, &saidLocks, &saidJumps, &saidTrims, &minutes),
          7)
          << run.err;
      EXPECT_NEAR(drawn, sewn, 0.05 + 1e-9);
      EXPECT_NEAR(travel, jumped, 0.05 + 1e-9);
      // One machine cycle for each stitch and each jump that moves the frame (the
      // trims' empty jumps are said as trims).
      const long long moves = jumps - 3 * trims;
      EXPECT_NEAR(minutes, static_cast<double>(stitches + moves) / 600.0, 0.05 + 1e-9);
      EXPECT_GT(saidLocks, 0);
      EXPECT_EQ(saidStitches, stitches);
      EXPECT_EQ(saidJumps, moves);
      EXPECT_EQ(saidTrims, trims);
      EXPECT_EQ(trims > 0, !Has(c.trace, "--whole-image"));
    }
  }
}

// --width and --height make the image that long on the machine, the other side following,
// within one machine unit; --dpi keeps its meaning; the origin is the image's
// bottom-left corner or its centre. A solid image's path reaches its left column and
// its top row (the image's top edge), and its right column (one pixel short of the edge).
TEST(SkeinrowMachine, SizeOnTheMachine) {
  const Solid solid;
  struct Size {
    std::vector<std::string> args;
    double scale;  // mm a pixel
  };
  const Size sizes[] = {
      {{"--width", "80mm"}, 80.0 / 50.0},
      {{"--width", "8cm"}, 80.0 / 50.0},
      {{"--height", "1in"}, 25.4 / 20.0},
      {{"--height", "33.3mm"}, 33.3 / 20.0},
      {{"--dpi", "254"}, 0.1},
  };
  struct Format {
    const char* suffix;
    double unit;  // mm
  };
  const Format formats[] = {{".gcode", 0.001}, {".plt", 0.025}, {".dst", 0.1}};
  for (const Size& size : sizes) {
    for (const Format& format : formats) {
      for (const bool centre : {false, true}) {
        SCOPED_TRACE(::testing::PrintToString(size.args) + format.suffix +
                     (centre ? " centre" : ""));
        const std::string out = solid.dir.File(std::string("sized") + format.suffix);
        std::vector<std::string> args = {solid.input, "-o", out, "--spacing", "1"};
        args.insert(args.end(), size.args.begin(), size.args.end());
        if (centre) args.insert(args.end(), {"--origin", "center"});
        const Outcome run = Skeinrow(args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<P> points;
        const std::string text = ReadText(out);
        if (std::string(format.suffix) == ".dst") {
          const Paths runs = StitchRuns(ReadCheckedDst(out));
          for (const std::vector<P>& stitched : runs) {
            points.insert(points.end(), stitched.begin(), stitched.end());
          }
        } else if (std::string(format.suffix) == ".plt") {
          for (const HpglCommand& c : ReadHpgl(text)) {
            for (size_t k = 0; k + 1 < c.numbers.size(); k += 2) {
              points.push_back(P{c.numbers[k] / 40.0, c.numbers[k + 1] / 40.0});
            }
          }
        } else {
          std::istringstream lines(text);
          for (std::string line; std::getline(lines, line);) {
            double x = 0.0, y = 0.0;
            const size_t at = line.find(" X");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, " X%lf Y%lf", &x, &y) == 2) {
              points.push_back(P{x, y});
            }
          }
        }
        ASSERT_FALSE(points.empty());
        double lowX = 1e300, highX = -1e300, highY = -1e300;
        for (const P& p : points) {
          lowX = std::min(lowX, p.x), highX = std::max(highX, p.x), highY = std::max(highY, p.y);
        }
        const double left = centre ? -25.0 * size.scale : 0.0;
        const double top = centre ? 10.0 * size.scale : 20.0 * size.scale;
        EXPECT_NEAR(lowX, left, format.unit);
        EXPECT_NEAR(highX + size.scale, left + 50.0 * size.scale, format.unit);
        EXPECT_NEAR(highY, top, format.unit);
      }
    }
  }
}

// With --width or --height, lengths in units wait for the image's size: at 100 mm over
// 120 pixels, --spacing 2.5mm is 3 pixels and --stroke-width 1.2mm is 1.44; the SVG is
// 100 mm wide.
TEST(SkeinrowMachine, LengthsFollowTheWidth) {
  const Artwork art;
  const Outcome inMm = Skeinrow(
      {art.input, "--format", "json", "--width", "100mm", "--spacing", "2.5mm", "--per-shape"});
  const Outcome inPixels =
      Skeinrow({art.input, "--format", "json", "--dpi", "30.48", "--spacing", "3", "--per-shape"});
  ASSERT_EQ(inMm.status, 0) << inMm.err;
  EXPECT_EQ(inMm.out, inPixels.out);
  const Outcome svg = Skeinrow({art.input, "--height", "100mm", "--stroke-width", "1.2mm"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("width=\"150mm\" height=\"100mm\""), std::string::npos) << svg.out;
  const size_t stroke = svg.out.find("stroke-width=\"");
  ASSERT_NE(stroke, std::string::npos);
  EXPECT_NEAR(std::stod(svg.out.substr(stroke + 14)), 0.96, 1e-9);
}

// Bad machine command lines exit 2 with one line naming the fault, and leave the output
// as it was; a design too large for DST is refused.
TEST(SkeinrowMachine, Refusals) {
  const Artwork art;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const char* const kNoSize =
      "machine output needs the image's size: give --dpi N, --width LENGTH or --height LENGTH";
  const std::vector<Case> cases = {
      {{"--format", "gcode"}, 2, kNoSize},
      {{"--format", "hpgl"}, 2, kNoSize},
      {{"--format", "dst"}, 2, kNoSize},
      {{"-o", "@.nc"}, 2, kNoSize},
      {{"-o", "@.NGC"}, 2, kNoSize},
      {{"-o", "@.hpgl"}, 2, kNoSize},
      {{"-o", "@.dst"}, 2, kNoSize},
      {{"-o", "@.dst", "--format", "svg", "--width", "1mm", "--origin", "center"},
       2,
       "--origin applies to gcode, hpgl and dst output only"},
      {{"-o", "@.ngc", "--dpi", "300", "--width", "80mm"},
       2,
       "give one of --dpi, --width and --height: each sets the image's size"},
      {{"-o", "@.ngc", "--height", "8cm", "--width", "80mm"}, 2, "give one of --dpi"},
      {{"-o", "@.ngc", "--width", "80yd"},
       2,
       "--width wants a length above 0 such as 80 (mm), 8cm or 3.2in, not '80yd'"},
      {{"-o", "@.ngc", "--width", "80px"}, 2, "--width wants"},
      {{"-o", "@.ngc", "--width", "0mm"}, 2, "--width wants"},
      {{"-o", "@.ngc", "--height", "-3mm"}, 2, "--height wants"},
      {{"-o", "@.ngc", "--height", "1e309mm"}, 2, "--height wants"},
      {{"-o", "@.ngc", "--width", "8mm", "--origin", "top"},
       2,
       "--origin wants bottom-left or center, not 'top'"},
      {{"-o", "@.ngc", "--width", "8mm", "--feed", "0"}, 2, "--feed wants"},
      {{"-o", "@.ngc", "--width", "8mm", "--feed", "nan"}, 2, "--feed wants"},
      {{"--width", "8mm", "--feed", "100"}, 2, "--feed applies to gcode and hpgl output only"},
      {{"-o", "@.ngc", "--width", "8mm", "--machine", "robot"},
       2,
       "--machine wants pen, laser or servo"},
      {{"-o", "@.ngc", "--width", "8mm", "--machine", "laser"},
       2,
       "--machine laser needs --power S"},
      {{"-o", "@.ngc", "--width", "8mm", "--power", "5"},
       2,
       "--power applies with --machine laser"},
      {{"-o", "@.ngc", "--width", "8mm", "--machine", "laser", "--power", "-1"},
       2,
       "--power wants"},
      {{"-o", "@.ngc", "--width", "8mm", "--machine", "laser", "--power", "5", "--pen-up-z", "3"},
       2,
       "--pen-up-z applies to gcode output for a Z-axis pen"},
      {{"-o", "@.ngc", "--width", "8mm", "--servo-up", "5"}, 2, "--servo-up applies with"},
      {{"-o", "@.ngc", "--width", "8mm", "--pen-up-z", "0"}, 2, "--pen-up-z wants"},
      {{"-o", "@.plt", "--width", "8mm", "--machine", "servo"},
       2,
       "--machine applies to gcode output only"},
      {{"-o", "@.ngc", "--width", "8mm", "--stitch-length", "2mm"},
       2,
       "--stitch-length applies to dst output only"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "0.1mm"},
       2,
       "--stitch-length wants a length from 0.2mm to 12.1mm"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "13mm"}, 2, "--stitch-length wants"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "12.2mm"},
       2,
       "--stitch-length wants a length from 0.2mm to 12.1mm"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "0.2", "--least-stitch", "0"},
       2,
       "--stitch-length wants 0.28mm to 12.1mm"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "0.7", "--least-stitch", "0.3"},
       2,
       "--stitch-length wants 0.74mm to 12.1mm (one DST record) with --least-stitch 0.30mm"},
      {{"-o", "@.dst", "--width", "8mm", "--stitch-length", "9px"}, 2, "--stitch-length wants"},
      {{"-o", "@.dst", "--width", "20000mm"}, 1, "the design is too large for DST"},
      {{"-o", "@.dst", "--dpi", "0.01"}, 1, "the design is too large for DST"},
      {{"-o", "@.plt", "--dpi", "0.000001"}, 1, "the drawing reaches beyond HPGL's coordinates"},
      // Per shape or the whole image, the travel between pieces, the pen's lift time.
      {{"-o", "@.ngc", "--width", "8mm", "--per-shape", "--whole-image"},
       2,
       "--whole-image and --per-shape ask for different traces: give one of them"},
      {{"-o", "@.dst", "--width", "8mm", "--whole-image", "--one-path-per-shape"},
       2,
       "--whole-image and --one-path-per-shape ask for different traces"},
      {{"-o", "@.ngc", "--width", "8mm", "--whole-image", "--travel", "ink"},
       2,
       "--travel applies with --per-shape only (the default of gcode, hpgl and dst without "
       "--whole-image)"},
      {{"-o", "@.plt", "--width", "8mm", "--whole-image", "--min-area", "3"},
       2,
       "--min-area applies with --per-shape only"},
      {{"-o", "@.ngc", "--width", "8mm", "--travel", "down"},
       2,
       "--travel wants ink (the pen stays down along the shape) or lift, not 'down'"},
      {{"-o", "@.ngc", "--width", "8mm", "--lift-time", "1"},
       2,
       "--lift-time applies with --stats only: it times the pen's lifts"},
      {{"-o", "@.ngc", "--width", "8mm", "--stats", "--lift-time", "-0.1"},
       2,
       "--lift-time wants a number of seconds, 0 or more, not '-0.1'"},
      {{"-o", "@.ngc", "--width", "8mm", "--stats", "--lift-time", "0.3s"}, 2, "--lift-time wants"},
      {{"-o", "@.ngc", "--width", "8mm", "--stats", "--lift-time", "inf"}, 2, "--lift-time wants"},
      {{"-o", "@.dst", "--width", "8mm", "--stats", "--lift-time", "1"},
       2,
       "--lift-time applies to a pen's gcode (not --machine laser) and hpgl output only"},
      {{"-o", "@.ngc", "--width", "8mm", "--machine", "laser", "--power", "5", "--stats",
        "--lift-time", "1"},
       2,
       "--lift-time applies to a pen's gcode"},
  };
  // Text that would break the G-code's lines or its program's bounds.
  const char* const kBadCommands[] = {"M3\nS5", "M3\rS5",      "%", "M3 (a", "M3 a)",
                                      "((a))",  "M3 \xc3\xa9", "",  "M3\tS1"};
  std::vector<Case> all = cases;
  for (const char* command : kBadCommands) {
    for (const char* option : {"--pen-down", "--pen-up"}) {
      all.push_back({{"-o", "@.ngc", "--width", "8mm", option, command},
                     2,
                     "wants one line of G-code: printable ASCII without %"});
    }
  }
  for (const Case& c : all) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {art.input};
    std::string out;
    for (std::string arg : c.args) {
      if (arg[0] == '@') arg = out = art.dir.File("out" + arg.substr(1));
      args.push_back(arg);
    }
    if (!out.empty()) WriteText(out, "old");
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    if (!out.empty()) {
      EXPECT_EQ(ReadText(out), "old");
    }
  }
}

// A design that needs more records than the header's seven digits can count is
// refused: 335 vertices 9 m apart, sewn in 0.3 mm stitches, are over 10,020,000 stitches.
TEST(SkeinrowMachine, DstRecordLimit) {
  std::vector<skeinrow::MachineLayer> layers(1);
  skeinrow::Path path;
  for (int k = 0; k < 335; ++k) path.push_back(skeinrow::Point{k % 2 == 0 ? 0.0 : 9000.0, 0.0});
  layers[0].paths.push_back(path);
  skeinrow::StitchSettings settings;
  settings.stitchLength = 0.3;
  settings.leastStitch = 0.0;
  settings.lockStitches = false;
  settings.stagger = false;
  skeinrow::StitchPlan plan;
  const skeinrow::Status refused = skeinrow::PlanStitches(layers, settings, plan);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find("more than the 9,999,999 records"), std::string::npos);
  // A tenth of it fits, and says so in its header.
  layers[0].paths[0].resize(23);
  ASSERT_TRUE(skeinrow::PlanStitches(layers, settings, plan).ok);
  std::string bytes;
  ASSERT_TRUE(skeinrow::EncodeDst(plan, "limit", bytes).ok);
  std::string error;
  const DstDesign design = ReadDst(bytes, error);
  EXPECT_EQ(error, "");
  long long stitches = 0;
  for (const DstRecord& r : design.records) stitches += r.kind == DstKind::kStitch ? 1 : 0;
  EXPECT_EQ(plan.counts.stitches, stitches);
  EXPECT_GE(stitches, 22 * 30000 + 1);  // none longer than 0.3 mm
  EXPECT_EQ(HeaderNumber(design, "ST"), plan.counts.records);
  EXPECT_EQ(HeaderNumber(design, "+X"), 90000);
}

// What the command line asks of the trace: the machine formats per shape unless
// --whole-image is given, SVG and JSON over the whole image unless --per-shape is; the
// pen along the ink between a shape's pieces unless --travel lift, or a laser, which lifts
// unless --travel ink; the lift time --stats counts.
TEST(SkeinrowMachine, TraceDefaultsOfEachFormat) {
  struct Case {
    std::vector<std::string> args;
    bool perShape;
    bool travelAlongInk;
    double liftSeconds;
  };
  const Case cases[] = {
      {{}, false, true, 0.3},
      {{"--format", "json"}, false, true, 0.3},
      {{"--whole-image"}, false, true, 0.3},
      {{"--per-shape"}, true, true, 0.3},
      {{"--per-shape", "--travel", "lift"}, true, false, 0.3},
      {{"--one-path-per-shape", "--travel", "ink"}, true, true, 0.3},
      {{"-o", "a.gcode", "--dpi", "300"}, true, true, 0.3},
      {{"-o", "a.gcode", "--dpi", "300", "--min-area", "5", "--crosshatch"}, true, true, 0.3},
      {{"-o", "a.nc", "--dpi", "300", "--machine", "servo", "--stats", "--lift-time", "0.45"},
       true,
       true,
       0.45},
      {{"-o", "a.nc", "--dpi", "300", "--travel", "lift"}, true, false, 0.3},
      {{"-o", "a.ngc", "--dpi", "300", "--machine", "laser", "--power", "9"}, true, false, 0.3},
      {{"-o", "a.ngc", "--dpi", "300", "--machine", "laser", "--power", "9", "--travel", "ink"},
       true,
       true,
       0.3},
      {{"-o", "a.ngc", "--dpi", "300", "--whole-image"}, false, true, 0.3},
      {{"-o", "a.plt", "--dpi", "300"}, true, true, 0.3},
      {{"-o", "a.plt", "--dpi", "300", "--stats", "--lift-time", "0"}, true, true, 0.0},
      {{"-o", "a.plt", "--dpi", "300", "--whole-image", "--crosshatch"}, false, true, 0.3},
      {{"-o", "a.dst", "--dpi", "300"}, true, true, 0.3},
      {{"-o", "a.dst", "--dpi", "300", "--travel", "lift"}, true, false, 0.3},
      {{"--format", "dst", "--dpi", "300", "--whole-image"}, false, true, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    skeinrow::Options options;
    const skeinrow::Status parsed = ParseArgs(c.args, options);
    ASSERT_TRUE(parsed.ok) << parsed.message;
    const skeinrow::RgbaImage image = TextImage({"#."});
    const std::vector<unsigned char> png;
    skeinrow::StageSettings settings;
    const skeinrow::Status made = skeinrow::SettingsFor(options, image, png, settings);
    ASSERT_TRUE(made.ok) << made.message;
    EXPECT_EQ(settings.trace.perShape, c.perShape);
    EXPECT_EQ(settings.trace.travelAlongInk, c.travelAlongInk);
    EXPECT_EQ(settings.timing.liftSeconds, c.liftSeconds);
  }
}

// The image's size on the machine and the lengths in units are settled once the image
// is read, from the options as typed (which stay as they are): the dpi that --width or
// --height makes of the image, lengths in units at it, and a size or a length that
// does not fit this image refused as the command line's fault.
TEST(SkeinrowMachine, SettingsFollowTheImage) {
  const struct {
    std::vector<std::string> args;
    int width, height;
    double dpi;
    int spacing;
    double strokeWidth;
    const char* refusal;  // null when the settings are made
  } cases[] = {
      {{"--format", "gcode", "--width", "80mm"}, 100, 50, 31.75, 4, 1.0, nullptr},
      {{"--format", "gcode", "--height", "1in", "--spacing", "0.1in"},
       10,
       200,
       200.0,
       20,
       1.0,
       nullptr},
      {{"--dpi", "254", "--spacing", "0.5mm", "--stroke-width", "0.3mm"},
       7,
       9,
       254.0,
       5,
       3.0,
       nullptr},
      {{"--width", "10cm", "--spacing", "0.1mm", "--stroke-width", "2"},
       1000,
       1,
       254.0,
       1,
       2.0,
       nullptr},
      {{"--spacing", "3"}, 5, 5, 0.0, 3, 1.0, nullptr},
      {{"--format", "gcode", "--dpi", "1e-308"},
       100,
       100,
       0.0,
       0,
       0.0,
       "--dpi 1e-308 makes the 100 x 100 image's page too large for a number of millimetres: "
       "give a larger dpi"},
      {{"--format", "gcode", "--height", "1e-320mm"},
       3,
       3,
       0.0,
       0,
       0.0,
       "the image is too small or too large for that size on the machine"},
      {{"--width", "80mm", "--spacing", "1e300mm"},
       100,
       50,
       0.0,
       0,
       0.0,
       "--spacing wants a length of at most 2147483647 pixels, not '1e300mm'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    skeinrow::Options options;
    const skeinrow::Status parsed = ParseArgs(c.args, options);
    ASSERT_TRUE(parsed.ok) << parsed.message;
    skeinrow::RgbaImage image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.assign(static_cast<size_t>(c.width) * c.height * 4, 255);
    const std::vector<unsigned char> png;
    const skeinrow::Options typed = options;
    skeinrow::StageSettings settings;
    const skeinrow::Status made = skeinrow::SettingsFor(options, image, png, settings);
    EXPECT_EQ(options.dpi, typed.dpi);
    EXPECT_EQ(options.spacing, typed.spacing);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(made.ok);
      EXPECT_EQ(made.message, c.refusal);
      EXPECT_EQ(made.fault, skeinrow::Fault::kCommandLine);
      continue;
    }
    ASSERT_TRUE(made.ok) << made.message;
    EXPECT_EQ(settings.dpi, c.dpi);
    EXPECT_EQ(settings.trace.dpiPage, c.dpi > 0.0);
    EXPECT_EQ(settings.trace.spacing, c.spacing);
    EXPECT_DOUBLE_EQ(settings.svg.strokeWidth, c.strokeWidth);
    EXPECT_EQ(settings.json.dpi, c.dpi);
    if (c.dpi > 0.0) {
      EXPECT_DOUBLE_EQ(settings.placement.millimetresPerPixel, 25.4 / c.dpi);
    }
  }
}

// The dwells of G-code text: G4 and its P word in seconds, however written; nothing in
// a comment, and no other G code (G40, G0 X4) taken for one.
TEST(SkeinrowMachine, CountDwellsReadsG4) {
  const struct {
    const char* gcode;
    long long dwells;
    double seconds;
  } cases[] = {
      {"G4 P0.2\n", 1, 0.2},
      {"g04 p1.5", 1, 1.5},
      {"G4P2", 1, 2.0},
      {"G 4 P 1", 1, 1.0},
      {"G4.0 P3", 1, 3.0},
      {"G4", 1, 0.0},
      {"M3 S30\nG4 P0.2\nM3 S50\nG4 P0.3\n", 2, 0.5},
      {"M3 S30 G4 P1.5 (down; wait)", 1, 1.5},
      {"(G4 P9)", 0, 0.0},
      {"M3 S50 ; G4 P9", 0, 0.0},
      {"M3 S50 (a) G4 (b) P2", 1, 2.0},
      {"G40", 0, 0.0},
      {"G0 X4 Y4", 0, 0.0},
      {"G0X4", 0, 0.0},
      {"G1 Z0 F1000\nG0 Z2\n", 0, 0.0},
      {"", 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gcode);
    skeinrow::MachineTally tally;
    skeinrow::CountDwellsFor(c.gcode, skeinrow::GcodeFlavor::kLinuxcnc, tally);
    EXPECT_EQ(tally.dwells, c.dwells);
    EXPECT_NEAR(tally.dwellSeconds, c.seconds, 1e-12);
  }
}

// The machine's part of --stats, from a tally: each format's words, the time summed.
TEST(SkeinrowMachine, MachineTimeLineLiteral) {
  skeinrow::MachineTally tally;
  tally.drawn = 150.0;
  tally.travel = 50.0;
  tally.lowerings = 10;
  tally.lifts = 10;
  tally.dwells = 21;
  tally.dwellSeconds = 4.2;
  skeinrow::StitchCounts counts;
  counts.stitches = 300;
  counts.lockStitches = 24;
  counts.jumps = 7;
  counts.trims = 1;
  counts.colourChanges = 1;
  counts.records = 308;
  skeinrow::MachineTiming timing;
  timing.feed = 100.0;
  timing.liftSeconds = 0.5;
  const std::string head =
      "; on the machine about %s min: drawn 150.0 mm in 1.5 min and pen-up travel 50.0 mm in 0.5 "
      "min at 100 mm/min";
  const struct {
    skeinrow::MachineFile file;
    skeinrow::PenKind pen;
    const char* total;
    const char* tail;
  } cases[] = {
      // 2 min of moves, 20 pen changes of 0.5 s, 4.2 s of dwells.
      {skeinrow::MachineFile::kGcode, skeinrow::PenKind::kServo, "2.2",
       ", 10 lowerings and 10 lifts in 0.2 min at 0.5 s each, 21 dwells (G4) of 4.2 s in 0.1 min"},
      {skeinrow::MachineFile::kGcode, skeinrow::PenKind::kLaser, "2.1",
       ", the laser turned on 10 times and off at no cost, 21 dwells (G4) of 4.2 s in 0.1 min"},
      {skeinrow::MachineFile::kHpgl, skeinrow::PenKind::kZAxis, "2.2",
       ", 10 lowerings and 10 lifts in 0.2 min at 0.5 s each"},
  };
  for (const auto& c : cases) {
    timing.file = c.file;
    timing.pen = c.pen;
    char expected[512];
    std::snprintf(expected, sizeof expected, head.c_str(), c.total);
    EXPECT_EQ(skeinrow::DescribeMachineTime(timing, tally, counts), expected + std::string(c.tail));
  }
  // DST: the lengths sewn and jumped, the counts, and 307 machine cycles at 100 a minute.
  timing.file = skeinrow::MachineFile::kDst;
  timing.stitchesPerMinute = 100.0;
  EXPECT_EQ(skeinrow::DescribeMachineTime(timing, tally, counts),
            "; on the machine: sewn 150.0 mm, jumped 50.0 mm; 300 stitches (24 lock, 0 underlay), "
            "7 jumps, 1 trim, 1 colour change, 308 records; sewn in about 3.1 min at 100 "
            "stitches/min");
}

// G-code numbers: at most three decimals, no exponent, no "-0", whatever the size.
TEST(SkeinrowMachine, GcodeNumbers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1e-7, "0"},
      {-0.0004, "0"},
      {2.5, "2.5"},
      {-12.125, "-12.125"},
      {0.1 + 0.2, "0.3"},
      {1e20, "100000000000000000000"},
      {1234.5678, "1234.568"},
      {-1e-300, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(skeinrow::GcodeNumber(c.value), c.text) << c.value;
  const std::string huge = skeinrow::GcodeNumber(-1.7976931348623157e308);
  EXPECT_EQ(huge.size(), 310u);
  EXPECT_EQ(huge.find_first_not_of("-0123456789"), std::string::npos);
}

// The numbers of --stats and of messages: each form on the values where the forms part
// ways (the documents' form has a test of its own).
TEST(SkeinrowMachine, NumberFormsOfStatsAndMessages) {
  using Form = std::string (*)(double);
  const struct {
    const char* form;
    Form write;
    double value;
    const char* text;
  } cases[] = {
      {"stats", skeinrow::StatsNumber, 0.0, "0.0"},
      {"stats", skeinrow::StatsNumber, 2.0, "2.0"},
      {"stats", skeinrow::StatsNumber, 1234.56, "1234.6"},
      {"stats", skeinrow::StatsNumber, 1e20, "100000000000000000000.0"},
      {"size", skeinrow::SizeNumber, 4294967296.0, "4294967296"},
      {"size", skeinrow::SizeNumber, 1e20, "100000000000000000000"},
      {"given", skeinrow::GivenNumber, 300.0, "300"},
      {"given", skeinrow::GivenNumber, 1e-308, "1e-308"},
      {"given", skeinrow::GivenNumber, 1234567.0, "1.23457e+06"},
      {"given", skeinrow::GivenNumber, 0.1 + 0.2, "0.3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(c.value), c.text) << c.form << " " << c.value;
  // However long the whole part: 309 digits, the sign and a decimal.
  const std::string longest = skeinrow::StatsNumber(-std::numeric_limits<double>::max());
  EXPECT_EQ(longest.size(), 312u);
  EXPECT_EQ(longest.substr(longest.size() - 2), ".0");
}

// A pen command of one's own is a line of the file as written.
TEST(SkeinrowMachine, PenCommandsOfOnesOwn) {
  const Artwork art;
  const std::string out = art.dir.File("plot.gcode");
  const Outcome run = Skeinrow({art.input, "-o", out, "--width", "60mm", "--pen-down",
                                "M3 S1000 (pen; down)", "--pen-up", "M5", "--feed", "1500"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string gcode = ReadText(out);
  EXPECT_NE(gcode.find("\nM3 S1000 (pen; down)\nG1 "), std::string::npos);
  EXPECT_NE(gcode.find("\nM5\nG0 X0 Y0\nM2\n"), std::string::npos);
  EXPECT_EQ(gcode.find("Z"), std::string::npos);
}

// What the --stats line says of the machine.
struct MachineFigures {
  double minutes = 0.0;
  double drawn = 0.0;  // mm
  double travel = 0.0;
  long long lowerings = 0;
  long long lifts = 0;
  long long dwells = 0;
  double dwellSeconds = 0.0;
};

// What a machine file makes the machine do, read by a reader of the format.
struct FileFigures {
  double drawn = 0.0;  // mm
  double travel = 0.0;
  long long lowerings = 0;
  long long lifts = 0;
  long long dwells = 0;
  double dwellSeconds = 0.0;
};

// The moves, pen changes and dwells of rs274's canonical lines; the pen as ReadCanonical
// sees it.
FileFigures CanonicalFigures(const std::string& text, PenSignal signal, double downSpeed) {
  FileFigures file;
  P at;
  double z = std::nan("");
  double speed = 0.0;
  bool spinning = false, mist = false, wasDown = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto has = [&line](const char* name) { return line.find(name) != std::string::npos; };
    if (has("STRAIGHT_TRAVERSE(") || has("STRAIGHT_FEED(")) {
      const std::vector<double> a = Arguments(line);
      (wasDown ? file.drawn : file.travel) += Gap(at, P{a.at(0), a.at(1)});
      at = P{a.at(0), a.at(1)};
      z = a.at(2);
    }
    if (has("DWELL(")) {
      ++file.dwells;
      file.dwellSeconds += Arguments(line).at(0);
    }
    if (has("SET_SPINDLE_SPEED(")) speed = Arguments(line).at(1);
    if (has("START_SPINDLE_")) spinning = true;
    if (has("STOP_SPINDLE_TURNING")) spinning = false;
    if (has("MIST_ON")) mist = true;
    if (has("MIST_OFF")) mist = false;
    const bool down = signal == PenSignal::kZAxis     ? std::fabs(z) < 1e-9
                      : signal == PenSignal::kSpindle ? spinning && speed == downSpeed
                                                      : mist;
    file.lowerings += down && !wasDown ? 1 : 0;
    file.lifts += !down && wasDown ? 1 : 0;
    wasDown = down;
  }
  return file;
}

// The moves and pen changes of an HPGL file, from the plotter's 0,0.
FileFigures HpglFigures(const std::vector<HpglCommand>& commands) {
  FileFigures file;
  P at;
  bool down = false;
  for (const HpglCommand& c : commands) {
    if (c.name != "PU" && c.name != "PD") continue;
    file.lifts += c.name == "PU" && down ? 1 : 0;
    file.lowerings += c.name == "PD" && !down ? 1 : 0;
    down = c.name == "PD";
    for (size_t k = 0; k + 1 < c.numbers.size(); k += 2) {
      const P to{c.numbers[k] / 40.0, c.numbers[k + 1] / 40.0};
      (down ? file.drawn : file.travel) += Gap(at, to);
      at = to;
    }
  }
  return file;
}

// --stats times the file the command wrote, as a reader of its format finds it: its
// moves at --feed (travel too), --lift-time for each lift and each lowering of a pen
// (nothing for a laser), and every dwell the file holds, the servo's own, a pen
// command's and none in a comment. The counts are the file's, the lengths and minutes
// within the line's one decimal.
TEST(SkeinrowMachine, PlotTimeIsTheFilesOwn) {
  const Artwork art;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    PenSignal signal;  // G-code's pen; HPGL when the output ends in .plt
    double downSpeed;
    double liftSeconds;  // what each lift and lowering should cost
  };
  const Case cases[] = {
      {"Z-axis pen", {"-o", "@.ngc"}, PenSignal::kZAxis, 0.0, 0.3},
      {"Z-axis pen, 4 s lifts", {"-o", "@.ngc", "--lift-time", "4"}, PenSignal::kZAxis, 0.0, 4.0},
      {"servo", {"-o", "@.ngc", "--machine", "servo"}, PenSignal::kSpindle, 30.0, 0.3},
      {"servo, whole image",
       {"-o", "@.ngc", "--machine", "servo", "--whole-image"},
       PenSignal::kSpindle,
       30.0,
       0.3},
      {"servo, dwells of one's own, no lift time",
       {"-o", "@.ngc", "--machine", "servo", "--pen-down", "M3 S30 G4 P1.5 (down; wait)",
        "--pen-up", "M3 S50 ; G4 P9", "--lift-time", "0"},
       PenSignal::kSpindle,
       30.0,
       0.0},
      {"laser",
       {"-o", "@.ngc", "--machine", "laser", "--power", "200"},
       PenSignal::kSpindle,
       200.0,
       0.0},
      {"hpgl, 2 s lifts", {"-o", "@.plt", "--lift-time", "2"}, PenSignal::kZAxis, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {art.input, "--width",      "60mm",       "--feed", "150",
                                     "--stats", "--crosshatch", "--coverage", "alpha"};
    std::string out;
    for (std::string arg : c.args) {
      if (arg[0] == '@') arg = out = art.dir.File("plot" + arg.substr(1));
      args.push_back(arg);
    }
    const Outcome run = Skeinrow(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool hpgl = out.back() == 't';
    const bool laser = Has(c.args, "laser");
    FileFigures file;
    if (hpgl) {
      file = HpglFigures(ReadHpgl(ReadText(out)));
    } else {
      const Outcome read = ReadGcode(out);
      ASSERT_EQ(read.status, 0) << read.err;
      file = CanonicalFigures(read.out, c.signal, c.downSpeed);
    }
    ASSERT_GT(file.lowerings, 1);

    MachineFigures said;
    const size_t at = run.err.find("; on the machine about ");
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string head =
        "; on the machine about %lf min: drawn %lf mm in %*f min and pen-up travel %lf mm in %*f "
        "min at 150 mm/min, ";
    int read = 0;
    if (laser) {
      read = std::sscanf(run.err.c_str() + at,
                         (head + "the laser turned on %lld times and off at no cost, %lld dwells "
                                 "(G4) of %lf s")
                             .c_str(),
                         &said.minutes, &said.drawn, &said.travel, &said.lowerings, &said.dwells,
                         &said.dwellSeconds);
      said.lifts = said.lowerings;
    } else {
      read = std::sscanf(run.err.c_str() + at,
                         (head + "%lld lowerings and %lld lifts in %*f min at %*f s each, %lld "
                                 "dwells (G4) of %lf s")
                             .c_str(),
                         &said.minutes, &said.drawn, &said.travel, &said.lowerings, &said.lifts,
                         &said.dwells, &said.dwellSeconds);
    }
    ASSERT_EQ(read, hpgl ? 5 : laser ? 6 : 7) << run.err;
    EXPECT_EQ(said.lowerings, file.lowerings);
    EXPECT_EQ(said.lifts, file.lifts);
    if (!hpgl) {
      EXPECT_EQ(said.dwells, file.dwells);
      EXPECT_NEAR(said.dwellSeconds, file.dwellSeconds, 0.05 + 1e-9);
    }
    // The file's numbers are rounded to 0.001 mm (G-code) or 0.025 mm (HPGL), the
    // line's to 0.1.
    EXPECT_NEAR(said.drawn, file.drawn, 0.1);
    EXPECT_NEAR(said.travel, file.travel, 0.1);
    const double minutes = (file.drawn + file.travel) / 150.0 +
                           (file.lowerings + file.lifts) * c.liftSeconds / 60.0 +
                           file.dwellSeconds / 60.0;
    EXPECT_NEAR(said.minutes, minutes, 0.06) << run.err;
  }
}

// Values that pass as numbers but would be written as something else, or as more than
// the firmware reads, are refused with one line and exit status 2, the old file kept.
TEST(SkeinrowMachine, HostileValuesRefused) {
  const Artwork art;
  const std::string longLine(300, 'M');
  const std::vector<std::string> laser = {"--machine", "laser", "--power", "9"};
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--pen-up-z", "0.0004"}, "--pen-up-z would be written Z0"},
      {{"--feed", "1e-9"}, "would be written as a feed of 0"},
      {{"--machine", "servo", "--servo-down", "0.0004", "--servo-up", "0.0001"},
       "--servo-down and --servo-up would both be written S0"},
      {{"--feed", "1e308"}, "--feed can't be written for linuxcnc"},
      {{"--machine", "laser", "--power", "1e308"}, "--power can't be written for linuxcnc"},
      {{"--flavor", "grbl", "--feed", "123456789"}, "--feed can't be written for grbl"},
      {{"--pen-down", longLine}, "--pen-down has a line of 300 characters"},
      {{"--flavor", "grbl", "--start-code", "G28\n" + std::string(80, 'G')},
       "--start-code has a line of 80 characters; grbl reads lines of up to 79"},
      {{"--flavor", "marlin", "--machine", "servo", "--servo-up", "181"},
       "want 0 to 180 for marlin"},
      {{"--park", "1e300,0"}, "--park can't be written"},
      {{"--width", "1e200mm"}, "the image would reach 2e+200 mm on the machine, which linuxcnc"},
      {{"--dpi", "1e-9"}, "make it smaller with --width, --height or --dpi"},
      {{"--park", "10"}, "--park wants a position X,Y"},
      {{"--end-code", "M84\nM3 (a"}, "--end-code wants lines of G-code"},
      {{"--pen-down", "M3", "--pen-up", "M3"}, "would write the same line"},
      {{"--flavor", "reprap"}, "--flavor wants grbl, marlin or linuxcnc, not 'reprap'"},
      {{"--end", "park"}, "--end wants home"},
      {{"--fill-underlay"}, "--fill-underlay applies to dst output only"},
      {{"--spm", "800"}, "--spm applies to dst output only"},
      {{"--spacng", "3"}, "unknown option '--spacng'; did you mean --spacing?"},
      {{"--perShape"}, "unknown option '--perShape'; did you mean --per-shape?"},
      {{"--flavour", "grbl"}, "did you mean --flavor?"},
  };
  for (const char* flavor : {"linuxcnc", "grbl", "marlin"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(flavor) + " " + ::testing::PrintToString(c.args));
      const std::string out = art.dir.File("plot.gcode");
      WriteText(out, "old");
      std::vector<std::string> args = {art.input, "-o", out};
      if (!Has(c.args, "--width") && !Has(c.args, "--dpi")) {
        args.insert(args.end(), {"--width", "40mm"});
      }
      if (std::find(c.args.begin(), c.args.end(), "--flavor") == c.args.end()) {
        args.insert(args.end(), {"--flavor", flavor});
      }
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome run = Skeinrow(args);
      EXPECT_EQ(run.status, 2);
      std::string message = c.message;
      const size_t named = message.find("linuxcnc");
      if (named != std::string::npos && message.find("wants") == std::string::npos) {
        message.replace(named, 8, flavor);
      }
      EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(ReadText(out), "old");
    }
  }
  // DST: stitches that can't be sewn as asked.
  const Case stitches[] = {
      {{"--lock-stitch", "2"}, "--lock-stitch wants"},
      {{"--lock-stitches", "off", "--lock-stitch", "0.5"},
       "--lock-stitch applies with --lock-stitches on only"},
      {{"--least-stitch", "1.5"}, "--least-stitch wants 0mm to 1mm"},
      {{"--fill-underlay", "--fill-underlay-spacing", "0.1"}, "--fill-underlay-spacing wants"},
      {{"--fill-underlay-spacing", "3"}, "applies with --fill-underlay only"},
      {{"--fill-underlay", "--pattern", "meander"}, "is sewn across the zig-zag's rows"},
      {{"--trim-length", "0"}, "--trim-length wants"},
      {{"--stagger", "maybe"}, "--stagger wants on or off"},
      {{"--spm", "600"}, "--spm applies with --stats only"},
      {{"--stats", "--spm", "-1"}, "--spm wants"},
      {{"--feed", "600"}, "--feed applies to gcode and hpgl output only (dst: --spm)"},
  };
  for (const Case& c : stitches) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string out = art.dir.File("design.dst");
    WriteText(out, "old");
    std::vector<std::string> args = {art.input, "-o", out, "--width", "40mm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadText(out), "old");
  }
}

// What the G-code options write, as each firmware reads it: Marlin's servo by M280 and
// its dwell in milliseconds, the laser off before every travel (M4 on GRBL and LinuxCNC,
// M3 on Marlin), the user's start and end code where they belong, the end position.
TEST(SkeinrowMachine, FirmwareOptionsReachTheFile) {
  const Artwork art;
  const std::string out = art.dir.File("plot.gcode");
  const auto plot = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {art.input, "-o", out, "--width", "48mm", "--crosshatch"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadText(out);
  };
  const std::string marlin = plot({"--flavor", "marlin", "--machine", "servo"});
  EXPECT_NE(marlin.find("\nM280 P0 S30\nG4 P200\n"), std::string::npos);
  EXPECT_NE(marlin.find("\nM280 P0 S50\nG4 P200\n"), std::string::npos);
  EXPECT_EQ(marlin.find("M3"), std::string::npos);
  EXPECT_EQ(marlin.find('('), std::string::npos);
  EXPECT_EQ(marlin.substr(marlin.size() - 5), "M400\n");
  // The laser is off on every travel, and turned on the flavour's way.
  const struct {
    const char* flavor;
    const char* on;
  } lasers[] = {{"linuxcnc", "M4 S9"}, {"grbl", "M4 S9"}, {"marlin", "M3 S9"}};
  for (const auto& l : lasers) {
    SCOPED_TRACE(l.flavor);
    const std::string gcode = plot({"--flavor", l.flavor, "--machine", "laser", "--power", "9"});
    std::istringstream lines(gcode);
    bool on = false;
    int turnedOn = 0, travels = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line == l.on) on = true, ++turnedOn;
      if (line == "M5") on = false;
      if (line.compare(0, 4, "G0 X") == 0) {
        ++travels;
        EXPECT_FALSE(on) << "travel with the laser on: " << line;
      }
      EXPECT_NE(line.compare(0, 3, std::string(l.on).substr(0, 2) == "M4" ? "M3 " : "M4 "), 0)
          << line;
    }
    EXPECT_GT(turnedOn, 1);
    EXPECT_GT(travels, turnedOn);  // every path reached, the park, the way home
  }
  // Start code after the units comment and before G21; end code after the way home.
  const std::string own =
      plot({"--start-code", "G28 (home)\nG92 X0 Y0", "--end-code", "M84", "--park", "10,20mm"});
  EXPECT_EQ(own.find("G28 (home)\nG92 X0 Y0\nG21\nG90\n"), own.find('\n') + 1);
  const std::string ending = "\nG0 Z2\nG0 X0 Y0\nM84\nM2\n";
  EXPECT_EQ(own.substr(own.size() - ending.size()), ending);
  EXPECT_NE(own.find("G0 Z2\nG0 X10 Y20\n(MSG, change the pen"), std::string::npos);
  // rs274: parked at 10,20 for the pen change; --end stay ends where the last run did.
  for (const bool stay : {false, true}) {
    std::vector<std::string> extra = {"--park", "10,20"};
    if (stay) extra.insert(extra.end(), {"--end", "stay"});
    plot(extra);
    const Outcome read = ReadGcode(out);
    ASSERT_EQ(read.status, 0) << read.err;
    const CanonicalPlot canonical = ReadCanonical(read.out, PenSignal::kZAxis, 0.0);
    EXPECT_TRUE(canonical.faults.empty());
    EXPECT_LE(Gap(canonical.stoppedAt, P{10.0, 20.0}), 1e-9);
    EXPECT_TRUE(canonical.endedPenUp);
    ASSERT_FALSE(canonical.runs.empty());
    const P last = canonical.runs.back().back();
    EXPECT_LE(Gap(canonical.endedAt, stay ? last : P{0.0, 0.0}), 1e-9);
  }
}

// --stats gives the lengths and dwells the file holds, read back by rs274: the pen-up
// travel from one path to the next (not from the origin each time), and the dwells in
// the flavour's unit (Marlin's G4 P200 is 0.2 s, as LinuxCNC's G4 P0.2).
TEST(SkeinrowMachine, StatsAreWhatRs274Reads) {
  const Artwork art;
  const std::string out = art.dir.File("plot.ngc");
  double dwellSeconds[2] = {0.0, 0.0};
  for (const std::vector<std::string>& trace : kTraces) {
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE(::testing::PrintToString(trace) + (f == 0 ? " linuxcnc" : " marlin"));
      std::vector<std::string> args = {
          art.input, "-o",        out,     "--width",  "48mm",
          "--stats", "--machine", "servo", "--flavor", f == 0 ? "linuxcnc" : "marlin"};
      args.insert(args.end(), trace.begin(), trace.end());
      const Outcome run = Skeinrow(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const size_t at = run.err.find("; on the machine about ");
      ASSERT_NE(at, std::string::npos) << run.err;
      double drawn = 0.0, travel = 0.0, seconds = 0.0;
      long long dwells = 0;
      ASSERT_EQ(std::sscanf(run.err.c_str() + at,
                            "; on the machine about %*f min: drawn %lf mm in %*f min and pen-up "
                            "travel %lf mm",
                            &drawn, &travel),
                2)
          << run.err;
      const size_t dwellsAt = run.err.rfind(", ", run.err.find(" (G4) of "));
      ASSERT_NE(dwellsAt, std::string::npos) << run.err;
      ASSERT_EQ(std::sscanf(run.err.c_str() + dwellsAt, ", %lld dwell%*s (G4) of %lf s", &dwells,
                            &seconds),
                2)
          << run.err;
      dwellSeconds[f] = seconds;
      if (f == 1) {
        EXPECT_NEAR(dwellSeconds[1], dwellSeconds[0], 1e-9);
        continue;  // rs274 reads LinuxCNC's G-code only
      }
      const Outcome read = ReadGcode(out);
      ASSERT_EQ(read.status, 0) << read.err;
      double readDrawn = 0.0, readTravel = 0.0, readDwell = 0.0;
      long long readDwells = 0;
      P here;
      std::istringstream lines(read.out);
      for (std::string line; std::getline(lines, line);) {
        const bool feed = line.find("STRAIGHT_FEED(") != std::string::npos;
        if (feed || line.find("STRAIGHT_TRAVERSE(") != std::string::npos) {
          const std::vector<double> a = Arguments(line);
          const P to{a.at(0), a.at(1)};
          (feed ? readDrawn : readTravel) += Gap(here, to);
          here = to;
        }
        if (line.find("DWELL(") != std::string::npos) {
          ++readDwells;
          readDwell += Arguments(line).at(0);
        }
      }
      EXPECT_NEAR(travel, readTravel, 0.05 + 1e-9);
      EXPECT_NEAR(drawn, readDrawn, 0.05 + 1e-9);
      EXPECT_EQ(dwells, readDwells);
      EXPECT_NEAR(seconds, readDwell, 0.05 + 1e-9);
    }
  }
}

// One rule for lengths: a unit in any case, metres too, and a bare number on the
// machine is millimetres, for --width as for --stitch-length.
TEST(SkeinrowMachine, OneRuleForLengths) {
  const Artwork art;
  const std::string out = art.dir.File("plot.gcode");
  const auto gcode = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {art.input, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadText(out);
  };
  const std::string mm = gcode({"--width", "80mm", "--park", "5mm,7mm", "--pen-up-z", "3mm"});
  ASSERT_NE(mm.find("G0 X"), std::string::npos);
  for (const std::vector<std::string>& same :
       {std::vector<std::string>{"--width", "80", "--park", "5,7", "--pen-up-z", "3"},
        std::vector<std::string>{"--width", "80MM", "--park", "0.5CM,7Mm", "--pen-up-z", "0.3cm"},
        std::vector<std::string>{"--width", "0.08m", "--park", "0.005M,0.007m", "--pen-up-z",
                                 "0.003m"},
        std::vector<std::string>{"--width=8cm", "--park=5,7", "--pen-up-z=3"}}) {
    SCOPED_TRACE(::testing::PrintToString(same));
    EXPECT_EQ(gcode(same), mm);
  }
  // DST: a bare stitch length is millimetres as before; so is a bare --width.
  const std::string dst = art.dir.File("design.dst");
  const Outcome bare = Skeinrow({art.input, "-o", dst, "--width", "60", "--stitch-length", "2"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  const std::string first = ReadText(dst);
  const Outcome units =
      Skeinrow({art.input, "-o", dst, "--width", "6CM", "--stitch-length", "2MM"});
  ASSERT_EQ(units.status, 0) << units.err;
  EXPECT_EQ(ReadText(dst), first);
  // The rule is in --help.
  const Outcome help = Skeinrow({"--help"});
  EXPECT_NE(help.out.find("A bare number is millimetres for every length on the machine"),
            std::string::npos);
  for (const char* option : {"\n  --power S ", "\n  --servo-down S ", "\n  --servo-up S ",
                             "\n  --pen-up-z LEN ", "\n  --flavor FIRMWARE ", "\n  --spm N "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// The DST options reach the plan: lock stitches off, a fill underlay, a longer trim
// length, no stagger, a faster machine; every file still checks out.
TEST(SkeinrowMachine, DstOptionsReachThePlan) {
  const Artwork art;
  const std::string out = art.dir.File("design.dst");
  struct Said {
    long long stitches = 0, locks = 0, underlay = 0, jumps = 0, trims = 0;
    double minutes = 0.0;
    std::string bytes;
  };
  const auto sew = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {art.input, "-o", out, "--width", "60mm", "--stats"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 0) << run.err;
    Said said;
    const size_t at = run.err.find("; on the machine: ");
    EXPECT_NE(at, std::string::npos) << run.err;
    if (at == std::string::npos) return said;
    EXPECT_EQ(
        std::sscanf(run.err.c_str() + at,
                    "; on the machine: sewn %*f mm, jumped %*f mm; %lld stitch%*s (%lld lock, "
                    "%lld underlay), %lld jump%*s %lld trim%*s %*d colour %*s %*d records; "
                    "sewn in about %lf min",
                    &said.stitches, &said.locks, &said.underlay, &said.jumps, &said.trims,
                    &said.minutes),
        6)
        << run.err;
    ReadCheckedDst(out);
    said.bytes = ReadText(out);
    return said;
  };
  const Said plain = sew({});
  EXPECT_GT(plain.locks, 0);
  EXPECT_EQ(plain.underlay, 0);
  EXPECT_GT(plain.trims, 0);
  const Said unlocked = sew({"--lock-stitches", "off"});
  EXPECT_EQ(unlocked.locks, 0);
  EXPECT_LT(unlocked.stitches, plain.stitches);
  // The underlay is sewn across the zig-zag's rows, which it asks for.
  const Said under = sew({"--fill-underlay", "--fill-underlay-spacing", "3"});
  const Said zigzag = sew({"--pattern", "zigzag"});
  EXPECT_EQ(zigzag.underlay, 0);
  EXPECT_GT(under.underlay, 0);
  EXPECT_GT(under.stitches, zigzag.stitches);
  // Shapes lifted between their pieces: moves of many lengths, fewer of them trimmed as
  // the trim length grows (machines still cut one of three jump records or more).
  const Said shortTrims = sew({"--travel", "lift", "--trim-length", "1"});
  const Said longTrims = sew({"--travel", "lift", "--trim-length", "20"});
  EXPECT_LT(longTrims.trims, shortTrims.trims);
  EXPECT_GT(longTrims.trims, 0);
  const Said even = sew({"--stagger", "off"});
  EXPECT_NE(even.bytes, plain.bytes);
  const Said fast = sew({"--spm", "1200"});
  EXPECT_EQ(fast.bytes, plain.bytes);
  EXPECT_NEAR(fast.minutes, static_cast<double>(plain.stitches + plain.jumps) / 1200.0, 0.05);
}

// The art's PNG with a pHYs chunk of `perMetre` pixels per metre across and down put
// after its header, its CRC spoilt when asked.
std::string WithStoredResolution(const std::string& png, uint32_t perMetre, bool badCrc) {
  std::string chunk(4 + 4 + 9 + 4, '\0');
  const auto put = [&chunk](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) chunk[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
  };
  put(0, 9);
  chunk.replace(4, 4, "pHYs");
  put(8, perMetre);
  put(12, perMetre);
  chunk[16] = 1;  // per metre
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data() + 4), 4 + 9);
  put(17, static_cast<uint32_t>(crc) ^ (badCrc ? 1u : 0u));
  const size_t afterHeader = 8 + 8 + 13 + 4;
  return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

// A machine format given no size takes the resolution the PNG stores (11811 pixels per
// metre is 300 dpi), says so, and writes what --dpi 300 writes; a chunk that lies (a
// wrong CRC) or none at all leaves the size to the user. SVG and JSON don't use it.
TEST(SkeinrowMachine, StoredResolutionUsed) {
  const Artwork art;
  const std::string png = ReadText(art.input);
  const std::string stored = art.dir.File("stored.png");
  const std::string out = art.dir.File("plot.gcode");
  WriteText(stored, WithStoredResolution(png, 11811, false));
  for (const char* suffix : {".gcode", ".plt", ".dst"}) {
    SCOPED_TRACE(suffix);
    const std::string file = art.dir.File(std::string("plot") + suffix);
    const Outcome given = Skeinrow({stored, "-o", file, "--dpi", "300"});
    ASSERT_EQ(given.status, 0) << given.err;
    const std::string expected = ReadText(file);
    const Outcome taken = Skeinrow({stored, "-o", file});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(ReadText(file), expected);
    EXPECT_NE(taken.err.find("skeinrow: note: the image's size on the machine is taken from the "
                             "resolution the PNG stores, 299.999 dpi (10.2 x 6.8 mm)"),
              std::string::npos)
        << taken.err;
    EXPECT_EQ(given.err.find("resolution the PNG stores"), std::string::npos);
  }
  // Lengths in units wait for it too.
  const Outcome spaced = Skeinrow({stored, "-o", out, "--spacing", "0.5mm"});
  const Outcome spacedGiven = Skeinrow({stored, "-o", out, "--dpi", "299.9994", "--spacing", "6"});
  EXPECT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_EQ(spacedGiven.status, 0) << spacedGiven.err;
  // SVG keeps its size in pixels.
  const Outcome svg = Skeinrow({stored});
  const Outcome plainSvg = Skeinrow({art.input});
  EXPECT_EQ(svg.out, plainSvg.out);
  EXPECT_EQ(svg.err, plainSvg.err);
  // A lying chunk, or none: the size must be given.
  const std::string lying = art.dir.File("lying.png");
  WriteText(lying, WithStoredResolution(png, 11811, true));
  for (const std::string& input : {lying, art.input}) {
    WriteText(out, "old");
    const Outcome run = Skeinrow({input, "-o", out});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "skeinrow: machine output needs the image's size: give --dpi N, --width LENGTH or "
              "--height LENGTH (the PNG stores no resolution)\n");
    EXPECT_EQ(ReadText(out), "old");
  }
}

// Another kind of image is named, with how to convert it; anything else is just not a
// PNG file.
TEST(SkeinrowMachine, OtherImagesNamed) {
  const TempDir dir;
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11),
       "not a PNG file; it is a JPEG file; convert it to PNG first"},
      {std::string("GIF89a\x01\0\x01\0\0\0\0;", 14),
       "not a PNG file; it is a GIF file; convert it to PNG first"},
      {"GIF87a", "not a PNG file; it is a GIF file"},  // shorter than a PNG's signature
      {std::string("RIFF\x1a\0\0\0WEBPVP8 ", 16), "it is a WebP file"},
      {"hello, world", "not a PNG file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string input = dir.File("picture.png");
    WriteText(input, c.bytes);
    const Outcome run = Skeinrow({input, "--width", "40mm", "-o", dir.File("plot.gcode")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
// Three inks on white, one pen each: rs274 reads the G-code, its pen-down moves draw
// the layers' JSON paths, and before each of the two pen changes the pen is up, the
// head parks at 0 0 and M0 follows a message naming the next pen; HPGL selects pens 1
// to 3 in turn and hp2xx renders it; the DST changes colour twice.
TEST(SkeinrowMachine, InkLayersChangePens) {
  TempDir dir;
  const std::string input = dir.File("inks.png");
  constexpr int kWidth = 120;
  constexpr int kHeight = 80;
  std::vector<unsigned char> rgba;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool yellow = x >= 10 && x < 50 && y >= 10 && y < 70;
      const bool red = x >= 60 && x < 110 && y >= 10 && y < 38;
      const bool navy = x >= 60 && x < 110 && y >= 44 && y < 70;
      if (yellow) rgba.insert(rgba.end(), {240, 208, 32, 255});
      if (red) rgba.insert(rgba.end(), {200, 30, 30, 255});
      if (navy) rgba.insert(rgba.end(), {20, 30, 120, 255});
      if (!yellow && !red && !navy) rgba.insert(rgba.end(), {255, 255, 255, 255});
    }
  }
  WritePng(input, RgbaPng(kWidth, kHeight, rgba));
  const std::vector<std::string> trace = {"--colors", "3", "--spacing", "4"};
  const Paths expected = ExpectedPaths(input, kWidth, kHeight, trace, 0.5, false);
  ASSERT_FALSE(expected.empty());
  const auto write = [&](const std::string& out) {
    std::vector<std::string> args = {input, "-o", out, "--width", "60mm"};
    args.insert(args.end(), trace.begin(), trace.end());
    const Outcome run = Skeinrow(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadText(out);
  };

  const std::string gcodeFile = dir.File("inks.ngc");
  const std::string gcode = write(gcodeFile);
  const Outcome read = ReadGcode(gcodeFile);
  ASSERT_EQ(read.status, 0) << read.err;
  const CanonicalPlot plot = ReadCanonical(read.out, PenSignal::kZAxis, 0.0);
  EXPECT_TRUE(plot.faults.empty()) << plot.faults.front();
  ExpectSameRuns(plot.runs, FromNearerEnd(expected, plot.runsAtStop, P{0.0, 0.0}), 0.01);
  EXPECT_EQ(plot.stops, 2);
  EXPECT_EQ(plot.changeComments, 2);
  EXPECT_TRUE(plot.endedPenUp);
  for (int pen = 2; pen <= 3; ++pen) {
    const std::string change =
        "G0 Z2\nG0 X0 Y0\n(MSG, change the pen to pen " + std::to_string(pen) + ": #";
    const size_t at = gcode.find(change);
    ASSERT_NE(at, std::string::npos) << pen;
    const std::string resume = ", then resume)\nM0\n";
    EXPECT_EQ(gcode.compare(at + change.size() + 6, resume.size(), resume), 0)
        << gcode.substr(at, 120);
  }

  const std::string hpglFile = dir.File("inks.plt");
  std::vector<long long> pens;
  for (const HpglCommand& c : ReadHpgl(write(hpglFile))) {
    if (c.name == "SP") pens.push_back(c.numbers.at(0));
  }
  EXPECT_EQ(pens, (std::vector<long long>{1, 2, 3, 0}));
  const Outcome render =
      RunProgram(kHp2xx, {"-q", "-m", "png", "-f", dir.File("hp2xx.png"), hpglFile});
  EXPECT_EQ(render.status, 0) << render.err;

  std::string error;
  const DstDesign design = ReadDst(write(dir.File("inks.dst")), error);
  EXPECT_EQ(error, "");
  int changes = 0;
  for (const DstRecord& record : design.records) {
    changes += record.kind == DstKind::kColourChange ? 1 : 0;
  }
  EXPECT_EQ(changes, 2);
}

}  // namespace clitest
