/*
 * Turns a Drawing into JSON or SVG text, with every number formatted by DocumentNumber. FormatJson
 * writes the canvas, the page size in millimetres when a dpi is given, and a vertex count. It then
 * writes either the single path's points or, for a layered drawing, each layer's direction, paths
 * and shape indices. FormatSvg first sizes a document centred on the origin with DocumentSize,
 * then emits the optional turned PNG underlay (base64 by EncodeBase64), then one polyline or one
 * Inkscape layer group per layer.
 */
#include "tools/skeinrow/write/svg_json.h"

#include <algorithm>
#include <cmath>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

// Pairs per line of a points attribute: with 17 points the lines hold 8, 8 and 1 pairs.
constexpr int kPointsPerLine = 8;
constexpr double kUnderlayOpacity = 0.3;
// Strokes of unnamed layers alternate by index: even layers black, odd layers blue.
constexpr const char* kLayerColours[] = {"black", "#1f4e9c"};
// The standard base64 alphabet, indexed by six-bit values 0 to 63.
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Pair(double x, double y, const char* separator) {
  return DocumentNumber(x) + separator + DocumentNumber(y);
}

// <image> of the source PNG at its place in pixel coordinates, centred on the origin
// and turned by the angle the same way the module turns the path.
std::string UnderlayElement(const SvgStyle& style) {
  const double c = std::cos(style.angle);
  const double s = std::sin(style.angle);
  // The image's corner sits at minus half its size, so its centre is the origin, the point the
  // rotation below turns about.
  std::string element = "  <image x=\"" + DocumentNumber(style.imageWidth * -0.5) + "\" y=\"" +
                        DocumentNumber(style.imageHeight * -0.5) + "\" width=\"" +
                        DocumentNumber(style.imageWidth) + "\" height=\"" +
                        DocumentNumber(style.imageHeight) + "\"";
  // SVG matrix(a b c d 0 0) maps (x, y) to (a·x + c·y, b·x + d·y), a pure rotation with no
  // translation, so the centre stays at the origin.
  element += " transform=\"matrix(" + DocumentNumber(c) + " " + DocumentNumber(0.0 - s) + " " +
             DocumentNumber(s) + " " + DocumentNumber(c) + " 0 0)\"";
  element += " opacity=\"" + DocumentNumber(kUnderlayOpacity) +
             "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\"";
  // Dereferences underlayPng; FormatSvg calls this only when it is non-null and non-empty.
  element +=
      "\n    xlink:href=\"data:image/png;base64," + EncodeBase64(*style.underlayPng) + "\"/>\n";
  return element;
}

// The points attribute's text: "x,y x,y ...", a few pairs per line.
std::string PointsText(const Path& path) {
  std::string text;
  for (size_t k = 0; k < path.size(); ++k) {
    // A newline goes before pair k when k is a multiple of kPointsPerLine, never before the first
    // pair.
    if (k > 0) text += k % kPointsPerLine == 0 ? "\n      " : " ";
    text += Pair(path[k].x, path[k].y, ",");
  }
  return text;
}

// [[x, y], ...]
std::string JsonPoints(const Path& path) {
  std::string json = "[";
  for (size_t k = 0; k < path.size(); ++k) {
    if (k > 0) json += ", ";
    json += "[" + Pair(path[k].x, path[k].y, ", ") + "]";
  }
  return json + "]";
}

// The one path of a drawing that is not layered; empty when nothing is covered.
Path SinglePath(const Drawing& drawing) {
  // An empty first layer yields an empty path, written as count 0 with no points.
  if (drawing.layers.empty() || drawing.layers[0].paths.empty()) return {};
  return drawing.layers[0].paths[0].points;
}

// "1 hatch at 30°", "2 crosshatch at 120°": numbered for plotter tools that plot by layer.
std::string LayerLabel(size_t index, double direction) {
  // Index 0 gives "1 hatch at …" and every later index "N crosshatch at …", followed by a degree
  // sign.
  return std::to_string(index + 1) + (index == 0 ? " hatch at " : " crosshatch at ") +
         DocumentNumber(direction) + "\u00b0";
}

struct SvgSize {
  double width;
  double height;
};

// The document: the image's page, the drawing's canvas, the turned underlay and the
// strokes' extent, each centred on the origin, whichever is widest and whichever
// highest.
SvgSize DocumentSize(const Drawing& drawing, const SvgStyle& style) {
  // The 0.0 floor keeps the half extents from going negative.
  double halfW = std::max({drawing.canvasWidth, static_cast<double>(style.imageWidth), 0.0}) * 0.5;
  double halfH =
      std::max({drawing.canvasHeight, static_cast<double>(style.imageHeight), 0.0}) * 0.5;
  if (style.underlayPng != nullptr && !style.underlayPng->empty()) {
    // The underlay turns with the path: its box after the turn.
    const double c = std::fabs(std::cos(style.angle));
    const double s = std::fabs(std::sin(style.angle));
    // Box of the turned image: at 90° (c = 0, s = 1) a 100 by 50 image needs half extents of 25 by
    // 50.
    halfW = std::max(halfW, (c * style.imageWidth + s * style.imageHeight) * 0.5);
    halfH = std::max(halfH, (s * style.imageWidth + c * style.imageHeight) * 0.5);
  }
  // Half the stroke width, so a vertex's stroke edge stays inside the document.
  const double margin = style.strokeWidth * 0.5;
  for (const Layer& layer : drawing.layers) {
    for (const DrawnPath& path : layer.paths) {
      for (const Point& p : path.points) {
        // NaN coordinates (a NaN angle) reach nowhere.
        halfW = std::max(halfW, std::fabs(p.x) + margin);
        halfH = std::max(halfH, std::fabs(p.y) + margin);
      }
    }
  }
  // The viewBox is centred, so each full size is twice the furthest reach.
  return SvgSize{2.0 * halfW, 2.0 * halfH};
}

}  // namespace

