// A picture resampled for a spacing asked as a length: the trace then runs on pixels of
// the spacing's own size.
#ifndef QUARNET_TOOLS_SKEINROW_READ_RESAMPLE_H
#define QUARNET_TOOLS_SKEINROW_READ_RESAMPLE_H

#include <cstdint>

#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// `image` resampled, nearest pixel, to round(width scale) x round(height scale) pixels
// (each at least 1): pixel (x, y) of the answer is the one under its centre. A failure
// when the answer would hold more than maxPixels pixels.
Status ResampleImage(const RgbaImage& image, double scale, int64_t maxPixels, RgbaImage& resampled);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_RESAMPLE_H
