#include "fill/fill.h"
#include "path/bounds.h"
#include "path/coverage.h"
#include "path/jitter.h"
#include "path/rotate.h"
#include "path/zigzag.h"

namespace quarnet {

FillResult TraceFill(const FillRequest& request, const WorkingMemory& memory) {
  FillResult result;
  const CoverageMask mask =
      BuildCoverageMask(request.pixels, request.width, request.height, request.threshold);
  const int32_t threads = CallThreadLimit(request.width, request.height);
  const CoveredRows rows = FindCoveredRows(mask, threads);
  if (!rows.found) return result;

  PointList list;
  list.points = memory.points;
  list.count = CountIntervals(rows.firstRow, rows.lastRow, request.spacing);
  SampleZigZag(mask, rows.firstRow, rows.lastRow, list, threads);
  FillUncoveredRows(list, threads);
  if (request.jitterX > 0 || request.jitterY > 0) {
    JitterPoints(list, request.jitterX, request.jitterY, request.seed);
  }
  RotateAboutCentre(list, request.width, request.height, request.angle, threads);

  result.canvas = MeasureBounds(list, threads);
  result.vertexCount = list.count + 1;
  result.points = list.points;
  return result;
}

}  // namespace quarnet
