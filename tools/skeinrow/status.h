// How a step of the command went: the one answer every reading, tracing and writing
// step gives, and whose fault a failure is; and what a step has to tell the user
// besides, kept in one list of notes until the output is written.
#ifndef QUARNET_TOOLS_SKEINROW_STATUS_H
#define QUARNET_TOOLS_SKEINROW_STATUS_H

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace skeinrow {

// Whose fault a failure is, which the command's exit status tells.
enum class Fault {
  kInputOrOutput,  // the image, memory or the output: exit status 1
  kCommandLine,    // what the user typed: exit status 2
};

// Ok, or a one-line message for the user (without the "skeinrow: " prefix) and whose
// fault it is. A Status answered is never left unread.
struct [[nodiscard]] Status {
  bool ok = true;
  std::string message;
  Fault fault = Fault::kInputOrOutput;
};

// A failure of the input, of memory or of the output.
inline Status Failure(std::string message) {
  return Status{false, std::move(message), Fault::kInputOrOutput};
}

// A failure of the command line.
inline Status UsageFailure(std::string message) {
  return Status{false, std::move(message), Fault::kCommandLine};
}

// What the command says when memory runs out.
constexpr char kNotEnoughMemory[] = "not enough memory";

// Memory running out, said as `message` (kNotEnoughMemory unless a stage names what it
// was doing): a failure of the input or output.
inline Status OutOfMemory(const char* message = kNotEnoughMemory) { return Failure(message); }

// The answer of step(), a stage (or a part of one whose failure the caller may pass
// over), or OutOfMemory(message) when memory ran out in it (std::bad_alloc). The one
// place a stage catches it: inside a stage memory running out is left to unwind to its
// boundary, and a thread team's items are guarded by ForEachOnTeam, which answers the
// same failure. The message is made once the step's memory is given back.
template <typename Step>
Status CatchOutOfMemory(const Step& step, const char* message = kNotEnoughMemory) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
  }
  return OutOfMemory(message);
}

// What a note is about. Notes are printed grouped by topic, in this order (the size
// first, then how the picture was read, what was drawn, and the spacing), and in the
// order they were made within a topic.
enum class NoteTopic {
  kSize,       // the resolution taken for the page
  kReading,    // which coverage the picture was read with
  kEmpty,      // why nothing is drawn
  kThreshold,  // a threshold so high that little can count as covered
  kCovered,    // nearly every pixel covered: the picture may be read the wrong way
  kLeftOut,    // ink the reading leaves out
  kSpacing,    // the spacing drawn, when it is not the one asked
};

// A note says what the command did on the user's behalf ("skeinrow: note: ..."); a
// warning, that the answer may not be what the user meant ("skeinrow: ...").
enum class NoteKind { kNote, kWarning };

struct Note {
  NoteTopic topic = NoteTopic::kSize;
  NoteKind kind = NoteKind::kNote;
  std::string text;  // one line, without the "skeinrow: " prefix
};

using Notes = std::vector<Note>;

// Adds a note (or a warning) on `topic` to `notes`; an empty text adds nothing.
inline void AddNote(Notes& notes, NoteTopic topic, std::string text,
                    NoteKind kind = NoteKind::kNote) {
  if (!text.empty()) notes.push_back(Note{topic, kind, std::move(text)});
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_STATUS_H
