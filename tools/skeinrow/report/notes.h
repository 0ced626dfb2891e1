// The notes and warnings a run gathered, said on standard error once the output is
// written, so that a failure stays a single line; and the note on an empty drawing,
// which only the finished drawing can tell.
#ifndef QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H
#define QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H

#include <cstdio>
#include <string>

#include "tools/skeinrow/layers/layers.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/trace/trace.h"

namespace skeinrow {

// Adds a kEmpty note to `notes` saying why the drawing is empty, when it is (no vertex
// left): none of the levels' or colours' layers holds a shape of at least --min-area
// pixels, no pixel of `input` is covered above the threshold, or every shape has fewer
// pixels than --min-area. The turn keeps every covered pixel, and the fill answers a
// path for any covered pixel, so there is no other way.
void AddEmptyDrawingNote(const std::string& input, const TraceSettings& trace,
                         const TracedImage& traced, Notes& notes);

// Prints each note on a line of its own to `stream`: "skeinrow: note: TEXT" for a note,
// "skeinrow: TEXT" for a warning, grouped by topic in NoteTopic's order and in the
// order they were added within a topic.
void PrintNotes(const Notes& notes, std::FILE* stream);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_REPORT_NOTES_H
