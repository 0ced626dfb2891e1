// What a machine file makes the machine do, as its writer counts it.
#ifndef QUARNET_TOOLS_SKEINROW_WRITE_MACHINE_TALLY_H
#define QUARNET_TOOLS_SKEINROW_WRITE_MACHINE_TALLY_H

#include <cstdint>

namespace skeinrow {

// What a machine file makes the machine do, counted by its writer as it writes each
// move and pen command, so that the time --stats gives is the file's own.
struct MachineTally {
  double drawn = 0.0;         // mm moved pen down (a needle's stitches)
  double travel = 0.0;        // mm moved pen up: from the origin, between paths and layers
  int64_t lowerings = 0;      // the pen put down (a laser turned on, a needle's first stitch)
  int64_t lifts = 0;          // the pen lifted after drawing (a laser turned off)
  int64_t dwells = 0;         // G4 commands in the file
  double dwellSeconds = 0.0;  // what they wait, their P words taken as seconds
};

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_WRITE_MACHINE_TALLY_H
