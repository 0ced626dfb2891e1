#include "tools/skeinrow/layers/smooth_mask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "path/records.h"
#include "tools/skeinrow/layers/tones.h"

namespace skeinrow {
namespace {

// Shape labels and parent links are cell index + 1 in 32 bits, 0 for unset cells.
constexpr uint64_t kMostCells = std::numeric_limits<uint32_t>::max() - 1;
constexpr unsigned char kCovered = 255;

// An array of n cells left unset (each pass writes every cell before reading it), or
// empty when memory runs out: no exception is thrown.
template <typename T>
std::unique_ptr<T[]> Cells(uint64_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]);
}

// The buffers the transforms work in, all allocated before any work starts, large enough
// for the largest grid (the mask, or the mask with a margin round it) worked on.
// Distances down the columns are held as T and stop at `cap`: the exact transform counts
// them in 32 bits with the largest value for a column without a feature, the morphology in
// 16 bits up to just past the disc, which leaves every distance within the disc exact and
// every other beyond it.
template <typename T>
struct Work {
  size_t width = 0;  // the grid being worked on
  size_t height = 0;
  T cap = 0;
  std::unique_ptr<T[]> column;  // a cell's distance to the nearest feature in its column
  std::vector<int64_t> lifted;  // a row's column distances squared
  std::vector<uint64_t> row;    // a row's squared distances
  std::vector<int64_t> sites;   // the parabolas of the row's lower envelope
  std::vector<int64_t> starts;  // where each begins to be the lowest
  // For each column distance g up to cap, how far along a row a feature g rows away
  // reaches within the disc: floor(sqrt(reach - g^2)), or -1 when it reaches no cell.
  std::vector<int64_t> spans;
};

// The 16-bit distances of morphology: the disc's reach is at most kMaxMaskRadius^2.
using Near = Work<uint16_t>;
// The 32-bit distances of the exact transform.
using Exact = Work<uint32_t>;

// The grid of the mask with `margin` more cells on every side, or false when its cells
// would not fit in memory's addresses.
bool GridCells(const Mask& mask, uint64_t margin, uint64_t& width, uint64_t& height) {
  width = static_cast<uint64_t>(mask.width) + 2 * margin;
  height = static_cast<uint64_t>(mask.height) + 2 * margin;
  const uint64_t most = std::numeric_limits<size_t>::max() / sizeof(uint64_t);
  return width <= most && (width == 0 || height <= most / width);
}

// Allocates the work's buffers for a grid of up to width x height cells; false when
// memory runs out. May throw std::bad_alloc from its vectors: callers catch it.
template <typename T>
bool Allocate(uint64_t width, uint64_t height, T cap, Work<T>& work) {
  work.column = Cells<T>(width * height);
  if (width * height > 0 && !work.column) return false;
  work.cap = cap;
  work.lifted.resize(static_cast<size_t>(width));
  work.row.resize(static_cast<size_t>(width));
  work.sites.resize(static_cast<size_t>(width));
  work.starts.resize(static_cast<size_t>(width));
  return true;
}

// The whole square root of n, rounded down.
uint64_t WholeRoot(uint64_t n) {
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}

// Allocates the morphology's buffers for a disc of the given squared reach: column
// distances stop at the least whole d with d^2 above it.
bool AllocateNear(uint64_t width, uint64_t height, uint64_t reach, Near& work) {
  const uint16_t cap = static_cast<uint16_t>(WholeRoot(reach) + 1);
  if (!Allocate(width, height, cap, work)) return false;
  work.spans.resize(static_cast<size_t>(cap) + 1);
  for (uint64_t g = 0; g <= cap; ++g) {
    work.spans[g] = g * g <= reach ? static_cast<int64_t>(WholeRoot(reach - g * g)) : -1;
  }
  return true;
}

template <typename T>
void UseGrid(size_t width, size_t height, Work<T>& work) {
  work.width = width;
  work.height = height;
}

