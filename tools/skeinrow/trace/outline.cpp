#include "tools/skeinrow/trace/outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace skeinrow {
namespace {

// A crossing of the contour: the middle of the side between two neighbouring points
// of the grid, one covered and one not. A side leaving point (x, y) to the right is
// 2 k, one leaving it downwards 2 k + 1, where k numbers the points row by row over
// the box widened by one point on every side.
struct Crossing {
  int64_t from = 0;
  int64_t to = 0;
};

struct Grid {
  int64_t left = 0;  // the box's first column and row, less one
  int64_t top = 0;
  int64_t columns = 0;  // the widened box's width in points
};

int64_t RightSide(const Grid& g, int64_t x, int64_t y) {
  return 2 * ((y - g.top) * g.columns + (x - g.left));
}
int64_t DownSide(const Grid& g, int64_t x, int64_t y) { return RightSide(g, x, y) + 1; }

quarnet::Point MiddleOf(const Grid& g, int64_t side) {
  const int64_t k = side / 2;
  const double x = static_cast<double>(g.left + k % g.columns);
  const double y = static_cast<double>(g.top + k / g.columns);
  return side % 2 == 0 ? quarnet::Point{x + 0.5, y} : quarnet::Point{x, y + 0.5};
}

// Marks columns of `runs` of one row (row order) in `line`, offset by `left`.
void MarkRow(const CoveredRun* runs, size_t count, size_t& at, int64_t row, int64_t left,
             std::vector<unsigned char>& line) {
  std::fill(line.begin(), line.end(), 0);
  while (at < count && runs[at].row < row) ++at;
  for (size_t i = at; i < count && runs[i].row == row; ++i)
    for (int64_t x = runs[i].begin; x < runs[i].end; ++x) line[static_cast<size_t>(x - left)] = 1;
}

double DistanceToSegment(quarnet::Point p, quarnet::Point a, quarnet::Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = 0.0;
  if (length2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Douglas-Peucker over path[first..last], marking the vertices it keeps.
void KeepFarthest(const std::vector<quarnet::Point>& path, size_t first, size_t last,
                  double tolerance, std::vector<char>& keep) {
  std::vector<std::pair<size_t, size_t>> spans{{first, last}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    double farthest = -1.0;
    size_t at = a;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = DistanceToSegment(path[i], path[a], path[b]);
      if (d > farthest) {
        farthest = d;
        at = i;
      }
    }
    if (farthest > tolerance) {
      keep[at] = 1;
      spans.push_back({a, at});
      spans.push_back({at, b});
    }
  }
}

}  // namespace

std::vector<quarnet::Point> SimplifyPath(const std::vector<quarnet::Point>& path,
                                         double tolerance) {
  if (path.size() <= 2) return path;
  std::vector<char> keep(path.size(), 0);
  keep.front() = 1;
  keep.back() = 1;
  const bool closed = path.front().x == path.back().x && path.front().y == path.back().y;
  if (closed) {
    // A closed path is cut at the vertex farthest from its start, and each half
    // simplified; that vertex is always kept.
    size_t far = 0;
    double farthest = -1.0;
    for (size_t i = 1; i + 1 < path.size(); ++i) {
      const double d = std::hypot(path[i].x - path[0].x, path[i].y - path[0].y);
      if (d > farthest) {
        farthest = d;
        far = i;
      }
    }
    if (farthest <= 0.0) return {path.front(), path.back()};
    keep[far] = 1;
    KeepFarthest(path, 0, far, tolerance, keep);
    KeepFarthest(path, far, path.size() - 1, tolerance, keep);
  } else {
    KeepFarthest(path, 0, path.size() - 1, tolerance, keep);
  }
  std::vector<quarnet::Point> kept;
  for (size_t i = 0; i < path.size(); ++i)
    if (keep[i] != 0) kept.push_back(path[i]);
  return kept;
}

std::vector<std::vector<quarnet::Point>> OutlineRuns(const CoveredRun* runs, size_t count) {
  if (count == 0) return {};
  int64_t left = runs[0].begin;
  int64_t right = runs[0].end;
  for (size_t i = 1; i < count; ++i) {
    left = std::min<int64_t>(left, runs[i].begin);
    right = std::max<int64_t>(right, runs[i].end);
  }
  const Grid grid{left - 1, int64_t{runs[0].row} - 1, right - left + 2};
  const int64_t bottom = int64_t{runs[count - 1].row} + 1;  // the last row of points
  const size_t width = static_cast<size_t>(grid.columns);
  std::vector<unsigned char> above(width, 0);
  std::vector<unsigned char> below(width, 0);
  std::vector<Crossing> crossings;
  size_t at = 0;
  // Cell (x, y) has corners a (x, y), b (x + 1, y), c (x + 1, y + 1), d (x, y + 1). Going
  // round it a, b, c, d, a side from covered to not is an exit, the others with a
  // crossing entries; the contour goes from each entry to an exit, the ink on its
  // left. Where only a and c, or only b and d, are covered, each entry goes to the exit
  // just before it, which keeps the two covered corners joined.
  for (int64_t y = grid.top; y < bottom; ++y) {
    std::swap(above, below);
    MarkRow(runs, count, at, y + 1, grid.left, below);
    for (int64_t x = grid.left; x + 1 < grid.left + grid.columns; ++x) {
      const size_t i = static_cast<size_t>(x - grid.left);
      const bool corner[4] = {above[i] != 0, above[i + 1] != 0, below[i + 1] != 0, below[i] != 0};
      const int64_t side[4] = {RightSide(grid, x, y), DownSide(grid, x + 1, y),
                               RightSide(grid, x, y + 1), DownSide(grid, x, y)};
      int crossingCount = 0;
      for (int s = 0; s < 4; ++s) crossingCount += corner[s] != corner[(s + 1) % 4] ? 1 : 0;
      if (crossingCount == 0) continue;
      for (int s = 0; s < 4; ++s) {
        if (corner[s] || !corner[(s + 1) % 4]) continue;  // not an entry
        int exit = -1;
        if (crossingCount == 4) {
          exit = (s + 3) % 4;
        } else {
          for (int e = 0; e < 4; ++e)
            if (corner[e] && !corner[(e + 1) % 4]) exit = e;
        }
        crossings.push_back(Crossing{side[s], side[exit]});
      }
    }
  }
  std::sort(crossings.begin(), crossings.end(),
            [](const Crossing& a, const Crossing& b) { return a.from < b.from; });
  std::vector<char> used(crossings.size(), 0);
  std::vector<std::vector<quarnet::Point>> contours;
  for (size_t start = 0; start < crossings.size(); ++start) {
    if (used[start] != 0) continue;
    std::vector<quarnet::Point> contour;
    size_t k = start;
    while (used[k] == 0) {
      used[k] = 1;
      contour.push_back(MiddleOf(grid, crossings[k].from));
      const int64_t next = crossings[k].to;
      const auto found =
          std::lower_bound(crossings.begin(), crossings.end(), next,
                           [](const Crossing& c, int64_t side) { return c.from < side; });
      if (found == crossings.end() || found->from != next) break;  // cannot happen
      k = static_cast<size_t>(found - crossings.begin());
    }
    contour.push_back(contour.front());
    contours.push_back(SimplifyPath(contour, kOutlineTolerance));
  }
  return contours;
}

}  // namespace skeinrow
