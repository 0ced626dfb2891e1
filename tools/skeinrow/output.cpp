/*
 * Turns a traced path into text: JSON with the canvas size, the point count and the points as
 * pairs, or an SVG polyline on a canvas centred on the origin. The SVG can sit over a faint copy
 * of the source PNG, embedded as base64 and turned with the path. Every coordinate goes through
 * FormatNumber, so a non-finite value prints as "null" in either format.
 */
#include "tools/skeinrow/output.h"

#include <charconv>
#include <cmath>

namespace skeinrow {
namespace {

// In the SVG points list, every eighth point starts a new indented line.
constexpr int kPointsPerLine = 8;
constexpr size_t kNumberRoom = 400;  // DBL_MAX has 309 digits
constexpr double kUnderlayOpacity = 0.3;
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Pair(double x, double y, const char* separator) {
  return FormatNumber(x) + separator + FormatNumber(y);
}

// <image> of the source PNG at its place in pixel coordinates, centred on the origin
// and turned by the angle the same way the module turns the path.
std::string UnderlayElement(const SvgStyle& style) {
  // The matrix has no translation, so it turns about the origin, which is the image's centre
  // because x and y are minus half its size.
  const double c = std::cos(style.angle);
  const double s = std::sin(style.angle);
  std::string element = "  <image x=\"" + FormatNumber(style.imageWidth * -0.5) + "\" y=\"" +
                        FormatNumber(style.imageHeight * -0.5) + "\" width=\"" +
                        FormatNumber(style.imageWidth) + "\" height=\"" +
                        FormatNumber(style.imageHeight) + "\"";
  element += " transform=\"matrix(" + FormatNumber(c) + " " + FormatNumber(0.0 - s) + " " +
             FormatNumber(s) + " " + FormatNumber(c) + " 0 0)\"";
  element += " opacity=\"" + FormatNumber(kUnderlayOpacity) +
             "\" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\"";
  element +=
      "\n    xlink:href=\"data:image/png;base64," + EncodeBase64(*style.underlayPng) + "\"/>\n";
  return element;
}

}  // namespace

std::string FormatNumber(double value) {
  // "null" keeps the JSON valid for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  // Whole numbers in plain digits, at most 309 of them plus a sign; others in the
  // shortest form, which uses an exponent where that is shorter ("1e-07").
  char buffer[kNumberRoom];
  // A whole value such as 3.0 prints as "3", and 2.5 prints as "2.5".
  const auto result =
      value == std::trunc(value)
          ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
          : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string FormatJson(const TracedPath& path) {
  // Point k is read from points[2k] and points[2k+1], so points must hold at least 2 * count
  // values.
  std::string json = "{\"canvas\": [" + Pair(path.canvasWidth, path.canvasHeight, ", ") +
                     "], \"count\": " + std::to_string(path.count) + ", \"points\": [";
  for (int64_t k = 0; k < path.count; ++k) {
    if (k > 0) json += ", ";
    json += "[" + Pair(path.points[2 * k], path.points[2 * k + 1], ", ") + "]";
  }
  json += "]}\n";
  return json;
}

std::string FormatSvg(const TracedPath& path, const SvgStyle& style) {
  const double w = path.canvasWidth;
  const double h = path.canvasHeight;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The viewBox starts at minus half the canvas, so a 100 x 60 canvas spans -50 to 50 across and
  // -30 to 30 down.
  svg +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
      " width=\"" +
      FormatNumber(w) + "\" height=\"" + FormatNumber(h) + "\" viewBox=\"" +
      FormatNumber(w * -0.5) + " " + FormatNumber(h * -0.5) + " " + FormatNumber(w) + " " +
      FormatNumber(h) + "\">\n";
  // The underlay is drawn first so that the polyline lies on top; a null or empty PNG leaves it
  // out.
  if (style.underlayPng != nullptr && !style.underlayPng->empty()) svg += UnderlayElement(style);
  svg += "  <polyline fill=\"none\" stroke=\"black\" stroke-width=\"" +
         FormatNumber(style.strokeWidth) +
         "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"\n    points=\"";
  for (int64_t k = 0; k < path.count; ++k) {
    if (k > 0) svg += k % kPointsPerLine == 0 ? "\n      " : " ";
    svg += Pair(path.points[2 * k], path.points[2 * k + 1], ",");
  }
  svg += "\"/>\n</svg>\n";
  return svg;
}

std::string EncodeBase64(const std::vector<unsigned char>& bytes) {
  std::string text;
  // Each group of up to three bytes becomes four characters, so four bytes reserve eight.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    // Bytes past the end count as zero, and '=' replaces their digits: the single byte 0x4D makes
    // group 0x4D0000, which gives "TQ==".
    const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{bytes[i + 2]} : 0);
    text += kBase64Digits[group >> 18 & 63];
    text += kBase64Digits[group >> 12 & 63];
    text += left > 1 ? kBase64Digits[group >> 6 & 63] : '=';
    text += left > 2 ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

}  // namespace skeinrow
