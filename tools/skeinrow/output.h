// Writing a traced path as JSON or SVG text.
#ifndef QUARNET_TOOLS_SKEINROW_OUTPUT_H
#define QUARNET_TOOLS_SKEINROW_OUTPUT_H

#include <string>
#include <vector>

#include "tools/skeinrow/lua_host.h"

namespace skeinrow {

// Decimal text that reads back as the same double: a whole number in plain digits
// ("200", "-1000000", "1000000000000000000000"), any other number in its shortest
// form ("-0.5", "1e-07"); "null" for a NaN or an infinity, which JSON cannot spell.
std::string FormatNumber(double value);

// {"canvas": [w, h], "count": n, "points": [[x, y], ...]} and a newline.
std::string FormatJson(const TracedPath& path);

// What an SVG drawing needs beyond the path.
struct SvgStyle {
  double strokeWidth = 1.0;
  double angle = 0.0;  // radians; turns the underlay like the path
  // The source PNG file and its size in pixels, drawn under the path when not empty.
  const std::vector<unsigned char>* underlayPng = nullptr;
  int imageWidth = 0;
  int imageHeight = 0;
};

// An SVG document of the canvas size whose viewBox is centred on the origin,
// holding the vertices as one polyline in path order.
std::string FormatSvg(const TracedPath& path, const SvgStyle& style);

// Standard base64 with padding.
std::string EncodeBase64(const std::vector<unsigned char>& bytes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_OUTPUT_H
