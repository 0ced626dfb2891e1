#include "tools/skeinrow/shapes/pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "path/zigzag.h"
#include "tools/skeinrow/drawing/geometry.h"

namespace skeinrow {
namespace {

constexpr size_t kNoPiece = static_cast<size_t>(-1);

// Runs of neighbouring rows touch, sides or corners, when each starts no later than
// one column past the other's last pixel.
bool Touch(const CoveredRun& a, const CoveredRun& b) {
  return a.begin <= b.end && b.begin <= a.end;
}

// A piece's rows so far, for checking that the zig-zag's strokes stay on it.
struct PieceRows {
  std::vector<CoveredRun> rows;
};

// How far a stroke may pass beyond the ink of a row it crosses, in pixels across the
// stroke: the nearest-pixel edges of a turned shape wobble by about that much.
constexpr double kStrokeSlack = 1.5;
// The longest stroke checked, in rows.
constexpr int64_t kLongestCheck = 32;

// True when every straight stroke from a row of the piece at most `reach` rows up to
// the run passes within kStrokeSlack of the ink of each row between, measured across
// the stroke (along the row that is kStrokeSlack times the stroke's length per row). A zig-zag
// joins a row's left end to the right end of a sampled row below (or the other way round), at most
// twice the spacing away: it stays on the piece when both of its outlines do. The left end of a row
// is at its first pixel's left side and the right end at its last pixel's left side, one pixel
// short of the ink's right edge.
bool StrokesStayOn(const PieceRows& piece, const CoveredRun& run, int64_t reach) {
  const std::vector<CoveredRun>& rows = piece.rows;
  const int64_t k = static_cast<int64_t>(rows.size());  // the run's index in the piece
  for (int64_t a = std::max<int64_t>(0, k - reach); a + 1 < k; ++a) {
    const CoveredRun& from = rows[static_cast<size_t>(a)];
    const double span = static_cast<double>(k - a);
    const double rightSlack = kStrokeSlack * std::hypot(1.0, (run.end - from.end) / span);
    const double leftSlack = kStrokeSlack * std::hypot(1.0, (run.begin - from.begin) / span);
    for (int64_t r = a + 1; r < k; ++r) {
      const CoveredRun& row = rows[static_cast<size_t>(r)];
      const double t = static_cast<double>(r - a) / span;
      const double right = from.end - 1 + t * (run.end - from.end);
      const double left = from.begin + t * (run.begin - from.begin);
      if (right > row.end + rightSlack || left < row.begin - leftSlack) return false;
    }
  }
  return true;
}

// Groups the runs by piece, pieces numbered in the order of their first run.
PieceSet GroupRuns(const CoveredRun* runs, size_t count, const std::vector<size_t>& pieceOf,
                   size_t pieces) {
  PieceSet set;
  set.pieces.resize(pieces);
  std::vector<bool> started(pieces, false);
  for (size_t i = 0; i < count; ++i) {
    Piece& piece = set.pieces[pieceOf[i]];
    const CoveredRun& run = runs[i];
    if (!started[pieceOf[i]]) {
      started[pieceOf[i]] = true;
      piece = Piece{Box{run.begin, run.row, run.end, run.row + 1}, 0, 0};
    }
    piece.box.left = std::min(piece.box.left, run.begin);
    piece.box.right = std::max(piece.box.right, run.end);
    piece.box.bottom = run.row + 1;
    ++piece.runCount;
  }
  size_t next = 0;
  for (Piece& piece : set.pieces) {
    piece.firstRun = next;
    next += piece.runCount;
  }
  std::vector<size_t> placed(pieces, 0);
  set.runs.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const Piece& piece = set.pieces[pieceOf[i]];
    set.runs[piece.firstRun + placed[pieceOf[i]]++] = runs[i];
  }
  return set;
}

// The piece of `count` runs of `runs` from `first`, one a row: its box.
Piece PieceOf(const std::vector<CoveredRun>& runs, size_t first, size_t count) {
  Piece piece{runs[first].begin,   runs[first].row, runs[first].end,
              runs[first].row + 1, first,           count};
  for (size_t i = first; i < first + count; ++i) {
    piece.box.left = std::min(piece.box.left, runs[i].begin);
    piece.box.right = std::max(piece.box.right, runs[i].end);
    piece.box.bottom = runs[i].row + 1;
  }
  return piece;
}

// The first stroke of the piece's zig-zag that passes too far from the ink, as the
// index of its first vertex, or -1.
int64_t StrayStroke(const Path& vertices, const InkRows& ink, const TurnFrame& frame,
                    std::vector<std::pair<double, double>>& scratch) {
  for (size_t k = 0; k + 1 < vertices.size(); ++k) {
    const Point a = OnImage(frame, vertices[k]);
    const Point b = OnImage(frame, vertices[k + 1]);
    if (!SegmentNearInk(ink, a, b, scratch)) return static_cast<int64_t>(k);
  }
  return -1;
}

// The zig-zag over runs in row order with `intervals` intervals, vertex k on row
// rowOf(k) (rows from the runs' first to their last, in order).
template <typename RowOf>
Path ZigZagThrough(const CoveredRun* runs, size_t count, int32_t intervals, const RowOf& rowOf) {
  Path vertices(static_cast<size_t>(intervals) + 1);
  size_t at = 0;  // the first run of the vertex's row, or of the next row with runs
  for (int32_t k = 0; k <= intervals; ++k) {
    const int32_t row = rowOf(k);
    while (at < count && runs[at].row < row) ++at;
    double column = quarnet::kMissingColumn;
    if (at < count && runs[at].row == row) {
      size_t end = at;
      while (end + 1 < count && runs[end + 1].row == row) ++end;
      column = k % 2 == 0 ? runs[at].begin : runs[end].end - 1;
    }
    vertices[static_cast<size_t>(k)] = Point{column, static_cast<double>(row)};
  }
  quarnet::FillUncoveredRows(quarnet::PointList{vertices.data(), intervals});
  return vertices;
}

// The pairs (upper, lower) of pieces of `set` whose upper's last run and lower's first
// run touch across a row boundary, row by row: each row's last runs against the first
// runs of the row below. The first runs are in row order already (pieces are numbered
// by their first run); the last runs are sorted.
std::vector<std::pair<size_t, size_t>> TouchingPieces(const PieceSet& set) {
  const std::vector<Piece>& pieces = set.pieces;
  const auto firstRun = [&](size_t k) -> const CoveredRun& { return set.runs[pieces[k].firstRun]; };
  const auto lastRun = [&](size_t k) -> const CoveredRun& {
    return set.runs[pieces[k].firstRun + pieces[k].runCount - 1];
  };
  std::vector<size_t> bottoms(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) bottoms[k] = k;
  std::sort(bottoms.begin(), bottoms.end(), [&](size_t a, size_t b) {
    const CoveredRun& ra = lastRun(a);
    const CoveredRun& rb = lastRun(b);
    return ra.row != rb.row ? ra.row < rb.row : ra.begin < rb.begin;
  });
  std::vector<std::pair<size_t, size_t>> touching;
  size_t top = 0;
  for (size_t b = 0; b < bottoms.size();) {
    const int32_t row = lastRun(bottoms[b]).row;
    size_t bEnd = b;
    while (bEnd < bottoms.size() && lastRun(bottoms[bEnd]).row == row) ++bEnd;
    while (top < pieces.size() && firstRun(top).row <= row) ++top;
    size_t tEnd = top;
    while (tEnd < pieces.size() && firstRun(tEnd).row == row + 1) ++tEnd;
    size_t i = b;
    size_t j = top;
    while (i < bEnd && j < tEnd) {
      const CoveredRun& up = lastRun(bottoms[i]);
      const CoveredRun& down = firstRun(j);
      if (Touch(up, down)) touching.emplace_back(bottoms[i], j);
      if (up.end < down.end) {
        ++i;
      } else {
        ++j;
      }
    }
    b = bEnd;
  }
  return touching;
}

}  // namespace

