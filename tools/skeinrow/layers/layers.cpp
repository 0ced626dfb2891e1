/*
 * Runs the trace stage. TraceImage takes the coverage path or the layered path and catches memory
 * running out around either one. The coverage path rewrites the image's fourth byte as coverage,
 * adds the notes and then traces once. The layered path resets the drawing and turns on per-shape
 * tracing. It then rewrites the fourth byte for each level or ink and traces it at once, so the
 * image's alpha is gone after the first layer. TraceInto moves every pass of one trace into a
 * single layer and adds its counts to the running summary.
 */
#include "tools/skeinrow/layers/layers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/darkness.h"
#include "tools/skeinrow/read/left_out_ink.h"
#include "tools/skeinrow/read/rgb.h"

namespace skeinrow {
namespace {

// Every tone level is drawn in black, so only a level's name tells it apart from the others.
constexpr const char* kLevelColour = "#000000";
// A colour layer's pixels have coverage 255 and the others 0 (InkCoverage): any
// threshold between sees that colour alone.
constexpr int32_t kInkThreshold = 127;

// Traces one level or colour of `image` (its coverage in the fourth byte) with
// `settings`, every pass gathered into `layer`, the summary and canvas added to the
// drawing's.
Status TraceInto(const RgbaImage& image, const TraceSettings& settings, Layer& layer,
                 Drawing& drawing, TraceSummary& summary) {
  // A fresh drawing for each trace, so its passes can be moved into the one layer while the canvas
  // and counts are merged by hand.
  Drawing traced;
  TraceSummary passes;
  const Status status = TraceDrawing(image, settings, traced, passes);
  if (!status.ok) return status;
  for (Pass& pass : traced.layers) {
    for (DrawnPath& path : pass.paths) layer.paths.push_back(std::move(path));
  }
  // The canvas starts at the image's size in TraceLayers, and taking the larger side here means no
  // trace can shrink it.
  drawing.canvasWidth = std::max(drawing.canvasWidth, traced.canvasWidth);
  drawing.canvasHeight = std::max(drawing.canvasHeight, traced.canvasHeight);
  summary.shapes += passes.shapes;
  summary.kept += passes.kept;
  summary.pieces += passes.pieces;
  summary.splitShapes += passes.splitShapes;
  summary.dots += passes.dots;
  summary.joined += passes.joined;
  summary.leftOut += passes.leftOut;
  return Status{};
}

Status TraceLevels(RgbaImage& image, const LayerPlan& plan, const TraceSettings& trace,
                   Drawing& drawing, TraceSummary& summary) {
  // Darkness and blur are worked out once, before the loop: every level reads the same blurred
  // darkness and differs only in the threshold, direction, spacing and crosshatch it is traced
  // with.
  Status status = DarknessCoverage(image, plan.invert);
  if (!status.ok) return status;
  status = BlurCoverage(image, plan.blur);
  if (!status.ok) return status;
  const size_t count = plan.levels.size();
  for (size_t k = 0; k < count; ++k) {
    const ToneLevel& level = plan.levels[k];
    TraceSettings settings = trace;
    settings.threshold = level.threshold;
    settings.direction = level.direction;
    settings.spacing = level.spacing;
    settings.crosshatch = level.crosshatch;
    Layer layer;
    layer.direction = level.direction;
    // For example, k = 0 with three levels gives "level 1 of 3".
    layer.name = "level " + std::to_string(k + 1) + " of " + std::to_string(count);
    layer.colour = kLevelColour;
    status = TraceInto(image, settings, layer, drawing, summary);
    if (!status.ok) return status;
    drawing.layers.push_back(std::move(layer));
  }
  return Status{};
}

Status TraceColours(RgbaImage& image, const LayerPlan& plan, const TraceSettings& trace,
                    Drawing& drawing, TraceSummary& summary) {
  InkColours colours;
  // With a palette, pixels nearest to white go to the paper and get no layer.
  const Rgb white{kFullByte, kFullByte, kFullByte};
  Status status = plan.palette.empty() ? ReduceColours(image, plan.colourCount, colours)
                                       : MatchPalette(image, plan.palette, white, colours);
  if (!status.ok) return status;
  for (size_t k = 0; k < colours.inks.size(); ++k) {
    // Each ink overwrites the fourth byte, so its coverage must be written just before its own
    // trace and not for all inks at once.
    status = InkCoverage(colours, k, image);
    if (!status.ok) return status;
    TraceSettings settings = trace;
    settings.threshold = kInkThreshold;
    Layer layer;
    layer.direction = trace.direction;
    layer.name = ColourName(colours.inks[k]);
    // The ink's colour name serves as both the layer's name and its pen colour.
    layer.colour = layer.name;
    status = TraceInto(image, settings, layer, drawing, summary);
    if (!status.ok) return status;
    drawing.layers.push_back(std::move(layer));
  }
  return Status{};
}

// The coverage of `image` as `choice` reads it, its notes, and its trace. The pixels as
// read are kept for the left-out ink note only until it is made.
Status TraceCoverage(RgbaImage& image, const CoverageChoice& choice, const TraceSettings& trace,
                     TracedImage& traced, Notes& notes) {
  // The pixels as read are copied before ApplyCoverage overwrites their fourth byte, because the
  // left-out ink note compares the two.
  RgbaImage picture = PictureForLeftOutInk(choice, image);
  ApplyCoverage(choice.coverage, image);
  const CoverageCount count = CountCoverage(image, choice.threshold);
  traced.nothingCovered = count.covered == 0;
  AddCoverageNotes(choice, count, notes);
  AddLeftOutInkNote(picture, image, choice.threshold, notes);
  // Frees that copy before the trace, which may need the memory.
  picture = RgbaImage();
  return TraceDrawing(image, trace, traced.drawing, traced.summary);
}

}  // namespace

Status TraceImage(RgbaImage& image, const LayerPlan& plan, const CoverageChoice& choice,
                  const TraceSettings& trace, TracedImage& traced, Notes& notes) {
  // Cleared first, so a failure returns no part of an earlier result.
  traced = TracedImage();
  return CatchOutOfMemory([&] {
    if (plan.kind == LayerKind::kCoverage)
      return TraceCoverage(image, choice, trace, traced, notes);
    return TraceLayers(image, plan, trace, traced.drawing, traced.summary);
  });
}

Status TraceLayers(RgbaImage& image, const LayerPlan& plan, const TraceSettings& trace,
                   Drawing& drawing, TraceSummary& summary) {
  drawing = Drawing();
  summary = TraceSummary();
  drawing.layered = true;
  drawing.canvasWidth = image.width;
  drawing.canvasHeight = image.height;
  TraceSettings perShape = trace;
  // Every level and colour is traced per shape, whatever the caller's settings ask.
  perShape.perShape = true;
  return plan.kind == LayerKind::kLevels ? TraceLevels(image, plan, perShape, drawing, summary)
                                         : TraceColours(image, plan, perShape, drawing, summary);
}

void ScaleDrawing(Drawing& drawing, double sx, double sy) {
  for (Layer& layer : drawing.layers) {
    for (DrawnPath& path : layer.paths) {
      for (Point& p : path.points) {
        p.x *= sx;
        p.y *= sy;
      }
      // Travel is scaled by the smaller factor; for example, sx = 2 and sy = 0.5 halve it.
      path.travel *= std::min(sx, sy);
    }
  }
  drawing.canvasWidth *= sx;
  drawing.canvasHeight *= sy;
}

}  // namespace skeinrow
