// How a step of the command went: the one answer every reading, tracing and writing
// step gives, and whose fault a failure is.
#ifndef QUARNET_TOOLS_SKEINROW_STATUS_H
#define QUARNET_TOOLS_SKEINROW_STATUS_H

#include <string>
#include <utility>

namespace skeinrow {

// Whose fault a failure is, which the command's exit status tells.
enum class Fault {
  kInputOrOutput,  // the image, memory or the output: exit status 1
  kCommandLine,    // what the user typed: exit status 2
};

// Ok, or a one-line message for the user (without the "skeinrow: " prefix) and whose
// fault it is.
struct Status {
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

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_STATUS_H