PieceSet DecomposeRegion(const RegionSet& set, const Region& region, int32_t spacing) {
  const CoveredRun* runs = set.runs.data() + region.firstRun;
  const size_t count = region.runCount;
  std::vector<size_t> pieceOf(count, kNoPiece);
  // How many runs of the neighbouring row each run touches: below for the row above,
  // above for this row.
  std::vector<int> below(count, 0);
  std::vector<int> above(count, 0);
  std::vector<size_t> touchedAbove(count, kNoPiece);  // the run above, when just one
  std::vector<PieceRows> rows;                        // per piece
  const int64_t reach = std::min<int64_t>(kLongestCheck, 2 * int64_t{std::max(spacing, 1)});
  size_t pieces = 0;
  size_t up = 0;    // first run of the row above
  size_t here = 0;  // first run of this row
  while (here < count) {
    size_t next = here;
    while (next < count && runs[next].row == runs[here].row) ++next;
    if (up < here && runs[up].row + 1 == runs[here].row) {
      size_t a = up;
      size_t b = here;
      while (a < here && b < next) {
        if (Touch(runs[a], runs[b])) {
          ++below[a];
          ++above[b];
          touchedAbove[b] = a;
        }
        if (runs[a].end < runs[b].end) {
          ++a;
        } else {
          ++b;
        }
      }
    }
    for (size_t b = here; b < next; ++b) {
      const bool continues = above[b] == 1 && below[touchedAbove[b]] == 1 &&
                             StrokesStayOn(rows[pieceOf[touchedAbove[b]]], runs[b], reach);
      if (continues) {
        pieceOf[b] = pieceOf[touchedAbove[b]];
      } else {
        pieceOf[b] = pieces++;
        rows.push_back(PieceRows{});
      }
      rows[pieceOf[b]].rows.push_back(runs[b]);
    }
    up = here;
    here = next;
  }
  return GroupRuns(runs, count, pieceOf, pieces);
}

