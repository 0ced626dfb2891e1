// Colours: an RGBA picture reduced to a few ink colours and the paper, each ink a
// layer of its own traced through its coverage, lightest first.
#ifndef QUARNET_TOOLS_SKEINROW_LAYERS_COLOURS_H
#define QUARNET_TOOLS_SKEINROW_LAYERS_COLOURS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/read/rgb.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// The most ink colours a picture may be reduced to (with the paper, 256 in all).
constexpr int32_t kMaxInkColours = 255;

// What each pixel was reduced to: inkOf[y * width + x] is 0 for the paper and k + 1 for
// inks[k]. The inks run from the lightest to the darkest (by luminance; ties keep the
// order they were found or given in) and each holds at least one pixel when they come
// from ReduceColours.
struct InkColours {
  int32_t width = 0;
  int32_t height = 0;
  Rgb paper;
  std::vector<Rgb> inks;
  std::vector<int64_t> pixelCounts;  // pixels of each ink
  std::vector<unsigned char> inkOf;  // one a pixel
};

// Reduces the image, each pixel seen on white (OnWhite), to at most inkCount + 1
// colours with Leptonica's median cut (no dithering, every pixel counted, so the same
// pixels always give the same answer), each colour then taken as the mean of its
// pixels. The lightest is the paper, which transparency always joins; the others are
// the inks. Fewer inks come back when the picture holds fewer colours. A failure with a
// one-line reason for an ink count outside 1..kMaxInkColours, a buffer that does not
// match the size, an image Leptonica cannot hold, or memory running out.
Status ReduceColours(const RgbaImage& image, int32_t inkCount, InkColours& colours);

// Gives each pixel, seen on white, the nearest of `paper` and the palette's colours
// (squared distance in RGB; a tie goes to the paper, then to the first given). The
// inks are the palette sorted light to dark, with the pixel count of each (0 for a
// colour nothing is near). A failed status with a one-line reason for an empty palette or more
// than kMaxInkColours colours, a buffer that does not match the size, or memory
// running out.
Status MatchPalette(const RgbaImage& image, const std::vector<Rgb>& palette, Rgb paper,
                    InkColours& colours);

// Writes ink k's coverage (0-based, in the order of colours.inks) into the fourth byte
// of every pixel of `image`: 255 on its pixels, 0 elsewhere, so that a trace at any
// threshold below 255 sees that ink alone. A failure when k is not an ink or the image's
// size is not that of the colours.
Status InkCoverage(const InkColours& colours, size_t k, RgbaImage& image);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_LAYERS_COLOURS_H
