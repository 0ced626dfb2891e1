// A layer's mask made fit for the pen: fragments and holes smaller than the hatch can show
// smoothed away, and fills inset by half the pen so that shapes keep their size on paper.
//
// Everything here stands on an exact Euclidean distance transform (squared distances in
// integers, so no rounding) and on morphology with a disc of radius r pixels: a cell lies
// within the disc around another when their squared distance is at most r^2. Round the
// picture lies paper, as on the page: erosion wears a shape that touches the border from
// it too, and closing lets a shape grow past the border before wearing it back, so a shape
// that touches the border still does and a gap between a shape and the border stays open.
// Opening only takes cells away, closing only adds them.
//
// Shapes are 8-connected (cells touching across or at a corner are one shape). A shape
// that the erosion of InsetMask, or the opening of SmoothLevelMask, would erase entirely
// keeps its dots instead: its cells whose squared distance to the nearest unset cell (or
// the paper round the picture) is the largest in the shape, the centres of its widest
// inscribed discs. A small square keeps its centre cell, a line thinner than the disc its
// middle line (a line one or two cells wide all of itself), a dumbbell the centre of its
// wider end (of both when they are alike).
// SmoothLevelMask removes such a shape instead when it has fewer cells than the disc (a
// fragment: a speck smaller than the hatch can draw); InsetMask keeps every shape. Both
// count what they did.
//
// Working memory is O(cells): two bytes a cell for distances down the columns (four for
// SquaredDistances), four for shape labels, one or two for masks, twelve a shape, and for
// a closing the distances and a mask over a margin of r cells round the picture. All of
// it is released on every way out, and running out of it is answered as a failed status
// with the mask unchanged. Time is linear in the cells whatever the radius (a few passes
// down the columns and along the rows), one thread, so the answer depends on nothing but
// the mask.
#ifndef QUARNET_TOOLS_SKEINROW_LAYERS_SMOOTH_MASK_H
#define QUARNET_TOOLS_SKEINROW_LAYERS_SMOOTH_MASK_H

#include <cstdint>
#include <limits>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// The largest radius a mask operation takes, in pixels (as the largest blur).
constexpr double kMaxMaskRadius = 1000.0;
// The squared distance of a cell with no feature anywhere in the mask.
constexpr uint64_t kNoFeature = std::numeric_limits<uint64_t>::max();
// The threshold at which a trace sees exactly the cells CoverageFromMask sets.
constexpr int32_t kMaskThreshold = 127;

// One byte a cell, row-major with no gap between rows: set (any value but 0) where the
// layer draws. Operations answer 0 or 1.
struct Mask {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<unsigned char> cells;
};

// What smoothing or an inset did: the shapes of the mask it was given, the shapes it
// kept as their dots rather than let vanish, and the fragments it removed.
struct MaskChanges {
  int64_t shapes = 0;
  int64_t dotsKept = 0;
  int64_t fragmentsRemoved = 0;
};

// True when the sizes are not negative and the cells are exactly width * height, fewer
// than 2^32 - 1 (shape labels are 32-bit).
bool MaskMatchesSize(const Mask& mask);

// The mask of the pixels whose fourth byte exceeds `threshold` (as a trace cuts them).
// A failed status when the image's buffer does not match its size, or memory runs out.
Status MaskFromCoverage(const RgbaImage& image, int32_t threshold, Mask& mask);

// Writes 255 to the fourth byte of the pixels the mask sets and 0 to the others, for a
// trace at kMaskThreshold. A failed status when a buffer does not match its size or the
// sizes differ; the image is then unchanged.
Status CoverageFromMask(const Mask& mask, RgbaImage& image);

// The squared Euclidean distance from each cell to the nearest set cell (0 on a set
// cell), kNoFeature everywhere when none is set: Felzenszwalb and Huttenlocher's lower
// envelope of parabolas, down the columns and then along the rows, in integers.
Status SquaredDistances(const Mask& mask, std::vector<uint64_t>& squared);

// Morphology by a disc of radius r (0 to kMaxMaskRadius): erosion keeps the cells whose
// disc holds no unset cell, dilation sets the cells whose disc holds a set cell, opening
// is erosion then dilation (removing what is narrower than about 2r), closing dilation
// then erosion (filling holes and gaps narrower than about 2r). A failed status for a radius
// out of range, a mask that does not match its size, or memory running out; the mask is
// then unchanged.
Status ErodeMask(Mask& mask, double radius);
Status DilateMask(Mask& mask, double radius);
Status OpenMask(Mask& mask, double radius);
Status CloseMask(Mask& mask, double radius);

// A level's mask before tracing (radius about half the level's spacing): opened, the
// shapes the opening erases kept as their dots or removed as fragments (see above), then
// closed. Failures as for OpenMask.
Status SmoothLevelMask(Mask& mask, double radius, MaskChanges& changes);

// A fill inset by `radius` (half the pen width): eroded, every shape the erosion erases
// kept as its dots. Failures as for ErodeMask.
Status InsetMask(Mask& mask, double radius, MaskChanges& changes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LAYERS_SMOOTH_MASK_H
