#include "tools/skeinrow/hatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "tools/skeinrow/regions.h"
#include "tools/skeinrow/turn.h"

namespace skeinrow {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kQuarterTurn = 90.0;

double Radians(double degrees) { return degrees * kPi / kDegreesPerHalfTurn; }

// Where a piece of the image lies: the offset of its buffer's centre from the
// image's centre.
struct Piece {
  const RgbaImage* buffer;
  int32_t threshold;
  double offsetX;
  double offsetY;
};

// Traces one buffer so that its strokes run at `direction` degrees over it; the
// answer's coordinates are relative to the buffer's centre.
CallStatus TracePiece(ModuleSession& session, const Piece& piece, double direction,
                      const Options& options, TracedPath& path, std::string& error) {
  const double angle = Radians(direction);
  RgbaImage turned;
  const RgbaImage* buffer = piece.buffer;
  if (direction != 0.0) {
    turned = TurnAgainst(*piece.buffer, angle);
    buffer = &turned;
  }
  TraceRequest request = WholeImageRequest(*buffer, options);
  request.threshold = piece.threshold;
  request.angle = direction != 0.0 ? angle : 0.0;
  return TraceInSession(session, request, path, error);
}

// Moves a path by the piece's offset, then turns it by `angle` radians about the
// image's centre as the module turns a vertex.
void PlacePath(std::vector<double>& points, const Piece& piece, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const double dx = points[i] + piece.offsetX;
    const double dy = points[i + 1] + piece.offsetY;
    points[i] = angle != 0.0 ? c * dx + s * dy : dx;
    points[i + 1] = angle != 0.0 ? c * dy - s * dx : dy;
  }
}

// One piece traced once per layer: its path in each layer, empty where the trace
// found nothing, or why it failed.
struct PieceTrace {
  std::vector<std::vector<double>> paths;
  CallStatus status = CallStatus::kTraced;
  std::string error;
};

// Traces a piece once for each layer's direction; each path placed in the image and
// turned by --angle.
void TraceIntoLayers(ModuleSession& session, const Piece& piece, const Options& options,
                     const std::vector<HatchLayer>& layers, PieceTrace& trace) {
  TracedPath path;
  trace.paths.assign(layers.size(), {});
  for (size_t i = 0; i < layers.size(); ++i) {
    trace.status = TracePiece(session, piece, layers[i].direction, options, path, trace.error);
    if (trace.status != CallStatus::kTraced) return;
    // Nothing covered: an empty image, or a speck that the turned grid missed.
    if (path.count == 0) continue;
    PlacePath(path.points, piece, options.angle);
    trace.paths[i] = std::move(path.points);
  }
}

// Traces every region of at least --min-area pixels, each in a buffer of its box.
// The regions are shared among threads, each with a module session of its own (the
// module's own parallel loops then run on one thread); every answer is kept at its
// region's place, so the drawing does not depend on the thread count.
void TraceRegions(const RgbaImage& image, const Options& options,
                  const std::vector<std::string>& moduleFiles,
                  const std::vector<HatchLayer>& layers, std::vector<PieceTrace>& traces) {
  const RegionSet regions = LabelRegions(image, options.threshold);
  std::vector<const Region*> kept;
  for (const Region& region : regions.regions) {
    if (region.area >= options.minArea) kept.push_back(&region);
  }
  traces.assign(kept.size(), PieceTrace{});
  const int64_t count = static_cast<int64_t>(kept.size());
#pragma omp parallel if (count > 1)
  {
    ModuleSession session;
    std::string error;
    CallStatus opened = CallStatus::kNoAnswer;
    try {
      opened = OpenModule(moduleFiles, session, error);
    } catch (const std::bad_alloc&) {
      error.clear();
    }
#pragma omp for schedule(dynamic, 1)
    for (int64_t i = 0; i < count; ++i) {
      PieceTrace& trace = traces[static_cast<size_t>(i)];
      try {  // an exception must not leave a parallel region
        if (opened != CallStatus::kTraced) {
          trace.status = opened;
          trace.error = error;
          continue;
        }
        const Region& region = *kept[static_cast<size_t>(i)];
        const RgbaImage buffer = RegionImage(regions, region);
        const Piece piece{&buffer, 0, region.left + buffer.width * 0.5 - image.width * 0.5,
                          region.top + buffer.height * 0.5 - image.height * 0.5};
        TraceIntoLayers(session, piece, options, layers, trace);
      } catch (const std::bad_alloc&) {
        trace.status = CallStatus::kNoAnswer;
        trace.error.clear();  // the caller says "not enough memory"
      }
    }
  }
}

