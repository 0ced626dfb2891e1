// One fill call without Lua: its records, its working memory, its thread limit and
// its stages in order. The binding decodes the arguments into a FillRequest, obtains
// the working memory, runs TraceFill and hands the FillResult back.
#ifndef QUARNET_FILL_FILL_H
#define QUARNET_FILL_FILL_H

#include <cstddef>
#include <cstdint>

#include "path/records.h"

namespace quarnet {

// The decoded arguments of one fill call.
struct FillRequest {
  const unsigned char* pixels = nullptr;  // width * height RGBA pixels, row-major
  int32_t width = 0;
  int32_t height = 0;
  int32_t spacing = 0;
  double angle = 0.0;  // radians
  int32_t threshold = 0;
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
};

// What a fill call answers. vertexCount 0 is the nothing-covered answer, in which
// canvas is 0 x 0 and points is null.
struct FillResult {
  CanvasSize canvas;
  int32_t vertexCount = 0;
  const Point* points = nullptr;
};

// The working memory of one call: room for the points, 16 bytes a vertex. The
// coverage mask is a view of the pixels and takes none.
struct WorkingMemory {
  Point* points = nullptr;  // null when it was not obtained
};

// Obtains room for max(height, 2) points, taking at most byteLimit bytes. For a
// negative height or a negative width * height, or when the memory can't be had,
// nothing is kept and the answer holds null.
WorkingMemory ObtainWorkingMemory(int32_t width, int32_t height, size_t byteLimit);

// Whether a call over width x height takes working memory before it answers. Every
// call does, except one over no pixels whose point list (max(height, 2) points of 16
// bytes) would pass 2^31 - 1 bytes: it has nothing to trace, and answers nothing
// covered without asking for memory it can't use.
bool TakesWorkingMemory(int32_t width, int32_t height);

// Releases whatever the working memory holds. Safe on memory that was not obtained.
void ReleaseWorkingMemory(WorkingMemory& memory);

// The team of a call over a width x height buffer, which each stage takes whole or not
// at all: 1 when its stages could not feed two threads, in a process forked (without
// exec) from the one that loaded the module, or inside a parallel region that allows
// no nested one; otherwise the calling thread's OpenMP thread count
// (omp_get_max_threads), lowered to one thread per kScanBytesPerThread of the buffer
// (or per kRotateVerticesPerThread rows, if more), to the cores its affinity mask and
// CPU quota allow, to those that no other process keeps busy, and to the threads a
// limit on processes still allows (on Linux, from /proc and /sys; see host_threads.h).
// Nothing is looked at when the answer is 1 for the first reasons.
int32_t CallThreadLimit(int32_t width, int32_t height);

// CallThreadLimit in two parts: the bound that needs no look at the machine (the
// buffer, the fork record, the nesting level and the OpenMP thread count), and the
// team that the machine allows within a bound above 1 (affinity, quota, idle cores,
// process limits). The fill sizes its team only when a stage would take it.
int32_t CallThreadBound(int32_t width, int32_t height);
int32_t MachineTeam(int32_t bound);

// Runs the stages on obtained memory: the coverage view and covered rows, the zig-zag
// sampling and gap filling, the jitter when an amplitude is positive, the rotation and
// the bounds, each on the calling thread or on the team CallThreadLimit gives. With nothing covered
// (width
// * height 0 included) the answer is the nothing-covered one. The answer's points live
// in memory.points.
FillResult TraceFill(const FillRequest& request, const WorkingMemory& memory);

}  // namespace quarnet

#endif  // QUARNET_FILL_FILL_H