// The largest whole squared distance within a disc of radius r: r^2 rounded down.
uint64_t SquaredReach(double radius) { return static_cast<uint64_t>(std::floor(radius * radius)); }

// The margin a closing needs round the mask: as far as the disc reaches.
uint64_t ClosingMargin(double radius) { return static_cast<uint64_t>(std::ceil(radius)); }

Status CheckMask(const Mask& mask, double radius) {
  if (!(radius >= 0.0) || !(radius <= kMaxMaskRadius)) {
    return UsageFailure("a mask's radius must be 0 to " +
                        std::to_string(static_cast<int64_t>(kMaxMaskRadius)) + " pixels");
  }
  if (!MaskMatchesSize(mask)) return Failure("the mask's cells do not match its size");
  return Status{};
}

constexpr char kNoMemoryForMask[] = "out of memory smoothing a layer's mask";

// n / d rounded down, for d > 0.
int64_t FloorDivide(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

// Each cell's distance to the nearest feature in its own column, at most work.cap:
// features are the set cells, or with `unsetFeatures` the unset ones.
template <typename T>
void ColumnDistances(const unsigned char* cells, bool unsetFeatures, Work<T>& work) {
  const size_t w = work.width;
  const T cap = work.cap;
  T* column = work.column.get();
  const unsigned char unset = unsetFeatures ? 1 : 0;
  for (size_t y = 0; y < work.height; ++y) {
    const unsigned char* from = cells + y * w;
    T* here = column + y * w;
    const T* above = y == 0 ? nullptr : here - w;
    for (size_t x = 0; x < w; ++x) {
      const T reached = above == nullptr || above[x] >= cap ? cap : static_cast<T>(above[x] + 1);
      here[x] = static_cast<unsigned char>(from[x] == 0) == unset ? 0 : reached;
    }
  }
  for (size_t y = work.height; y-- > 1;) {
    T* here = column + (y - 1) * w;
    const T* below = here + w;
    for (size_t x = 0; x < w; ++x) {
      const T reached = below[x] >= cap ? cap : static_cast<T>(below[x] + 1);
      here[x] = std::min(here[x], reached);
    }
  }
}

// The squared distances of row y from the column distances: the lower envelope of the
// parabolas (x - u)^2 + g(u)^2 of the row's cells (but those whose column has no feature,
// at the largest T), each boundary the first whole x where the later parabola is as low,
// so exact in integers.
template <typename T>
void RowDistances(size_t y, Work<T>& work) {
  const int64_t w = static_cast<int64_t>(work.width);
  const T* column = work.column.get() + y * work.width;
  int64_t* lifted = work.lifted.data();
  int64_t* sites = work.sites.data();
  int64_t* starts = work.starts.data();
  uint64_t* row = work.row.data();
  constexpr T kNone = std::numeric_limits<T>::max();
  for (int64_t u = 0; u < w; ++u) {
    const int64_t g = column[u] == kNone ? 0 : column[u];
    lifted[u] = g * g;
  }
  auto at = [&](int64_t x, int64_t u) { return (x - u) * (x - u) + lifted[u]; };
  int64_t count = 0;
  for (int64_t u = 0; u < w; ++u) {
    if (column[u] == kNone) continue;
    while (count > 0 && at(starts[count - 1], sites[count - 1]) > at(starts[count - 1], u)) {
      --count;
    }
    if (count == 0) {
      sites[0] = u;
      starts[0] = 0;
      count = 1;
      continue;
    }
    const int64_t s = sites[count - 1];
    const int64_t from = 1 + FloorDivide(u * u - s * s + lifted[u] - lifted[s], 2 * (u - s));
    if (from < w) {
      sites[count] = u;
      starts[count] = from;
      ++count;
    }
  }
  if (count == 0) {
    std::fill(row, row + w, kNoFeature);
    return;
  }
  for (int64_t x = w; x-- > 0;) {
    row[x] = static_cast<uint64_t>(at(x, sites[count - 1]));
    if (x == starts[count - 1]) --count;
  }
}

// Row y's squared distances to the nearest unset cell, the paper round the grid counted
// as unset: the nearest cell past the border lies straight across it.
void WearDistances(size_t y, Near& work) {
  RowDistances(y, work);
  const uint64_t across = std::min<uint64_t>(y + 1, work.height - y);
  for (size_t x = 0; x < work.width; ++x) {
    const uint64_t edge = std::min<uint64_t>(across, std::min<uint64_t>(x + 1, work.width - x));
    work.row[x] = std::min(work.row[x], edge * edge);
  }
}

// Whether each cell of row y lies within the disc of a feature: a feature g rows away
// covers the cells within spans[g] of its column, and one sweep each way along the row
// finds the cells some feature covers, in linear time.
void CoveredRow(size_t y, const Near& work, unsigned char* covered) {
  const int64_t w = static_cast<int64_t>(work.width);
  const uint16_t* column = work.column.get() + y * work.width;
  const int64_t* spans = work.spans.data();
  int64_t right = -1;
  for (int64_t x = 0; x < w; ++x) {
    right = std::max(right, x + spans[column[x]]);
    covered[x] = right >= x ? 1 : 0;
  }
  int64_t left = w;
  for (int64_t x = w; x-- > 0;) {
    left = std::min(left, x - spans[column[x]]);
    covered[x] = static_cast<unsigned char>(covered[x] | (left <= x ? 1 : 0));
  }
}

// Erodes `cells` in place: a cell stays set when no unset cell lies within the disc
// around it, nor the paper round the grid (straight across the nearest border).
void Erode(unsigned char* cells, uint64_t reach, Near& work) {
  ColumnDistances(cells, true, work);
  for (size_t y = 0; y < work.height; ++y) {
    unsigned char* out = cells + y * work.width;
    CoveredRow(y, work, out);
    const uint64_t across = std::min<uint64_t>(y + 1, work.height - y);
    for (size_t x = 0; x < work.width; ++x) {
      const uint64_t edge = std::min<uint64_t>(across, std::min<uint64_t>(x + 1, work.width - x));
      out[x] = out[x] == 0 && edge * edge > reach ? 1 : 0;
    }
  }
}

// Dilates `cells` in place: a cell is set when a set cell lies within the disc around it.
void Dilate(unsigned char* cells, Near& work) {
  ColumnDistances(cells, false, work);
  for (size_t y = 0; y < work.height; ++y) CoveredRow(y, work, cells + y * work.width);
}

// Closes the width x height `cells` in place, in `padded` (the grid with `margin` cells
// of paper round it, work's size): dilation may reach past the border and the erosion
// wears it back from there, so a shape keeps its touch with the border and a gap between
// a shape and the border stays open.
void Close(unsigned char* cells, size_t width, size_t height, uint64_t reach, size_t margin,
           unsigned char* padded, Near& work) {
  const size_t wide = width + 2 * margin;
  const size_t high = height + 2 * margin;
  std::fill(padded, padded + wide * high, 0);
  for (size_t y = 0; y < height; ++y) {
    std::copy(cells + y * width, cells + (y + 1) * width, padded + (y + margin) * wide + margin);
  }
  UseGrid(wide, high, work);
  Dilate(padded, work);
  Erode(padded, reach, work);
  for (size_t y = 0; y < height; ++y) {
    const unsigned char* from = padded + (y + margin) * wide + margin;
    std::copy(from, from + width, cells + y * width);
  }
  UseGrid(width, height, work);
}

// Labels the 8-connected shapes of `cells` 1..n in the order their first cells come,
// 0 for unset cells, and answers n. Union-find on the labels themselves: each cell first
// links to the earliest cell of its shape seen so far (a parent never comes after its
// child), then one pass in order turns links into labels.
uint32_t LabelShapes(const unsigned char* cells, size_t width, size_t height, uint32_t* labels) {
  auto root = [&](uint32_t i) {
    uint32_t r = i;
    while (labels[r] - 1 != r) r = labels[r] - 1;
    while (labels[i] - 1 != r) {
      const uint32_t next = labels[i] - 1;
      labels[i] = r + 1;
      i = next;
    }
    return r;
  };
  auto join = [&](uint32_t a, uint32_t b) {
    a = root(a);
    b = root(b);
    if (a < b) labels[b] = a + 1;
    if (b < a) labels[a] = b + 1;
  };
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      const uint32_t i = static_cast<uint32_t>(y * width + x);
      if (cells[i] == 0) {
        labels[i] = 0;
        continue;
      }
      labels[i] = i + 1;
      // The cell above, when set, is already joined to the other three neighbours seen
      // (the cell to the left joined it as its upper right), and the cell to the left to
      // its upper left.
      const bool left = x > 0 && cells[i - 1] != 0;
      const uint32_t above = static_cast<uint32_t>(i - width);
      if (y > 0 && cells[above] != 0) {
        join(i, above);
        continue;
      }
      if (left) join(i, i - 1);
      if (y == 0) continue;
      if (!left && x > 0 && cells[above - 1] != 0) join(i, above - 1);
      if (x + 1 < width && cells[above + 1] != 0) join(i, above + 1);
    }
  }
  uint32_t count = 0;
  const size_t cellCount = width * height;
  for (size_t i = 0; i < cellCount; ++i) {
    if (labels[i] == 0) continue;
    const uint32_t parent = labels[i] - 1;
    labels[i] = parent == i ? ++count : labels[parent];
  }
  return count;
}

