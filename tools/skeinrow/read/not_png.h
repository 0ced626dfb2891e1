// What the command can tell a user of a file that isn't a PNG: what kind of file it is.
#ifndef QUARNET_TOOLS_SKEINROW_READ_NOT_PNG_H
#define QUARNET_TOOLS_SKEINROW_READ_NOT_PNG_H

#include <string>
#include <vector>

namespace skeinrow {

// For data that isn't a PNG file: what it looks like (JPEG, GIF, BMP, WebP, TIFF) and how
// to convert it, as the end of a sentence ("it is a JPEG file; convert it to PNG first,
// for example with ImageMagick: magick input.jpg output.png"), or "" when it looks like
// none of them.
std::string NotPngHint(const std::vector<unsigned char>& bytes);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_READ_NOT_PNG_H
