#include "tools/skeinrow/layers/colours.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <type_traits>

#include "path/records.h"
#include "tools/skeinrow/layers/tones.h"
#include "tools/skeinrow/read/darkness.h"

namespace skeinrow {
namespace {

// Leptonica's median cut: an 8-bit colour-mapped answer, no dithering, its default
// histogram resolution (5 bits a channel), every pixel counted, no black-and-white check.
constexpr l_int32 kNoDither = 0;
constexpr l_int32 kMappedDepth = 8;
constexpr l_int32 kDefaultSignificantBits = 0;
constexpr l_int32 kEveryPixel = 1;
constexpr l_int32 kNoBlackWhiteCheck = 0;

// The colours median cut is asked for before they are merged down to the inks and the
// paper, and the most an 8-bit colour map holds.
constexpr int32_t kMedianCutColours = 32;
constexpr int32_t kMostMappedColours = 256;

// More than Leptonica's median cut takes besides its answer: a histogram of 2^15 words at
// its default resolution, its boxes and its colour map.
constexpr size_t kMedianCutWorkingBytes = size_t{4} << 20;

const char kSizeMismatch[] = "the image's pixels do not match its size";
const char kOutOfMemory[] = "out of memory reducing the image's colours";

// The Leptonica functions the reduction calls. Leptonica is opened when colours are
// reduced, not when the command starts: its libraries (TIFF, JPEG, WebP and more) would
// otherwise take address space from every run.
struct Leptonica {
  void* library = nullptr;
  decltype(&::pixCreate) pixCreate = nullptr;
  decltype(&::pixDestroy) pixDestroy = nullptr;
  decltype(&::pixGetData) pixGetData = nullptr;
  decltype(&::pixGetWpl) pixGetWpl = nullptr;
  decltype(&::pixGetDepth) pixGetDepth = nullptr;
  decltype(&::pixGetColormap) pixGetColormap = nullptr;
  decltype(&::pixGetPixel) pixGetPixel = nullptr;
  decltype(&::pixcmapGetCount) pixcmapGetCount = nullptr;
  decltype(&::pixMedianCutQuantGeneral) pixMedianCutQuantGeneral = nullptr;
  Leptonica() = default;
  Leptonica(const Leptonica&) = delete;
  Leptonica& operator=(const Leptonica&) = delete;
  ~Leptonica() {
    if (library != nullptr) dlclose(library);
  }
};

// The names Debian's Leptonica has been installed under.
constexpr const char* kLeptonicaNames[] = {"liblept.so.5", "libleptonica.so.6", "liblept.so"};

// Opens Leptonica and finds its functions; false when it cannot.
bool OpenLeptonica(Leptonica& lept) {
  for (const char* name : kLeptonicaNames) {
    lept.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (lept.library != nullptr) break;
  }
  if (lept.library == nullptr) return false;
  const auto find = [&](auto& function, const char* name) {
    function =
        reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(lept.library, name));
    return function != nullptr;
  };
  return find(lept.pixCreate, "pixCreate") && find(lept.pixDestroy, "pixDestroy") &&
         find(lept.pixGetData, "pixGetData") && find(lept.pixGetWpl, "pixGetWpl") &&
         find(lept.pixGetDepth, "pixGetDepth") && find(lept.pixGetColormap, "pixGetColormap") &&
         find(lept.pixGetPixel, "pixGetPixel") && find(lept.pixcmapGetCount, "pixcmapGetCount") &&
         find(lept.pixMedianCutQuantGeneral, "pixMedianCutQuantGeneral");
}

// Owns one Leptonica image and destroys it on every way out.
struct PixHolder {
  const Leptonica& lept;
  PIX* pix = nullptr;
  PixHolder(const Leptonica& l, PIX* p) : lept(l), pix(p) {}
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
  ~PixHolder() {
    if (pix != nullptr) lept.pixDestroy(&pix);
  }
};

uint64_t SquaredDistance(Rgb a, Rgb b) {
  const int64_t r = int64_t{a.red} - b.red;
  const int64_t g = int64_t{a.green} - b.green;
  const int64_t bl = int64_t{a.blue} - b.blue;
  return static_cast<uint64_t>(r * r + g * g + bl * bl);
}

uint32_t LuminanceOf(Rgb c) { return Luminance(c.red, c.green, c.blue); }

// The order of `colours` from the lightest to the darkest; ties keep their order.
std::vector<size_t> LightToDark(const std::vector<Rgb>& colours) {
  std::vector<size_t> order(colours.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return LuminanceOf(colours[a]) > LuminanceOf(colours[b]);
  });
  return order;
}

