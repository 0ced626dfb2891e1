// Separate shapes: the 8-connected regions of covered pixels, found in one pass over
// the image, and a box-sized buffer that holds one of them.
#ifndef QUARNET_TOOLS_SKEINROW_REGIONS_H
#define QUARNET_TOOLS_SKEINROW_REGIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/skeinrow/image.h"

namespace skeinrow {

// Covered pixels side by side in one row: columns begin to end - 1.
struct CoveredRun {
  int32_t row = 0;
  int32_t begin = 0;
  int32_t end = 0;
};

// One connected shape: its bounding box (right and bottom exclusive), its size in
// pixels and where its runs lie in RegionSet::runs.
struct Region {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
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
// rule). Pixels touching at a side or a corner belong to one region: a diagonal
// stroke of a raster drawing is one shape. The image is read once, row by row, into
// runs; runs that touch a run of the row above are joined with a union-find. Bands of
// rows are read side by side on up to `team` threads.
RegionSet LabelRegions(const RgbaImage& image, int32_t threshold, int32_t team = 1);

// A buffer of the box from (left, top) to (right, bottom), exclusive, in which the
// pixels of the `count` runs have coverage 255 and every other pixel 0, so that a trace
// at threshold 0 sees those runs alone.
RgbaImage RunsImage(const CoveredRun* runs, size_t count, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);

// The region's runs in a buffer of its box (RunsImage).
RgbaImage RegionImage(const RegionSet& set, const Region& region);

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_REGIONS_H
