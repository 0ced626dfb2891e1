// skeinrow: traces the fill path of a PNG image with the Quarnet Lua module, and writes
// it for the screen, for programs or for a machine.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/skeinrow/coverage_choice.h"
#include "tools/skeinrow/image.h"
#include "tools/skeinrow/lua_host.h"
#include "tools/skeinrow/machine.h"
#include "tools/skeinrow/options.h"
#include "tools/skeinrow/output.h"
#include "tools/skeinrow/stats.h"
#include "tools/skeinrow/trace.h"
#include "tools/skeinrow/units.h"
#include "tools/skeinrow/write_file.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "skeinrow: %s\n", message.c_str());
  return status;
}

// The DST label: the input file's name without its folder and extension.
std::string LabelOf(const std::string& input) {
  if (input == "-") return "skeinrow";
  std::string name = input.substr(input.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Why the drawing is empty, when it is: nothing covered, or every shape left out by
// --min-area (the turn keeps every covered pixel, and the fill answers a path for any
// covered pixel, so there is no other way). Empty when something is drawn.
std::string EmptyDrawingNote(const skeinrow::Options& options,
                             const skeinrow::CoverageCount& covered,
                             const skeinrow::TraceSummary& summary,
                             const skeinrow::Drawing& drawing) {
  if (skeinrow::MeasureDrawing(drawing).vertices > 0) return {};
  const std::string tail = "; the path is empty";
  if (covered.covered == 0) {
    return "no pixel of '" + options.input + "' is covered above threshold " +
           std::to_string(options.threshold) + tail;
  }
  return "every one of the " + std::to_string(summary.shapes) + " shapes has fewer than " +
         std::to_string(options.minArea) + " pixels and is left out by --min-area" + tail;
}

int Run(int argc, const char* const* argv) {
  skeinrow::Options options;
  std::string error;
  if (!skeinrow::ParseOptions(argc, argv, options, error)) return Fail(error, kExitUsage);
  if (options.help) {
    std::fputs(skeinrow::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("skeinrow %s\n", QUARNET_VERSION);
    return 0;
  }

  std::vector<unsigned char> png;
  if (!skeinrow::ReadPngFile(options.input, png, error)) return Fail(error, kExitFailure);
  skeinrow::RgbaImage image;
  if (!skeinrow::DecodePng(png, image, error, options.maxPixels)) {
    return Fail("'" + options.input + "': " + error, kExitFailure);
  }
  if (!skeinrow::ResolveMachineSize(image.width, image.height, options, error)) {
    return Fail(error, kExitUsage);
  }
  const skeinrow::CoverageChoice choice = skeinrow::ChooseCoverage(options, image);
  options.coverage = choice.coverage;
  options.threshold = choice.threshold;
  skeinrow::ApplyCoverage(options.coverage, image);
  const skeinrow::CoverageCount covered = skeinrow::CountCoverage(image, options.threshold);
  const std::string warning = skeinrow::NearlyAllCoveredWarning(choice, covered);
  const std::string high = skeinrow::HighThresholdWarning(options.threshold);

  skeinrow::ModuleSession session;
  if (skeinrow::OpenModule(skeinrow::ModuleSearchPath(), session, error) !=
      skeinrow::CallStatus::kTraced) {
    return Fail(error, kExitFailure);
  }
  skeinrow::Drawing drawing;
  skeinrow::TraceSummary summary;
  const skeinrow::Status traced =
      skeinrow::TraceDrawing(image, skeinrow::TraceSettingsOf(options), session, drawing, summary);
  if (!traced.ok) return Fail(traced.message, kExitFailure);

  std::string text;
  skeinrow::Drawing machine;
  skeinrow::DstCounts counts;
  skeinrow::MachineTally tally;
  if (skeinrow::IsMachineFormat(options.format)) {
    skeinrow::Placement placement;
    placement.millimetresPerPixel = skeinrow::PixelsToMillimetres(1.0, options.dpi);
    placement.imageWidth = image.width;
    placement.imageHeight = image.height;
    placement.origin = options.origin;
    machine = skeinrow::DrawingOnMachine(drawing, placement);
  }
  if (options.format == skeinrow::Format::kJson) {
    skeinrow::JsonScale scale;
    scale.dpi = options.dpi;
    scale.imageWidth = image.width;
    scale.imageHeight = image.height;
    text = skeinrow::FormatJson(drawing, scale);
  } else if (options.format == skeinrow::Format::kGcode) {
    text = skeinrow::FormatGcode(machine, skeinrow::GcodeSettingsOf(options), tally);
  } else if (options.format == skeinrow::Format::kHpgl) {
    const skeinrow::Status written = skeinrow::FormatHpgl(machine, text, tally);
    if (!written.ok) return Fail(written.message, kExitFailure);
  } else if (options.format == skeinrow::Format::kDst) {
    skeinrow::DstSettings settings;
    settings.stitchLength = options.stitchLength;
    settings.label = LabelOf(options.input);
    const skeinrow::Status written = skeinrow::FormatDst(machine, settings, text, counts, tally);
    if (!written.ok) return Fail(written.message, kExitFailure);
  } else {
    skeinrow::SvgStyle style;
    style.strokeWidth = options.strokeWidth;
    style.angle = options.angle;
    style.underlayPng = options.underlay ? &png : nullptr;
    style.imageWidth = image.width;
    style.imageHeight = image.height;
    style.dpi = options.dpi;
    text = skeinrow::FormatSvg(drawing, style);
  }
  if (!skeinrow::WriteOutput(options.output, text, error)) return Fail(error, kExitFailure);

  // Notes come once the output is written, so that a failure stays a single line.
  const std::string chosen = skeinrow::DescribeChoice(choice);
  if (!chosen.empty()) std::fprintf(stderr, "skeinrow: note: %s\n", chosen.c_str());
  const std::string empty = EmptyDrawingNote(options, covered, summary, drawing);
  if (!empty.empty()) std::fprintf(stderr, "skeinrow: note: %s\n", empty.c_str());
  if (!high.empty()) std::fprintf(stderr, "skeinrow: %s\n", high.c_str());
  if (!warning.empty()) std::fprintf(stderr, "skeinrow: %s\n", warning.c_str());
  if (options.stats) {
    std::string line = skeinrow::DescribeDrawing(skeinrow::MeasureDrawing(drawing), summary.pieces,
                                                 summary.splitShapes, options.dpi);
    if (skeinrow::IsMachineFormat(options.format)) {
      line += skeinrow::DescribeMachineTime(options, tally, counts);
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
    // Only allocation can throw here: an image or a text too large for memory.
    return Fail("not enough memory", kExitFailure);
  }
}
