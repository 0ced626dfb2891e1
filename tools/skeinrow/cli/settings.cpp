#include "tools/skeinrow/cli/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

// The DST label: the input file's name without its folder and extension.
std::string LabelOf(const std::string& input) {
  if (input == "-") return "skeinrow";
  std::string name = input.substr(input.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

MachineFile MachineFileOf(Format format) {
  return format == Format::kHpgl  ? MachineFile::kHpgl
         : format == Format::kDst ? MachineFile::kDst
                                  : MachineFile::kGcode;
}

// A spacing asked as a length honoured within kSpacingTolerance: the pixels as they
// are when the rounded spacing is near enough; otherwise the image resampled by
// ceil(pixels) / pixels, so that a whole number of its pixels is the length (the
// minimum area in its pixels with it), unless that would pass --max-pixels, when the
// note says what spacing is drawn.
void HonourSpacing(const Options& options, const RgbaImage& image, StageSettings& settings) {
  const PendingLength& asked = options.spacingLength;
  if (asked.text.empty()) return;
  const double exact = LengthInPixels(asked.length, settings.dpi);
  TraceSettings& trace = settings.trace;
  if (!(exact > 0.0) || std::fabs(trace.spacing - exact) <= kSpacingTolerance * exact) return;
  const double rows = std::ceil(exact);
  const double scale = rows / exact;
  const double pixels = static_cast<double>(image.width) * image.height * scale * scale;
  if (pixels <= static_cast<double>(options.maxPixels) && rows <= INT32_MAX) {
    settings.resample = scale;
    trace.spacing = static_cast<int32_t>(rows);
    trace.minArea = static_cast<int32_t>(
        std::min(static_cast<double>(INT32_MAX), std::round(options.minArea * scale * scale)));
    return;
  }
  std::string drawn = std::to_string(trace.spacing) + " px";
  if (settings.dpi > 0.0) {
    drawn += " (" + GivenNumber(PixelsToMillimetres(trace.spacing, settings.dpi)) + " mm)";
  }
  AddNote(settings.notes, NoteTopic::kSpacing,
          "--spacing " + asked.text + " is drawn as " + drawn +
              ", the nearest whole pixels: the image resampled to draw it exactly would pass "
              "--max-pixels");
}

// The tone levels asked for, at the trace's spacing, with --level-hatch's hatches in the
// image's pixels (times the resampling).
Status LevelsFor(const Options& options, StageSettings& settings) {
  LayerPlan& plan = settings.layers;
  plan.kind = LayerKind::kLevels;
  plan.blur = options.blur;
  plan.invert = options.invert;
  const Status status =
      options.levelCount > 0
          ? EvenToneLevels(options.levelCount, settings.trace.spacing, plan.levels)
          : ToneLevelsAt(options.levelThresholds, settings.trace.spacing, plan.levels);
  if (!status.ok) return status;
  for (size_t k = 0; k < options.levelHatches.size() && k < plan.levels.size(); ++k) {
    const LevelHatch& hatch = options.levelHatches[k];
    plan.levels[k].direction = hatch.direction;
    plan.levels[k].spacing = static_cast<int32_t>(
        std::min(static_cast<double>(INT32_MAX),
                 std::max(1.0, std::round(hatch.spacing * settings.resample))));
    plan.levels[k].crosshatch = hatch.crosshatch;
  }
  return Status{};
}

// The image's page in millimetres at `dpi` must be a finite size, with room for a
// document twice as wide and high (a turned or jittered path, the strokes' width).
Status CheckPageSize(int imageWidth, int imageHeight, double dpi) {
  const double side = std::max(imageWidth, imageHeight);
  if (std::isfinite(PixelsToMillimetres(4.0 * side, dpi))) return Status{};
  return UsageFailure("--dpi " + GivenNumber(dpi) + " makes the " + std::to_string(imageWidth) +
                      " x " + std::to_string(imageHeight) +
                      " image's page too large for a number of millimetres: give a larger dpi");
}

// The image's resolution into settings.dpi, as SettingsFor takes it, with the note on
// the resolution the PNG stores when a machine format takes it.
Status ResolveDpi(const Options& options, const RgbaImage& image, StageSettings& settings) {
  double& dpi = settings.dpi;
  dpi = options.dpi;
  if (options.widthMm > 0.0 || options.heightMm > 0.0) {
    dpi = options.widthMm > 0.0 ? image.width * kMillimetresPerInch / options.widthMm
                                : image.height * kMillimetresPerInch / options.heightMm;
    if (!(dpi > 0.0) || !std::isfinite(dpi)) {
      return UsageFailure("the image is too small or too large for that size on the machine");
    }
  }
  const bool stored = dpi == 0.0 && IsMachineFormat(options.format);
  if (stored) {
    if (image.storedDpi == 0.0) {
      return UsageFailure(
          "machine output needs the image's size: give --dpi N, --width LENGTH or --height "
          "LENGTH (the PNG stores no resolution)");
    }
    dpi = image.storedDpi;
  }
  if (dpi == 0.0) return Status{};
  const Status page = CheckPageSize(image.width, image.height, dpi);
  if (!page.ok || !stored) return page;
  AddNote(settings.notes, NoteTopic::kSize,
          "the image's size on the machine is taken from the resolution the PNG stores, " +
              GivenNumber(dpi) + " dpi (" + StatsNumber(PixelsToMillimetres(image.width, dpi)) +
              " x " + StatsNumber(PixelsToMillimetres(image.height, dpi)) +
              " mm); give --dpi, --width or --height to choose another");
  return page;
}

// The trace's settings besides the spacing (ResolveLengths) and what the spacing asked
// as a length changes (HonourSpacing).
void TraceFor(const Options& options, StageSettings& settings) {
  TraceSettings& trace = settings.trace;
  const bool laser = options.format == Format::kGcode && options.gcode.pen == PenKind::kLaser;
  trace.angle = options.angle;
  trace.threshold = settings.coverage.threshold;
  trace.jitterX = options.jitterX;
  trace.jitterY = options.jitterY;
  trace.seed = options.seed;
  trace.perShape = TracesPerShape(options);
  trace.onePathPerShape = options.onePathPerShape;
  trace.minArea = options.minArea;
  trace.direction = options.direction;
  trace.crosshatch = options.crosshatch;
  // Along the ink unless said, except for a laser, which would burn the travel twice.
  trace.travelAlongInk =
      options.travel == Travel::kAlongInk || (options.travel == Travel::kNotGiven && !laser);
  trace.maxPixels = options.maxPixels;
  trace.dpiPage = settings.dpi > 0.0;
  // The meander fills evenly (every covered pixel within about the spacing and a pixel
  // of a stroke, where the zig-zag leaves gaps up to twice the spacing along the edges):
  // the machine formats draw it unless --pattern zigzag asks for the zig-zag, or a DST
  // fill underlay, which is sewn across the zig-zag's rows, needs it.
  const bool underlay = options.format == Format::kDst && options.stitches.fillUnderlay;
  trace.meander =
      options.pattern == Pattern::kMeander ||
      (options.pattern == Pattern::kNotGiven && IsMachineFormat(options.format) && !underlay);
  trace.outline = options.outline;
}

// What the writers take: the options' records, with what follows from the image and
// the format.
void WritersFor(const Options& options, const RgbaImage& image,
                const std::vector<unsigned char>& png, StageSettings& settings) {
  const double dpi = settings.dpi;
  SvgStyle& svg = settings.svg;
  svg.angle = options.angle;
  svg.underlayPng = options.underlay ? &png : nullptr;
  svg.imageWidth = image.width;
  svg.imageHeight = image.height;
  svg.dpi = dpi;
  settings.json.dpi = dpi;
  settings.json.imageWidth = image.width;
  settings.json.imageHeight = image.height;
  settings.placement = options.placement;
  if (dpi > 0.0) settings.placement.millimetresPerPixel = PixelsToMillimetres(1.0, dpi);
  settings.placement.imageWidth = image.width;
  settings.placement.imageHeight = image.height;
  settings.gcode = options.gcode;
  settings.stitches = options.stitches;
  settings.dstLabel = LabelOf(options.input);
  // --stats times the file at the G-code job's feed, for its pen.
  settings.timing = options.timing;
  settings.timing.file = MachineFileOf(options.format);
  settings.timing.pen = options.gcode.pen;
  settings.timing.feed = options.gcode.feed;
}

// Whether the format's writer takes its settings as they are: the image's page, and
// room for it twice over (a turned path), must be positions the G-code's firmware
// reads, and the job or the stitches must keep their meaning once written.
Status CheckWritable(const RgbaImage& image, Format format, const StageSettings& settings) {
  if (format == Format::kGcode) {
    const double reach =
        2.0 * std::max(image.width, image.height) * settings.placement.millimetresPerPixel;
    const Status reached = CheckGcodeReach(settings.gcode.flavor, reach);
    if (!reached.ok) return reached;
    return CheckGcodeJob(settings.gcode);
  }
  return format == Format::kDst ? CheckStitchSettings(settings.stitches) : Status{};
}

}  // namespace

Status SettingsFor(const Options& options, const RgbaImage& image,
                   const std::vector<unsigned char>& png, StageSettings& settings) {
  settings = StageSettings();
  Status status = ResolveDpi(options, image, settings);
  if (status.ok) {
    status =
        ResolveLengths(options, settings.dpi, settings.trace.spacing, settings.svg.strokeWidth);
  }
  if (!status.ok) return status;
  settings.coverage =
      ChooseCoverage(options.coverage, options.thresholdGiven, options.threshold, image);
  TraceFor(options, settings);
  WritersFor(options, image, png, settings);
  status = CheckWritable(image, options.format, settings);
  if (!status.ok) return status;
  HonourSpacing(options, image, settings);
  if (!options.minStroke.text.empty()) {
    settings.minStroke = LengthInPixels(options.minStroke.length, settings.dpi);
  }
  if (options.levelCount > 0 || !options.levelThresholds.empty()) {
    return LevelsFor(options, settings);
  }
  if (options.colourCount > 0 || !options.palette.empty()) {
    settings.layers.kind = LayerKind::kColours;
    settings.layers.colourCount = options.colourCount;
    settings.layers.palette = options.palette;
  }
  return Status{};
}

}  // namespace skeinrow