// The cells of a disc of the given squared reach around a cell.
uint64_t DiscCells(uint64_t reach) {
  uint64_t across = static_cast<uint64_t>(std::sqrt(static_cast<double>(reach)));
  while (across * across > reach) --across;
  while ((across + 1) * (across + 1) <= reach) ++across;
  uint64_t cells = 0;
  uint64_t half = across;
  for (uint64_t i = 0; i <= across; ++i) {
    while (half * half + i * i > reach) --half;
    cells += (2 * half + 1) * (i == 0 ? 1 : 2);
  }
  return cells;
}

// Erodes the mask (its shapes labelled in `labels`, `deepest` and `area` one entry a
// shape and its 0, all zero) into `eroded` and finds the shapes the erosion erases
// entirely: those kept get their dots marked 1 in `labels` (every other cell 0), those with
// fewer than `fragmentCells` cells are left out and counted as fragments. Answers whether
// any dot was marked.
bool ErodeKeepingDots(const Mask& mask, uint64_t reach, uint64_t fragmentCells, Near& work,
                      uint32_t* labels, std::vector<uint64_t>& deepest, std::vector<uint32_t>& area,
                      std::vector<unsigned char>& eroded, MaskChanges& changes) {
  const size_t w = work.width;
  const unsigned char* cells = mask.cells.data();
  ColumnDistances(cells, true, work);
  for (size_t y = 0; y < work.height; ++y) {
    WearDistances(y, work);
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      eroded[i] = work.row[x] > reach ? 1 : 0;
      const uint32_t label = labels[i];
      if (label == 0) continue;
      deepest[label] = std::max(deepest[label], work.row[x]);
      ++area[label];
    }
  }
  // From here on deepest[label] is the squared distance of a shape's dots, or kNoFeature for
  // a shape with none (one the erosion keeps, or a fragment).
  bool dots = false;
  for (size_t label = 1; label < deepest.size(); ++label) {
    if (deepest[label] > reach) {
      deepest[label] = kNoFeature;
    } else if (area[label] < fragmentCells) {
      deepest[label] = kNoFeature;
      ++changes.fragmentsRemoved;
    } else {
      ++changes.dotsKept;
      dots = true;
    }
  }
  if (!dots) return false;
  for (size_t y = 0; y < work.height; ++y) {
    WearDistances(y, work);
    for (size_t x = 0; x < w; ++x) {
      uint32_t& label = labels[y * w + x];
      if (label != 0) label = work.row[x] == deepest[label] && deepest[label] != kNoFeature;
    }
  }
  return true;
}

