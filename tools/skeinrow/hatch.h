// The drawing the command writes: one or two passes of strokes (hatch and
// crosshatch), each made of one path over the whole image or one path per shape.
#ifndef QUARNET_TOOLS_SKEINROW_HATCH_H
#define QUARNET_TOOLS_SKEINROW_HATCH_H

#include <string>
#include <vector>

#include "tools/skeinrow/image.h"
#include "tools/skeinrow/lua_host.h"
#include "tools/skeinrow/options.h"

namespace skeinrow {

// One pass of strokes, drawn with one pen: its paths in drawing order, each a flat
// list x1, y1, x2, y2, ... in pixels relative to the image's centre, y down.
struct HatchLayer {
  double direction = 0.0;  // degrees over the artwork
  std::vector<std::vector<double>> paths;
};

struct Drawing {
  // The document's size in pixels, centred on the origin. For the single whole-image
  // trace the module's canvas. With --per-shape, --direction, --crosshatch or --dpi
  // the image's page: its width and height, except that a side becomes
  // 2 ceil(largest |x|) (or |y|) where a path leaves the image.
  double canvasWidth = 0.0;
  double canvasHeight = 0.0;
  // Written as layers holding lists of paths (--per-shape or --crosshatch); otherwise
  // the single path is written as the module answered it.
  bool layered = false;
  std::vector<HatchLayer> layers;
};

// Traces the image as the options ask, through the session's module:
// - without --per-shape, --direction and --crosshatch: one call on the whole image
//   with the options' numbers, taken as the module answers it;
// - a pass at a direction d other than 0 traces TurnAgainst(buffer, d) with angle d,
//   which lays the strokes at d over the buffer where it is;
// - with --per-shape every region of LabelRegions of at least --min-area pixels is
//   traced alone in a buffer of its bounding box (RegionImage, threshold 0) and its
//   path moved from the box's centre to its place in the image; the regions are
//   shared among threads, each with a session of its own that loads the module
//   files of `session`, and the answers kept in region order;
// - --angle then turns the paths about the image's centre as the module turns a path
//   (the single whole-image trace passes it to the module instead);
// - the paths of each pass are put in drawing order by OrderPaths.
// kTraced, or the status and message of the first failing call in region order.
// Throws std::bad_alloc when memory for the buffers can't be had.
CallStatus TraceDrawing(const RgbaImage& image, const Options& options, ModuleSession& session,
                        Drawing& drawing, std::string& error);

// Puts paths in a drawing order that keeps pen-up travel short: starting from
// (startX, startY), the next path is always the one with an end nearest to where the
// pen is (greedy nearest neighbour); a path nearer by its last vertex is reversed, a
// zig-zag reading the same either way. Ties go to the earlier path, its first vertex
// before its last.
void OrderPaths(std::vector<std::vector<double>>& paths, double startX, double startY);

// What drawing the paths costs a plotter, in pixels.
struct DrawingStats {
  int64_t vertices = 0;
  double drawn = 0.0;   // length of every path, pen down
  double travel = 0.0;  // pen up, from each path's last vertex to the next one's first
  int64_t lifts = 0;    // pen lifts between paths: paths - 1 in each layer
};

DrawingStats MeasureDrawing(const Drawing& drawing);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_HATCH_H