// The image's page, widened where a path leaves it.
void MeasurePage(const RgbaImage& image, Drawing& drawing) {
  double mx = 0.0;
  double my = 0.0;
  for (const HatchLayer& layer : drawing.layers) {
    for (const std::vector<double>& path : layer.paths) {
      for (size_t i = 0; i + 1 < path.size(); i += 2) {
        if (mx < std::fabs(path[i])) mx = std::fabs(path[i]);
        if (my < std::fabs(path[i + 1])) my = std::fabs(path[i + 1]);
      }
    }
  }
  const double halfW = image.width * 0.5;
  const double halfH = image.height * 0.5;
  drawing.canvasWidth = 2.0 * (mx <= halfW ? halfW : std::ceil(mx));
  drawing.canvasHeight = 2.0 * (my <= halfH ? halfH : std::ceil(my));
}

// A path's end: which path, and whether it is its last vertex.
struct PathEnd {
  size_t path;
  bool last;
  double x;
  double y;
};

// Path ends in square cells, for finding the nearest one without looking at all.
struct EndGrid {
  double left = 0.0;
  double top = 0.0;
  double cell = 1.0;
  int64_t columns = 1;
  int64_t rows = 1;
  std::vector<std::vector<PathEnd>> cells;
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
    grid.left = std::min(grid.left, end.x);
    grid.top = std::min(grid.top, end.y);
    right = std::max(right, end.x);
    bottom = std::max(bottom, end.y);
  }
  // About one end per cell.
  const double width = right - grid.left;
  const double height = bottom - grid.top;
  const double area = std::max(width * height, 1.0);
  grid.cell = std::max(std::sqrt(area / static_cast<double>(ends.size())), 1.0);
  grid.columns = static_cast<int64_t>(width / grid.cell) + 1;
  grid.rows = static_cast<int64_t>(height / grid.cell) + 1;
  grid.cells.resize(static_cast<size_t>(grid.columns * grid.rows));
  for (const PathEnd& end : ends) {
    const int64_t cx = CellIndex(end.x, grid.left, grid.cell, grid.columns);
    const int64_t cy = CellIndex(end.y, grid.top, grid.cell, grid.rows);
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

// The nearest end of a path not yet drawn, searching rings of cells around the pen
// until no cell further out can hold anything nearer.
PathEnd NearestEnd(const EndGrid& grid, const std::vector<bool>& drawn, double x, double y) {
  const int64_t cx = CellIndex(x, grid.left, grid.cell, grid.columns);
  const int64_t cy = CellIndex(y, grid.top, grid.cell, grid.rows);
  PathEnd best{0, false, 0.0, 0.0};
  double bestSquare = std::numeric_limits<double>::infinity();  // squared distance
  const int64_t widest = std::max(grid.columns, grid.rows);
  for (int64_t ring = 0; ring <= widest; ++ring) {
    // Ends in ring r lie at least (r - 1) cells from the pen (it may sit outside the grid,
    // where the distance only grows).
    const double reach = static_cast<double>(ring - 1) * grid.cell;
    if (ring > 1 && reach * reach > bestSquare) break;
    for (int64_t row = cy - ring; row <= cy + ring; ++row) {
      if (row < 0 || row >= grid.rows) continue;
      const bool edgeRow = row == cy - ring || row == cy + ring;
      const int64_t step = edgeRow ? 1 : 2 * ring;
      for (int64_t column = cx - ring; column <= cx + ring; column += step) {
        if (column < 0 || column >= grid.columns) continue;
        for (const PathEnd& end : grid.cells[static_cast<size_t>(row * grid.columns + column)]) {
          if (drawn[end.path]) continue;
          const double dx = end.x - x;
          const double dy = end.y - y;
          const double square = dx * dx + dy * dy;
          if (Nearer(square, end, bestSquare, best)) {
            best = end;
            bestSquare = square;
          }
        }
      }
    }
  }
  return best;
}

}  // namespace