PieceSet WholeRegion(const RegionSet& set, const Region& region) {
  const std::vector<size_t> pieceOf(region.runCount, 0);
  return GroupRuns(set.runs.data() + region.firstRun, region.runCount, pieceOf,
                   region.runCount > 0 ? 1 : 0);
}

Path ZigZagOver(const CoveredRun* runs, size_t count, int32_t spacing) {
  if (count == 0) return {};
  const int32_t first = runs[0].row;
  const int32_t last = runs[count - 1].row;
  const int32_t intervals = quarnet::CountIntervals(first, last, spacing);
  return ZigZagThrough(runs, count, intervals, [&](int32_t k) {
    return static_cast<int32_t>(quarnet::SampledRow(first, int64_t{last} - first, intervals, k));
  });
}

Path ZigZagOnLattice(const CoveredRun* runs, size_t count, const RowLattice& lattice) {
  if (count == 0) return {};
  const int64_t first = LatticeRowFrom(lattice, runs[0].row);
  const int32_t last = runs[count - 1].row;
  if (first > last) return {};
  // The rows lie within the runs' rows, so the count fits an int32_t.
  const auto rows = static_cast<int32_t>((last - first) / lattice.spacing);
  return ZigZagThrough(runs, count, std::max(rows, 1), [&](int32_t k) {
    return static_cast<int32_t>(first + int64_t{std::min(k, rows)} * lattice.spacing);
  });
}

Path SideOver(const CoveredRun* runs, size_t count, const InkRows& ink, const TurnFrame& frame) {
  Path side;
  // Appends p, or moves the last vertex to it when the last two and p lie in line.
  const auto add = [&side](Point p) {
    if (!side.empty() && side.back().x == p.x && side.back().y == p.y) return;
    if (side.size() >= 2) {
      const Point a = side[side.size() - 2];
      const Point b = side.back();
      const double cross = (b.x - a.x) * (p.y - b.y) - (b.y - a.y) * (p.x - b.x);
      const double dot = (b.x - a.x) * (p.x - b.x) + (b.y - a.y) * (p.y - b.y);
      if (cross == 0.0 && dot > 0.0) {
        side.back() = p;
        return;
      }
    }
    side.push_back(p);
  };
  std::vector<std::pair<double, double>> scratch;
  bool started = false;
  Point last;
  for (size_t i = 0; i < count; ++i) {
    if (i + 1 < count && runs[i + 1].row == runs[i].row) continue;  // not the row's last run
    const Point p{static_cast<double>(runs[i].end - 1), static_cast<double>(runs[i].row)};
    if (started && !SegmentNearInk(ink, OnImage(frame, last), OnImage(frame, p), scratch)) {
      // Round the sides of the pixels: down the left side of the row's last pixel, or
      // along the top of the row to the column beyond the next row's last pixel and
      // down there; the runs of neighbouring rows touch, so each side is a covered
      // pixel's.
      if (p.x >= last.x) {
        add(Point{last.x, p.y});
      } else {
        add(Point{p.x + 1.0, last.y});
        add(Point{p.x + 1.0, p.y});
      }
    }
    add(p);
    last = p;
    started = true;
  }
  if (side.size() == 1) side.push_back(side.front());
  return side;
}

