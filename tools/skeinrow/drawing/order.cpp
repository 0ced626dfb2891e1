#include "tools/skeinrow/drawing/order.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skeinrow {
namespace {

// A path's end: which path, and whether it is its last vertex.
struct PathEnd {
  size_t path;
  bool last;
  Point at;
};

// Path ends in square cells, for finding the nearest one without looking at all. Each
// cell keeps its ends in path order, and skips those already drawn from its front.
struct EndGrid {
  double left = 0.0;
  double top = 0.0;
  double cell = 1.0;
  int64_t columns = 1;
  int64_t rows = 1;
  std::vector<std::vector<PathEnd>> cells;
  std::vector<size_t> front;  // per cell: the ends before it are drawn
};

int64_t CellIndex(double value, double origin, double cell, int64_t count) {
  const double index = std::floor((value - origin) / cell);
  if (!(index >= 0.0)) return 0;
  return index >= static_cast<double>(count) ? count - 1 : static_cast<int64_t>(index);
}

EndGrid BuildEndGrid(const std::vector<PathEnd>& ends) {
  EndGrid grid;
  double right = -std::numeric_limits<double>::infinity();
  double bottom = right;
  grid.left = std::numeric_limits<double>::infinity();
  grid.top = grid.left;
  for (const PathEnd& end : ends) {
    grid.left = std::min(grid.left, end.at.x);
    grid.top = std::min(grid.top, end.at.y);
    right = std::max(right, end.at.x);
    bottom = std::max(bottom, end.at.y);
  }
  // About one end per cell: a cell of the area's share of one end, and at least the
  // longer side's share, so that ends on one row or column make no more cells than
  // ends. That bounds the cells by about three per end.
  const double count = static_cast<double>(ends.size());
  const double width = right - grid.left;
  const double height = bottom - grid.top;
  const double cell = std::max(std::sqrt(width * height / count), std::max(width, height) / count);
  grid.cell = cell > 0.0 && std::isfinite(cell) ? cell : 1.0;
  grid.columns = static_cast<int64_t>(std::min(width / grid.cell, count)) + 1;
  grid.rows = static_cast<int64_t>(std::min(height / grid.cell, count)) + 1;
  grid.cells.resize(static_cast<size_t>(grid.columns * grid.rows));
  grid.front.assign(grid.cells.size(), 0);
  for (const PathEnd& end : ends) {
    const int64_t cx = CellIndex(end.at.x, grid.left, grid.cell, grid.columns);
    const int64_t cy = CellIndex(end.at.y, grid.top, grid.cell, grid.rows);
    grid.cells[static_cast<size_t>(cy * grid.columns + cx)].push_back(end);
  }
  return grid;
}

// Is a nearer than b: by (squared) distance, then the earlier path, then its first
// vertex.
bool Nearer(double da, const PathEnd& a, double db, const PathEnd& b) {
  if (da != db) return da < db;
  if (a.path != b.path) return a.path < b.path;
  return !a.last && b.last;
}

struct Search {
  PathEnd best{0, false, Point{}};
  double bestSquare = std::numeric_limits<double>::infinity();  // squared distance
};

// Looks at the ends of one cell not yet drawn. Ends lie in path order, so the first
// at the pen's very spot is the one a tie would choose: nothing after it can win.
void SearchCell(EndGrid& grid, size_t index, const std::vector<bool>& drawn, Point pen,
                Search& search) {
  const std::vector<PathEnd>& cell = grid.cells[index];
  size_t& front = grid.front[index];
  while (front < cell.size() && drawn[cell[front].path]) ++front;
  for (size_t k = front; k < cell.size(); ++k) {
    const PathEnd& end = cell[k];
    if (drawn[end.path]) continue;
    const double dx = end.at.x - pen.x;
    const double dy = end.at.y - pen.y;
    const double square = dx * dx + dy * dy;
    if (Nearer(square, end, search.bestSquare, search.best)) {
      search.best = end;
      search.bestSquare = square;
    }
    if (square == 0.0) return;
  }
}

// The nearest end of a path not yet drawn, searching rings of cells around the pen
// until no cell further out can hold anything nearer. Each ring visits only its cells
// inside the grid.
PathEnd NearestEnd(EndGrid& grid, const std::vector<bool>& drawn, Point pen) {
  const int64_t cx = CellIndex(pen.x, grid.left, grid.cell, grid.columns);
  const int64_t cy = CellIndex(pen.y, grid.top, grid.cell, grid.rows);
  Search search;
  const int64_t widest = std::max(grid.columns, grid.rows);
  const auto visit = [&](int64_t row, int64_t column) {
    SearchCell(grid, static_cast<size_t>(row * grid.columns + column), drawn, pen, search);
  };
  for (int64_t ring = 0; ring <= widest; ++ring) {
    // Ends in ring r lie at least (r - 1) cells from the pen (it may sit outside the
    // grid, where the distance only grows).
    const double reach = static_cast<double>(ring - 1) * grid.cell;
    if (ring > 1 && reach * reach > search.bestSquare) break;
    const int64_t top = std::max<int64_t>(cy - ring, 0);
    const int64_t bottom = std::min<int64_t>(cy + ring, grid.rows - 1);
    const int64_t left = std::max<int64_t>(cx - ring, 0);
    const int64_t right = std::min<int64_t>(cx + ring, grid.columns - 1);
    if (top > bottom || left > right) continue;
    // The ring's top and bottom rows whole, then its left and right columns between.
    if (cy - ring == top) {
      for (int64_t column = left; column <= right; ++column) visit(top, column);
    }
    if (ring > 0 && cy + ring == bottom) {
      for (int64_t column = left; column <= right; ++column) visit(bottom, column);
    }
    if (ring == 0) continue;
    const int64_t inner0 = std::max(top, cy - ring + 1);
    const int64_t inner1 = std::min(bottom, cy + ring - 1);
    for (int64_t row = inner0; row <= inner1; ++row) {
      if (cx - ring == left) visit(row, left);
      if (cx + ring == right) visit(row, right);
    }
  }
  return search.best;
}

}  // namespace

void OrderPaths(std::vector<DrawnPath>& paths, Point start) {
  std::vector<PathEnd> ends;
  for (size_t k = 0; k < paths.size(); ++k) {
    const Path& path = paths[k].points;
    if (path.empty()) continue;
    ends.push_back(PathEnd{k, false, path.front()});
    ends.push_back(PathEnd{k, true, path.back()});
  }
  std::vector<DrawnPath> ordered;
  ordered.reserve(ends.size() / 2);
  if (ends.size() <= 2) {
    for (DrawnPath& path : paths) {
      if (!path.points.empty()) ordered.push_back(std::move(path));
    }
    paths = std::move(ordered);
    return;
  }
  EndGrid grid = BuildEndGrid(ends);
  std::vector<bool> drawn(paths.size(), false);
  Point pen = start;
  for (size_t placed = 0; placed < ends.size() / 2; ++placed) {
    const PathEnd next = NearestEnd(grid, drawn, pen);
    drawn[next.path] = true;
    DrawnPath& path = paths[next.path];
    if (next.last) std::reverse(path.points.begin(), path.points.end());
    pen = path.points.back();
    ordered.push_back(std::move(path));
  }
  paths = std::move(ordered);
}

}  // namespace skeinrow
