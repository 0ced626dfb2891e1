// What each stage of the command takes, made once from the command line and the image:
// the only place where the options become the stages' settings.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_SETTINGS_H
#define QUARNET_TOOLS_SKEINROW_CLI_SETTINGS_H

#include <string>
#include <vector>

#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/layers/layers.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/report/stats.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/trace/trace.h"
#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"
#include "tools/skeinrow/write/svg_json.h"

namespace skeinrow {

// How far from the asked length a spacing in whole pixels may be, as a share of it.
constexpr double kSpacingTolerance = 0.01;

// The settings of every stage for one run.
struct StageSettings {
  double dpi = 0.0;         // the image's pixels per inch; 0 when its size is not known
  CoverageChoice coverage;  // what counts as covered, and the threshold
  TraceSettings trace;
  LayerPlan layers;  // tone levels or ink colours
  // The image is traced resampled by this factor when a spacing asked as a length is
  // not a whole number of pixels within kSpacingTolerance (1 when it is, or when the
  // resampled image would pass --max-pixels: a note on the spacing then says what is
  // drawn).
  double resample = 1.0;
  double minStroke = 0.0;  // pixels; strokes shorter are left out
  SvgStyle svg;
  JsonScale json;
  Placement placement;  // the machine formats: the drawing in millimetres
  GcodeJob gcode;
  StitchSettings stitches;
  std::string dstLabel;  // the DST header's label
  MachineTiming timing;  // --stats for a machine file
  // What the settings tell the user: where the dpi came from when it is the resolution
  // the PNG file stores (NoteTopic::kSize), the spacing drawn when it is not the one
  // asked (kSpacing).
  Notes notes;
};

// The settings that the options ask for on this image, decoded and not yet through
// ApplyCoverage; png is its file's bytes, which an SVG underlay draws (and which must
// outlive the settings). The image's resolution is --dpi, or what --width or --height
// makes of its size; a machine format given none takes the resolution the PNG stores
// (pHYs), and says so in a note. A failure of the command line when a size or a length
// on the machine does not fit the image (no finite dpi, a page that is no finite number
// of millimetres, ResolveLengths), when a machine format has no size at all, when the
// image's page is beyond what the G-code's firmware reads (CheckGcodeReach), or when the
// G-code or stitch settings would not keep their meaning once written (CheckGcodeJob,
// CheckStitchSettings).
Status SettingsFor(const Options& options, const RgbaImage& image,
                   const std::vector<unsigned char>& png, StageSettings& settings);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_SETTINGS_H
