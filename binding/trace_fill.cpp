#include "binding/trace_fill.h"

#include "path/bounds.h"
#include "path/coverage.h"
#include "path/jitter.h"
#include "path/rotate.h"
#include "path/threads.h"
#include "path/zigzag.h"

namespace quarnet {
namespace {

// The stages in order, on threads already limited for the call.
FillResult RunStages(const FillRequest& request, const WorkingBuffers& buffers) {
  FillResult result;
  BuildCoverageMask(request.pixels, request.width, request.height, request.threshold, buffers.mask);
  const CoveredRows rows = FindCoveredRows(buffers.mask, request.width, request.height);
  if (!rows.found) return result;

  PointList list;
  list.points = buffers.points;
  list.count = CountIntervals(rows.firstRow, rows.lastRow, request.spacing);
  SampleZigZag(buffers.mask, request.width, rows.firstRow, rows.lastRow, list);
  FillUncoveredRows(list);
  if (request.jitterX > 0 || request.jitterY > 0) {
    JitterPoints(list, request.jitterX, request.jitterY, request.seed);
  }
  RotateAboutCentre(list, request.width, request.height, request.angle);

  result.canvas = MeasureBounds(list);
  result.vertexCount = list.count + 1;
  result.points = list.points;
  return result;
}

}  // namespace

FillResult TraceFill(const FillRequest& request, const WorkingBuffers& buffers) {
  // The mask is the largest region of a call; a call whose mask is for one thread never
  // looks at how busy the machine is.
  const int64_t pixels = int64_t{request.width} * request.height;
  const ThreadLimit limit = LimitThreadsForCall(pixels, kMaskPixelsPerThread);
  const FillResult result = RunStages(request, buffers);
  RestoreThreads(limit);
  return result;
}

}  // namespace quarnet
