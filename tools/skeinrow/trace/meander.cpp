/*
 * Builds one zig-zag path over a piece's covered runs: each drawn row is stroked across from its
 * first to its last covered column, and between drawn rows the pen walks down the side it stopped
 * on, row by row, following the piece's outline. SpansOf reduces the runs to per-row extremes, and
 * Append drops repeated and straight-on vertices.
 */
#include "tools/skeinrow/trace/meander.h"

namespace skeinrow {
namespace {

// Each row's first and last covered columns, from the piece's first row.
struct RowSpans {
  int32_t first = 0;
  std::vector<int32_t> begin;
  std::vector<int32_t> last;
};

// Needs count > 0 and runs ordered by row; a span covers any gaps between a row's runs, and a row
// without runs copies the row above, so runs on rows 3 and 5 give row 4 the span of row 3.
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

// Appends p unless it is the last vertex again or lies straight on past the last two.
void Append(std::vector<quarnet::Point>& path, quarnet::Point p) {
  if (!path.empty() && path.back().x == p.x && path.back().y == p.y) return;
  if (path.size() >= 2) {
    const quarnet::Point a = path[path.size() - 2];
    const quarnet::Point b = path.back();
    // A zero cross product with a positive dot means p goes on in b's direction: after
    // (0,0),(1,0), the point (3,0) replaces (1,0), while (0,0) is kept as a turn back.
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

std::vector<quarnet::Point> MeanderOver(const CoveredRun* runs, size_t count,
                                        const RowLattice& lattice) {
  if (count == 0) return {};
  const int64_t firstRow = runs[0].row;
  const int64_t lastRow = runs[count - 1].row;
  const int64_t firstDrawn = LatticeRowFrom(lattice, runs[0].row);
  if (firstDrawn > lastRow) return {};
  const RowSpans s = SpansOf(runs, count);
  const int64_t step = lattice.spacing;
  auto point = [&](int64_t column, size_t r) {
    return quarnet::Point{static_cast<double>(column),
                          static_cast<double>(int64_t{s.first} + static_cast<int64_t>(r))};
  };
  // Rows from the piece's first.
  size_t a = static_cast<size_t>(firstDrawn - firstRow);
  const auto span = static_cast<size_t>(lastRow - firstRow);
  std::vector<quarnet::Point> path;
  Append(path, point(s.begin[a], a));
  Append(path, point(s.last[a], a));
  bool right = true;  // the side the last row's stroke ended on
  // Each round moves `step` rows on; it stops once fewer than `step` rows remain, so rows after
  // the last drawn one are left out.
  while (static_cast<int64_t>(span - a) >= step) {
    const size_t b = a + static_cast<size_t>(step);
    for (size_t r = a + 1; r <= b; ++r) Append(path, point(right ? s.last[r] : s.begin[r], r));
    Append(path, point(right ? s.begin[b] : s.last[b], b));
    right = !right;
    a = b;
  }
  if (path.size() == 1) path.push_back(path.front());  // a dot: a stroke of no length
  return path;
}

}  // namespace skeinrow