std::string FormatJson(const Drawing& drawing, const JsonScale& scale) {
  std::string json =
      "{\"canvas\": [" + Pair(drawing.canvasWidth, drawing.canvasHeight, ", ") + "], ";
  if (scale.dpi > 0.0) {
    // The page size comes from the image's pixels: 300 px at 300 dpi gives 25.4 mm.
    json += "\"units\": \"px\", \"dpi\": " + DocumentNumber(scale.dpi) + ", \"page_mm\": [" +
            Pair(PixelsToMillimetres(scale.imageWidth, scale.dpi),
                 PixelsToMillimetres(scale.imageHeight, scale.dpi), ", ") +
            "], ";
  }
  json += "\"count\": ";
  // A single path counts its own points; a layered drawing counts the vertices MeasureDrawing
  // reports.
  if (!drawing.layered) {
    const Path path = SinglePath(drawing);
    return json + std::to_string(path.size()) + ", \"points\": " + JsonPoints(path) + "}\n";
  }
  json += std::to_string(MeasureDrawing(drawing).vertices) + ", \"layers\": [";
  for (size_t i = 0; i < drawing.layers.size(); ++i) {
    const Layer& layer = drawing.layers[i];
    json += std::string(i > 0 ? ", " : "") + "{";
    // Name and colour are written only for named layers.
    if (!layer.name.empty()) {
      json += "\"name\": \"" + layer.name + "\", \"colour\": \"" + layer.colour + "\", ";
    }
    json += "\"direction\": " + DocumentNumber(layer.direction) + ", \"paths\": [";
    for (size_t k = 0; k < layer.paths.size(); ++k) {
      json += (k > 0 ? ", " : "") + JsonPoints(layer.paths[k].points);
    }
    json += "], \"shapes\": [";
    for (size_t k = 0; k < layer.paths.size(); ++k) {
      const int64_t shape = layer.paths[k].shape;
      // kNoShape, a path over the whole image, is written as null.
      json +=
          (k > 0 ? ", " : "") + (shape == kNoShape ? std::string("null") : std::to_string(shape));
    }
    json += "]}";
  }
  return json + "]}\n";
}

std::string FormatSvg(const Drawing& drawing, const SvgStyle& style) {
  const SvgSize document = DocumentSize(drawing, style);
  const double w = document.width;
  const double h = document.height;
  std::string size = "width=\"" + DocumentNumber(w) + "\" height=\"" + DocumentNumber(h) + "\"";
  // With a dpi, width and height become millimetres while the viewBox stays in pixels, so the
  // content scales to paper size.
  if (style.dpi > 0.0) {
    size = "width=\"" + DocumentNumber(PixelsToMillimetres(w, style.dpi)) + "mm\" height=\"" +
           DocumentNumber(PixelsToMillimetres(h, style.dpi)) + "mm\"";
  }
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  // The Inkscape namespace is declared only when layer groups will use it.
  if (drawing.layered)
    svg += "\n     xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"";
  svg += " " + size + " viewBox=\"" + DocumentNumber(w * -0.5) + " " + DocumentNumber(h * -0.5) +
         " " + DocumentNumber(w) + " " + DocumentNumber(h) + "\">\n";
  // The underlay comes first so the strokes draw over it.
  if (style.underlayPng != nullptr && !style.underlayPng->empty()) svg += UnderlayElement(style);
  const std::string stroke = "fill=\"none\" stroke-width=\"" + DocumentNumber(style.strokeWidth) +
                             "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
  // A single path carries its stroke attributes inline and closes the document here.
  if (!drawing.layered) {
    svg += "  <polyline fill=\"none\" stroke=\"black\" stroke-width=\"" +
           DocumentNumber(style.strokeWidth) +
           "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"\n    points=\"" +
           PointsText(SinglePath(drawing)) + "\"/>\n</svg>\n";
    return svg;
  }
  for (size_t i = 0; i < drawing.layers.size(); ++i) {
    const Layer& layer = drawing.layers[i];
    const bool named = !layer.name.empty();
    // Named layers are labelled "N name" and stroked in their own colour; unnamed ones get
    // LayerLabel and the alternating colours.
    svg += "  <g inkscape:groupmode=\"layer\" id=\"layer" + std::to_string(i + 1) +
           "\" inkscape:label=\"" +
           (named ? std::to_string(i + 1) + " " + layer.name : LayerLabel(i, layer.direction)) +
           "\"\n     stroke=\"" + (named ? layer.colour : kLayerColours[i % 2]) + "\" " + stroke +
           ">\n";
    for (const DrawnPath& path : layer.paths) {
      svg += "    <polyline";
      if (path.shape != kNoShape) svg += " data-shape=\"" + std::to_string(path.shape) + "\"";
      svg += " points=\"" + PointsText(path.points) + "\"/>\n";
    }
    svg += "  </g>\n";
  }
  return svg + "</svg>\n";
}

std::string EncodeBase64(const std::vector<unsigned char>& bytes) {
  std::string text;
  // Four digits per started group of three bytes: 4 bytes reserve 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Only the last group can hold fewer than three bytes.
    const size_t left = bytes.size() - i;
    // Bytes are packed big-endian into 24 bits, with missing bytes as zero.
    const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += kBase64Digits[group >> 18 & 63];
    text += kBase64Digits[group >> 12 & 63];
    // A final single byte gives two digits and "==", two bytes give three digits and "=".
    text += left > 1 ? kBase64Digits[group >> 6 & 63] : '=';
    text += left > 2 ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

}  // namespace skeinrow
