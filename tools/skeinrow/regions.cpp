#include "tools/skeinrow/regions.h"

#include <algorithm>
#include <new>
#include <vector>

#include "path/threads.h"
#include "tools/skeinrow/geometry.h"

namespace skeinrow {
namespace {

constexpr size_t kNoRegion = static_cast<size_t>(-1);
constexpr int32_t kBandRows = 64;  // rows read by one thread at a time

// The root of run i, halving the path on the way.
size_t FindRoot(std::vector<size_t>& parent, size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Joins the sets of runs a and b; the smaller index stays the root.
void Join(std::vector<size_t>& parent, size_t a, size_t b) {
  a = FindRoot(parent, a);
  b = FindRoot(parent, b);
  if (a < b) {
    parent[b] = a;
  } else if (b < a) {
    parent[a] = b;
  }
}

// Appends the covered runs of one row.
void CollectRuns(const unsigned char* row, int32_t rowIndex, int32_t width, int32_t threshold,
                 std::vector<CoveredRun>& runs) {
  int32_t x = 0;
  while (x < width) {
    while (x < width && !(row[static_cast<size_t>(x) * kBytesPerPixel + kCoverageByte] > threshold))
      ++x;
    if (x == width) break;
    const int32_t begin = x;
    while (x < width && row[static_cast<size_t>(x) * kBytesPerPixel + kCoverageByte] > threshold)
      ++x;
    runs.push_back(CoveredRun{rowIndex, begin, x});
  }
}

}  // namespace

RegionSet LabelRegions(const RgbaImage& image, int32_t threshold, int32_t team) {
  RegionSet set;
  // The runs of every row, read in bands of rows side by side, then put together in
  // row order: the same list whatever the number of threads.
  const size_t rowBytes = static_cast<size_t>(image.width) * kBytesPerPixel;
  const int32_t bands = (image.height + kBandRows - 1) / kBandRows;
  std::vector<std::vector<CoveredRun>> bandRuns(static_cast<size_t>(bands));
  std::vector<char> outOfMemory(static_cast<size_t>(bands), 0);
  const int32_t threads =
      quarnet::TeamSize(int64_t{image.width} * image.height, kPixelsPerThread, team);
  quarnet::ForEachIndex(bands, threads, 1, [&](int64_t band) {
    std::vector<CoveredRun>& runs = bandRuns[static_cast<size_t>(band)];
    const int32_t first = static_cast<int32_t>(band) * kBandRows;
    const int32_t end = std::min(image.height, first + kBandRows);
    try {  // an exception must not leave a parallel region
      for (int32_t y = first; y < end; ++y) {
        CollectRuns(image.pixels.data() + rowBytes * static_cast<size_t>(y), y, image.width,
                    threshold, runs);
      }
    } catch (const std::bad_alloc&) {
      outOfMemory[static_cast<size_t>(band)] = 1;
    }
  });
  if (std::find(outOfMemory.begin(), outOfMemory.end(), 1) != outOfMemory.end())
    throw std::bad_alloc();
  std::vector<CoveredRun> runs;
  for (const std::vector<CoveredRun>& band : bandRuns)
    runs.insert(runs.end(), band.begin(), band.end());
  bandRuns.clear();

  // Runs of two rows touch, sides or corners, when each starts no later than one
  // column past the other's last pixel.
  std::vector<size_t> parent(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) parent[i] = i;
  size_t above = 0;  // first run of the row above
  size_t here = 0;   // first run of this row
  while (here < runs.size()) {
    size_t next = here;
    while (next < runs.size() && runs[next].row == runs[here].row) ++next;
    if (above < here && runs[above].row + 1 == runs[here].row) {
      size_t a = above;
      size_t b = here;
      while (a < here && b < next) {
        if (runs[a].begin <= runs[b].end && runs[b].begin <= runs[a].end) Join(parent, a, b);
        if (runs[a].end < runs[b].end) {
          ++a;
        } else {
          ++b;
        }
      }
    }
    above = here;
    here = next;
  }

  // Regions numbered in the order of their first run; runs counted, then placed.
  std::vector<size_t> regionOf(runs.size(), kNoRegion);
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t root = FindRoot(parent, i);
    if (regionOf[root] == kNoRegion) {
      regionOf[root] = set.regions.size();
      const CoveredRun& run = runs[i];
      set.regions.push_back(Region{run.begin, run.row, run.end, run.row + 1, 0, 0, 0});
    }
    regionOf[i] = regionOf[root];
    Region& region = set.regions[regionOf[i]];
    const CoveredRun& run = runs[i];
    region.left = std::min(region.left, run.begin);
    region.right = std::max(region.right, run.end);
    region.bottom = run.row + 1;
    region.area += run.end - run.begin;
    ++region.runCount;
  }
  size_t next = 0;
  for (Region& region : set.regions) {
    region.firstRun = next;
    next += region.runCount;
  }
  std::vector<size_t> placed(set.regions.size(), 0);
  set.runs.resize(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const Region& region = set.regions[regionOf[i]];
    set.runs[region.firstRun + placed[regionOf[i]]++] = runs[i];
  }
  return set;
}

RgbaImage RunsImage(const CoveredRun* runs, size_t count, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) {
  RgbaImage image;
  image.width = right - left;
  image.height = bottom - top;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * kBytesPerPixel, 0);
  for (size_t i = 0; i < count; ++i) {
    const CoveredRun& run = runs[i];
    unsigned char* row =
        image.pixels.data() + static_cast<size_t>(run.row - top) * image.width * kBytesPerPixel;
    for (int32_t x = run.begin; x < run.end; ++x) {
      row[static_cast<size_t>(x - left) * kBytesPerPixel + kCoverageByte] = kFullCoverage;
    }
  }
  return image;
}

RgbaImage RegionImage(const RegionSet& set, const Region& region) {
  return RunsImage(set.runs.data() + region.firstRun, region.runCount, region.left, region.top,
                   region.right, region.bottom);
}

}  // namespace skeinrow
