#include "tools/skeinrow/trace/trace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fill/fill.h"
#include "path/jitter.h"
#include "path/rotate.h"
#include "path/threads.h"
#include "tools/skeinrow/drawing/geometry.h"
#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/drawing/order.h"
#include "tools/skeinrow/shapes/pieces.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/team.h"
#include "tools/skeinrow/shapes/turn.h"
#include "tools/skeinrow/trace/meander.h"
#include "tools/skeinrow/trace/outline.h"
#include "tools/skeinrow/travel/travel.h"

namespace skeinrow {
namespace {

// The whole-image trace takes the fill's working memory as the module does: whatever
// the memory allows. The fill's point list holds max(height, kMinPathPoints) points.
constexpr size_t kNoByteLimit = SIZE_MAX;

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

// The fill path over runs in row order (in the runs' own coordinates, `fill`) placed
// as one call of the fill on a buffer of width x height pixels answers it: jittered as
// the settings ask and turned by `angle` radians about the buffer's centre, the
// coordinates relative to that centre. `left` and `top` are the buffer's corner in the
// runs' coordinates.
void PlaceFillPath(Path& path, int32_t left, int32_t top, int32_t width, int32_t height,
                   const TraceSettings& settings, double angle, int32_t team) {
  if (path.empty()) return;
  for (Point& p : path) {
    p.x -= left;
    p.y -= top;
  }
  const quarnet::PointList list{path.data(), static_cast<int32_t>(path.size() - 1)};
  if (settings.jitterX > 0 || settings.jitterY > 0) {
    quarnet::JitterPoints(list, settings.jitterX, settings.jitterY, settings.seed);
  }
  quarnet::RotateAboutCentre(list, width, height, angle, team);
}

// A piece's fill on its lattice: the zig-zag (ZigZagOnLattice), or the meander
// (MeanderOver) when the settings ask for it.
Path PieceFill(const CoveredRun* runs, size_t count, const TraceSettings& settings,
               const RowLattice& lattice) {
  return settings.meander ? MeanderOver(runs, count, lattice)
                          : ZigZagOnLattice(runs, count, lattice);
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

// One shape in one pass: its buffer turned for the pass (a window of the image's turned
// buffer, so that every shape of the pass shares its rows), the pieces of every shape
// the turned buffer holds (a turn can part a shape whose pixels touch only at corners),
// the lattice each of them is drawn on, and each piece's path relative to the turned
// buffer's centre.
struct ShapePass {
  const Region* region = nullptr;
  size_t index = 0;   // the pass's, in Drawing::layers
  int32_t width = 0;  // the turned buffer's size
  int32_t height = 0;
  RegionSet ink;  // the turned buffer's shapes: its runs, kept instead of its pixels
  std::vector<PieceSet> pieceSets;
  RowLattice lattice;                // the pass's rows, in the turned buffer's coordinates
  std::vector<RowLattice> lattices;  // one a piece set: the pass's, or a dot's (ChooseRows)
  std::vector<std::vector<PieceRole>> roles;  // one a piece of each set
  std::vector<Path> pieces;         // one a piece, in the order of pieceSets and their pieces
  std::vector<DrawnPath> paths;     // the pieces linked and placed, in drawing order
  std::vector<DrawnPath> outlines;  // the shape's contours, with --outline in its last pass
  TurnFrame frame;                  // where the turned buffer lies on the image
  InkRows imageInk;                 // the shape's runs on the image, by row
  bool parted = false;              // the turned buffer holds more than one shape
};

// A piece to trace: which pass, and where its path goes.
struct PieceJob {
  const ShapePass* pass;
  const PieceSet* set;
  const Piece* piece;
  const RowLattice* lattice;
  PieceRole role;
  Path* path;
};

// Runs body(i) for i in [0, count) on the team, shared in rounds of one, with nothing
// thrown out of it: the first item's failure, or OutOfMemory() (ForEachOnTeam).
template <typename Body>
Status ForEachItem(int64_t count, int64_t work, int32_t team, const Body& body) {
  const int32_t threads = count > 1 ? quarnet::TeamSize(work, kPixelsPerThread, team) : 1;
  return ForEachOnTeam(count, threads, 1, [&](int64_t i) { return body(static_cast<size_t>(i)); });
}

// The shape turned for the pass, as a window of the image's turned buffer, and its
// pieces, each split until its strokes on the pass's lattice stay near the shape's own
// pixels. Only runs are made: no buffer of the shape's box. A failure when the turned
// buffer would pass --max-pixels (TurnRuns).
Status CutIntoPieces(const RgbaImage& image, const RegionSet& regions,
                     const TraceSettings& settings, const std::vector<Pass>& passes,
                     ShapePass& pass) {
  const Region& region = *pass.region;
  pass.imageInk = IndexRows(regions, region);
  const InkRows& ink = pass.imageInk;
  TurnedRuns turned;
  const Status status = TurnRuns(
      ink, region.box, Radians(passes[pass.index].direction),
      TurnSettings{0, settings.maxPixels, settings.team, Box{0, 0, image.width, image.height}},
      turned);
  if (!status.ok) return status;
  pass.width = turned.width;
  pass.height = turned.height;
  pass.frame = turned.frame;
  pass.lattice = LatticeFrom(turned.top, settings.spacing);
  pass.ink = LabelRuns(turned.runs);
  for (const Region& shape : pass.ink.regions) {
    if (settings.onePathPerShape) {
      pass.pieceSets.push_back(WholeRegion(pass.ink, shape));
    } else {
      pass.pieceSets.push_back(DecomposeRegion(pass.ink, shape, settings.spacing));
      SplitOffInkPieces(pass.pieceSets.back(), ink, turned.frame, pass.lattice);
    }
  }
  pass.lattices.assign(pass.pieceSets.size(), pass.lattice);
  return Status{};
}

// What the pieces of one image shape's passes (`count` of them from `first`) draw on
// their lattices (PieceRoles, joining with travelAlongInk). When no piece of any of them
// holds a lattice row the shape would vanish, and its first pass draws it as a dot
// instead: each shape of its turned buffer on a lattice through that shape's middle
// row, which is then its one row (it is less than a spacing high), drawn along its runs
// there. Counts the dots and the pieces without rows into the summary.
void ChooseRows(const TraceSettings& settings, ShapePass* first, size_t count,
                TraceSummary& summary) {
  bool rows = false;
  for (size_t p = 0; p < count; ++p) {
    ShapePass& pass = first[p];
    pass.roles.clear();
    for (size_t k = 0; k < pass.pieceSets.size(); ++k) {
      pass.roles.push_back(
          PieceRoles(pass.pieceSets[k], pass.lattices[k], settings.travelAlongInk));
      for (const PieceRole role : pass.roles.back()) rows = rows || role == PieceRole::kRows;
    }
  }
  if (count == 0) return;
  if (!rows) {
    if (first->ink.regions.empty()) return;
    ++summary.dots;
    for (size_t k = 0; k < first->ink.regions.size(); ++k) {
      const Box& box = first->ink.regions[k].box;
      const int32_t middle = box.top + (box.bottom - 1 - box.top) / 2;
      first->lattices[k] = LatticeThrough(middle, first->lattice.spacing);
      first->roles[k] = PieceRoles(first->pieceSets[k], first->lattices[k], false);
    }
    return;
  }
  for (size_t p = 0; p < count; ++p) {
    for (const std::vector<PieceRole>& roles : first[p].roles) {
      for (const PieceRole role : roles) {
        if (role == PieceRole::kJoin) ++summary.joined;
        if (role == PieceRole::kNothing) ++summary.leftOut;
      }
    }
  }
}

// A piece's fill on its lattice, as the fill draws it on a buffer of the piece's box,
// moved to the turned buffer's centre.
void TracePiece(const TraceSettings& settings, const PieceJob& job) {
  const Piece& piece = *job.piece;
  const int32_t width = piece.box.right - piece.box.left;
  const int32_t height = piece.box.bottom - piece.box.top;
  const CoveredRun* runs = job.set->runs.data() + piece.firstRun;
  if (job.role == PieceRole::kRows) {
    *job.path = PieceFill(runs, piece.runCount, settings, *job.lattice);
  } else if (job.role == PieceRole::kJoin) {
    *job.path = SideOver(runs, piece.runCount, job.pass->imageInk, job.pass->frame);
  } else {
    return;
  }
  PlaceFillPath(*job.path, piece.box.left, piece.box.top, width, height, settings, 0.0, 1);
  TurnAndMove(*job.path, 0.0,
              Point{piece.box.left + width * 0.5 - job.pass->width * 0.5,
                    piece.box.top + height * 0.5 - job.pass->height * 0.5});
}

// A pass's paths in drawing order, each shape of the turned buffer one path of its
// pieces joined by travel along the ink, dead ends drawn out and back where that is
// shorter and stays on the shape's own pixels (or its pieces' paths in that order),
// turned back by the pass's direction about the point its frame turns about, moved to
// where that point lies on the image and turned by --angle.
void FinishPass(const RgbaImage& image, const RegionSet& regions, const TraceSettings& settings,
                const std::vector<Pass>& passes, ShapePass& pass) {
  const Region& region = *pass.region;
  pass.parted = pass.ink.regions.size() > 1;
  OutAndBack outAndBack;
  // A meander's rows are not the zig-zag's, which out and back redraws.
  outAndBack.spacing = settings.onePathPerShape || settings.meander ? 0 : settings.spacing;
  outAndBack.phase = pass.lattice.phase;
  outAndBack.ink = &pass.imageInk;
  outAndBack.frame = pass.frame;
  pass.paths = LinkPieces(pass.ink, pass.pieceSets, std::move(pass.pieces), pass.width, pass.height,
                          settings.travelAlongInk, outAndBack);
  // The paths, relative to the buffer's centre, are moved to be relative to the point
  // the frame turns about, turned, and put where that point lies on the image.
  const Point toFrame{pass.width * 0.5 - pass.frame.turnedCentre.x,
                      pass.height * 0.5 - pass.frame.turnedCentre.y};
  const Point offset{pass.frame.boxCentre.x - image.width * 0.5,
                     pass.frame.boxCentre.y - image.height * 0.5};
  for (DrawnPath& path : pass.paths) {
    if (toFrame.x != 0.0 || toFrame.y != 0.0) TurnAndMove(path.points, 0.0, toFrame);
    TurnAndMove(path.points, Radians(passes[pass.index].direction), offset);
    TurnAndMove(path.points, settings.angle, Point{});
  }
  pass.ink = RegionSet();
  pass.imageInk = InkRows();
  if (!settings.outline || pass.index + 1 != passes.size()) return;
  // The contours lie on the image's pixels: moved to its centre, then turned by --angle.
  for (Path& contour : OutlineRuns(regions.runs.data() + region.firstRun, region.runCount)) {
    TurnAndMove(contour, 0.0, Point{image.width * -0.5, image.height * -0.5});
    TurnAndMove(contour, settings.angle, Point{});
    pass.outlines.push_back(DrawnPath{std::move(contour)});
  }
}

// Every shape of at least --min-area pixels in every pass (and with --outline its
// contours, into `outlines`, for AppendOutlines once the last pass is ordered), in three
// stages shared
// among threads: each shape's box turned and cut into pieces, each piece traced, each
// shape's paths ordered, joined and placed. Every answer is kept at its place, so the
// drawing does not depend on the thread count; a failure is the first shape's to fail.
Status TraceShapes(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                   TraceSummary& summary, std::vector<DrawnPath>& outlines) {
  RegionSet regions;
  Status status = LabelRegions(image, settings.threshold, settings.team, regions);
  if (!status.ok) return status;
  std::vector<ShapePass> passes;
  int64_t area = 0;
  for (const Region& region : regions.regions) {
    if (region.area < settings.minArea) continue;
    ++summary.kept;
    for (size_t index = 0; index < drawing.layers.size(); ++index) {
      passes.emplace_back();
      passes.back().region = &region;
      passes.back().index = index;
      area += region.area;
    }
  }
  summary.shapes = static_cast<int64_t>(regions.regions.size());
  const int64_t passCount = static_cast<int64_t>(passes.size());
  status = ForEachItem(passCount, area, settings.team, [&](size_t i) {
    return CutIntoPieces(image, regions, settings, drawing.layers, passes[i]);
  });
  if (!status.ok) return status;
  // Each shape's passes side by side, in the order of the layers.
  const size_t passesAShape = drawing.layers.size();
  for (size_t i = 0; i < passes.size(); i += passesAShape) {
    ChooseRows(settings, &passes[i], passesAShape, summary);
  }

  std::vector<PieceJob> jobs;
  int64_t boxes = 0;
  for (ShapePass& pass : passes) {
    size_t count = 0;
    for (const PieceSet& set : pass.pieceSets) count += set.pieces.size();
    pass.pieces.resize(count);
    size_t next = 0;
    for (size_t k = 0; k < pass.pieceSets.size(); ++k) {
      const PieceSet& set = pass.pieceSets[k];
      for (size_t j = 0; j < set.pieces.size(); ++j) {
        const Piece& piece = set.pieces[j];
        jobs.push_back(PieceJob{&pass, &set, &piece, &pass.lattices[k], pass.roles[k][j],
                                &pass.pieces[next++]});
        boxes += int64_t{piece.box.right - piece.box.left} * (piece.box.bottom - piece.box.top);
      }
    }
    summary.pieces += static_cast<int64_t>(count);
  }
  status = ForEachItem(static_cast<int64_t>(jobs.size()), boxes, settings.team,
                       [&](size_t i) { TracePiece(settings, jobs[i]); });
  if (!status.ok) return status;
  status = ForEachItem(passCount, area, settings.team, [&](size_t i) {
    FinishPass(image, regions, settings, drawing.layers, passes[i]);
  });
  if (!status.ok) return status;
  for (ShapePass& pass : passes) {
    if (pass.parted) ++summary.splitShapes;
    std::vector<DrawnPath>& paths = drawing.layers[pass.index].paths;
    const int64_t shape = pass.region - regions.regions.data();
    for (DrawnPath& path : pass.paths) {
      path.shape = shape;
      paths.push_back(std::move(path));
    }
    for (DrawnPath& path : pass.outlines) {
      path.shape = shape;
      outlines.push_back(std::move(path));
    }
  }
  return Status{};
}

// A closed path started at its vertex nearest to `from` (the same closed path).
void StartNearest(Path& closed, Point from) {
  if (closed.size() < 3) return;
  size_t best = 0;
  double nearest = INFINITY;
  for (size_t k = 0; k + 1 < closed.size(); ++k) {
    const double d = Distance(closed[k], from);
    if (d < nearest) {
      nearest = d;
      best = k;
    }
  }
  closed.pop_back();
  std::rotate(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(best), closed.end());
  closed.push_back(closed.front());
}

// Puts each shape's outlines right after its paths in the ordered pass, each started
// where the fill ended (or the outline before it).
void AppendOutlines(std::vector<DrawnPath>& paths, std::vector<DrawnPath>& outlines) {
  if (outlines.empty()) return;
  std::vector<std::vector<DrawnPath>> ofShape;
  for (DrawnPath& outline : outlines) {
    const size_t shape = static_cast<size_t>(outline.shape);
    if (ofShape.size() <= shape) ofShape.resize(shape + 1);
    ofShape[shape].push_back(std::move(outline));
  }
  std::vector<DrawnPath> placed;
  for (size_t k = 0; k < paths.size(); ++k) {
    const int64_t shape = paths[k].shape;
    placed.push_back(std::move(paths[k]));
    const bool last = k + 1 == paths.size() || paths[k + 1].shape != shape;
    if (!last || shape == kNoShape || static_cast<size_t>(shape) >= ofShape.size()) continue;
    for (DrawnPath& outline : ofShape[static_cast<size_t>(shape)]) {
      StartNearest(outline.points, placed.back().points.back());
      placed.push_back(std::move(outline));
    }
  }
  paths = std::move(placed);
}

// The whole image in each pass: one zig-zag over the image's runs turned for the
// pass.
Status TraceWholeImage(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                       TraceSummary& summary) {
  std::vector<CoveredRun> runs;
  Status status = CollectImageRuns(image, settings.threshold, settings.team, runs);
  if (!status.ok) return status;
  const InkRows ink = IndexRows(runs.data(), runs.size(), 0, image.height);
  for (Pass& pass : drawing.layers) {
    const double angle = Radians(pass.direction);
    TurnedRuns turned;
    status = TurnRuns(ink, Box{0, 0, image.width, image.height}, angle,
                      TurnSettings{settings.threshold, settings.maxPixels, settings.team, Box{}},
                      turned);
    if (!status.ok) return status;
    // The module's zig-zag, or the meander on rows from the first covered row on, as the
    // fill's own start there.
    const CoveredRun* first = turned.runs.data();
    const size_t count = turned.runs.size();
    Path path = !settings.meander ? ZigZagOver(first, count, settings.spacing)
                : count == 0
                    ? Path()
                    : MeanderOver(first, count, LatticeThrough(first->row, settings.spacing));
    PlaceFillPath(path, 0, 0, turned.width, turned.height, settings, angle, settings.team);
    ++summary.pieces;
    if (path.empty()) continue;
    TurnAndMove(path, settings.angle, Point{});
    pass.paths.push_back(DrawnPath{std::move(path)});
  }
  return Status{};
}

// The image's page, widened where a path leaves it.
void MeasurePage(const RgbaImage& image, Drawing& drawing) {
  double mx = 0.0;
  double my = 0.0;
  for (const Layer& layer : drawing.layers) {
    for (const DrawnPath& path : layer.paths) {
      for (const Point& p : path.points) {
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

// The fill's one zig-zag over the whole image, answered as the module answers it: with
// nothing covered the canvas is the image's size and the path is empty. The path has
// room for the fill's whole answer before the working memory is taken, so that nothing
// can be thrown while the memory is held; it is released on every way out.
Status TracePlain(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                  TraceSummary& summary) {
  summary.pieces = 1;
  drawing.canvasWidth = image.width;
  drawing.canvasHeight = image.height;
  drawing.layers.push_back(Layer{});
  std::vector<DrawnPath>& paths = drawing.layers[0].paths;
  if (quarnet::TakesWorkingMemory(image.width, image.height)) {
    Path& path = paths.emplace_back().points;
    path.reserve(static_cast<size_t>(std::max(image.height, quarnet::kMinPathPoints)));
    quarnet::WorkingMemory memory =
        quarnet::ObtainWorkingMemory(image.width, image.height, kNoByteLimit);
    if (memory.points == nullptr) {
      paths.pop_back();
      return OutOfMemory();
    }
    const quarnet::FillResult result = quarnet::TraceFill(
        FillRequestFor(image, settings, settings.angle, settings.threshold), memory);
    if (result.vertexCount > 0) {
      drawing.canvasWidth = static_cast<double>(result.canvas.width);
      drawing.canvasHeight = static_cast<double>(result.canvas.height);
      path.assign(result.points, result.points + result.vertexCount);
    }
    quarnet::ReleaseWorkingMemory(memory);
    if (path.empty()) paths.pop_back();
  }
  if (settings.dpiPage) MeasurePage(image, drawing);
  return Status{};
}

Status TraceOnTeam(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                   TraceSummary& summary) {
  const bool plain = !settings.perShape && !settings.crosshatch && settings.direction == 0.0;
  if (plain) return TracePlain(image, settings, drawing, summary);
  drawing.layered = settings.perShape || settings.crosshatch;
  drawing.layers.push_back(Pass{settings.direction, {}, {}, {}});
  if (settings.crosshatch)
    drawing.layers.push_back(Pass{settings.direction + kQuarterTurnDegrees, {}, {}, {}});
  std::vector<DrawnPath> outlines;
  const Status status = settings.perShape ? TraceShapes(image, settings, drawing, summary, outlines)
                                          : TraceWholeImage(image, settings, drawing, summary);
  if (!status.ok) return status;
  for (Pass& pass : drawing.layers) {
    OrderShapes(pass.paths, Point{image.width * -0.5, image.height * -0.5});
  }
  AppendOutlines(drawing.layers.back().paths, outlines);
  MeasurePage(image, drawing);
  return Status{};
}

}  // namespace

Status TraceDrawing(const RgbaImage& image, const TraceSettings& settings, Drawing& drawing,
                    TraceSummary& summary) {
  drawing = Drawing();
  summary = TraceSummary();
  // One team for the whole trace, fitted to the image and to the idle cores by the
  // fill's own rules.
  TraceSettings onTeam = settings;
  onTeam.team = quarnet::CallThreadLimit(image.width, image.height);
  return CatchOutOfMemory([&] { return TraceOnTeam(image, onTeam, drawing, summary); });
}

}  // namespace skeinrow
