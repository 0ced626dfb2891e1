// skeinrow: traces the fill path of a PNG image with Quarnet's fill, and writes it for
// the screen, for programs or for a machine.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/cli/settings.h"
#include "tools/skeinrow/drawing/strokes.h"
#include "tools/skeinrow/layers/layers.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/left_out_ink.h"
#include "tools/skeinrow/read/png.h"
#include "tools/skeinrow/read/resample.h"
#include "tools/skeinrow/read/rgb.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/trace/trace.h"
#include "tools/skeinrow/write/dst.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/hpgl.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"
#include "tools/skeinrow/write/svg_json.h"
#include "tools/skeinrow/write/write_file.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Says why the command stops, on one line, and answers the exit status for whose fault
// it is.
int Fail(const skeinrow::Status& status) {
  std::fprintf(stderr, "skeinrow: %s\n", status.message.c_str());
  return status.fault == skeinrow::Fault::kCommandLine ? kExitUsage : kExitFailure;
}

// Why the drawing is empty, when it is: nothing covered, or every shape left out by
// --min-area (the turn keeps every covered pixel, and the fill answers a path for any
// covered pixel, so there is no other way). Empty when something is drawn.
std::string EmptyDrawingNote(const std::string& input, const skeinrow::TraceSettings& trace,
                             const skeinrow::CoverageCount& covered,
                             const skeinrow::TraceSummary& summary,
                             const skeinrow::Drawing& drawing) {
  if (skeinrow::MeasureDrawing(drawing).vertices > 0) return {};
  const std::string tail = "; the path is empty";
  if (drawing.layered && !drawing.layers.empty() && !drawing.layers[0].name.empty()) {
    return "none of the " + std::to_string(drawing.layers.size()) +
           " layers holds a shape (of at least --min-area " + std::to_string(trace.minArea) +
           " pixels)" + tail;
  }
  if (covered.covered == 0) {
    return "no pixel of '" + input + "' is covered above threshold " +
           std::to_string(trace.threshold) + tail;
  }
  return "every one of the " + std::to_string(summary.shapes) + " shapes has fewer than " +
         std::to_string(trace.minArea) + " pixels and is left out by --min-area" + tail;
}

