// skeinrow: traces the fill path of a PNG image with Quarnet's fill, and writes it for
// the screen, for programs or for a machine.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/cli/settings.h"
#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/drawing/strokes.h"
#include "tools/skeinrow/layers/layers.h"
#include "tools/skeinrow/read/png.h"
#include "tools/skeinrow/read/resample.h"
#include "tools/skeinrow/report/notes.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/dst.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/hpgl.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/svg_json.h"
#include "tools/skeinrow/write/write_file.h"

namespace skeinrow {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The input as read: its PNG file's bytes (which an SVG underlay draws) and its pixels,
// resampled in place when the spacing asks for it.
struct Input {
  std::vector<unsigned char> png;
  RgbaImage image;
};

// The drawing as its format writes it, and what it makes the machine do (for --stats).
struct Output {
  std::string text;
  MachineTally tally;
  StitchCounts counts;  // DST only
};

// Says why the command stops, on one line, and answers the exit status for whose fault
// it is.
int Fail(const Status& status) {
  std::fprintf(stderr, "skeinrow: %s\n", status.message.c_str());
  return status.fault == Fault::kCommandLine ? kExitUsage : kExitFailure;
}

// The usage text for --help, else the version for --version.
int PrintHelpOrVersion(const Options& options) {
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
  } else {
    std::printf("skeinrow %s\n", QUARNET_VERSION);
  }
  return 0;
}

// The command line read into `options`.
Status ReadCommandLine(int argc, const char* const* argv, Options& options) {
  return CatchOutOfMemory([&] { return ParseOptions(argc, argv, options); });
}

// The input's PNG file read: its bytes and its pixels.
Status ReadInput(const Options& options, Input& input) {
  return CatchOutOfMemory(
      [&] { return ReadPngImage(options.input, options.maxPixels, input.png, input.image); });
}

// Every stage's settings, from the options and the image as read.
Status ChooseSettings(const Options& options, const Input& input, StageSettings& settings) {
  return CatchOutOfMemory([&] { return SettingsFor(options, input.image, input.png, settings); });
}

// The image resampled for a spacing asked as a length, when the settings ask for it.
Status ResampleForSpacing(const StageSettings& settings, int64_t maxPixels, RgbaImage& image) {
  if (settings.resample == 1.0) return Status{};
  return CatchOutOfMemory([&] {
    RgbaImage resampled;
    const Status status = ResampleImage(image, settings.resample, maxPixels, resampled);
    if (status.ok) image = std::move(resampled);
    return status;
  });
}

// The image traced as the settings ask: its coverage, or its levels or colours, the
// notes on its reading added to `notes`.
Status TraceInput(const StageSettings& settings, Input& input, TracedImage& traced, Notes& notes) {
  return TraceImage(input.image, settings.layers, settings.coverage, settings.trace, traced, notes);
}

// A drawing traced on a resampled image (`traced` is that image) brought back to the
// image's own pixels.
void ScaleBackToImage(const StageSettings& settings, const RgbaImage& traced, Drawing& drawing) {
  if (settings.resample == 1.0) return;
  ScaleDrawing(drawing, static_cast<double>(settings.svg.imageWidth) / traced.width,
               static_cast<double>(settings.svg.imageHeight) / traced.height);
}

// The strokes shorter than --min-stroke left out of the drawing.
Status LeaveOutShortStrokes(const StageSettings& settings, Drawing& drawing) {
  return CatchOutOfMemory([&] {
    DropShortStrokesOf(drawing, settings.minStroke);
    return Status{};
  });
}

// The drawing as `format` writes it, into `output`: its machine's moves counted into the
// tally (and its stitches into the counts, for DST).
Status FormatOutput(Format format, const StageSettings& settings, const Drawing& drawing,
                    Output& output) {
  return CatchOutOfMemory([&] {
    if (format == Format::kJson) {
      output.text = FormatJson(drawing, settings.json);
      return Status{};
    }
    if (format == Format::kSvg) {
      output.text = FormatSvg(drawing, settings.svg);
      return Status{};
    }
    const Drawing machine = DrawingOnMachine(drawing, settings.placement);
    if (format == Format::kHpgl) return FormatHpgl(machine, output.text, output.tally);
    const std::vector<MachineLayer> layers = MachineLayersOf(machine);
    if (format == Format::kGcode) {
      return FormatGcodeFor(layers, settings.gcode, output.text, output.tally);
    }
    return FormatDstFor(layers, settings.stitches, settings.dstLabel, output.text, output.tally,
                        output.counts);
  });
}

// The output written where -o names it, or to standard output.
Status WriteOut(const Options& options, const Output& output) {
  return CatchOutOfMemory([&] { return WriteOutput(options.output, output.text); });
}

// The notes of the run, and the empty drawing's, said once the output is written, so
// that a failure stays a single line.
Status SayNotes(const Options& options, const StageSettings& settings, const TracedImage& traced,
                Notes& notes) {
  return CatchOutOfMemory([&] {
    AddEmptyDrawingNote(options.input, settings.trace, traced, notes);
    notes.insert(notes.end(), settings.notes.begin(), settings.notes.end());
    PrintNotes(notes, stderr);
    return Status{};
  });
}

// The --stats line, when asked: what the drawing costs a plotter, and for a machine file
// the time it takes.
Status SayStats(const Options& options, const StageSettings& settings, const TracedImage& traced,
                const Output& output) {
  if (!options.stats) return Status{};
  return CatchOutOfMemory([&] {
    std::string line = DescribeDrawing(MeasureDrawing(traced.drawing), traced.summary.pieces,
                                       traced.summary.splitShapes, settings.dpi);
    line += DescribeRowless(traced.summary.dots, traced.summary.joined, traced.summary.leftOut);
    if (IsMachineFormat(options.format)) {
      line += DescribeMachineTime(settings.timing, output.tally, output.counts);
    }
    std::fprintf(stderr, "skeinrow: stats: %s\n", line.c_str());
    return Status{};
  });
}

// The command's stages in turn; the first to fail ends the run with its message and exit
// status.
int Run(int argc, const char* const* argv) {
  Options options;
  Status status = ReadCommandLine(argc, argv, options);
  if (!status.ok) return Fail(status);
  if (options.help || options.version) return PrintHelpOrVersion(options);

  Input input;
  StageSettings settings;
  TracedImage traced;
  Notes notes;
  Output output;
  status = ReadInput(options, input);
  if (status.ok) status = ChooseSettings(options, input, settings);
  if (status.ok) status = ResampleForSpacing(settings, options.maxPixels, input.image);
  if (status.ok) status = TraceInput(settings, input, traced, notes);
  if (status.ok) ScaleBackToImage(settings, input.image, traced.drawing);
  if (status.ok) status = LeaveOutShortStrokes(settings, traced.drawing);
  if (status.ok) status = FormatOutput(options.format, settings, traced.drawing, output);
  if (status.ok) status = WriteOut(options, output);
  if (status.ok) status = SayNotes(options, settings, traced, notes);
  if (status.ok) status = SayStats(options, settings, traced, output);
  return status.ok ? 0 : Fail(status);
}

}  // namespace
}  // namespace skeinrow

int main(int argc, char** argv) {
  try {
    return skeinrow::Run(argc, argv);
  } catch (const std::exception&) {
    // Each stage says when memory runs out in it; left for here is memory running out
    // outside them (the usage text, or a stage's message itself), said without building
    // a string, which could throw again.
    std::fprintf(stderr, "skeinrow: %s\n", skeinrow::kNotEnoughMemory);
    return skeinrow::kExitFailure;
  }
}
