#include "tools/skeinrow/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "fill/fill.h"
#include "path/threads.h"
#include "tools/skeinrow/geometry.h"
#include "tools/skeinrow/order.h"
#include "tools/skeinrow/pieces.h"
#include "tools/skeinrow/regions.h"
#include "tools/skeinrow/travel.h"
#include "tools/skeinrow/turn.h"

namespace skeinrow {
namespace {

constexpr int32_t kMinVertexRoom = 2;
constexpr double kInkStep = 0.25;  // pixels between the points of a stroke that are checked

Status OutOfMemory() { return Failure("not enough memory"); }

// The fill's request for a buffer with the settings' numbers.
quarnet::FillRequest FillRequestFor(const RgbaImage& buffer, const TraceSettings& settings,
                                    double angle, int32_t threshold) {
  quarnet::FillRequest request;
  request.pixels = buffer.pixels.data();
  request.width = buffer.width;
  request.height = buffer.height;
  request.spacing = settings.spacing;
  request.angle = angle;
  request.threshold = threshold;
  request.jitterX = settings.jitterX;
  request.jitterY = settings.jitterY;
  request.seed = settings.seed;
  return request;
}

// Traces a buffer with one call of the fill, its strokes turned by `angle` radians;
// the path's coordinates are relative to the buffer's centre, empty when nothing in it
// is covered.
Status TraceBuffer(const RgbaImage& buffer, const TraceSettings& settings, double angle,
                   int32_t threshold, Path& path) {
  path.clear();
  // Room for the answer before the fill's buffers are taken, so that nothing can throw
  // while they are held.
  path.reserve(static_cast<size_t>(std::max(buffer.height, kMinVertexRoom)));
  const quarnet::FillRequest request = FillRequestFor(buffer, settings, angle, threshold);
  quarnet::WorkingMemory memory =
      quarnet::ObtainWorkingMemory(buffer.width, buffer.height, SIZE_MAX);
  if (memory.points == nullptr) {
    return Failure("not enough memory to trace a " + std::to_string(buffer.width) + " x " +
                   std::to_string(buffer.height) + " buffer");
  }
  const quarnet::FillResult result = quarnet::TraceFill(request, memory);
  for (int32_t i = 0; i < result.vertexCount; ++i) {
    path.push_back(Point{result.points[i].x, result.points[i].y});
  }
  quarnet::ReleaseWorkingMemory(memory);
  return Status{};
}

// Turns the path by `angle` radians about the origin (when it is not 0), then moves it
// by `offset`.
void TurnAndMove(Path& path, double angle, Point offset) {
  const Turn turn = TurnBy(angle);
  for (Point& p : path) {
    if (angle != 0.0) p = TurnPoint(turn, p);
    p.x += offset.x;
    p.y += offset.y;
  }
}

// One shape in one layer: its buffer turned for the layer, the pieces of every shape
// the turned buffer holds (a turn can part a shape whose pixels touch only at
// corners), each piece's path relative to the turned buffer's centre, and how it went.
struct ShapePass {
  const Region* region = nullptr;
  size_t layer = 0;
  int32_t width = 0;  // the turned buffer's size
  int32_t height = 0;
  RegionSet ink;  // the turned buffer's shapes: its runs, kept instead of its pixels
  std::vector<PieceSet> pieceSets;
  std::vector<Path> paths;  // one a piece, in the order of pieceSets and their pieces
  bool parted = false;      // the turned buffer holds more than one shape
  Status status;
};

// A piece to trace: which pass, and where its path goes.
struct PieceJob {
  const ShapePass* pass;
  const PieceSet* set;
  const Piece* piece;
  Path* path;
};

// Runs body(i) for i in [0, count) on the team, shared in rounds of one; an exception
// of body is caught inside and handed to `failed` with the index.
template <typename Body, typename Failed>
void ForEachItem(int64_t count, int64_t work, int32_t team, const Body& body,
                 const Failed& failed) {
  const int32_t threads = count > 1 ? quarnet::TeamSize(work, kPixelsPerThread, team) : 1;
  quarnet::ForEachIndex(count, threads, 1, [&](int64_t i) {
    try {  // an exception must not leave a parallel region
      body(static_cast<size_t>(i));
    } catch (const std::bad_alloc&) {
      failed(static_cast<size_t>(i));
    }
  });
}

// The shape's box turned for the pass, and its pieces. The turned pixels are let go at
// once: every pass's buffer held until the last stage would take memory in proportion
// to all the shapes' boxes.
void CutIntoPieces(const RegionSet& regions, const TraceSettings& settings,
                   const std::vector<Layer>& layers, ShapePass& pass) {
  RgbaImage turned;
  pass.status =
      TurnAgainst(RegionImage(regions, *pass.region), Radians(layers[pass.layer].direction),
                  TurnSettings{0, settings.maxPixels, settings.team}, turned);
  if (!pass.status.ok) return;
  pass.width = turned.width;
  pass.height = turned.height;
  pass.ink = LabelRegions(turned, 0, settings.team);
  for (const Region& shape : pass.ink.regions) {
    pass.pieceSets.push_back(settings.onePathPerShape
                                 ? WholeRegion(pass.ink, shape)
                                 : DecomposeRegion(pass.ink, shape, settings.spacing));
  }
}

// A piece traced on a buffer of its own, its path moved to the turned buffer's centre.
Status TracePiece(const TraceSettings& settings, const PieceJob& job) {
  const RgbaImage image = PieceImage(*job.set, *job.piece);
  const Status status = TraceBuffer(image, settings, 0.0, 0, *job.path);
  if (!status.ok) return status;
  TurnAndMove(*job.path, 0.0,
              Point{job.piece->left + image.width * 0.5 - job.pass->width * 0.5,
                    job.piece->top + image.height * 0.5 - job.pass->height * 0.5});
  return Status{};
}

// A pass's paths in drawing order, each shape of the turned buffer one path of its
// pieces joined by travel along the ink (or its pieces' paths in that order), turned
// back by the layer's direction, moved to the shape's place in the image and turned by
// --angle.
void FinishPass(const RgbaImage& image, const TraceSettings& settings,
                const std::vector<Layer>& layers, ShapePass& pass) {
  pass.parted = pass.ink.regions.size() > 1;
  pass.paths = LinkPieces(pass.ink, pass.pieceSets, std::move(pass.paths), pass.width, pass.height,
                          settings.travelAlongInk);
  const Region& region = *pass.region;
  const Point offset{(region.left + region.right) * 0.5 - image.width * 0.5,
                     (region.top + region.bottom) * 0.5 - image.height * 0.5};
  for (Path& path : pass.paths) {
    TurnAndMove(path, Radians(layers[pass.layer].direction), offset);
    TurnAndMove(path, settings.angle, Point{});
  }
  pass.ink = RegionSet();
}

// Every shape of at least --min-area pixels in every layer, in three stages shared
// among threads: each shape's box turned and cut into pieces, each piece traced, each
// shape's paths ordered, joined and placed. Every answer is kept at its place, so the
// drawing does not depend on the thread count.
Status TraceShapes(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                   TraceSummary& summary) {
  const RegionSet regions = LabelRegions(image, settings.threshold, settings.team);
  std::vector<ShapePass> passes;
  int64_t area = 0;
  for (const Region& region : regions.regions) {
    if (region.area < settings.minArea) continue;
    ++summary.kept;
    for (size_t layer = 0; layer < drawing.layers.size(); ++layer) {
      passes.emplace_back();
      passes.back().region = &region;
      passes.back().layer = layer;
      area += region.area;
    }
  }
  summary.shapes = static_cast<int64_t>(regions.regions.size());
  const int64_t passCount = static_cast<int64_t>(passes.size());
  ForEachItem(
      passCount, area, settings.team,
      [&](size_t i) { CutIntoPieces(regions, settings, drawing.layers, passes[i]); },
      [&](size_t i) { passes[i].status = OutOfMemory(); });

  std::vector<PieceJob> jobs;
  int64_t boxes = 0;
  for (ShapePass& pass : passes) {
    if (!pass.status.ok) return pass.status;  // the first failure in shape order
    size_t count = 0;
    for (const PieceSet& set : pass.pieceSets) count += set.pieces.size();
    pass.paths.resize(count);
    size_t next = 0;
    for (const PieceSet& set : pass.pieceSets) {
      for (const Piece& piece : set.pieces) {
        jobs.push_back(PieceJob{&pass, &set, &piece, &pass.paths[next++]});
        boxes += int64_t{piece.right - piece.left} * (piece.bottom - piece.top);
      }
    }
    summary.pieces += static_cast<int64_t>(count);
  }
  std::vector<Status> jobStatus(jobs.size());
  ForEachItem(
      static_cast<int64_t>(jobs.size()), boxes, settings.team,
      [&](size_t i) { jobStatus[i] = TracePiece(settings, jobs[i]); },
      [&](size_t i) { jobStatus[i] = OutOfMemory(); });
  for (const Status& status : jobStatus) {
    if (!status.ok) return status;  // the first failure in piece order
  }

  ForEachItem(
      passCount, area, settings.team,
      [&](size_t i) { FinishPass(image, settings, drawing.layers, passes[i]); },
      [&](size_t i) { passes[i].status = OutOfMemory(); });
  for (ShapePass& pass : passes) {
    if (!pass.status.ok) return pass.status;
    if (pass.parted) ++summary.splitShapes;
    std::vector<Path>& paths = drawing.layers[pass.layer].paths;
    const int64_t shape = pass.region - regions.regions.data();
    for (Path& path : pass.paths) {
      path.shape = shape;
      paths.push_back(std::move(path));
    }
  }
  return Status{};
}

// The whole image in each layer: one zig-zag over the buffer turned for the pass.
Status TraceWholeImage(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                       TraceSummary& summary) {
  for (Layer& layer : drawing.layers) {
    const double angle = Radians(layer.direction);
    RgbaImage turned;
    Status status = TurnAgainst(
        image, angle, TurnSettings{settings.threshold, settings.maxPixels, settings.team}, turned);
    if (!status.ok) return status;
    Path path;
    status = TraceBuffer(turned, settings, angle, settings.threshold, path);
    if (!status.ok) return status;
    ++summary.pieces;
    if (path.empty()) continue;
    TurnAndMove(path, settings.angle, Point{});
    layer.paths.push_back(std::move(path));
  }
  return Status{};
}

// The image's page, widened where a path leaves it.
void MeasurePage(const RgbaImage& image, Drawing& drawing) {
  double mx = 0.0;
  double my = 0.0;
  for (const Layer& layer : drawing.layers) {
    for (const Path& path : layer.paths) {
      for (const Point& p : path) {
        mx = std::max(mx, std::fabs(p.x));
        my = std::max(my, std::fabs(p.y));
      }
    }
  }
  const double halfW = image.width * 0.5;
  const double halfH = image.height * 0.5;
  drawing.canvasWidth = 2.0 * (mx <= halfW ? halfW : std::ceil(mx));
  drawing.canvasHeight = 2.0 * (my <= halfH ? halfH : std::ceil(my));
}

Status TracePlain(const RgbaImage& image, const TraceSettings& settings, ModuleSession& session,
                  Drawing& drawing, TraceSummary& summary) {
  const quarnet::FillRequest request =
      FillRequestFor(image, settings, settings.angle, settings.threshold);
  TracedPath traced;
  std::string error;
  if (TraceInSession(session, request, traced, error) != CallStatus::kTraced) return Failure(error);
  summary.pieces = 1;
  drawing.canvasWidth = traced.canvasWidth;
  drawing.canvasHeight = traced.canvasHeight;
  drawing.layers.push_back(Layer{});
  if (traced.count > 0) {
    Path path;
    for (size_t i = 0; i + 1 < traced.points.size(); i += 2) {
      path.push_back(Point{traced.points[i], traced.points[i + 1]});
    }
    drawing.layers[0].paths.push_back(std::move(path));
  }
  if (settings.dpiPage) MeasurePage(image, drawing);
  return Status{};
}

Status TraceOnTeam(const RgbaImage& image, const TraceSettings& settings, ModuleSession& session,
                   Drawing& drawing, TraceSummary& summary) {
  const bool plain = !settings.perShape && !settings.crosshatch && settings.direction == 0.0;
  if (plain) return TracePlain(image, settings, session, drawing, summary);
  drawing.layered = settings.perShape || settings.crosshatch;
  drawing.layers.push_back(Layer{settings.direction, {}});
  if (settings.crosshatch)
    drawing.layers.push_back(Layer{settings.direction + kQuarterTurnDegrees, {}});
  const Status status = settings.perShape ? TraceShapes(image, settings, drawing, summary)
                                          : TraceWholeImage(image, settings, drawing, summary);
  if (!status.ok) return status;
  for (Layer& layer : drawing.layers) {
    OrderShapes(layer.paths, Point{image.width * -0.5, image.height * -0.5});
  }
  MeasurePage(image, drawing);
  return Status{};
}

}  // namespace

TraceSettings TraceSettingsOf(const Options& options) {
  TraceSettings settings;
  settings.spacing = options.spacing;
  settings.angle = options.angle;
  settings.threshold = options.threshold;
  settings.jitterX = options.jitterX;
  settings.jitterY = options.jitterY;
  settings.seed = options.seed;
  settings.perShape = options.perShape;
  settings.onePathPerShape = options.onePathPerShape;
  settings.minArea = options.minArea;
  settings.direction = options.direction;
  settings.crosshatch = options.crosshatch;
  settings.travelAlongInk = options.travelAlongInk;
  settings.maxPixels = options.maxPixels;
  settings.dpiPage = options.dpi > 0.0;
  return settings;
}

Status TraceDrawing(const RgbaImage& image, const TraceSettings& settings, ModuleSession& session,
                    Drawing& drawing, TraceSummary& summary) {
  drawing = Drawing();
  summary = TraceSummary();
  // One team for the whole trace, fitted to the image and to the idle cores by the
  // fill's own rules.
  TraceSettings onTeam = settings;
  onTeam.team = quarnet::CallThreadLimit(image.width, image.height);
  try {
    return TraceOnTeam(image, onTeam, session, drawing, summary);
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
}

bool StaysOnInk(const RgbaImage& buffer, Point a, Point b) {
  const double halfW = buffer.width * 0.5;
  const double halfH = buffer.height * 0.5;
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const int64_t steps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length / kInkStep)));
  for (int64_t k = 0; k <= steps; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(steps);
    const double x = std::floor(a.x + t * (b.x - a.x) + halfW);
    const double y = std::floor(a.y + t * (b.y - a.y) + halfH);
    if (!(x >= 0.0 && y >= 0.0 && x < buffer.width && y < buffer.height)) return false;
    const size_t at =
        (static_cast<size_t>(y) * buffer.width + static_cast<size_t>(x)) * kBytesPerPixel;
    if (buffer.pixels[at + kCoverageByte] == 0) return false;
  }
  return true;
}

void JoinPaths(std::vector<Path>& paths, const RgbaImage& buffer) {
  std::vector<Path> joined;
  for (Path& path : paths) {
    if (path.empty()) continue;
    if (!joined.empty()) {
      Path& before = joined.back();
      if (std::fabs(before.back().y - path.front().y) <= 1.0 &&
          StaysOnInk(buffer, before.back(), path.front())) {
        before.insert(before.end(), path.begin(), path.end());
        continue;
      }
    }
    joined.push_back(std::move(path));
  }
  paths = std::move(joined);
}

}  // namespace skeinrow
