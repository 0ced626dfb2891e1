// Outlines: the contour of a shape as closed paths on its ink, drawn after its fill.
#ifndef QUARNET_TOOLS_SKEINROW_TRACE_OUTLINE_H
#define QUARNET_TOOLS_SKEINROW_TRACE_OUTLINE_H

#include <cstddef>
#include <vector>

#include "path/records.h"
#include "tools/skeinrow/shapes/regions.h"

namespace skeinrow {

// How far, in pixels, a simplified outline may stray from the traced contour.
constexpr double kOutlineTolerance = 0.25;

// The contours of the covered runs given in row order (left to right within a row, as
// RegionSet keeps them), by marching squares over the pixels taken as points (c, r), the
// coordinates the fill's vertices use, at the level halfway between covered and not:
// each contour passes half a pixel out from the outermost covered points, cutting the
// corners. Pixels that touch only at a corner stay joined, as in LabelRegions. Every
// contour is a closed path (its first vertex repeated at its end), the ink on its left
// as seen with rows running down the page, simplified with Douglas-Peucker to within
// kOutlineTolerance; outer contours and those of holes alike, in the order of their
// topmost, then leftmost, edge.
std::vector<std::vector<quarnet::Point>> OutlineRuns(const CoveredRun* runs, size_t count);

// The vertices of `path` that Douglas-Peucker keeps within `tolerance` of it; a closed
// path (last vertex equal to its first) stays closed. The ends are always kept.
std::vector<quarnet::Point> SimplifyPath(const std::vector<quarnet::Point>& path, double tolerance);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_TRACE_OUTLINE_H
