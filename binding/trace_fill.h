// The stages of one fill call in order.
#ifndef QUARNET_BINDING_TRACE_FILL_H
#define QUARNET_BINDING_TRACE_FILL_H

#include "binding/working_buffers.h"
#include "path/records.h"

namespace quarnet {

// Runs the stages on obtained buffers: the mask and covered rows, the zig-zag
// sampling and gap filling, the jitter when an amplitude is positive, the rotation
// and the bounds. With nothing covered (width * height 0 included) the answer is the
// nothing-covered one. The answer's points live in buffers.points.
FillResult TraceFill(const FillRequest& request, const WorkingBuffers& buffers);

}  // namespace quarnet

#endif  // QUARNET_BINDING_TRACE_FILL_H
