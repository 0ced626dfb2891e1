/*
 * Builds every stage's settings from the options and the decoded image. It resolves the dpi first,
 * because the lengths and the millimetre scale depend on it, and returns at the first failing
 * Status. It then picks the coverage, whose threshold the trace takes, and copies the options into
 * the trace, SVG, JSON, placement, G-code, DST and timing settings.
 */
#include "tools/skeinrow/settings.h"

#include <string>

#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

// The DST label: the input file's name without its folder and extension.
std::string LabelOf(const std::string& input) {
  if (input == "-") return "skeinrow";
  // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept:
  // "scans/cat.png" gives "cat.png", and then "cat".
  std::string name = input.substr(input.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // dot > 0 keeps a name that starts with its only dot, such as ".png", whole rather than empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Every format other than HPGL and DST is timed as G-code.
MachineFile MachineFileOf(Format format) {
  return format == Format::kHpgl  ? MachineFile::kHpgl
         : format == Format::kDst ? MachineFile::kDst
                                  : MachineFile::kGcode;
}

}  // namespace

Status SettingsFor(const Options& options, const RgbaImage& image,
                   const std::vector<unsigned char>& png, StageSettings& settings) {
  // Reset first, so that fields left unset below hold their defaults rather than values from an
  // earlier call.
  settings = StageSettings();
  Status status = ResolveDpi(options, image.width, image.height, settings.dpi);
  if (!status.ok) return status;
  const double dpi = settings.dpi;
  TraceSettings& trace = settings.trace;
  SvgStyle& svg = settings.svg;
  status = ResolveLengths(options, dpi, trace.spacing, svg.strokeWidth);
  if (!status.ok) return status;

  // Chosen before the trace settings, since trace.threshold takes the threshold it settles on.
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
  // Only the address is stored, so `png` must outlive any use of the SVG settings.
  svg.underlayPng = options.underlay ? &png : nullptr;
  svg.imageWidth = image.width;
  svg.imageHeight = image.height;
  svg.dpi = dpi;
  settings.json.dpi = dpi;
  settings.json.imageWidth = image.width;
  settings.json.imageHeight = image.height;

  // With no dpi above 0, millimetresPerPixel keeps its default.
  if (dpi > 0.0) settings.placement.millimetresPerPixel = PixelsToMillimetres(1.0, dpi);
  settings.placement.imageWidth = image.width;
  settings.placement.imageHeight = image.height;
  settings.placement.origin = options.origin;
  GcodeSettings& gcode = settings.gcode;
  gcode.feed = options.feed;
  gcode.pen = options.pen;
  gcode.penUpZ = options.penUpZ;
  gcode.power = options.power;
  gcode.servoDown = options.servoDown;
  gcode.servoUp = options.servoUp;
  gcode.penDownCommand = options.penDownCommand;
  gcode.penUpCommand = options.penUpCommand;
  settings.dst.stitchLength = options.stitchLength;
  settings.dst.label = LabelOf(options.input);
  settings.timing.file = MachineFileOf(options.format);
  settings.timing.pen = options.pen;
  settings.timing.feed = options.feed;
  settings.timing.liftSeconds = options.liftSeconds;
  return Status{};
}

}  // namespace skeinrow