// Leptonica's colour index of every pixel of the image seen on white, or false when it
// could not make one. Its objects are released on every way out.
bool MedianCutIndices(const RgbaImage& image, int32_t colourCount,
                      std::vector<unsigned char>& indices, int32_t& used) {
  Leptonica lept;
  if (!OpenLeptonica(lept)) return false;
  PixHolder rgb(lept, lept.pixCreate(image.width, image.height, 32));
  if (rgb.pix == nullptr) return false;
  l_uint32* data = lept.pixGetData(rgb.pix);
  const l_int32 wpl = lept.pixGetWpl(rgb.pix);
  const unsigned char* pixel = image.pixels.data();
  for (int32_t y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int32_t x = 0; x < image.width; ++x, pixel += quarnet::kBytesPerPixel) {
      const Rgb c = OnWhite(pixel);
      line[x] = l_uint32{c.red} << L_RED_SHIFT | l_uint32{c.green} << L_GREEN_SHIFT |
                l_uint32{c.blue} << L_BLUE_SHIFT;
    }
  }
  // Leptonica's median cut does not check that its answer's image was made, and reads
  // through a null pointer when memory runs out there. So room for more than it takes
  // (that image, its histogram and boxes) is asked for first and given back: when it
  // cannot be had, the reduction is refused before Leptonica starts.
  const size_t mappedBytes =
      (static_cast<size_t>(image.width) + sizeof(l_uint32)) * static_cast<size_t>(image.height);
  void* room = std::malloc(mappedBytes + kMedianCutWorkingBytes);
  if (room == nullptr) return false;
  std::free(room);
  PixHolder mapped(lept, lept.pixMedianCutQuantGeneral(rgb.pix, kNoDither, kMappedDepth,
                                                       colourCount, kDefaultSignificantBits,
                                                       kEveryPixel, kNoBlackWhiteCheck));
  if (mapped.pix == nullptr || lept.pixGetDepth(mapped.pix) != kMappedDepth) return false;
  PIXCMAP* map = lept.pixGetColormap(mapped.pix);
  if (map == nullptr) return false;
  used = lept.pixcmapGetCount(map);
  size_t at = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      l_uint32 index = 0;
      if (lept.pixGetPixel(mapped.pix, x, y, &index) != 0 || index >= static_cast<l_uint32>(used))
        return false;
      indices[at++] = static_cast<unsigned char>(index);
    }
  }
  return true;
}

