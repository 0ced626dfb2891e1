#include "tools/skeinrow/report/notes.h"

#include <algorithm>
#include <vector>

namespace skeinrow {

void PrintNotes(const Notes& notes, std::FILE* stream) {
  std::vector<const Note*> order;
  order.reserve(notes.size());
  for (const Note& note : notes) order.push_back(&note);
  std::stable_sort(order.begin(), order.end(),
                   [](const Note* a, const Note* b) { return a->topic < b->topic; });
  for (const Note* note : order) {
    const char* prefix = note->kind == NoteKind::kNote ? "skeinrow: note: " : "skeinrow: ";
    std::fprintf(stream, "%s%s\n", prefix, note->text.c_str());
  }
}

}  // namespace skeinrow
