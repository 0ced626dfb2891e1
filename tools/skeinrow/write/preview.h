// A picture of what a machine does with a file: its moves (preview_moves.h) drawn on
// white paper at the width of the pen (the beam, the thread) so that a user sees the
// page before the machine draws it.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_H
#define QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/read/rgb.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/preview_moves.h"

namespace skeinrow {

// The largest side a preview may be given, in pixels.
constexpr int32_t kLongestPreviewSide = 10000;

// How the page is drawn.
struct PreviewStyle {
  double penWidth = 0.3;             // mm: the pen's line, the laser's beam, the thread
  double pixelsPerMillimetre = 0.0;  // 0: the most that keep the page within longestSide
  int32_t longestSide = 2000;        // pixels, at most kLongestPreviewSide
  bool showTravel = true;
  Rgb travelColour{70, 130, 220};  // a pale blue
  double travelOpacity = 0.35;     // 0 to 1
};

// Where the page lies: the millimetre position of its top-left corner, its scale and
// its size. Pixel (i, j) covers x from left + i / pixelsPerMillimetre and y from top -
// j / pixelsPerMillimetre, one pixel further right and down.
struct PreviewPage {
  double left = 0.0;
  double top = 0.0;
  double pixelsPerMillimetre = 1.0;
  int32_t width = 1;
  int32_t height = 1;
};

// The page of the moves: the box that holds the start, every move and the origin, with
// a margin of half the pen's width and 2 % of the box's longer side all round. At
// style.pixelsPerMillimetre, or (for 0, or where that would go beyond longestSide) the
// scale that makes the page's longer side longestSide pixels. Fails on a style out of
// range (a pen width that isn't above 0 and at most 1000 mm, a side outside 1 to
// kLongestPreviewSide, a negative scale, an opacity outside 0 to 1) or a move that
// isn't finite or lies beyond kFarthestPreviewMillimetres.
Status PreviewPageOf(const MachineMoves& moves, const PreviewStyle& style, PreviewPage& page);

// The moves drawn on the page (PreviewPageOf) as opaque sRGB pixels on white paper,
// with the page's scale as the image's resolution. Each run of drawn moves with one pen
// is a stroke of ink penWidth wide with round ends, anti-aliased by the share of each
// pixel it covers, inked once however often the run passes over a pixel; strokes are
// laid over the paper and over each other by multiplying light (in linear light), so
// ink over ink is darker, as on paper. With showTravel, the travel is a 1-pixel line of
// travelColour at travelOpacity, never darker where travel lines cross. The same moves
// give the same pixels.
Status RenderPreview(const MachineMoves& moves, const PreviewStyle& style, RgbaImage& image);

// The image as PNG: 8-bit RGB when every pixel is opaque, RGBA otherwise, sRGB, with
// the image's resolution (storedDpi) in a pHYs chunk when it has one. Fails (the
// output's fault) on an image whose pixels don't match its size, or when libpng fails.
Status EncodePreviewPng(const RgbaImage& image, std::string& bytes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_PREVIEW_H