// Merges the colours whose pixels' channel sums and counts are given, two at a time,
// until `target` are left: each time the two whose merge adds least to the squared
// error of the pixels about their colours (Ward's rule: na nb / (na + nb) times the
// squared distance of their means; ties to the first pair found). clusterOf[k] is the
// colour k went into; the merged colours' sums and counts are added up in theirs.
void MergeNearestColours(std::vector<uint64_t>& sums, std::vector<int64_t>& counts, size_t target,
                         std::vector<size_t>& clusterOf) {
  const size_t n = counts.size();
  clusterOf.resize(n);
  std::iota(clusterOf.begin(), clusterOf.end(), size_t{0});
  std::vector<size_t> alive;
  for (size_t k = 0; k < n; ++k) {
    if (counts[k] > 0) alive.push_back(k);
  }
  const auto mean = [&](size_t k, size_t c) {
    return static_cast<double>(sums[k * 3 + c]) / static_cast<double>(counts[k]);
  };
  while (alive.size() > target) {
    double best = INFINITY;
    size_t keep = 0;
    size_t gone = 0;
    for (size_t i = 0; i < alive.size(); ++i) {
      for (size_t j = i + 1; j < alive.size(); ++j) {
        const size_t a = alive[i];
        const size_t b = alive[j];
        double d2 = 0.0;
        for (size_t c = 0; c < 3; ++c) d2 += (mean(a, c) - mean(b, c)) * (mean(a, c) - mean(b, c));
        const double na = static_cast<double>(counts[a]);
        const double nb = static_cast<double>(counts[b]);
        const double cost = na * nb / (na + nb) * d2;
        if (cost < best) {
          best = cost;
          keep = i;
          gone = j;
        }
      }
    }
    const size_t a = alive[keep];
    const size_t b = alive[gone];
    for (size_t c = 0; c < 3; ++c) sums[a * 3 + c] += sums[b * 3 + c];
    counts[a] += counts[b];
    counts[b] = 0;
    for (size_t& cluster : clusterOf) {
      if (cluster == b) cluster = a;
    }
    alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(gone));
  }
}

// The work of ReduceColours once its arguments are checked, into `made` (its size set).
Status ReduceInto(const RgbaImage& image, int32_t inkCount, InkColours& made) {
  const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
  made.inkOf.resize(count);
  if (count == 0) {
    made.paper = Rgb{kFullByte, kFullByte, kFullByte};
    return Status{};
  }
  // Median cut splits the commonest colours first, and flat artwork on much paper can
  // leave two inks in one box: it is asked for more colours, which are then merged.
  int32_t used = 0;
  const int32_t asked = std::min(kMostMappedColours, std::max(inkCount + 1, kMedianCutColours));
  if (!MedianCutIndices(image, asked, made.inkOf, used)) {
    return Failure(
        "the image's colours could not be reduced (Leptonica not installed, the image too large, "
        "or out of memory)");
  }
  // Each found colour as the mean of its pixels on white.
  std::vector<uint64_t> sums(static_cast<size_t>(used) * 3);
  std::vector<int64_t> counts(static_cast<size_t>(used));
  const unsigned char* pixel = image.pixels.data();
  for (size_t i = 0; i < count; ++i, pixel += quarnet::kBytesPerPixel) {
    const Rgb c = OnWhite(pixel);
    const size_t index = made.inkOf[i];
    sums[index * 3] += c.red;
    sums[index * 3 + 1] += c.green;
    sums[index * 3 + 2] += c.blue;
    ++counts[index];
  }
  std::vector<size_t> clusterOf;
  MergeNearestColours(sums, counts, static_cast<size_t>(inkCount) + 1, clusterOf);
  for (unsigned char& index : made.inkOf) index = static_cast<unsigned char>(clusterOf[index]);
  std::vector<Rgb> found;
  std::vector<int64_t> foundCounts;
  std::vector<size_t> foundIndex;
  for (size_t index = 0; index < counts.size(); ++index) {
    if (counts[index] == 0) continue;
    const auto n = static_cast<uint64_t>(counts[index]);
    auto mean = [&](size_t c) {
      return static_cast<unsigned char>((sums[index * 3 + c] + n / 2) / n);
    };
    found.push_back(Rgb{mean(0), mean(1), mean(2)});
    foundCounts.push_back(counts[index]);
    foundIndex.push_back(index);
  }
  const std::vector<size_t> order = LightToDark(found);
  std::vector<unsigned char> layerOf(static_cast<size_t>(used), 0);
  made.paper = found[order[0]];
  for (size_t rank = 1; rank < order.size(); ++rank) {
    made.inks.push_back(found[order[rank]]);
    made.pixelCounts.push_back(foundCounts[order[rank]]);
    layerOf[foundIndex[order[rank]]] = static_cast<unsigned char>(rank);
  }
  for (unsigned char& index : made.inkOf) index = layerOf[index];
  return Status{};
}

