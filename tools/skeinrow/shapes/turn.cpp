#include "tools/skeinrow/shapes/turn.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "path/threads.h"
#include "tools/skeinrow/numbers.h"
#include "tools/skeinrow/shapes/team.h"

namespace skeinrow {
namespace {

// Sides within this much of a whole number are taken as that number, so that a
// quarter turn, whose cosine is not exactly 0, does not add a column.
constexpr double kSideSlack = 1e-9;
// The longest gap within a row of the turned buffer that may be closed.
constexpr int32_t kLongestClosedGap = 16;
// Rows of the turned buffer made by one thread at a time.
constexpr int32_t kWordBits = 64;

// A side of the turned buffer, at least 1.
double TurnedSide(double side) { return std::max(1.0, std::ceil(side - kSideSlack)); }

// The box's coverage, a bit a pixel.
struct BoxBits {
  int32_t width = 0;
  int32_t height = 0;
  size_t rowWords = 0;
  std::vector<uint64_t> words;
  bool Covered(size_t x, size_t y) const {
    return (words[y * rowWords + x / kWordBits] >> (x % kWordBits) & 1u) != 0;
  }
};

BoxBits BitsOf(const InkRows& ink, const Box& box) {
  const int32_t left = box.left;
  const int32_t top = box.top;
  const int32_t right = box.right;
  const int32_t bottom = box.bottom;
  BoxBits bits;
  bits.width = right - left;
  bits.height = bottom - top;
  bits.rowWords = (static_cast<size_t>(bits.width) + kWordBits - 1) / kWordBits;
  bits.words.assign(bits.rowWords * static_cast<size_t>(bits.height), 0);
  const CoveredRun* end = ink.runs + ink.rowStart.back();
  for (const CoveredRun* run = ink.runs; run != end; ++run) {
    if (run->row < top || run->row >= bottom) continue;
    const int32_t from = std::max(run->begin, left);
    const int32_t to = std::min(run->end, right);
    uint64_t* row = bits.words.data() + static_cast<size_t>(run->row - top) * bits.rowWords;
    for (int32_t x = from; x < to; ++x) {
      row[static_cast<size_t>(x - left) / kWordBits] |= uint64_t{1} << ((x - left) % kWordBits);
    }
  }
  return bits;
}

// Appends the runs of row j of the turned buffer: the pixels whose centre's source
// pixel is covered, the source point of a turned point t being
// TurnPoint(t - turnedCentre) + boxCentre (from the image's corner), the box's corner at
// `corner`. Each pixel's source point is computed on its own from its offset to the
// turned centre, which is the same exact number in every window of one grid: a pixel of
// the grid is covered or not whichever window holds it. Only the columns whose source
// can lie in the box are visited, with a column to spare on each side.
void NearestRow(const BoxBits& bits, const TurnFrame& frame, Point corner, int32_t width, int32_t j,
                std::vector<CoveredRun>& runs) {
  const double c = frame.turn.c;
  const double s = frame.turn.s;
  const double w = bits.width;
  const double h = bits.height;
  const double centreX = frame.turnedCentre.x;
  const double dy = j + 0.5 - frame.turnedCentre.y;
  // The source point is (c dx + rowX, rowY - s dx) for dx = i + 0.5 - centreX.
  const double rowX = s * dy + frame.boxCentre.x;
  const double rowY = c * dy + frame.boxCentre.y;
  double first = 0.0;
  double last = width - 1.0;
  // (x0 + slope * dx) within [0, side) of the box.
  const auto narrow = [&](double x0, double slope, double side) {
    if (slope == 0.0) {
      if (x0 < 0.0 || x0 >= side) last = -1.0;
      return;
    }
    double low = (0.0 - x0) / slope;
    double high = (side - x0) / slope;
    if (low > high) std::swap(low, high);
    first = std::max(first, std::floor(low + centreX - 0.5) - 1.0);
    last = std::min(last, std::ceil(high + centreX - 0.5) + 1.0);
  };
  narrow(rowX - corner.x, c, w);
  narrow(rowY - corner.y, -s, h);
  if (!(first <= last)) return;
  const int32_t begin = static_cast<int32_t>(first);
  const int32_t end = static_cast<int32_t>(last) + 1;
  int32_t runBegin = -1;
  for (int32_t i = begin; i < end; ++i) {
    const double dx = i + 0.5 - centreX;
    // The source pixel, from the box's corner: within the box the floor of the source
    // point less the corner's whole numbers, exactly.
    const double sx = std::floor(c * dx + rowX) - corner.x;
    const double sy = std::floor(rowY - s * dx) - corner.y;
    const bool covered = sx >= 0.0 && sy >= 0.0 && sx < w && sy < h &&
                         bits.Covered(static_cast<size_t>(sx), static_cast<size_t>(sy));
    if (covered && runBegin < 0) runBegin = i;
    if (!covered && runBegin >= 0) {
      runs.push_back(CoveredRun{j, runBegin, i});
      runBegin = -1;
    }
  }
  if (runBegin >= 0) runs.push_back(CoveredRun{j, runBegin, end});
}

// The turned pixels, as (row, column), where the centres of covered box pixels land
// that the nearest-pixel turn left uncovered, in row order, each once. Runs on the
// calling thread.
std::vector<std::pair<int32_t, int32_t>> MissedPixels(const InkRows& ink, int32_t left, int32_t top,
                                                      const BoxBits& bits, const TurnFrame& frame,
                                                      const InkRows& nearest, int32_t width,
                                                      int32_t height) {
  std::vector<std::pair<int32_t, int32_t>> missed;
  // The box's corner from its centre.
  const double cornerX = left - frame.boxCentre.x;
  const double cornerY = top - frame.boxCentre.y;
  const CoveredRun* end = ink.runs + ink.rowStart.back();
  for (const CoveredRun* run = ink.runs; run != end; ++run) {
    const int32_t y = run->row - top;
    if (y < 0 || y >= bits.height) continue;
    for (int32_t x = std::max(run->begin - left, 0); x < std::min(run->end - left, bits.width);
         ++x) {
      const Point at = UnturnPoint(frame.turn, Point{cornerX + x + 0.5, cornerY + y + 0.5});
      const double i = std::floor(at.x + frame.turnedCentre.x);
      const double j = std::floor(at.y + frame.turnedCentre.y);
      const int32_t column = static_cast<int32_t>(std::min(std::max(i, 0.0), width - 1.0));
      const int32_t line = static_cast<int32_t>(std::min(std::max(j, 0.0), height - 1.0));
      if (!CoveredIn(nearest, column, line)) missed.emplace_back(line, column);
    }
  }
  std::sort(missed.begin(), missed.end());
  missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
  return missed;
}

// The runs with the missed pixels added, side by side pixels and runs made one run.
std::vector<CoveredRun> AddPixels(const std::vector<CoveredRun>& runs,
                                  const std::vector<std::pair<int32_t, int32_t>>& pixels) {
  std::vector<CoveredRun> merged;
  merged.reserve(runs.size() + pixels.size());
  size_t r = 0;
  size_t p = 0;
  while (r < runs.size() || p < pixels.size()) {
    CoveredRun next;
    const bool takeRun =
        p == pixels.size() ||
        (r < runs.size() && (runs[r].row < pixels[p].first ||
                             (runs[r].row == pixels[p].first && runs[r].begin < pixels[p].second)));
    if (takeRun) {
      next = runs[r++];
    } else {
      next = CoveredRun{pixels[p].first, pixels[p].second, pixels[p].second + 1};
      ++p;
    }
    if (!merged.empty() && merged.back().row == next.row && merged.back().end >= next.begin) {
      merged.back().end = std::max(merged.back().end, next.end);
    } else {
      merged.push_back(next);
    }
  }
  return merged;
}

// Appends the runs of one row of the turned buffer (`first` to `last`, exclusive) with
// the short gaps closed whose pixels' top and bottom sides lie near the ink.
void CloseRowGaps(const CoveredRun* first, const CoveredRun* last, const InkRows& ink,
                  const TurnFrame& frame, std::vector<std::pair<double, double>>& scratch,
                  std::vector<CoveredRun>& out) {
  if (first == last) return;
  CoveredRun current = *first;
  for (const CoveredRun* run = first + 1; run != last; ++run) {
    const int32_t gap = run->begin - current.end;
    const double y = current.row;
    const auto side = [&](double at) {
      return SegmentNearInk(ink, OnImage(frame, Point{static_cast<double>(current.end), at}),
                            OnImage(frame, Point{static_cast<double>(run->begin), at}), scratch);
    };
    if (gap <= kLongestClosedGap && side(y) && side(y + 1.0)) {
      current.end = run->end;
    } else {
      out.push_back(current);
      current = *run;
    }
  }
  out.push_back(current);
}

// The box of `box`'s turned pixels in the grid's turned buffer (gridWidth x gridHeight,
// its centre on the grid box's): the pixels that any point of the turned box can lie
// in, within the grid's buffer, at least one pixel each way.
Box WindowOf(const Box& box, const Turn& turn, Point gridCentre, int32_t gridWidth,
             int32_t gridHeight) {
  double low[2] = {INFINITY, INFINITY};
  double high[2] = {-INFINITY, -INFINITY};
  for (const int32_t x : {box.left, box.right}) {
    for (const int32_t y : {box.top, box.bottom}) {
      const Point at = UnturnPoint(turn, Point{x - gridCentre.x, y - gridCentre.y});
      low[0] = std::min(low[0], at.x);
      high[0] = std::max(high[0], at.x);
      low[1] = std::min(low[1], at.y);
      high[1] = std::max(high[1], at.y);
    }
  }
  const double sides[2] = {static_cast<double>(gridWidth), static_cast<double>(gridHeight)};
  int32_t from[2] = {0, 0};
  int32_t to[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const double first = std::floor(low[k] + sides[k] * 0.5 + kSideSlack);
    const double last = std::ceil(high[k] + sides[k] * 0.5 - kSideSlack);
    from[k] = static_cast<int32_t>(std::min(std::max(first, 0.0), sides[k] - 1.0));
    to[k] = static_cast<int32_t>(std::min(std::max(last, from[k] + 1.0), sides[k]));
  }
  return Box{from[0], from[1], to[0], to[1]};
}

}  // namespace

Status TurnRuns(const InkRows& ink, const Box& box, double angle, const TurnSettings& settings,
                TurnedRuns& turned) {
  const int32_t left = box.left;
  const int32_t top = box.top;
  const int32_t right = box.right;
  const int32_t bottom = box.bottom;
  turned = TurnedRuns();
  const int32_t boxWidth = right - left;
  const int32_t boxHeight = bottom - top;
  const bool ownGrid =
      settings.grid.right <= settings.grid.left || settings.grid.bottom <= settings.grid.top;
  const Box grid = ownGrid ? box : settings.grid;
  turned.frame.boxCentre = Point{(left + right) * 0.5, (top + bottom) * 0.5};
  if (angle == 0.0 || boxWidth == 0 || boxHeight == 0) {
    turned.width = boxWidth;
    turned.height = boxHeight;
    turned.left = left - grid.left;
    turned.top = top - grid.top;
    turned.frame.turnedCentre = Point{boxWidth * 0.5, boxHeight * 0.5};
    const CoveredRun* end = ink.runs + ink.rowStart.back();
    for (const CoveredRun* run = ink.runs; run != end; ++run) {
      if (run->row < top || run->row >= bottom || run->end <= left || run->begin >= right) continue;
      turned.runs.push_back(CoveredRun{run->row - top, std::max(run->begin, left) - left,
                                       std::min(run->end, right) - left});
    }
    return Status{};
  }
  const Turn turn = TurnBy(angle);
  const double w = grid.right - grid.left;
  const double h = grid.bottom - grid.top;
  const double gridWidth = TurnedSide(std::fabs(turn.c) * w + std::fabs(turn.s) * h);
  const double gridHeight = TurnedSide(std::fabs(turn.s) * w + std::fabs(turn.c) * h);
  if (gridWidth > INT32_MAX || gridHeight > INT32_MAX) {
    return Failure("turning a " + std::to_string(boxWidth) + " x " + std::to_string(boxHeight) +
                   " image for --direction needs a " + SizeNumber(gridWidth) + " x " +
                   SizeNumber(gridHeight) + " buffer, more than the limit of " +
                   std::to_string(settings.maxPixels) + " pixels (--max-pixels)");
  }
  const Point gridCentre{(grid.left + grid.right) * 0.5, (grid.top + grid.bottom) * 0.5};
  const Box window =
      ownGrid ? Box{0, 0, static_cast<int32_t>(gridWidth), static_cast<int32_t>(gridHeight)}
              : WindowOf(box, turn, gridCentre, static_cast<int32_t>(gridWidth),
                         static_cast<int32_t>(gridHeight));
  const double width = window.right - window.left;
  const double height = window.bottom - window.top;
  if (width * height > static_cast<double>(settings.maxPixels)) {
    return Failure("turning a " + std::to_string(boxWidth) + " x " + std::to_string(boxHeight) +
                   " image for --direction needs a " + SizeNumber(width) + " x " +
                   SizeNumber(height) + " buffer, more than the limit of " +
                   std::to_string(settings.maxPixels) + " pixels (--max-pixels)");
  }
  turned.width = static_cast<int32_t>(width);
  turned.height = static_cast<int32_t>(height);
  turned.left = window.left;
  turned.top = window.top;
  turned.frame.turn = turn;
  turned.frame.turnedCentre = Point{gridWidth * 0.5 - window.left, gridHeight * 0.5 - window.top};
  turned.frame.boxCentre = gridCentre;
  const Point corner{static_cast<double>(left), static_cast<double>(top)};
  // Rows side by side; each row is made on its own, so the thread count does not
  // matter.
  const int32_t threads =
      quarnet::TeamSize(int64_t{turned.width} * turned.height, kPixelsPerThread, settings.team);
  std::vector<CoveredRun> runs;
  {
    const BoxBits bits = BitsOf(ink, box);
    const Status status = RunsByBand(
        turned.height, threads,
        [&](int32_t first, int32_t end, std::vector<CoveredRun>& out) {
          for (int32_t j = first; j < end; ++j) {
            NearestRow(bits, turned.frame, corner, turned.width, j, out);
          }
        },
        runs);
    if (!status.ok) return status;
    const InkRows nearest = IndexRows(runs.data(), runs.size(), 0, turned.height);
    const std::vector<std::pair<int32_t, int32_t>> missed =
        MissedPixels(ink, left, top, bits, turned.frame, nearest, turned.width, turned.height);
    if (!missed.empty()) runs = AddPixels(runs, missed);
  }
  const InkRows rows = IndexRows(runs.data(), runs.size(), 0, turned.height);
  return RunsByBand(
      turned.height, threads,
      [&](int32_t first, int32_t end, std::vector<CoveredRun>& out) {
        std::vector<std::pair<double, double>> scratch;
        for (int32_t j = first; j < end; ++j) {
          CloseRowGaps(runs.data() + rows.rowStart[static_cast<size_t>(j)],
                       runs.data() + rows.rowStart[static_cast<size_t>(j) + 1], ink, turned.frame,
                       scratch, out);
        }
      },
      turned.runs);
}

Status TurnAgainst(const RgbaImage& image, double angle, const TurnSettings& settings,
                   RgbaImage& turned) {
  turned = RgbaImage();
  std::vector<CoveredRun> runs;
  Status status = CollectImageRuns(image, settings.threshold, settings.team, runs);
  if (!status.ok) return status;
  const InkRows ink = IndexRows(runs.data(), runs.size(), 0, image.height);
  TurnedRuns turnedRuns;
  status = TurnRuns(ink, Box{0, 0, image.width, image.height}, angle, settings, turnedRuns);
  if (!status.ok) return status;
  turned = RunsImage(turnedRuns.runs.data(), turnedRuns.runs.size(),
                     Box{0, 0, turnedRuns.width, turnedRuns.height});
  return Status{};
}

}  // namespace skeinrow