// The pixels as read, kept for the check of ink that the dark reading leaves out; empty
// for alpha coverage, or when memory does not allow a copy (the check is then skipped).
skeinrow::RgbaImage PictureForLeftOutInk(const skeinrow::CoverageChoice& choice,
                                         const skeinrow::RgbaImage& image) {
  if (choice.coverage != skeinrow::Coverage::kDark) return {};
  try {
    return image;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// A note when the dark reading leaves out a plain colour (a yellow square on white),
// naming the option that keeps it; empty otherwise.
std::string LeftOutInkNote(const skeinrow::RgbaImage& picture, const skeinrow::RgbaImage& coverage,
                           int32_t threshold) {
  if (picture.pixels.empty()) return {};
  skeinrow::LeftOutInk found;
  if (!skeinrow::FindLeftOutInk(picture, coverage, threshold, found).ok || !found.noteworthy) {
    return {};
  }
  // Ink takes light away: a colour lighter than the paper in every channel (white on a
  // grey page) is no ink left out.
  const skeinrow::Rgb ink = found.colour;
  const skeinrow::Rgb paper = found.paper;
  const int32_t plain = skeinrow::kPlainDifference;
  if (ink.red + plain >= paper.red && ink.green + plain >= paper.green &&
      ink.blue + plain >= paper.blue) {
    return {};
  }
  return std::to_string(found.pixels) + " pixels of colour " + skeinrow::ColourName(found.colour) +
         " (from " + std::to_string(found.box.left) + "," + std::to_string(found.box.top) + " to " +
         std::to_string(found.box.right) + "," + std::to_string(found.box.bottom) +
         ") differ plainly from the paper " + skeinrow::ColourName(found.paper) +
         " but are too light for threshold " + std::to_string(threshold) +
         " and are left out; --colors N (or --palette) draws them";
}

// The drawing as the options' format writes it, its machine's moves counted into
// tally (and the stitches into counts, for DST).
skeinrow::Status FormatDrawing(const skeinrow::Options& options,
                               const skeinrow::StageSettings& settings,
                               const skeinrow::Drawing& drawing, std::string& text,
                               skeinrow::MachineTally& tally, skeinrow::StitchCounts& counts) {
  if (options.format == skeinrow::Format::kJson) {
    text = skeinrow::FormatJson(drawing, settings.json);
    return skeinrow::Status{};
  }
  if (options.format == skeinrow::Format::kSvg) {
    text = skeinrow::FormatSvg(drawing, settings.svg);
    return skeinrow::Status{};
  }
  const skeinrow::Drawing machine = skeinrow::DrawingOnMachine(drawing, settings.placement);
  if (options.format == skeinrow::Format::kHpgl) return skeinrow::FormatHpgl(machine, text, tally);
  const std::vector<skeinrow::MachineLayer> layers = skeinrow::MachineLayersOf(machine);
  if (options.format == skeinrow::Format::kGcode) {
    return skeinrow::FormatGcodeFor(layers, settings.gcode, text, tally);
  }
  skeinrow::StitchPlan plan;
  skeinrow::Status status = skeinrow::PlanStitches(layers, settings.stitches, plan);
  if (status.ok) status = skeinrow::EncodeDst(plan, settings.dstLabel, text);
  if (!status.ok) return status;
  counts = plan.counts;
  tally = skeinrow::MachineTally();
  tally.drawn = plan.sewn;
  tally.travel = plan.jumped;
  return status;
}

int Run(int argc, const char* const* argv) {
  skeinrow::Options options;
  skeinrow::Status status = skeinrow::ParseOptions(argc, argv, options);
  if (!status.ok) return Fail(status);
  if (options.help) {
    std::fputs(skeinrow::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("skeinrow %s\n", QUARNET_VERSION);
    return 0;
  }

  std::vector<unsigned char> png;
  skeinrow::RgbaImage image;
  status = skeinrow::ReadPngImage(options.input, options.maxPixels, png, image);
  if (!status.ok) return Fail(status);
  skeinrow::StageSettings settings;
  status = skeinrow::SettingsFor(options, image, png, settings);
  if (!status.ok) return Fail(status);
  if (settings.resample != 1.0) {
    skeinrow::RgbaImage resampled;
    status = skeinrow::ResampleImage(image, settings.resample, options.maxPixels, resampled);
    if (!status.ok) return Fail(status);
    image = std::move(resampled);
  }
  const skeinrow::CoverageChoice& choice = settings.coverage;
  skeinrow::Drawing drawing;
  skeinrow::TraceSummary summary;
  skeinrow::CoverageCount covered;
  std::string warning;
  std::string high;
  std::string leftOut;
  if (settings.layers.kind != skeinrow::LayerKind::kCoverage) {
    status = skeinrow::TraceLayers(image, settings.layers, settings.trace, drawing, summary);
    if (!status.ok) return Fail(status);
    covered.covered = 1;  // the empty-drawing note is the layers' own
  } else {
    const skeinrow::RgbaImage picture = PictureForLeftOutInk(choice, image);
    skeinrow::ApplyCoverage(choice.coverage, image);
    covered = skeinrow::CountCoverage(image, choice.threshold);
    warning = skeinrow::NearlyAllCoveredWarning(choice, covered);
    high = skeinrow::HighThresholdWarning(choice.threshold);
    leftOut = LeftOutInkNote(picture, image, choice.threshold);
    status = skeinrow::TraceDrawing(image, settings.trace, drawing, summary);
    if (!status.ok) return Fail(status);
  }
  if (settings.resample != 1.0) {
    skeinrow::ScaleDrawing(drawing, static_cast<double>(settings.svg.imageWidth) / image.width,
                           static_cast<double>(settings.svg.imageHeight) / image.height);
  }
  skeinrow::DropShortStrokesOf(drawing, settings.minStroke);

  std::string text;
  skeinrow::StitchCounts counts;
  skeinrow::MachineTally tally;
  status = FormatDrawing(options, settings, drawing, text, tally, counts);
  if (!status.ok) return Fail(status);
  status = skeinrow::WriteOutput(options.output, text);
  if (!status.ok) return Fail(status);

  // Notes come once the output is written, so that a failure stays a single line.
  if (!settings.dpiNote.empty()) {
    std::fprintf(stderr, "skeinrow: note: %s\n", settings.dpiNote.c_str());
  }
  const std::string chosen = settings.layers.kind == skeinrow::LayerKind::kCoverage
                                 ? skeinrow::DescribeChoice(choice)
                                 : std::string();
  if (!chosen.empty()) std::fprintf(stderr, "skeinrow: note: %s\n", chosen.c_str());
  const std::string empty =
      EmptyDrawingNote(options.input, settings.trace, covered, summary, drawing);
  if (!empty.empty()) std::fprintf(stderr, "skeinrow: note: %s\n", empty.c_str());
  if (!high.empty()) std::fprintf(stderr, "skeinrow: %s\n", high.c_str());
  if (!warning.empty()) std::fprintf(stderr, "skeinrow: %s\n", warning.c_str());
  if (!leftOut.empty()) std::fprintf(stderr, "skeinrow: note: %s\n", leftOut.c_str());
  if (!settings.spacingNote.empty()) {
    std::fprintf(stderr, "skeinrow: note: %s\n", settings.spacingNote.c_str());
  }
  if (options.stats) {
    std::string line = skeinrow::DescribeDrawing(skeinrow::MeasureDrawing(drawing), summary.pieces,
                                                 summary.splitShapes, settings.dpi);
    line += skeinrow::DescribeRowless(summary.dots, summary.joined, summary.leftOut);
    if (skeinrow::IsMachineFormat(options.format)) {
      line += skeinrow::DescribeMachineTime(settings.timing, tally, counts);
    }
    std::fprintf(stderr, "skeinrow: stats: %s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception&) {
    // Only allocation can throw here: an image or a text too large for memory. Said
    // without building a string, which could throw again.
    std::fputs("skeinrow: not enough memory\n", stderr);
    return kExitFailure;
  }
}
