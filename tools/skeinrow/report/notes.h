// The notes and warnings a run gathered, said on standard error once the output is
// written, so that a failure stays a single line.
#ifndef QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H
#define QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H

#include <cstdio>

#include "tools/skeinrow/status.h"

namespace skeinrow {

// Prints each note on a line of its own to `stream`: "skeinrow: note: TEXT" for a note,
// "skeinrow: TEXT" for a warning, grouped by topic in NoteTopic's order and in the
// order they were added within a topic.
void PrintNotes(const Notes& notes, std::FILE* stream);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H
