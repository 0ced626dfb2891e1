/*
 * Explains an empty drawing and prints the gathered notes. AddEmptyDrawingNote picks one of three
 * reasons from the traced result. PrintNotes orders the notes by topic before writing them, with
 * one prefix for notes and another for warnings.
 */
#include "tools/skeinrow/report/notes.h"

#include <algorithm>
#include <vector>

#include "tools/skeinrow/drawing/measure.h"

namespace skeinrow {

void AddEmptyDrawingNote(const std::string& input, const TraceSettings& trace,
                         const TracedImage& traced, Notes& notes) {
  const Drawing& drawing = traced.drawing;
  // Only a drawing with no vertex gets a note; a drawing with any vertex leaves `notes` unchanged.
  if (MeasureDrawing(drawing).vertices > 0) return;
  const std::string tail = "; the path is empty";
  std::string why;
  // The layers reason is chosen only when the first layer has a name; an unnamed layer falls
  // through to the coverage or --min-area reasons.
  if (drawing.layered && !drawing.layers.empty() && !drawing.layers[0].name.empty()) {
    why = "none of the " + std::to_string(drawing.layers.size()) +
          " layers holds a shape (of at least --min-area " + std::to_string(trace.minArea) +
          " pixels)";
  } else if (traced.nothingCovered) {
    why =
        "no pixel of '" + input + "' is covered above threshold " + std::to_string(trace.threshold);
  } else {
    why = "every one of the " + std::to_string(traced.summary.shapes) + " shapes has fewer than " +
          std::to_string(trace.minArea) + " pixels and is left out by --min-area";
  }
  AddNote(notes, NoteTopic::kEmpty, why + tail);
}

void PrintNotes(const Notes& notes, std::FILE* stream) {
  std::vector<const Note*> order;
  order.reserve(notes.size());
  for (const Note& note : notes) order.push_back(&note);
  // Sorting pointers stably keeps notes of one topic in the order they were added, and leaves
  // `notes` itself unchanged.
  std::stable_sort(order.begin(), order.end(),
                   [](const Note* a, const Note* b) { return a->topic < b->topic; });
  for (const Note* note : order) {
    const char* prefix = note->kind == NoteKind::kNote ? "skeinrow: note: " : "skeinrow: ";
    std::fprintf(stream, "%s%s\n", prefix, note->text.c_str());
  }
}

}  // namespace skeinrow
