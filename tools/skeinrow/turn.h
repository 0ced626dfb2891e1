// Turning an image so that the module's rows run in a chosen direction over it.
#ifndef QUARNET_TOOLS_SKEINROW_TURN_H
#define QUARNET_TOOLS_SKEINROW_TURN_H

#include "tools/skeinrow/image.h"

namespace skeinrow {

// The image turned by -angle (radians) about its centre, into a buffer just large
// enough to hold it, nearest pixel, with coverage 0 around it. A path that the
// module traces over it with `angle` turns back onto the image: the module's
// coordinates, relative to this buffer's centre, are the image's own, relative to
// the image's centre. Each pixel takes the image pixel under the centre of the pixel,
// turned by `angle` the way the module turns a vertex: (x, y) becomes
// (c x + s y, c y - s x); along a row that point moves by (c, -s) per pixel, and it
// is found by those steps from the row's first pixel. An angle of 0 gives the image
// itself. Throws std::bad_alloc when the turned buffer can't be had.
RgbaImage TurnAgainst(const RgbaImage& image, double angle);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TURN_H