void OrderPaths(std::vector<std::vector<double>>& paths, double startX, double startY) {
  std::vector<PathEnd> ends;
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::vector<double>& path = paths[k];
    if (path.size() < 2) continue;
    ends.push_back(PathEnd{k, false, path[0], path[1]});
    ends.push_back(PathEnd{k, true, path[path.size() - 2], path[path.size() - 1]});
  }
  if (ends.size() <= 2) return;
  const EndGrid grid = BuildEndGrid(ends);
  std::vector<bool> drawn(paths.size(), false);
  std::vector<std::vector<double>> ordered;
  ordered.reserve(paths.size());
  double x = startX;
  double y = startY;
  for (size_t placed = 0; placed < ends.size() / 2; ++placed) {
    const PathEnd next = NearestEnd(grid, drawn, x, y);
    drawn[next.path] = true;
    std::vector<double>& path = paths[next.path];
    if (next.last) {
      // Reverse the vertices, keeping each x before its y.
      for (size_t i = 0, j = path.size() - 2; i < j; i += 2, j -= 2) {
        std::swap(path[i], path[j]);
        std::swap(path[i + 1], path[j + 1]);
      }
    }
    x = path[path.size() - 2];
    y = path[path.size() - 1];
    ordered.push_back(std::move(path));
  }
  paths = std::move(ordered);
}

CallStatus TraceDrawing(const RgbaImage& image, const Options& options, ModuleSession& session,
                        Drawing& drawing, std::string& error) {
  drawing = Drawing();
  TracedPath path;
  const bool plain = !options.perShape && !options.crosshatch && options.direction == 0.0;
  if (plain) {
    const CallStatus status =
        TraceInSession(session, WholeImageRequest(image, options), path, error);
    if (status != CallStatus::kTraced) return status;
    drawing.canvasWidth = path.canvasWidth;
    drawing.canvasHeight = path.canvasHeight;
    drawing.layers.push_back(HatchLayer{});
    if (path.count > 0) drawing.layers[0].paths.push_back(std::move(path.points));
    if (options.dpi > 0.0) MeasurePage(image, drawing);
    return CallStatus::kTraced;
  }
  drawing.layered = options.perShape || options.crosshatch;
  drawing.layers.push_back(HatchLayer{options.direction, {}});
  if (options.crosshatch)
    drawing.layers.push_back(HatchLayer{options.direction + kQuarterTurn, {}});

  std::vector<PieceTrace> traces;
  if (options.perShape) {
    TraceRegions(image, options, session.moduleFiles, drawing.layers, traces);
  } else {
    traces.resize(1);
    TraceIntoLayers(session, Piece{&image, options.threshold, 0.0, 0.0}, options, drawing.layers,
                    traces[0]);
  }
  // The first failure in region order, whichever thread met it.
  for (PieceTrace& trace : traces) {
    if (trace.status != CallStatus::kTraced) {
      error = trace.error.empty() ? "not enough memory" : trace.error;
      return trace.status;
    }
    for (size_t i = 0; i < drawing.layers.size(); ++i) {
      if (!trace.paths[i].empty()) drawing.layers[i].paths.push_back(std::move(trace.paths[i]));
    }
  }
  for (HatchLayer& layer : drawing.layers) {
    OrderPaths(layer.paths, image.width * -0.5, image.height * -0.5);
  }
  MeasurePage(image, drawing);
  return CallStatus::kTraced;
}

DrawingStats MeasureDrawing(const Drawing& drawing) {
  DrawingStats stats;
  for (const HatchLayer& layer : drawing.layers) {
    for (size_t k = 0; k < layer.paths.size(); ++k) {
      const std::vector<double>& path = layer.paths[k];
      stats.vertices += static_cast<int64_t>(path.size() / 2);
      for (size_t i = 2; i + 1 < path.size(); i += 2) {
        stats.drawn += std::hypot(path[i] - path[i - 2], path[i + 1] - path[i - 1]);
      }
      if (k == 0) continue;
      const std::vector<double>& before = layer.paths[k - 1];
      stats.travel +=
          std::hypot(path[0] - before[before.size() - 2], path[1] - before[before.size() - 1]);
      ++stats.lifts;
    }
  }
  return stats;
}

}  // namespace skeinrow
