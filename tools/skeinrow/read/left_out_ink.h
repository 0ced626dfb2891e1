// Left-out ink: ink that the dark reading of a picture leaves out although its colour
// plainly differs from the paper, and the note that names the option that keeps it.
#ifndef QUARNET_TOOLS_SKEINROW_READ_LEFT_OUT_INK_H
#define QUARNET_TOOLS_SKEINROW_READ_LEFT_OUT_INK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/coverage.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/read/rgb.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// A pixel counts in the check below when its alpha is at least this.
constexpr int32_t kOpaqueEnough = 128;
// A colour differs plainly from the paper when one of its channels differs by more.
constexpr int32_t kPlainDifference = 64;
// Left-out ink is worth a note from this many pixels, and from this share of the
// picture (one pixel in kLeftOutShareDivisor).
constexpr int64_t kLeftOutPixels = 16;

// How near (in pixels, across or diagonally) a left-out pixel may lie to a covered one
// and still count as the edge of that ink, not as ink of its own: an anti-aliased or
// scanned outline is one or two pixels of the colours between ink and paper.
constexpr int32_t kInkEdgeReach = 2;
constexpr int64_t kLeftOutShareDivisor = 1000;

// What the dark reading leaves out: the opaque-enough pixels not covered (coverage at or
// below the threshold) whose colour on white (OnWhite) differs plainly from the paper,
// which is the commonest colour (in bins of 8 levels a channel, their mean) of the
// opaque-enough pixels left out. Pixels within kInkEdgeReach of a covered pixel are the
// ink's own edge and are not counted. `colour` is the commonest of the plainly different
// ones, the box holds them all, and `noteworthy` is set
// when they reach kLeftOutPixels and one kLeftOutShareDivisor-th of the picture.
struct LeftOutInk {
  int64_t pixels = 0;
  Box box;
  Rgb paper;
  Rgb colour;
  bool noteworthy = false;
};

// Finds the left-out ink of `picture` (the pixels as read) given the coverage of its
// dark reading (the fourth byte of `coverage`, an image of the same size) and the
// threshold it was cut at. A failed status with a one-line reason when a buffer does not match
// its size or the two sizes differ.
Status FindLeftOutInk(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold,
                      LeftOutInk& found);

// The pixels as read, kept for AddLeftOutInkNote before ApplyCoverage overwrites their
// fourth byte: a copy of `image` when `choice` reads dark ink; empty for alpha coverage,
// or when memory does not allow a copy (the note is then passed over).
RgbaImage PictureForLeftOutInk(const CoverageChoice& choice, const RgbaImage& image);

// Adds a kLeftOut note to `notes` when the dark reading leaves out a plain colour (a
// yellow square on white), naming the option that keeps it: `picture` holds the pixels
// as read (PictureForLeftOutInk: no note when it is empty), `coverage` the dark reading
// cut at `threshold`. A colour lighter than the paper in every channel (white on a grey
// page) is no ink left out. A check that fails (memory) is passed over: a note never
// stops the run.
void AddLeftOutInkNote(const RgbaImage& picture, const RgbaImage& coverage, int32_t threshold,
                       Notes& notes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_LEFT_OUT_INK_H
