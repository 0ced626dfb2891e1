// Turning an image, or a shape's runs, so that the module's rows run in a chosen
// direction over it. The turned buffer is kept as its covered runs: a shape's pixels
// are never copied into a buffer of its box.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_TURN_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_TURN_H

#include <cstdint>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// What a turn needs besides the ink and the angle.
struct TurnSettings {
  int32_t threshold = 0;  // TurnAgainst: pixels whose coverage exceeds it are covered
  int64_t maxPixels = 0;  // the largest turned buffer allowed
  int32_t team = 1;       // the threads its rows may be shared among
  // TurnRuns: the box (the image's) whose turned buffer is the grid that the buffer is a
  // window of; an empty one makes the turned box its own grid.
  Box grid{};
};

// Where a point of a turned buffer, from the buffer's corner, lies on the image, from
// the image's corner: turned by the angle about `turnedCentre` and put on `boxCentre`
// (the turned buffer's centre and the turned box's, unless the buffer is a window of a
// grid: then the grid's turned centre, from the window's corner, and the grid box's).
struct TurnFrame {
  Turn turn;
  Point turnedCentre;
  Point boxCentre;
};

inline Point OnImage(const TurnFrame& frame, Point turned) {
  const Point p = TurnPoint(
      frame.turn, Point{turned.x - frame.turnedCentre.x, turned.y - frame.turnedCentre.y});
  return Point{p.x + frame.boxCentre.x, p.y + frame.boxCentre.y};
}

// A turned buffer as its covered runs, rows in order (left to right within a row, no
// two of a row touching), where it lies on the image, and where its corner lies in its
// grid (0, 0 when it is its own).
struct TurnedRuns {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<CoveredRun> runs;
  TurnFrame frame;
  int32_t left = 0;
  int32_t top = 0;
};

// The covered pixels of `box` of the ink (image coordinates, the runs that count: a shape's own),
// turned by -angle (radians) about the box's centre into a buffer just large enough to hold it. A
// path that the module traces over it with `angle` turns back onto the box: the module's
// coordinates, relative to the turned buffer's centre, are the box's own, relative to
// the box's centre.
// Each turned pixel is covered when the box pixel under its centre is, turned by
// `angle` the way the module turns a vertex: (x, y) becomes (c x + s y, c y - s x)
// (nearest pixel). That alone can miss a thin stroke, so every covered box pixel is then
// also put where its own centre lands: each covered pixel keeps at least one covered
// pixel in the turned buffer. Last, a gap of at most 16 pixels between two runs of a
// row is closed when the top and the bottom sides of its pixels lie within kInkReach of
// the ink (SegmentNearInk): the nearest-pixel turn of a stair-stepped edge that runs
// nearly along the rows leaves such gaps, which would split the row. So every point of
// the top side of a turned run lies within kInkReach of the ink. An angle of 0 gives the
// box's own runs. Fails, naming the limit, when the turned buffer would hold more than
// settings.maxPixels pixels, and when memory runs out on the team that makes its rows
// (RunsByBand). The working memory is a bit a box pixel and the runs.
// With a grid (settings.grid, a box holding `box`), the buffer is instead the window
// of the grid's own turned buffer (the grid box turned as above) that holds the turned
// box, its pixels the grid's pixels: the buffers of any two boxes of one grid at one
// angle then share their rows and columns, and a point of the grid lands on the same
// image point through either frame, computed alike. An angle of 0 keeps the box's own
// runs, a window of the grid box itself. The window of the grid box is the grid's whole
// buffer, turned as without a grid.
Status TurnRuns(const InkRows& ink, const Box& box, double angle, const TurnSettings& settings,
                TurnedRuns& turned);

// The image turned as TurnRuns turns its pixels whose coverage exceeds
// settings.threshold, as a buffer with coverage 255 at the covered pixels and 0
// elsewhere.
Status TurnAgainst(const RgbaImage& image, double angle, const TurnSettings& settings,
                   RgbaImage& turned);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_TURN_H