enum class Morphology { kErode, kDilate, kOpen, kClose };

Status Transform(Mask& mask, double radius, Morphology kind) {
  Status status = CheckMask(mask, radius);
  if (!status.ok) return status;
  const uint64_t margin = kind == Morphology::kClose ? ClosingMargin(radius) : 0;
  uint64_t wide = 0, high = 0;
  if (!GridCells(mask, margin, wide, high)) return OutOfMemory(kNoMemoryForMask);
  const uint64_t reach = SquaredReach(radius);
  Near work;
  std::unique_ptr<unsigned char[]> padded;
  try {
    if (!AllocateNear(wide, high, reach, work)) return OutOfMemory(kNoMemoryForMask);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kNoMemoryForMask);
  }
  if (kind == Morphology::kClose && !(padded = Cells<unsigned char>(wide * high))) {
    return OutOfMemory(kNoMemoryForMask);
  }
  const size_t width = static_cast<size_t>(mask.width);
  const size_t height = static_cast<size_t>(mask.height);
  UseGrid(width, height, work);
  unsigned char* cells = mask.cells.data();
  switch (kind) {
    case Morphology::kErode:
      Erode(cells, reach, work);
      break;
    case Morphology::kDilate:
      Dilate(cells, work);
      break;
    case Morphology::kOpen:
      Erode(cells, reach, work);
      Dilate(cells, work);
      break;
    case Morphology::kClose:
      Close(cells, width, height, reach, static_cast<size_t>(margin), padded.get(), work);
      break;
  }
  return Status{};
}

