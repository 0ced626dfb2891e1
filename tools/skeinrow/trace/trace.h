// Tracing the image into a drawing as the options ask: one path over the whole image,
// or with --per-shape a path for every piece of every shape, in one or two passes.
#ifndef QUARNET_TOOLS_SKEINROW_TRACE_TRACE_H
#define QUARNET_TOOLS_SKEINROW_TRACE_TRACE_H

#include <cstdint>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// What tracing needs to know.
struct TraceSettings {
  int32_t spacing = 4;
  double angle = 0.0;  // radians, --angle
  int32_t threshold = 0;
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
  bool perShape = false;
  bool onePathPerShape = false;  // with perShape: one zig-zag over each whole shape
  int32_t minArea = 0;
  double direction = 0.0;  // degrees
  bool crosshatch = false;
  // With perShape: each piece drawn as a meander (MeanderOver) instead of the fill's
  // zig-zag, and each shape's outlines (OutlineRuns) drawn after its last pass.
  bool meander = false;
  bool outline = false;
  // With perShape: the pieces of a shape are joined by pen-down travel along the ink
  // into one path; otherwise the pen is lifted (a laser turned off) between them.
  bool travelAlongInk = true;
  int64_t maxPixels = kDefaultMaxPixels;  // the largest turned buffer
  bool dpiPage = false;                   // the plain trace's canvas is the image's page (--dpi)
  int32_t team = 1;                       // the threads the trace's stages may share
};

// What was traced, for the notes and --stats.
struct TraceSummary {
  int64_t shapes = 0;  // 8-connected shapes found (--per-shape)
  int64_t kept = 0;    // of them at least --min-area pixels
  int64_t pieces = 0;  // pieces traced, over every layer
  // Shapes whose pass was drawn in more than one path, because the turned buffer parted
  // the shape (a thin neck lost in the turn), counted once a shape and pass.
  int64_t splitShapes = 0;
  // Shapes that no row of any pass's lattice crosses, drawn as a dot (a stroke along
  // their middle row) so that they do not vanish.
  int64_t dots = 0;
  // Pieces of the other shapes that no row crosses (PieceRoles): drawn as the way
  // between the pieces on either end of them, or left to the rows around them.
  int64_t joined = 0;
  int64_t leftOut = 0;
};

// Traces the image:
// - without --per-shape, --direction and --crosshatch: one call of the fill (TraceFill)
//   on the whole image with the settings' numbers, taken as the module answers it;
// - without --per-shape, a pass at a direction d traces the image's runs turned by d
//   (TurnRuns), whose rows run at d over the image where it is: the module's zig-zag
//   over them, or with meander the meander on the rows from the first covered row on;
// - with --per-shape every region of LabelRegions of at least --min-area pixels is
//   taken alone as its runs, turned for the pass (TurnRuns) as a window of the image's
//   own turned buffer, split into pieces (DecomposeRegion, or one piece with
//   --one-path-per-shape) and each piece's zig-zag built from its runs on the pass's
//   lattice (ZigZagOnLattice: the rows 0, spacing, 2 spacing, ... of the image's turned
//   buffer, the same rows for every shape and piece of the pass), with the module's
//   jitter and rotation, split further where a stroke would pass more than a pixel from
//   the shape's pixels (or with meander each piece's meander on the same rows). A piece
//   that no lattice row crosses draws no row: it is drawn as the way along its side
//   when it joins pieces that draw (with travelAlongInk), else not at all (PieceRoles);
//   but when no piece of the shape in any pass has a row, the shape is drawn in its
//   first pass as a dot, a stroke along its middle row (TraceSummary counts each). Each
//   shape of the turned runs is then drawn in one path, its pieces joined by pen-down
//   travel along its pixels (a dead-end piece drawn out and back), or a path a piece in
//   the same order without travelAlongInk (LinkPieces); with outline the shape's
//   contours follow its last pass, each a path of its own. The regions are shared among
//   threads; the answers are kept in region order, so the drawing does not depend on
//   the thread count;
// - --angle then turns the paths about the image's centre as the module turns a path
//   (the single whole-image trace passes it to the fill instead);
// - the paths of each pass are put in drawing order by OrderShapes (a shape's paths
//   kept together and in their order).
// A failed status says why (memory, or a turned buffer over the limit).
Status TraceDrawing(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                    TraceSummary& summary);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRACE_TRACE_H
