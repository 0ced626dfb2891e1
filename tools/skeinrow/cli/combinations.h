// Which options make sense together: an option that applies to some outputs or
// settings only, options that each set the same thing, and what an option needs.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_COMBINATIONS_H
#define QUARNET_TOOLS_SKEINROW_CLI_COMBINATIONS_H

#include <set>
#include <string>

#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// Which options the command line gave, by their main name.
struct Given {
  std::set<std::string> names;
  bool Has(const char* name) const { return names.count(name) > 0; }
};

// A failure of the command line, saying which rule it breaks, for the first option
// given that does not apply with the others (the format, the pen, the trace, --stats),
// for more than one of --levels, --colors and --palette or of --dpi, --width and
// --height, for a --level-hatch that does not give one hatch a level, and for
// --machine laser without its power.
Status CheckCombinations(const Given& given, const Options& options);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_COMBINATIONS_H