// InsetMask, or with `smooth` the opening of SmoothLevelMask and then its closing.
Status KeepingDots(Mask& mask, double radius, bool smooth, MaskChanges& changes) {
  Status status = CheckMask(mask, radius);
  if (!status.ok) return status;
  const uint64_t reach = SquaredReach(radius);
  const uint64_t fragmentCells = smooth ? DiscCells(reach) : 0;
  const uint64_t margin = smooth ? ClosingMargin(radius) : 0;
  uint64_t wide = 0, high = 0;
  if (!GridCells(mask, margin, wide, high)) return OutOfMemory(kNoMemoryForMask);
  const size_t width = static_cast<size_t>(mask.width);
  const size_t height = static_cast<size_t>(mask.height);
  MaskChanges made;
  Near work;
  std::unique_ptr<uint32_t[]> labels = Cells<uint32_t>(mask.cells.size());
  std::unique_ptr<unsigned char[]> padded;
  if (smooth) padded = Cells<unsigned char>(wide * high);
  if (!labels || (smooth && !padded)) return OutOfMemory(kNoMemoryForMask);
  std::vector<unsigned char> result;
  std::vector<uint64_t> deepest;
  std::vector<uint32_t> area;
  try {
    if (!AllocateNear(wide, high, reach, work)) return OutOfMemory(kNoMemoryForMask);
    result.resize(mask.cells.size());
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kNoMemoryForMask);
  }
  UseGrid(width, height, work);
  const uint32_t shapes = LabelShapes(mask.cells.data(), width, height, labels.get());
  made.shapes = shapes;
  try {
    deepest.resize(static_cast<size_t>(shapes) + 1);
    area.resize(static_cast<size_t>(shapes) + 1);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kNoMemoryForMask);
  }
  const bool dots =
      ErodeKeepingDots(mask, reach, fragmentCells, work, labels.get(), deepest, area, result, made);
  if (smooth) Dilate(result.data(), work);
  if (dots) {
    for (size_t i = 0; i < result.size(); ++i) result[i] |= static_cast<unsigned char>(labels[i]);
  }
  if (smooth) {
    Close(result.data(), width, height, reach, static_cast<size_t>(margin), padded.get(), work);
  }
  mask.cells.swap(result);
  changes = made;
  return Status{};
}

}  // namespace

