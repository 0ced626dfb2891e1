#include "tools/skeinrow/shapes/regions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/shapes/team.h"

namespace skeinrow {
namespace {

// What a stroke may pass beyond kInkReach for the rounding of its coordinates.
constexpr double kReachRounding = 1e-9;

// The root of run i, halving the path on the way. Every run's parent is itself or a
// run before it.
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

// A part of a segment, by its parameter from 0 (its start) to 1 (its end).
struct Span {
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
  bool Empty() const { return !(from <= to); }
};

// Narrows `span` to the points of a + t d whose coordinate (a, d on one axis) lies in
// [low, high].
void ClipToSlab(double a, double d, double low, double high, Span& span) {
  if (d == 0.0) {
    if (!(a >= low && a <= high)) span = Span{1.0, 0.0};
    return;
  }
  double t0 = (low - a) / d;
  double t1 = (high - a) / d;
  if (t0 > t1) std::swap(t0, t1);
  span.from = std::max(span.from, t0);
  span.to = std::min(span.to, t1);
}

// The points of a + t d in the box [x0, x1] x [y0, y1].
Span BoxSpan(Point a, Point d, double x0, double y0, double x1, double y1) {
  Span span;
  ClipToSlab(a.x, d.x, x0, x1, span);
  ClipToSlab(a.y, d.y, y0, y1, span);
  return span;
}

// The points of a + t d at most r from c.
Span DiscSpan(Point a, Point d, Point c, double r) {
  const double ex = a.x - c.x;
  const double ey = a.y - c.y;
  const double dd = d.x * d.x + d.y * d.y;
  const double de = d.x * ex + d.y * ey;
  const double ee = ex * ex + ey * ey - r * r;
  if (dd == 0.0) return ee <= 0.0 ? Span{} : Span{1.0, 0.0};
  const double discriminant = de * de - dd * ee;
  if (discriminant < 0.0) return Span{1.0, 0.0};
  const double root = std::sqrt(discriminant);
  return Span{(-de - root) / dd, (-de + root) / dd};
}

// The points of a + t d at most r from the box [x0, x1] x [y0, y1]: a convex set, so
// one span, the union of the spans of its parts (two crossed boxes and four discs).
Span RoundedBoxSpan(Point a, Point d, double x0, double y0, double x1, double y1, double r) {
  const Span parts[] = {
      BoxSpan(a, d, x0 - r, y0, x1 + r, y1), BoxSpan(a, d, x0, y0 - r, x1, y1 + r),
      DiscSpan(a, d, Point{x0, y0}, r),      DiscSpan(a, d, Point{x1, y0}, r),
      DiscSpan(a, d, Point{x0, y1}, r),      DiscSpan(a, d, Point{x1, y1}, r),
  };
  Span all{1.0, 0.0};
  for (const Span& part : parts) {
    if (part.Empty()) continue;
    if (all.Empty()) {
      all = part;
    } else {
      all.from = std::min(all.from, part.from);
      all.to = std::max(all.to, part.to);
    }
  }
  return all;
}

}  // namespace

RegionSet LabelRuns(std::vector<CoveredRun>& runs) {
  RegionSet set;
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

  // Regions numbered in the order of their first run, written over the parents: a
  // run's parent comes before it, so it already holds its root's region.
  std::vector<size_t>& regionOf = parent;
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t up = parent[i];
    const CoveredRun& run = runs[i];
    if (up == i) {
      regionOf[i] = set.regions.size();
      set.regions.push_back(Region{Box{run.begin, run.row, run.end, run.row + 1}, 0, 0, 0});
    } else {
      regionOf[i] = regionOf[up];
    }
    Region& region = set.regions[regionOf[i]];
    region.box.left = std::min(region.box.left, run.begin);
    region.box.right = std::max(region.box.right, run.end);
    region.box.bottom = run.row + 1;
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
  runs.clear();
  runs.shrink_to_fit();
  return set;
}

Status CollectImageRuns(const RgbaImage& image, int32_t threshold, int32_t team,
                        std::vector<CoveredRun>& runs) {
  const size_t rowBytes = static_cast<size_t>(image.width) * kBytesPerPixel;
  const int32_t threads =
      quarnet::TeamSize(int64_t{image.width} * image.height, kPixelsPerThread, team);
  return RunsByBand(
      image.height, threads,
      [&](int32_t first, int32_t end, std::vector<CoveredRun>& band) {
        for (int32_t y = first; y < end; ++y) {
          CollectRuns(image.pixels.data() + rowBytes * static_cast<size_t>(y), y, image.width,
                      threshold, band);
        }
      },
      runs);
}

Status LabelRegions(const RgbaImage& image, int32_t threshold, int32_t team, RegionSet& set) {
  std::vector<CoveredRun> runs;
  const Status status = CollectImageRuns(image, threshold, team, runs);
  if (!status.ok) return status;
  set = LabelRuns(runs);
  return Status{};
}

InkRows IndexRows(const CoveredRun* runs, size_t count, int32_t top, int32_t bottom) {
  InkRows ink;
  ink.runs = runs;
  ink.top = top;
  ink.rowStart.assign(static_cast<size_t>(std::max(0, bottom - top)) + 1, 0);
  size_t i = 0;
  for (int32_t row = top; row < bottom; ++row) {
    ink.rowStart[static_cast<size_t>(row - top)] = i;
    while (i < count && runs[i].row == row) ++i;
  }
  ink.rowStart.back() = i;
  return ink;
}

InkRows IndexRows(const RegionSet& set, const Region& region) {
  return IndexRows(set.runs.data() + region.firstRun, region.runCount, region.box.top,
                   region.box.bottom);
}

bool CoveredIn(const InkRows& ink, int32_t column, int32_t row) {
  const int64_t r = int64_t{row} - ink.top;
  if (r < 0 || r + 1 >= static_cast<int64_t>(ink.rowStart.size())) return false;
  const CoveredRun* first = ink.runs + ink.rowStart[static_cast<size_t>(r)];
  const CoveredRun* last = ink.runs + ink.rowStart[static_cast<size_t>(r) + 1];
  const CoveredRun* run = std::upper_bound(
      first, last, column, [](int32_t x, const CoveredRun& r) { return x < r.end; });
  return run != last && run->begin <= column;
}

bool SegmentNearInk(const InkRows& ink, Point a, Point b,
                    std::vector<std::pair<double, double>>& scratch) {
  const double r = kInkReach + kReachRounding;
  const Point d{b.x - a.x, b.y - a.y};
  const int64_t rows = static_cast<int64_t>(ink.rowStart.size()) - 1;
  const double low = std::max(std::floor(std::min(a.y, b.y) - r), static_cast<double>(ink.top));
  const double high =
      std::min(std::floor(std::max(a.y, b.y) + r), static_cast<double>(ink.top) + rows - 1);
  if (!(low <= high)) return false;
  scratch.clear();
  for (int64_t row = static_cast<int64_t>(low); row <= static_cast<int64_t>(high); ++row) {
    // The part of the segment that can come within reach of this row, and the columns
    // it spans.
    Span near{0.0, 1.0};
    ClipToSlab(a.y, d.y, row - r, row + 1 + r, near);
    if (near.Empty()) continue;
    const double x0 = a.x + near.from * d.x;
    const double x1 = a.x + near.to * d.x;
    const double left = std::min(x0, x1) - r;
    const double right = std::max(x0, x1) + r;
    const CoveredRun* first = ink.runs + ink.rowStart[static_cast<size_t>(row - ink.top)];
    const CoveredRun* last = ink.runs + ink.rowStart[static_cast<size_t>(row - ink.top) + 1];
    // A row's runs lie left to right, apart: their ends rise with their starts.
    const CoveredRun* run = std::lower_bound(
        first, last, left, [](const CoveredRun& c, double x) { return c.end < x; });
    for (; run != last && run->begin <= right; ++run) {
      Span span = RoundedBoxSpan(a, d, run->begin, static_cast<double>(row), run->end,
                                 static_cast<double>(row) + 1.0, r);
      span.from = std::max(span.from, 0.0);
      span.to = std::min(span.to, 1.0);
      if (!span.Empty()) scratch.emplace_back(span.from, span.to);
    }
  }
  std::sort(scratch.begin(), scratch.end());
  double reached = 0.0;
  for (const std::pair<double, double>& span : scratch) {
    if (span.first > reached) return false;
    reached = std::max(reached, span.second);
  }
  return !scratch.empty() && reached >= 1.0;
}

RgbaImage RunsImage(const CoveredRun* runs, size_t count, const Box& box) {
  const int32_t left = box.left;
  const int32_t top = box.top;
  const int32_t right = box.right;
  const int32_t bottom = box.bottom;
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

}  // namespace skeinrow
