// What the command can tell a user from what they gave it: what kind of file a file
// that isn't a PNG is, and which option a misspelt option was meant to be.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_HINTS_H
#define QUARNET_TOOLS_SKEINROW_CLI_HINTS_H

#include <string>
#include <vector>

namespace skeinrow {

// For data that isn't a PNG file: what it looks like (JPEG, GIF, BMP, WebP, TIFF) and how
// to convert it, as the end of a sentence ("it is a JPEG file; convert it to PNG first,
// for example with ImageMagick: magick input.jpg output.png"), or "" when it looks like
// none of them.
std::string NotPngHint(const std::vector<unsigned char>& bytes);

// The name among `names` that `given` was most likely meant to be: the same once case
// and dashes are left out (--perShape for --per-shape), or within a few edits (a letter
// left out, added, changed, or two swapped: one edit for names up to 5 characters, two
// up to 11, three beyond, and never more than half its letters); the first of the
// nearest; "" when none is that near.
std::string ClosestName(const std::string& given, const std::vector<std::string>& names);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_HINTS_H