bool MaskMatchesSize(const Mask& mask) {
  if (mask.width < 0 || mask.height < 0) return false;
  const uint64_t cells =
      uint64_t{static_cast<uint32_t>(mask.width)} * static_cast<uint32_t>(mask.height);
  return cells <= kMostCells && mask.cells.size() == cells;
}

Status MaskFromCoverage(const RgbaImage& image, int32_t threshold, Mask& mask) {
  if (!PixelsMatchSize(image)) return Failure("the image's pixels do not match its size");
  const uint64_t cells = image.pixels.size() / quarnet::kBytesPerPixel;
  if (cells > kMostCells) return Failure("the image has too many pixels for a mask");
  Mask made;
  made.width = image.width;
  made.height = image.height;
  try {
    made.cells.resize(static_cast<size_t>(cells));
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kNoMemoryForMask);
  }
  const unsigned char* pixel = image.pixels.data();
  for (unsigned char& cell : made.cells) {
    cell = pixel[3] > threshold ? 1 : 0;
    pixel += quarnet::kBytesPerPixel;
  }
  mask = std::move(made);
  return Status{};
}

Status CoverageFromMask(const Mask& mask, RgbaImage& image) {
  if (!MaskMatchesSize(mask) || !PixelsMatchSize(image) || mask.width != image.width ||
      mask.height != image.height) {
    return Failure("the mask does not match the image's size");
  }
  unsigned char* pixel = image.pixels.data();
  for (const unsigned char cell : mask.cells) {
    pixel[3] = cell != 0 ? kCovered : 0;
    pixel += quarnet::kBytesPerPixel;
  }
  return Status{};
}

Status SquaredDistances(const Mask& mask, std::vector<uint64_t>& squared) {
  if (!MaskMatchesSize(mask)) return Failure("the mask's cells do not match its size");
  uint64_t wide = 0, high = 0;
  if (!GridCells(mask, 0, wide, high)) return OutOfMemory(kNoMemoryForMask);
  Exact work;
  std::vector<uint64_t> made;
  try {
    if (!Allocate(wide, high, std::numeric_limits<uint32_t>::max(), work))
      return OutOfMemory(kNoMemoryForMask);
    made.resize(mask.cells.size());
  } catch (const std::bad_alloc&) {
    return OutOfMemory(kNoMemoryForMask);
  }
  UseGrid(static_cast<size_t>(mask.width), static_cast<size_t>(mask.height), work);
  ColumnDistances(mask.cells.data(), false, work);
  for (size_t y = 0; y < work.height; ++y) {
    RowDistances(y, work);
    std::copy(work.row.begin(), work.row.end(),
              made.begin() + static_cast<std::ptrdiff_t>(y * work.width));
  }
  squared.swap(made);
  return Status{};
}

Status ErodeMask(Mask& mask, double radius) { return Transform(mask, radius, Morphology::kErode); }
Status DilateMask(Mask& mask, double radius) {
  return Transform(mask, radius, Morphology::kDilate);
}
Status OpenMask(Mask& mask, double radius) { return Transform(mask, radius, Morphology::kOpen); }
Status CloseMask(Mask& mask, double radius) { return Transform(mask, radius, Morphology::kClose); }

Status SmoothLevelMask(Mask& mask, double radius, MaskChanges& changes) {
  return KeepingDots(mask, radius, true, changes);
}

Status InsetMask(Mask& mask, double radius, MaskChanges& changes) {
  return KeepingDots(mask, radius, false, changes);
}

}  // namespace skeinrow
