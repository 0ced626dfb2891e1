// The command line's embroidery (DST) options, declared beside the stitch settings they
// fill.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_STITCH_OPTIONS_H
#define QUARNET_TOOLS_SKEINROW_WRITE_STITCH_OPTIONS_H

#include "tools/skeinrow/write/option_row.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// Adds the rows of the stitch lengths, the lock stitches, the trim length, the fill
// underlay and the stagger, bound to `settings` (which must outlive them), to `rows`.
void AddStitchOptions(StitchSettings& settings, OptionRows& rows);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_STITCH_OPTIONS_H
