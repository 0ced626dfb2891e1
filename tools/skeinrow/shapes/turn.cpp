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
// pixel is covered. Along the row the source point moves by (c, -s) per pixel: only
// the columns whose source can lie in the box are visited, with a column to spare on
// each side, and every pixel is still checked.
void NearestRow(const BoxBits& bits, const Turn& turn, int32_t width, int32_t height, int32_t j,
                std::vector<CoveredRun>& runs) {
  const double c = turn.c;
  const double s = turn.s;
  const double w = bits.width;
  const double h = bits.height;
  const double turnedHalfW = width * 0.5;
  const double dy = j + 0.5 - height * 0.5;
  double first = 0.0;
  double last = width - 1.0;
  // (x0 + slope * t) within [0, side) for t = i + 0.5 - turnedHalfW.
  const auto narrow = [&](double x0, double slope, double side) {
    if (slope == 0.0) {
      if (x0 < 0.0 || x0 >= side) last = -1.0;
      return;
    }
    double low = (0.0 - x0) / slope;
    double high = (side - x0) / slope;
    if (low > high) std::swap(low, high);
    first = std::max(first, std::floor(low + turnedHalfW - 0.5) - 1.0);
    last = std::min(last, std::ceil(high + turnedHalfW - 0.5) + 1.0);
  };
  narrow(s * dy + w * 0.5, c, w);
  narrow(c * dy + h * 0.5, -s, h);
  if (!(first <= last)) return;
  const int32_t begin = static_cast<int32_t>(first);
  const int32_t end = static_cast<int32_t>(last) + 1;
  // The source point of the row's first visited pixel, then a step per pixel.
  const double dx = begin + 0.5 - turnedHalfW;
  double sx = c * dx + s * dy + w * 0.5;
  double sy = c * dy - s * dx + h * 0.5;
  int32_t runBegin = -1;
  for (int32_t i = begin; i < end; ++i, sx += c, sy -= s) {
    // Inside the box the conversion's truncation is the floor.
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
                                                      const BoxBits& bits, const Turn& turn,
                                                      const InkRows& nearest, int32_t width,
                                                      int32_t height) {
  std::vector<std::pair<int32_t, int32_t>> missed;
  const double halfW = bits.width * 0.5;
  const double halfH = bits.height * 0.5;
  const double turnedHalfW = width * 0.5;
  const double turnedHalfH = height * 0.5;
  const CoveredRun* end = ink.runs + ink.rowStart.back();
  for (const CoveredRun* run = ink.runs; run != end; ++run) {
    const int32_t y = run->row - top;
    if (y < 0 || y >= bits.height) continue;
    for (int32_t x = std::max(run->begin - left, 0); x < std::min(run->end - left, bits.width);
         ++x) {
      const Point at = UnturnPoint(turn, Point{x + 0.5 - halfW, y + 0.5 - halfH});
      const double i = std::floor(at.x + turnedHalfW);
      const double j = std::floor(at.y + turnedHalfH);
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
  turned.frame.boxCentre = Point{(left + right) * 0.5, (top + bottom) * 0.5};
  if (angle == 0.0 || boxWidth == 0 || boxHeight == 0) {
    turned.width = boxWidth;
    turned.height = boxHeight;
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
  const double w = boxWidth;
  const double h = boxHeight;
  const double width = TurnedSide(std::fabs(turn.c) * w + std::fabs(turn.s) * h);
  const double height = TurnedSide(std::fabs(turn.s) * w + std::fabs(turn.c) * h);
  if (width * height > static_cast<double>(settings.maxPixels) || width > INT32_MAX ||
      height > INT32_MAX) {
    return Failure("turning a " + std::to_string(boxWidth) + " x " + std::to_string(boxHeight) +
                   " image for --direction needs a " + SizeNumber(width) + " x " +
                   SizeNumber(height) + " buffer, more than the limit of " +
                   std::to_string(settings.maxPixels) + " pixels (--max-pixels)");
  }
  turned.width = static_cast<int32_t>(width);
  turned.height = static_cast<int32_t>(height);
  turned.frame.turn = turn;
  turned.frame.turnedCentre = Point{width * 0.5, height * 0.5};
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
            NearestRow(bits, turn, turned.width, turned.height, j, out);
          }
        },
        runs);
    if (!status.ok) return status;
    const InkRows nearest = IndexRows(runs.data(), runs.size(), 0, turned.height);
    const std::vector<std::pair<int32_t, int32_t>> missed =
        MissedPixels(ink, left, top, bits, turn, nearest, turned.width, turned.height);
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
