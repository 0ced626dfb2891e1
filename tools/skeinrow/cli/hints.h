// Which option a misspelt option was meant to be.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_HINTS_H
#define QUARNET_TOOLS_SKEINROW_CLI_HINTS_H

#include <string>
#include <vector>

namespace skeinrow {

// The name among `names` that `given` was most likely meant to be: the same once case
// and dashes are left out (--perShape for --per-shape), or within a few edits (a letter
// left out, added, changed, or two swapped: one edit for names up to 5 characters, two
// up to 11, three beyond, and never more than half its letters); the first of the
// nearest; "" when none is that near.
std::string ClosestName(const std::string& given, const std::vector<std::string>& names);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_HINTS_H
