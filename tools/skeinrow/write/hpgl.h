// HPGL for plotters that speak it.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_HPGL_H
#define QUARNET_TOOLS_SKEINROW_WRITE_HPGL_H

#include <string>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/status.h"
#include "tools/skeinrow/write/machine_tally.h"

namespace skeinrow {

constexpr double kHpglUnitsPerMillimetre = 40.0;  // a plotter unit is 0.025 mm

// HPGL of a drawing in millimetres: IN; and SP1;, every path as PU to its start and PD
// through its vertices in whole plotter units, SP2; before the second layer, and
// PU;SP0; at the end, its moves and pen commands counted into tally (from the plotter's
// 0,0). Fails when a coordinate lies beyond the language's range.
Status FormatHpgl(const Drawing& millimetres, std::string& text, MachineTally& tally);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_HPGL_H
