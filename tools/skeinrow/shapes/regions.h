// Separate shapes: the 8-connected regions of covered pixels, found in one pass over
// the image or over runs already found, the ink of a shape looked up by row, and a
// box-sized buffer that holds one of them.
#ifndef QUARNET_TOOLS_SKEINROW_SHAPES_REGIONS_H
#define QUARNET_TOOLS_SKEINROW_SHAPES_REGIONS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/skeinrow/drawing/drawing.h"
#include "tools/skeinrow/read/image.h"
#include "tools/skeinrow/shapes/team.h"
#include "tools/skeinrow/status.h"

namespace skeinrow {

// Covered pixels side by side in one row: columns begin to end - 1.
struct CoveredRun {
  int32_t row = 0;
  int32_t begin = 0;
  int32_t end = 0;
};

// Rows read by one thread at a time when runs are collected band by band.
constexpr int32_t kBandRows = 64;

// Runs body(first, end, runs) for every band of kBandRows rows (first to end - 1) of a
// buffer `height` rows high, on up to `threads` threads (ForEachOnTeam), each band
// putting its runs in its own list; then puts every band's runs, in band order, in
// `runs`. A failure (OutOfMemory()) when a band ran out of memory.
template <typename Body>
Status RunsByBand(int32_t height, int32_t threads, const Body& body,
                  std::vector<CoveredRun>& runs) {
  const int32_t bands = (height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<CoveredRun>> bandRuns(static_cast<size_t>(bands));
  const Status status = ForEachOnTeam(bands, threads, 1, [&](int64_t band) {
    const int32_t first = static_cast<int32_t>(band) * kBandRows;
    body(first, std::min(height, first + kBandRows), bandRuns[static_cast<size_t>(band)]);
  });
  if (!status.ok) return status;
  size_t total = 0;
  for (const std::vector<CoveredRun>& band : bandRuns) total += band.size();
  runs.clear();
  runs.reserve(total);
  for (std::vector<CoveredRun>& band : bandRuns) {
    runs.insert(runs.end(), band.begin(), band.end());
    std::vector<CoveredRun>().swap(band);
  }
  return Status{};
}

// One connected shape: its bounding box, its size in pixels and where its runs lie in
// RegionSet::runs.
struct Region {
  Box box;
  int64_t area = 0;
  size_t firstRun = 0;
  size_t runCount = 0;
};

// Every region, in the order of its first pixel (row by row, left to right), and
// their runs, grouped by region and in row order within each.
struct RegionSet {
  std::vector<CoveredRun> runs;
  std::vector<Region> regions;
};

// Finds the regions of pixels whose fourth byte exceeds threshold (the module's own
// rule), into `set`. Pixels touching at a side or a corner belong to one region: a
// diagonal stroke of a raster drawing is one shape. The image is read once, row by row,
// into runs; runs that touch a run of the row above are joined with a union-find. Bands
// of rows are read side by side on up to `team` threads. A failure when memory ran out
// reading them (RunsByBand).
Status LabelRegions(const RgbaImage& image, int32_t threshold, int32_t team, RegionSet& set);

// The runs of pixels whose fourth byte exceeds threshold, in row order, read in bands
// of rows side by side on up to `team` threads into `runs`: the same list whatever
// their number. A failure when memory ran out (RunsByBand).
Status CollectImageRuns(const RgbaImage& image, int32_t threshold, int32_t team,
                        std::vector<CoveredRun>& runs);

// The regions of covered runs given in row order (left to right within a row, no two
// of a row touching), as LabelRegions finds them; `runs` is taken and emptied.
RegionSet LabelRuns(std::vector<CoveredRun>& runs);

// How far a stroke may pass from the ink: every point of it at most this far, in
// pixels, from a covered pixel (the unit square from its column and row).
constexpr double kInkReach = 1.0;

// Covered runs in row order looked up by row: the runs of row top + k are
// runs[rowStart[k]] to runs[rowStart[k + 1] - 1]. A view of the runs, which must
// outlive it.
struct InkRows {
  const CoveredRun* runs = nullptr;
  int32_t top = 0;
  std::vector<size_t> rowStart;  // one a row from top to the last row, and one past
};

// The index of `count` runs in row order, of rows from `top` up to `bottom`
// (exclusive).
InkRows IndexRows(const CoveredRun* runs, size_t count, int32_t top, int32_t bottom);

// The runs of one region of `set`, indexed by row over its box.
InkRows IndexRows(const RegionSet& set, const Region& region);

// True when pixel (column, row) lies in one of the runs of its row of `ink`; false for a
// row outside the index.
bool CoveredIn(const InkRows& ink, int32_t column, int32_t row);

// True when every point of the segment from a to b lies at most kInkReach (and a
// rounding's width, 1e-9 pixels) from a covered pixel of `ink`, computed exactly: the
// part of the segment within reach of each run nearby is an interval, and the
// intervals must cover it. `scratch` is working room, reused between calls.
bool SegmentNearInk(const InkRows& ink, Point a, Point b,
                    std::vector<std::pair<double, double>>& scratch);

// A buffer of the box in which the pixels of the `count` runs have coverage 255 and
// every other pixel 0, so that a trace at threshold 0 sees those runs alone.
RgbaImage RunsImage(const CoveredRun* runs, size_t count, const Box& box);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_SHAPES_REGIONS_H
