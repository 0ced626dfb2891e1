// How dark a pixel reads: the one formula behind the dark coverage, the tone levels and
// the check for colours that the dark reading leaves out.
#ifndef QUARNET_TOOLS_SKEINROW_READ_DARKNESS_H
#define QUARNET_TOOLS_SKEINROW_READ_DARKNESS_H

#include <cstdint>

namespace skeinrow {

// Luminance weights of sRGB (0.2126, 0.7152, 0.0722) in ten-thousandths; they add up
// to kLuminanceWeightTotal.
constexpr uint32_t kRedWeight = 2126;
constexpr uint32_t kGreenWeight = 7152;
constexpr uint32_t kBlueWeight = 722;
constexpr uint32_t kLuminanceWeightTotal = 10000;
constexpr uint32_t kFullByte = 255;

// The luminance of an sRGB colour, 0..255, rounded, with the weights above applied to
// the encoded values.
inline uint32_t Luminance(uint32_t red, uint32_t green, uint32_t blue) {
  return (kRedWeight * red + kGreenWeight * green + kBlueWeight * blue +
          kLuminanceWeightTotal / 2) /
         kLuminanceWeightTotal;
}

// (255 - luminance) * alpha / 255, rounded: dark ink reads high, a light or transparent
// page low. With `invert`, luminance * alpha / 255: light ink on a dark page reads high,
// and a transparent pixel still reads 0.
inline unsigned char Darkness(const unsigned char* rgba, bool invert = false) {
  const uint32_t luminance = Luminance(rgba[0], rgba[1], rgba[2]);
  const uint32_t ink = (invert ? luminance : kFullByte - luminance) * rgba[3];
  return static_cast<unsigned char>((ink + kFullByte / 2) / kFullByte);
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_DARKNESS_H
