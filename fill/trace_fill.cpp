/*
 * Traces a fill path from an image: build a coverage mask, find the covered rows, sample a zigzag
 * across them into the caller's point memory, fill gaps, optionally jitter, turn about the centre
 * and measure the canvas. A single Team value goes to each stage, and a measured team start is
 * recorded whether or not rows were found.
 */
#include "fill/fill.h"
#include "fill/host_threads.h"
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
  const int64_t started = NowNanos();
  Team team;
  team.threads = CallThreadBound(request.width, request.height);
  if (team.threads > 1) {
    team.startNanos = ExpectedTeamStartNanos(started);
    // Only the size-based bound is taken here; MachineTeam is stored, not called, so the machine
    // is looked at later, if at all.
    team.sizeTeam = MachineTeam;
  }
  const CoveredRows rows = FindCoveredRows(mask, team);
  if (!rows.found) {
    if (team.measuredNanos >= 0) RecordTeamStart(started, team.measuredNanos, NowNanos());
    return result;
  }

  PointList list;
  list.points = memory.points;
  list.count = CountIntervals(rows.firstRow, rows.lastRow, request.spacing);
  SampleZigZag(mask, rows.firstRow, rows.lastRow, list, team);
  FillUncoveredRows(list, team);
  if (request.jitterX > 0 || request.jitterY > 0) {
    JitterPoints(list, request.jitterX, request.jitterY, request.seed);
  }
  RotateAboutCentre(list, request.width, request.height, request.angle, team);

  result.canvas = MeasureBounds(list, team);
  if (team.measuredNanos >= 0) RecordTeamStart(started, team.measuredNanos, NowNanos());
  result.vertexCount = list.count + 1;
  result.points = list.points;
  return result;
}

}  // namespace quarnet
