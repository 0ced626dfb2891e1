#include "tools/skeinrow/trace/meander.h"

#include <algorithm>
#include <cmath>

namespace skeinrow {
namespace {

// Each row's first and last covered columns, from the piece's first row.
struct RowSpans {
  int32_t first = 0;
  std::vector<int32_t> begin;
  std::vector<int32_t> last;
};

RowSpans SpansOf(const CoveredRun* runs, size_t count) {
  RowSpans spans;
  spans.first = runs[0].row;
  const size_t rows = static_cast<size_t>(int64_t{runs[count - 1].row} - spans.first + 1);
  spans.begin.assign(rows, 0);
  spans.last.assign(rows, 0);
  std::vector<char> seen(rows, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t r = static_cast<size_t>(int64_t{runs[i].row} - spans.first);
    if (seen[r] == 0) spans.begin[r] = runs[i].begin;
    spans.last[r] = runs[i].end - 1;
    seen[r] = 1;
  }
  for (size_t r = 1; r < rows; ++r) {
    if (seen[r] != 0) continue;
    spans.begin[r] = spans.begin[r - 1];
    spans.last[r] = spans.last[r - 1];
  }
  return spans;
}

// Distance from pixel (c, r) to the stroke along row `row` of the spans.
double ToRowStroke(const RowSpans& s, size_t row, int64_t c, int64_t r) {
  const double dy = static_cast<double>(r - static_cast<int64_t>(row));
  const int64_t dx = std::max<int64_t>({0, s.begin[row] - c, c - s.last[row]});
  return std::hypot(static_cast<double>(dx), dy);
}

// True when every pixel of the rows strictly between sampled rows a and b lies within
// `bound` of the stroke of a, the stroke of b, or the end of its own row on the side
// the path follows between them (right when `right`): a bound from above of its
// distance to the path.
bool RowsBetweenReached(const RowSpans& s, size_t a, size_t b, bool right, double bound) {
  for (size_t r = a + 1; r < b; ++r) {
    const int64_t side = right ? s.last[r] : s.begin[r];
    for (int64_t c = s.begin[r]; c <= s.last[r]; ++c) {
      const auto row = static_cast<int64_t>(r);
      if (static_cast<double>(std::llabs(c - side)) <= bound) continue;
      if (ToRowStroke(s, a, c, row) <= bound || ToRowStroke(s, b, c, row) <= bound) continue;
      return false;
    }
  }
  return true;
}

// Appends p unless it is the last vertex again or lies straight on past the last two.
void Append(std::vector<quarnet::Point>& path, quarnet::Point p) {
  if (!path.empty() && path.back().x == p.x && path.back().y == p.y) return;
  if (path.size() >= 2) {
    const quarnet::Point a = path[path.size() - 2];
    const quarnet::Point b = path.back();
    const double cross = (b.x - a.x) * (p.y - b.y) - (b.y - a.y) * (p.x - b.x);
    const double dot = (b.x - a.x) * (p.x - b.x) + (b.y - a.y) * (p.y - b.y);
    if (cross == 0.0 && dot > 0.0)
      path.back() = p;
    else
      path.push_back(p);
    return;
  }
  path.push_back(p);
}

}  // namespace

double MeanderBound(int32_t spacing) {
  return static_cast<double>(std::max<int32_t>(spacing, 1)) / 2.0 + kMeanderReach;
}

std::vector<quarnet::Point> MeanderOver(const CoveredRun* runs, size_t count, int32_t spacing) {
  if (count == 0) return {};
  const RowSpans s = SpansOf(runs, count);
  const int64_t step = std::max<int32_t>(spacing, 1);
  const auto span = static_cast<int64_t>(s.begin.size()) - 1;
  const double bound = MeanderBound(spacing);
  auto point = [&](int64_t column, size_t r) {
    return quarnet::Point{static_cast<double>(column),
                          static_cast<double>(int64_t{s.first} + static_cast<int64_t>(r))};
  };
  if (span == 0) return {point(s.begin[0], 0), point(s.last[0], 0)};
  std::vector<quarnet::Point> path;
  Append(path, point(s.begin[0], 0));
  Append(path, point(s.last[0], 0));
  // The rows sampled at most `step` apart, taken in turn; a halfway row goes in front
  // of the next wherever the rows between would be left too far from the path.
  const int64_t intervals = (span + step - 1) / step;
  std::vector<size_t> pending;
  for (int64_t k = intervals; k >= 1; --k)
    pending.push_back(static_cast<size_t>(span * k / intervals));
  size_t a = 0;
  bool right = true;  // the side the last row's stroke ended on
  while (!pending.empty()) {
    const size_t b = pending.back();
    if (b > a + 1 && !RowsBetweenReached(s, a, b, right, bound)) {
      pending.push_back(a + (b - a) / 2);
      continue;
    }
    pending.pop_back();
    for (size_t r = a + 1; r <= b; ++r) Append(path, point(right ? s.last[r] : s.begin[r], r));
    Append(path, point(right ? s.begin[b] : s.last[b], b));
    right = !right;
    a = b;
  }
  return path;
}

}  // namespace skeinrow
