/*
 * Builds, once per end and only when asked, an out-and-back drawing of a piece: the out half
 * sweeps every other sampled row away from the entry end and the back half returns over the
 * skipped rows. OutAndBackPays weighs it against travelling through the piece and drawing it
 * whole.
 */
#include "tools/skeinrow/travel/out_and_back.h"

#include <cmath>
#include <cstdint>

#include "tools/skeinrow/drawing/measure.h"
#include "tools/skeinrow/shapes/regions.h"
#include "tools/skeinrow/shapes/turn.h"

namespace skeinrow {

HalvesMaker HalvesMakerFor(const PieceSet& pieces, const std::vector<Path>& paths,
                           const OutAndBack& settings) {
  HalvesMaker maker;
  maker.pieces = &pieces;
  maker.paths = &paths;
  maker.settings = &settings;
  maker.made.resize(2 * pieces.pieces.size());
  return maker;
}

const Halves& HalvesAt(HalvesMaker& maker, size_t end) {
  Halves& halves = maker.made[end];
  if (halves.state != Halves::kUnknown) return halves;
  // Setting kNone before any check means every early return is remembered and the end is not tried
  // again.
  halves.state = Halves::kNone;
  const OutAndBack& settings = *maker.settings;
  if (settings.spacing <= 0 || settings.ink == nullptr) return halves;
  const Piece& piece = maker.pieces->pieces[end / 2];
  // The piece must have exactly one run on each row of its box.
  if (static_cast<int64_t>(piece.runCount) != int64_t{piece.box.bottom} - piece.box.top)
    return halves;
  const CoveredRun* runs = maker.pieces->runs.data() + piece.firstRun;
  const Path plain =
      ZigZagOnLattice(runs, piece.runCount, RowLattice{settings.spacing, settings.phase});
  const Path& path = (*maker.paths)[end / 2];
  if (plain.size() < 3 || plain.size() != path.size()) return halves;
  const size_t n = plain.size() - 1;
  std::vector<size_t> samples;
  // Even indices go out and odd ones come back: n = 4 gives 0, 2, 4, 3, 1 and n = 5 gives 0, 2, 4,
  // 5, 3, 1; an odd end mirrors them, so n = 4 gives 4, 2, 0, 1, 3.
  for (size_t i = 0; i <= n; i += 2) samples.push_back(i);
  for (size_t i = n % 2 == 1 ? n : n - 1;; i -= 2) {
    samples.push_back(i);
    if (i == 1) break;
  }
  if (end % 2 == 1) {
    for (size_t& i : samples) i = n - i;
  }
  std::vector<Point> corners;  // the vertices before jitter, from the buffer's corner
  for (size_t p = 0; p < samples.size(); ++p) {
    const size_t i = samples[p];
    const size_t run = static_cast<size_t>(static_cast<int64_t>(plain[i].y) - piece.box.top);
    // Columns alternate along the samples; for n = 4 from the top, rows 0, 2, 4, 3, 1 take left,
    // right, left, right, left.
    const bool left = (samples[0] + p) % 2 == 0;
    const double column = left ? runs[run].begin : runs[run].end - 1;
    corners.push_back(Point{column, plain[i].y});
    halves.vertices.push_back(Point{path[i].x + (column - plain[i].x), path[i].y});
    halves.runOf.push_back(run);
  }
  for (size_t p = 1; p < corners.size(); ++p) {
    if (!SegmentNearInk(*settings.ink, OnImage(settings.frame, corners[p - 1]),
                        OnImage(settings.frame, corners[p]), maker.scratch)) {
      halves.vertices.clear();
      halves.runOf.clear();
      return halves;
    }
  }
  // With n = 4, outCount is 3, so strokes 1 and 2 form the out half, stroke 3 is the turn and
  // stroke 4 the back half.
  halves.outCount = n / 2 + 1;
  const Path& v = halves.vertices;
  for (size_t p = 1; p < v.size(); ++p) {
    const double length = std::hypot(v[p].x - v[p - 1].x, v[p].y - v[p - 1].y);
    if (p < halves.outCount) {
      halves.outLength += length;
    } else if (p == halves.outCount) {
      halves.turn = length;
    } else {
      halves.backLength += length;
    }
  }
  halves.state = Halves::kMade;
  return halves;
}

bool OutAndBackPays(HalvesMaker& maker, const EndGraph& graph, size_t end) {
  const Halves& halves = HalvesAt(maker, end);
  if (halves.state != Halves::kMade) return false;
  const double whole = PathLength((*maker.paths)[end / 2]);
  const Point a = graph.at[end];
  const Point b = graph.at[end ^ 1];
  // The whole-piece choice is costed as its traced length plus the straight line between its two
  // ends.
  return halves.outLength + halves.turn + halves.backLength <
         whole + std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace skeinrow
