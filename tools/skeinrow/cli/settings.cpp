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
  settings.spacingNote = "--spacing " + asked.text + " is drawn as " + drawn +
                         ", the nearest whole pixels: the image resampled to draw it exactly "
                         "would pass --max-pixels";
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
  if (!status.ok) return UsageFailure(status.message);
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

}  // namespace

Status SettingsFor(const Options& options, const RgbaImage& image,
                   const std::vector<unsigned char>& png, StageSettings& settings) {
  settings = StageSettings();
  Status status = ResolveDpi(options, image.width, image.height, settings.dpi);
  if (!status.ok) return status;
  const bool machine = IsMachineFormat(options.format);
  if (machine && settings.dpi == 0.0) {
    const double stored = image.storedDpi;
    if (stored == 0.0) {
      return UsageFailure(
          "machine output needs the image's size: give --dpi N, --width LENGTH or --height "
          "LENGTH (the PNG stores no resolution)");
    }
    Options withStored = options;
    withStored.dpi = stored;
    status = ResolveDpi(withStored, image.width, image.height, settings.dpi);
    if (!status.ok) return status;
    settings.dpiNote =
        "the image's size on the machine is taken from the resolution the PNG "
        "stores, " +
        GivenNumber(stored) + " dpi (" + StatsNumber(PixelsToMillimetres(image.width, stored)) +
        " x " + StatsNumber(PixelsToMillimetres(image.height, stored)) +
        " mm); give --dpi, --width or --height to choose another";
  }
  const double dpi = settings.dpi;
  TraceSettings& trace = settings.trace;
  SvgStyle& svg = settings.svg;
  status = ResolveLengths(options, dpi, trace.spacing, svg.strokeWidth);
  if (!status.ok) return status;

  settings.coverage =
      ChooseCoverage(options.coverage, options.thresholdGiven, options.threshold, image);
  const bool laser = options.format == Format::kGcode && options.pen == PenKind::kLaser;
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
  trace.dpiPage = dpi > 0.0;

  svg.angle = options.angle;
  svg.underlayPng = options.underlay ? &png : nullptr;
  svg.imageWidth = image.width;
  svg.imageHeight = image.height;
  svg.dpi = dpi;
  settings.json.dpi = dpi;
  settings.json.imageWidth = image.width;
  settings.json.imageHeight = image.height;

  if (dpi > 0.0) settings.placement.millimetresPerPixel = PixelsToMillimetres(1.0, dpi);
  settings.placement.imageWidth = image.width;
  settings.placement.imageHeight = image.height;
  settings.placement.origin = options.origin;
  GcodeJob& gcode = settings.gcode;
  gcode.flavor = options.flavor;
  gcode.feed = options.feed;
  gcode.pen = options.pen;
  gcode.penUpZ = options.penUpZ;
  gcode.power = options.power;
  gcode.servoDown = options.servoDown;
  gcode.servoUp = options.servoUp;
  gcode.penDownCommand = options.penDownCommand;
  gcode.penUpCommand = options.penUpCommand;
  gcode.startCode = options.startCode;
  gcode.endCode = options.endCode;
  gcode.end = options.end;
  gcode.parkAt = options.park;
  StitchSettings& stitches = settings.stitches;
  stitches.stitchLength = options.stitchLength;
  stitches.leastStitch = options.leastStitch;
  stitches.lockStitches = options.lockStitches;
  stitches.lockStitch = options.lockStitch;
  stitches.trimLength = options.trimLength;
  stitches.fillUnderlay = options.fillUnderlay;
  stitches.fillUnderlaySpacing = options.fillUnderlaySpacing;
  stitches.stagger = options.stagger;
  settings.dstLabel = LabelOf(options.input);
  settings.timing.file = MachineFileOf(options.format);
  settings.timing.pen = options.pen;
  settings.timing.feed = options.feed;
  settings.timing.liftSeconds = options.liftSeconds;
  settings.timing.stitchesPerMinute = options.stitchesPerMinute;
  // Values that would change their meaning once written are the command line's fault.
  // The image's page, and room for it twice over (a turned path), must be positions
  // the firmware reads.
  const Placement& placed = settings.placement;
  const double reach = 2.0 * std::max(image.width, image.height) * placed.millimetresPerPixel;
  if (options.format == Format::kGcode && !CheckGcodeReach(options.flavor, reach).ok) {
    return UsageFailure(CheckGcodeReach(options.flavor, reach).message);
  }
  const Status written = options.format == Format::kGcode ? CheckGcodeJob(gcode)
                         : options.format == Format::kDst ? CheckStitchSettings(stitches)
                                                          : Status{};
  if (!written.ok) return UsageFailure(written.message);

  HonourSpacing(options, image, settings);
  // The meander fills evenly (every covered pixel within half the spacing and a pixel of
  // a stroke, where the zig-zag leaves gaps up to twice the spacing along the edges):
  // the machine formats draw it unless --pattern zigzag asks for the zig-zag, or a DST
  // fill underlay, which is sewn across the zig-zag's rows, needs it.
  const bool underlay = options.format == Format::kDst && options.fillUnderlay;
  trace.meander =
      options.pattern == Pattern::kMeander ||
      (options.pattern == Pattern::kNotGiven && IsMachineFormat(options.format) && !underlay);
  trace.outline = options.outline;
  if (!options.minStroke.text.empty()) {
    settings.minStroke = LengthInPixels(options.minStroke.length, dpi);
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
