// Writing the command's output where -o names it: like a shell redirect for
// anything that is not a regular file, and never half-written for one that is.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_WRITE_FILE_H
#define QUARNET_TOOLS_SKEINROW_WRITE_WRITE_FILE_H

#include <string>

#include "tools/skeinrow/status.h"

namespace skeinrow {

// Writes text to standard output when path is empty. Otherwise, by what path names:
// - the command's own standard output or standard error (e.g. /dev/stdout): written
//   through that descriptor, so a shell redirect keeps its place in the file;
// - a FIFO, a device node or a socket: opened (a socket: connected to) and written
//   through; the node itself is never replaced;
// - a directory: refused;
// - a regular file, or nothing yet: the text goes to a temporary file in the same
//   folder, which is then renamed over it, so the file is either left as it was or
//   holds the whole text. A replaced file keeps its permission bits (and, where the
//   writer may set them, its owner and group); a new one gets 0666 less the umask.
// A symbolic link is followed to the file it names, which is written as above; the
// link stays. A failure (of the output) says why in one line; a temporary file is
// never left behind.
Status WriteOutput(const std::string& path, const std::string& text);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_WRITE_FILE_H
