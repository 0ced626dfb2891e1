// Colours as the command reads them: sRGB values of a pixel seen on white paper, and
// the name a layer or a note gives a colour.
#ifndef QUARNET_TOOLS_SKEINROW_READ_RGB_H
#define QUARNET_TOOLS_SKEINROW_READ_RGB_H

#include <string>

namespace skeinrow {

struct Rgb {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
};

inline bool operator==(Rgb a, Rgb b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The colour a pixel shows on white paper: each channel c * alpha / 255 plus
// 255 - alpha, rounded, so a transparent pixel is white.
Rgb OnWhite(const unsigned char* rgba);

// The colour #rrggbb in lower case.
std::string ColourName(Rgb colour);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_RGB_H
