// The trace stage as the command runs it: the coverage traced in one pass (or a hatch
// and its crosshatch), or drawings of several pens: a tone level or an ink colour a
// layer, each traced through the per-shape trace at its own threshold, direction and
// spacing; and a drawing traced on a resampled image (a spacing asked as a length)
// brought back to the image's pixels.
#ifndef QUARNET_TOOLS_SKEINROW_LAYERS_LAYERS_H
#define QUARNET_TOOLS_SKEINROW_LAYERS_LAYERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/layers/colours.h"
#include "tools/skeinrow/layers/tones.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/trace/trace.h"

namespace skeinrow {

// What the layers of a drawing stand for: one pass (or a hatch and its crosshatch) of
// the coverage, tone levels of the darkness, or ink colours.
enum class LayerKind { kCoverage, kLevels, kColours };

// The layers asked for. Levels: their thresholds, hatches and the blur and inversion of
// the darkness they are cut from. Colours: colourCount inks found in the picture, or
// the palette's colours matched on white paper.
struct LayerPlan {
  LayerKind kind = LayerKind::kCoverage;
  std::vector<ToneLevel> levels;
  int32_t blur = 0;
  bool invert = false;
  int32_t colourCount = 0;
  std::vector<Rgb> palette;
};

// Traces the levels or the colours of `image` (as read: its fourth byte is alpha, and
// is overwritten with each layer's coverage), each with TraceDrawing per shape from
// `trace` (its threshold, direction, spacing and crosshatch replaced by the level's),
// every pass of a level or colour gathered into one layer named for it: "level K of N"
// in black, or the ink's colour. Colours run from the lightest ink to the darkest, the
// paper left out; a colour no pixel is near keeps its (empty) layer, so that pens keep
// their numbers. The summary adds up the passes'; the canvas is the widest of them.
Status TraceLayers(RgbaImage& image, const LayerPlan& plan, const TraceSettings& trace,
                   Drawing& drawing, TraceSummary& summary);

// A drawing traced from the image, and what the notes and --stats say of it.
struct TracedImage {
  Drawing drawing;
  TraceSummary summary;
  // The coverage as read covers no pixel: the drawing is empty for that reason (never
  // set for levels and colours, whose empty drawing their layers explain).
  bool nothingCovered = false;
};

// Traces `image` as the plan's kind asks, into `traced`:
// - kCoverage: the image's fourth byte overwritten with its coverage as `choice` reads
//   it (ApplyCoverage), the notes on that reading added to `notes` (AddCoverageNotes,
//   AddLeftOutInkNote), then TraceDrawing with `trace`;
// - levels or colours: TraceLayers.
// A failed status says why; memory running out is OutOfMemory().
Status TraceImage(RgbaImage& image, const LayerPlan& plan, const CoverageChoice& choice,
                  const TraceSettings& trace, TracedImage& traced, Notes& notes);

// Multiplies every vertex and the canvas by (sx, sy): a drawing traced on a resampled
// image brought back to the image's own pixels.
void ScaleDrawing(Drawing& drawing, double sx, double sy);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LAYERS_LAYERS_H