void SplitOffInkPieces(PieceSet& set, const InkRows& ink, const TurnFrame& frame,
                       const RowLattice& lattice) {
  std::vector<Piece> kept;
  std::vector<Piece> left(set.pieces.rbegin(), set.pieces.rend());
  std::vector<std::pair<double, double>> scratch;
  while (!left.empty()) {
    const Piece piece = left.back();
    left.pop_back();
    if (piece.runCount <= 1) {
      kept.push_back(piece);
      continue;
    }
    const Path vertices =
        ZigZagOnLattice(set.runs.data() + piece.firstRun, piece.runCount, lattice);
    const int64_t stray = StrayStroke(vertices, ink, frame, scratch);
    // A stroke along one row runs along its pixels' top sides, near the ink; were it
    // found stray all the same, the piece stays whole rather than split at that row.
    if (stray < 0 ||
        vertices[static_cast<size_t>(stray)].y == vertices[static_cast<size_t>(stray) + 1].y) {
      kept.push_back(piece);
      continue;
    }
    // The rows of the stroke's ends, from the piece's top: the split lies between them.
    const int64_t from =
        static_cast<int64_t>(vertices[static_cast<size_t>(stray)].y) - piece.box.top;
    const int64_t to =
        static_cast<int64_t>(vertices[static_cast<size_t>(stray) + 1].y) - piece.box.top;
    const size_t split = static_cast<size_t>((from + to + 1) / 2);
    left.push_back(PieceOf(set.runs, piece.firstRun + split, piece.runCount - split));
    left.push_back(PieceOf(set.runs, piece.firstRun, split));
  }
  std::sort(kept.begin(), kept.end(), [&](const Piece& a, const Piece& b) {
    const CoveredRun& ra = set.runs[a.firstRun];
    const CoveredRun& rb = set.runs[b.firstRun];
    return ra.row != rb.row ? ra.row < rb.row : ra.begin < rb.begin;
  });
  set.pieces = std::move(kept);
}

std::vector<PieceRole> PieceRoles(const PieceSet& set, const RowLattice& lattice, bool join) {
  const size_t count = set.pieces.size();
  std::vector<PieceRole> roles(count, PieceRole::kNothing);
  for (size_t k = 0; k < count; ++k) {
    const Piece& piece = set.pieces[k];
    if (CrossesLattice(lattice, piece.box.top, piece.box.bottom - 1)) {
      roles[k] = PieceRole::kRows;
    } else if (join) {
      roles[k] = PieceRole::kJoin;
    }
  }
  if (!join) return roles;
  // How many pieces touch each one above and below, and who; pieces without rows that
  // lack either are dropped one by one, their neighbours' counts falling with them.
  const std::vector<std::pair<size_t, size_t>> touching = TouchingPieces(set);
  std::vector<size_t> above(count, 0);
  std::vector<size_t> below(count, 0);
  std::vector<size_t> first(count + 1, 0);
  for (const std::pair<size_t, size_t>& pair : touching) {
    ++below[pair.first];
    ++above[pair.second];
    ++first[pair.first + 1];
    ++first[pair.second + 1];
  }
  for (size_t k = 0; k < count; ++k) first[k + 1] += first[k];
  std::vector<size_t> neighbours(first[count]);
  std::vector<size_t> fill(first.begin(), first.end() - 1);
  for (const std::pair<size_t, size_t>& pair : touching) {
    neighbours[fill[pair.first]++] = pair.second;
    neighbours[fill[pair.second]++] = pair.first;
  }
  std::vector<size_t> dropped;
  const auto dropIfLoose = [&](size_t k) {
    if (roles[k] == PieceRole::kJoin && (above[k] == 0 || below[k] == 0)) {
      roles[k] = PieceRole::kNothing;
      dropped.push_back(k);
    }
  };
  for (size_t k = 0; k < count; ++k) dropIfLoose(k);
  while (!dropped.empty()) {
    const size_t k = dropped.back();
    dropped.pop_back();
    const int32_t top = set.pieces[k].box.top;
    for (size_t n = first[k]; n < first[k + 1]; ++n) {
      const size_t other = neighbours[n];
      // The neighbour lies above when its last run is on the row above this one's top.
      if (set.pieces[other].box.bottom == top) {
        --below[other];
      } else {
        --above[other];
      }
      dropIfLoose(other);
    }
  }
  return roles;
}

}  // namespace skeinrow
