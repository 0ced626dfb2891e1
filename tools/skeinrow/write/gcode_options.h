// The command line's G-code options, declared beside the job they fill.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_GCODE_OPTIONS_H
#define QUARNET_TOOLS_SKEINROW_WRITE_GCODE_OPTIONS_H

#include "tools/skeinrow/write/gcode.h"
#include "tools/skeinrow/write/option_row.h"

namespace skeinrow {

// Adds the rows of --feed, --flavor, --machine, the pen's, laser's and servo's settings,
// the user's own lines, --end and --park, bound to `job` (which must outlive them), to
// `rows`.
void AddGcodeOptions(GcodeJob& job, OptionRows& rows);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_GCODE_OPTIONS_H
