#include "tools/skeinrow/pieces.h"

#include <algorithm>
#include <cstdint>

#include "tools/skeinrow/geometry.h"

namespace skeinrow {
namespace {

constexpr size_t kNoPiece = static_cast<size_t>(-1);

// Runs of neighbouring rows touch, sides or corners, when each starts no later than
// one column past the other's last pixel.
bool Touch(const CoveredRun& a, const CoveredRun& b) {
  return a.begin <= b.end && b.begin <= a.end;
}

// How a piece's ends move from row to row, to keep the piece convex: a zig-zag
// stroke from one end of a row to the other end of a row `spacing` below then stays on
// the piece. Along a convex piece the right end moves right by less and less (and then
// left by more and more), the left end the other way round.
struct PieceEdges {
  bool started = false;
  int32_t begin = 0;  // the last row's run
  int32_t end = 0;
  int64_t fewestRight = INT64_MAX;  // the least rightward step of the right end so far
  int64_t mostRight = INT64_MIN;    // the largest rightward step of the left end so far
};

// A step of a run's end may exceed the piece's steps so far by this many pixels: the
// edges of a shape turned to the nearest pixel wobble by up to two.
constexpr int64_t kEdgeWobble = 2;

// True when the run can follow the piece's last row and the piece stays convex.
bool StaysConvex(const PieceEdges& edges, const CoveredRun& run) {
  if (!edges.started) return true;
  const int64_t rightStep = int64_t{run.end} - edges.end;
  const int64_t leftStep = int64_t{run.begin} - edges.begin;
  return rightStep - kEdgeWobble <= edges.fewestRight && leftStep + kEdgeWobble >= edges.mostRight;
}

void Extend(PieceEdges& edges, const CoveredRun& run) {
  if (edges.started) {
    edges.fewestRight = std::min(edges.fewestRight, int64_t{run.end} - edges.end);
    edges.mostRight = std::max(edges.mostRight, int64_t{run.begin} - edges.begin);
  }
  edges.started = true;
  edges.begin = run.begin;
  edges.end = run.end;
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
      piece = Piece{run.begin, run.row, run.end, run.row + 1, 0, 0};
    }
    piece.left = std::min(piece.left, run.begin);
    piece.right = std::max(piece.right, run.end);
    piece.bottom = run.row + 1;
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

}  // namespace

PieceSet DecomposeRegion(const RegionSet& set, const Region& region) {
  const CoveredRun* runs = set.runs.data() + region.firstRun;
  const size_t count = region.runCount;
  std::vector<size_t> pieceOf(count, kNoPiece);
  // How many runs of the neighbouring row each run touches: below for the row above,
  // above for this row.
  std::vector<int> below(count, 0);
  std::vector<int> above(count, 0);
  std::vector<size_t> touchedAbove(count, kNoPiece);  // the run above, when just one
  std::vector<PieceEdges> edges;  // per piece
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
                             StaysConvex(edges[pieceOf[touchedAbove[b]]], runs[b]);
      if (continues) {
        pieceOf[b] = pieceOf[touchedAbove[b]];
      } else {
        pieceOf[b] = pieces++;
        edges.push_back(PieceEdges{});
      }
      Extend(edges[pieceOf[b]], runs[b]);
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

RgbaImage PieceImage(const PieceSet& set, const Piece& piece) {
  RgbaImage image;
  image.width = piece.right - piece.left;
  image.height = piece.bottom - piece.top;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * kBytesPerPixel, 0);
  for (size_t i = piece.firstRun; i < piece.firstRun + piece.runCount; ++i) {
    const CoveredRun& run = set.runs[i];
    unsigned char* row = image.pixels.data() +
                         static_cast<size_t>(run.row - piece.top) * image.width * kBytesPerPixel;
    for (int32_t x = run.begin; x < run.end; ++x) {
      row[static_cast<size_t>(x - piece.left) * kBytesPerPixel + kCoverageByte] = kFullCoverage;
    }
  }
  return image;
}

}  // namespace skeinrow
