// Turning an image so that the module's rows run in a chosen direction over it.
#ifndef QUARNET_TOOLS_SKEINROW_TURN_H
#define QUARNET_TOOLS_SKEINROW_TURN_H

#include <cstdint>

#include "tools/skeinrow/drawing.h"
#include "tools/skeinrow/image.h"

namespace skeinrow {

// What a turn needs besides the image and the angle.
struct TurnSettings {
  int32_t threshold = 0;  // pixels whose coverage exceeds it are covered
  int64_t maxPixels = 0;  // the largest turned buffer allowed
  int32_t team = 1;       // the threads its rows may be shared among
};

// The image turned by -angle (radians) about its centre, into a buffer just large
// enough to hold it, with coverage 0 around it. A path that the module traces over it
// with `angle` turns back onto the image: the module's coordinates, relative to this
// buffer's centre, are the image's own, relative to the image's centre.
// Each pixel takes the image pixel under its centre, turned by `angle` the way the
// module turns a vertex: (x, y) becomes (c x + s y, c y - s x) (nearest pixel). That
// alone can miss a thin stroke, so every covered image pixel is then also put where
// its own centre lands, when that pixel is not covered yet: each covered pixel keeps
// at least one covered pixel in the turned buffer. An angle of 0 gives the image
// itself. Fails, naming the limit, when the turned buffer would hold more than
// settings.maxPixels pixels.
Status TurnAgainst(const RgbaImage& image, double angle, const TurnSettings& settings,
                   RgbaImage& turned);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TURN_H
