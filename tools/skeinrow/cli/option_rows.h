// Every option of the command line as a row (write/option_row.h): the command's own,
// and those each writer declares beside its settings, bound to the records Options
// holds.
#ifndef QUARNET_TOOLS_SKEINROW_CLI_OPTION_ROWS_H
#define QUARNET_TOOLS_SKEINROW_CLI_OPTION_ROWS_H

#include "tools/skeinrow/cli/options.h"
#include "tools/skeinrow/write/option_row.h"

namespace skeinrow {

// The rows of every option, bound to `options` (which must outlive them). Their order
// is the order the options came to the command in, which decides between two names
// equally near a misspelt option (ClosestName takes the first); --help lists them by
// their own sections and ranks.
OptionRows OptionRowsOf(Options& options);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_CLI_OPTION_ROWS_H