// The work of MatchPalette once its arguments are checked, into `made` (its size and
// paper set).
void MatchInto(const RgbaImage& image, const std::vector<Rgb>& palette, Rgb paper,
               InkColours& made) {
  const std::vector<size_t> order = LightToDark(palette);
  for (size_t k : order) made.inks.push_back(palette[k]);
  made.pixelCounts.assign(made.inks.size(), 0);
  std::vector<unsigned char> layerOf(palette.size());
  for (size_t rank = 0; rank < order.size(); ++rank)
    layerOf[order[rank]] = static_cast<unsigned char>(rank + 1);
  const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
  made.inkOf.resize(count);
  const unsigned char* pixel = image.pixels.data();
  for (size_t i = 0; i < count; ++i, pixel += quarnet::kBytesPerPixel) {
    const Rgb c = OnWhite(pixel);
    uint64_t best = SquaredDistance(c, paper);
    size_t bestInk = 0;  // the paper
    // The palette in its given order, so that a tie goes to the colour given first.
    for (size_t k = 0; k < palette.size(); ++k) {
      const uint64_t d = SquaredDistance(c, palette[k]);
      if (d < best) {
        best = d;
        bestInk = layerOf[k];
      }
    }
    made.inkOf[i] = static_cast<unsigned char>(bestInk);
    if (bestInk > 0) ++made.pixelCounts[bestInk - 1];
  }
}

}  // namespace

Status ReduceColours(const RgbaImage& image, int32_t inkCount, InkColours& colours) {
  if (inkCount < 1 || inkCount > kMaxInkColours) {
    return UsageFailure("the number of colours must be 1 to " + std::to_string(kMaxInkColours));
  }
  if (!PixelsMatchSize(image)) {
    return Failure(kSizeMismatch);
  }
  InkColours made;
  made.width = image.width;
  made.height = image.height;
  const Status status =
      CatchOutOfMemory([&] { return ReduceInto(image, inkCount, made); }, kOutOfMemory);
  if (!status.ok) return status;
  colours = std::move(made);
  return Status{};
}

Status MatchPalette(const RgbaImage& image, const std::vector<Rgb>& palette, Rgb paper,
                    InkColours& colours) {
  if (palette.empty() || palette.size() > static_cast<size_t>(kMaxInkColours)) {
    return UsageFailure("a palette holds 1 to " + std::to_string(kMaxInkColours) + " colours");
  }
  if (!PixelsMatchSize(image)) {
    return Failure(kSizeMismatch);
  }
  InkColours made;
  made.width = image.width;
  made.height = image.height;
  made.paper = paper;
  const Status status = CatchOutOfMemory(
      [&] {
        MatchInto(image, palette, paper, made);
        return Status{};
      },
      kOutOfMemory);
  if (!status.ok) return status;
  colours = std::move(made);
  return Status{};
}

Status InkCoverage(const InkColours& colours, size_t k, RgbaImage& image) {
  if (k >= colours.inks.size()) {
    return Failure("there is no ink " + std::to_string(k + 1) + " of " +
                   std::to_string(colours.inks.size()));
  }
  if (image.width != colours.width || image.height != colours.height || !PixelsMatchSize(image) ||
      colours.inkOf.size() != image.pixels.size() / quarnet::kBytesPerPixel) {
    return Failure(kSizeMismatch);
  }
  const auto wanted = static_cast<unsigned char>(k + 1);
  unsigned char* pixel = image.pixels.data();
  for (unsigned char ink : colours.inkOf) {
    pixel[3] = ink == wanted ? static_cast<unsigned char>(kFullByte) : 0;
    pixel += quarnet::kBytesPerPixel;
  }
  return Status{};
}

}  // namespace skeinrow
