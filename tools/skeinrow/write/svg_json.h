// Writing a traced path as JSON or SVG text.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_SVG_JSON_H
#define QUARNET_TOOLS_SKEINROW_WRITE_SVG_JSON_H

#include <string>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"

namespace skeinrow {

// What JSON says of the drawing's size on paper, when the dpi is known.
struct JsonScale {
  double dpi = 0.0;  // pixels per inch, or 0
  int imageWidth = 0;
  int imageHeight = 0;
};

// A single path: {"canvas": [w, h], "count": n, "points": [[x, y], ...]} and a newline.
// A layered drawing: {"canvas": [w, h], "count": n, "layers": [{"direction": d,
// "paths": [[[x, y], ...], ...], "shapes": [s, ...]}, ...]}, n counting the vertices of
// every path, and "shapes" giving for each path the index of the shape it fills (null
// for a path over the whole image).
// With a dpi, "units": "px", "dpi": N and "page_mm": [w, h] (the image's size in
// millimetres) follow the canvas.
std::string FormatJson(const Drawing& drawing, const JsonScale& scale = JsonScale());

// What an SVG drawing needs beyond the path.
struct SvgStyle {
  double strokeWidth = 1.0;
  double angle = 0.0;  // radians; turns the underlay like the path
  // The source PNG file and its size in pixels, drawn under the path when not empty.
  const std::vector<unsigned char>* underlayPng = nullptr;
  int imageWidth = 0;
  int imageHeight = 0;
  // Pixels per inch, or 0: with it the document's width and height are in millimetres.
  double dpi = 0.0;
};

// An SVG document whose viewBox, in pixels, is centred on the origin and holds the
// image's page, the drawing's canvas, the underlay as turned and every stroke whole
// (each vertex with half the stroke width around it), whichever reaches furthest on
// each axis. A single path is one polyline
// in path order; a layered drawing has one Inkscape layer (<g inkscape:groupmode="layer">) per
// pass, holding a polyline per path in drawing order, with data-shape="s", the index of
// the shape it fills, when it fills one.
std::string FormatSvg(const Drawing& drawing, const SvgStyle& style);

// Standard base64 with padding.
std::string EncodeBase64(const std::vector<unsigned char>& bytes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_SVG_JSON_H
