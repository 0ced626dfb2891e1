/*
 * Turns an RGBA pixel into the colour it shows on white, and names colours as #rrggbb.
 */
#include "tools/skeinrow/read/rgb.h"

#include <cstdint>
#include <cstdio>

#include "tools/skeinrow/read/darkness.h"

namespace skeinrow {

Rgb OnWhite(const unsigned char* rgba) {
  const uint32_t alpha = rgba[3];
  auto channel = [&](uint32_t c) {
    // Adding half of kFullByte before dividing rounds to nearest. With 255, c 0 and alpha 128 give
    // (32385 + 127) / 255 = 127.
    return static_cast<unsigned char>(
        (c * alpha + kFullByte * (kFullByte - alpha) + kFullByte / 2) / kFullByte);
  };
  return Rgb{channel(rgba[0]), channel(rgba[1]), channel(rgba[2])};
}

std::string ColourName(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace skeinrow
