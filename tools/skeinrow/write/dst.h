// The Tajima DST file that holds a plan of stitches.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_DST_H
#define QUARNET_TOOLS_SKEINROW_WRITE_DST_H

#include <string>
#include <vector>

#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/machine_tally.h"
#include "tools/skeinrow/write/placement.h"
#include "tools/skeinrow/write/stitch_plan.h"

namespace skeinrow {

// The Tajima DST file of a plan: the 512-byte header (label, record and colour-change
// counts, extents, last position), a record for each stitch, jump and colour change,
// three empty jumps for each trim, the end record and the 0x1A that ends the file.
// Fails when the counts or extents go beyond what the header can say.
Status EncodeDst(const StitchPlan& plan, const std::string& label, std::string& bytes);

// The DST file of layers in millimetres: their stitches planned (PlanStitches) and
// encoded with `label` (EncodeDst) into `bytes`, the sewing counted into tally (sewn as
// drawn, jumped as travel; nothing else) and the stitches into counts.
Status FormatDstFor(const std::vector<MachineLayer>& layers, const StitchSettings& settings,
                    const std::string& label, std::string& bytes, MachineTally& tally,
                    StitchCounts& counts);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_DST_H
