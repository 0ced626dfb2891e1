// skeinrow: traces the fill path of a PNG image with the Quarnet Lua module.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/skeinrow/coverage_choice.h"
#include "tools/skeinrow/hatch.h"
#include "tools/skeinrow/image.h"
#include "tools/skeinrow/lua_host.h"
#include "tools/skeinrow/options.h"
#include "tools/skeinrow/output.h"
#include "tools/skeinrow/units.h"
#include "tools/skeinrow/write_file.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message, int status) {
  std::fprintf(stderr, "skeinrow: %s\n", message.c_str());
  return status;
}

// "12 vertices, drawn 340.5 px (28.83 mm), pen-up travel ..., 3 pen lifts"
std::string StatsLine(const skeinrow::Drawing& drawing, double dpi) {
  const skeinrow::DrawingStats stats = skeinrow::MeasureDrawing(drawing);
  const auto length = [dpi](double pixels) {
    char text[64];
    if (dpi > 0.0) {
      std::snprintf(text, sizeof text, "%.1f px (%.1f mm)", pixels,
                    skeinrow::PixelsToMillimetres(pixels, dpi));
    } else {
      std::snprintf(text, sizeof text, "%.1f px", pixels);
    }
    return std::string(text);
  };
  return std::to_string(stats.vertices) + " vertices, drawn " + length(stats.drawn) +
         ", pen-up travel " + length(stats.travel) + ", " + std::to_string(stats.lifts) +
         " pen lifts";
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
  if (!skeinrow::ReadWholeFile(options.input, png, error)) return Fail(error, kExitFailure);
  skeinrow::RgbaImage image;
  if (!skeinrow::DecodePng(png, image, error, options.maxPixels)) {
    return Fail("'" + options.input + "': " + error, kExitFailure);
  }
  const skeinrow::CoverageChoice choice = skeinrow::ChooseCoverage(options, image);
  options.coverage = choice.coverage;
  options.threshold = choice.threshold;
  skeinrow::ApplyCoverage(options.coverage, image);
  const std::string warning =
      skeinrow::NearlyAllCoveredWarning(choice, skeinrow::CountCoverage(image, options.threshold));

  skeinrow::ModuleSession session;
  skeinrow::Drawing drawing;
  if (skeinrow::OpenModule(skeinrow::ModuleSearchPath(), session, error) !=
          skeinrow::CallStatus::kTraced ||
      skeinrow::TraceDrawing(image, options, session, drawing, error) !=
          skeinrow::CallStatus::kTraced) {
    return Fail(error, kExitFailure);
  }

  std::string text;
  if (options.format == skeinrow::Format::kJson) {
    text = skeinrow::FormatJson(drawing);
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
  if (skeinrow::MeasureDrawing(drawing).vertices == 0) {
    std::fprintf(stderr,
                 "skeinrow: note: no pixel of '%s' is covered above threshold %d; "
                 "the path is empty\n",
                 options.input.c_str(), static_cast<int>(options.threshold));
  }
  if (!warning.empty()) std::fprintf(stderr, "skeinrow: %s\n", warning.c_str());
  if (options.stats) {
    std::fprintf(stderr, "skeinrow: stats: %s\n", StatsLine(drawing, options.dpi).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception&) {
    // Only allocation can throw here: an image or a path too large for memory.
    return Fail("not enough memory", kExitFailure);
  }
}
