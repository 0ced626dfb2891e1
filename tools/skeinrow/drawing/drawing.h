// What the command draws, in the terms a plotter, a laser or an embroidery machine
// understands: points, paths drawn pen down, layers drawn with one pen, and the
// drawing that holds them. Every writer (SVG, JSON and machine formats) reads these.
#ifndef QUARNET_TOOLS_SKEINROW_DRAWING_DRAWING_H
#define QUARNET_TOOLS_SKEINROW_DRAWING_DRAWING_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "path/records.h"

namespace quarnet {

// Two vertices are the same when both coordinates are (0 and -0 alike, NaN never). In
// the fill's namespace, so that the standard algorithms and containers find them.
inline bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Point& a, const Point& b) { return !(a == b); }

}  // namespace quarnet

namespace skeinrow {

// A position in pixels relative to the image's centre, x to the right, y down: the
// fill's own vertex.
using quarnet::Point;

// Vertices drawn in order without lifting the pen.
using Path = std::vector<Point>;

// A box of pixels: columns left to right - 1, rows top to bottom - 1.
struct Box {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// A shape's index when the path belongs to no one shape (the whole-image trace).
constexpr int64_t kNoShape = -1;

// A path as the drawing holds it, with what it draws: the 8-connected shape of the
// image it fills (its index in the order of each shape's first pixel, row by row), and
// how much of its length is pen-down travel from one piece of the shape to the next
// rather than fill.
struct DrawnPath {
  Path points;
  int64_t shape = kNoShape;
  double travel = 0.0;  // pixels
};

// Strokes drawn with one pen: its paths in drawing order, the pen lifted between one
// path and the next.
struct Layer {
  double direction = 0.0;  // degrees over the artwork
  std::vector<DrawnPath> paths;
  // The pen's name and its colour as #rrggbb (a tone level's or an ink's), which the
  // writers name the layer and draw it in, and the pen change says; empty for a hatch or crosshatch
  // pass.
  std::string name;
  std::string colour;
};

// A pass of the trace: the strokes at one direction over the artwork. The trace gives
// each pass a layer of its own (a hatch and its crosshatch are two), which the writers
// write as it is; TraceLayers gathers the passes of a level or an ink into the one
// layer of its pen.
using Pass = Layer;

struct Drawing {
  // The canvas in pixels, centred on the origin, as JSON gives it (the SVG document
  // also holds the image's page and the strokes' width). For the single whole-image
  // trace the module's canvas. With --per-shape, --direction, --crosshatch or --dpi
  // the image's page: its width and height, except that a side becomes
  // 2 ceil(largest |x|) (or |y|) where a path leaves the image.
  double canvasWidth = 0.0;
  double canvasHeight = 0.0;
  // Written as layers holding lists of paths (--per-shape or --crosshatch); otherwise
  // the single path is written as the module answered it.
  bool layered = false;
  std::vector<Layer> layers;
};

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_DRAWING_DRAWING_H
