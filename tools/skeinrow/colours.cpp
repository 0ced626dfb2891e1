/*
 * Reduces an RGBA image, as seen on white, to a paper colour and a list of inks, and records for
 * each pixel whether it is paper (0) or which ink it takes (1 upward). ReduceColours lets
 * Leptonica's median cut find inkCount + 1 clusters, averages each cluster's pixels, and makes the
 * lightest the paper and the rest inks ordered light to dark. MatchPalette instead assigns each
 * pixel to the nearest of a given paper and palette. InkCoverage then turns one ink's pixels into
 * an image's coverage byte.
 */
#include "tools/skeinrow/colours.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <new>
#include <numeric>

#include "path/records.h"
#include "tools/skeinrow/darkness.h"
#include "tools/skeinrow/tones.h"

namespace skeinrow {
namespace {

// Leptonica's median cut: an 8-bit colour-mapped answer, no dithering, its default
// histogram resolution (5 bits a channel), every pixel counted, no black-and-white check.
constexpr l_int32 kNoDither = 0;
constexpr l_int32 kMappedDepth = 8;
constexpr l_int32 kDefaultSignificantBits = 0;
constexpr l_int32 kEveryPixel = 1;
constexpr l_int32 kNoBlackWhiteCheck = 0;

// Shared by ReduceColours and MatchPalette when the pixel buffer does not hold width times height
// pixels.
const char kSizeMismatch[] = "the image's pixels do not match its size";
const char kOutOfMemory[] = "out of memory reducing the image's colours";

// Owns one Leptonica image and destroys it on every way out.
struct PixHolder {
  PIX* pix = nullptr;
  PixHolder() = default;
  explicit PixHolder(PIX* p) : pix(p) {}
  PixHolder(const PixHolder&) = delete;
  PixHolder& operator=(const PixHolder&) = delete;
  ~PixHolder() {
    if (pix != nullptr) pixDestroy(&pix);
  }
};

// Widened to signed 64 bits so that negative channel differences square correctly before the sum
// is returned unsigned.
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
  // Descending luminance puts the lightest first; stable_sort leaves equal luminances in their
  // index order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return LuminanceOf(colours[a]) > LuminanceOf(colours[b]);
  });
  return order;
}

// Leptonica's colour index of every pixel of the image seen on white, or false when it
// could not make one. Its objects are released on every way out.
bool MedianCutIndices(const RgbaImage& image, int32_t colourCount,
                      std::vector<unsigned char>& indices, int32_t& used) {
  // A 32-bit image: each row is padded to wpl words, so a row starts at y * wpl rather than y *
  // width.
  PixHolder rgb(pixCreate(image.width, image.height, 32));
  if (rgb.pix == nullptr) return false;
  l_uint32* data = pixGetData(rgb.pix);
  const l_int32 wpl = pixGetWpl(rgb.pix);
  const unsigned char* pixel = image.pixels.data();
  for (int32_t y = 0; y < image.height; ++y) {
    l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    // The RGBA pointer runs through the whole buffer row by row, so the caller must first check
    // that the pixels match the size.
    for (int32_t x = 0; x < image.width; ++x, pixel += quarnet::kBytesPerPixel) {
      const Rgb c = OnWhite(pixel);
      l_uint32 value = 0;
      composeRGBPixel(c.red, c.green, c.blue, &value);
      line[x] = value;
    }
  }
  PixHolder mapped(pixMedianCutQuantGeneral(rgb.pix, kNoDither, kMappedDepth, colourCount,
                                            kDefaultSignificantBits, kEveryPixel,
                                            kNoBlackWhiteCheck));
  // Indices are read as 8-bit values and stored in unsigned chars, so any other depth is refused.
  if (mapped.pix == nullptr || pixGetDepth(mapped.pix) != kMappedDepth) return false;
  PIXCMAP* map = pixGetColormap(mapped.pix);
  if (map == nullptr) return false;
  // The colormap may hold fewer entries than asked for; the caller sizes its tables by this count.
  used = pixcmapGetCount(map);
  size_t at = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      l_uint32 index = 0;
      // An index outside the colormap would overrun the caller's per-colour tables, so it fails
      // the whole reduction.
      if (pixGetPixel(mapped.pix, x, y, &index) != 0 || index >= static_cast<l_uint32>(used))
        return false;
      // indices must already hold width * height entries; they are written in the same row order
      // as the pixels.
      indices[at++] = static_cast<unsigned char>(index);
    }
  }
  return true;
}

}  // namespace

// Blends each channel over white, rounded: alpha 0 gives kFullByte in every channel (white), and
// full alpha gives the channel unchanged.
Rgb OnWhite(const unsigned char* rgba) {
  const uint32_t alpha = rgba[3];
  auto channel = [&](uint32_t c) {
    return static_cast<unsigned char>(
        (c * alpha + kFullByte * (kFullByte - alpha) + kFullByte / 2) / kFullByte);
  };
  return Rgb{channel(rgba[0]), channel(rgba[1]), channel(rgba[2])};
}

Status ReduceColours(const RgbaImage& image, int32_t inkCount, InkColours& colours) {
  // Refuses a count outside 1 to kMaxInkColours before any work, leaving colours unchanged.
  if (inkCount < 1 || inkCount > kMaxInkColours) {
    return UsageFailure("the number of colours must be 1 to " + std::to_string(kMaxInkColours));
  }
  if (!PixelsMatchSize(image)) {
    return Failure(kSizeMismatch);
  }
  InkColours made;
  made.width = image.width;
  made.height = image.height;
  try {
    const size_t count = image.pixels.size() / quarnet::kBytesPerPixel;
    made.inkOf.resize(count);
    // An empty image has no pixels to cluster: white paper and no inks, without calling Leptonica.
    if (count == 0) {
      made.paper = Rgb{kFullByte, kFullByte, kFullByte};
      colours = std::move(made);
      return Status{};
    }
    int32_t used = 0;
    // One cluster more than the inks asked for, because the lightest becomes the paper.
    if (!MedianCutIndices(image, inkCount + 1, made.inkOf, used)) {
      return Failure("the image's colours could not be reduced (too large, or out of memory)");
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
    std::vector<Rgb> found;
    std::vector<int64_t> foundCounts;
    std::vector<size_t> foundIndex;
    for (size_t index = 0; index < counts.size(); ++index) {
      // Colormap entries that no pixel uses are skipped, so found may be shorter than used; it is
      // never empty here since count > 0.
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
    // Maps a colormap index to its layer: 0 for the paper, otherwise its rank among the inks.
    std::vector<unsigned char> layerOf(static_cast<size_t>(used), 0);
    // For example, found colours ranked A, B, C from light to dark give paper A, ink 1 B and ink 2
    // C.
    made.paper = found[order[0]];
    for (size_t rank = 1; rank < order.size(); ++rank) {
      made.inks.push_back(found[order[rank]]);
      made.pixelCounts.push_back(foundCounts[order[rank]]);
      layerOf[foundIndex[order[rank]]] = static_cast<unsigned char>(rank);
    }
    // Rewrites inkOf in place from colormap indices to layers.
    for (unsigned char& index : made.inkOf) index = layerOf[index];
  } catch (const std::bad_alloc&) {
    return Failure(kOutOfMemory);
  }
  colours = std::move(made);
  return Status{};
}

// The paper is given and every palette colour becomes an ink, stored light to dark.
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
  try {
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
      // The paper starts as the best, and only a strictly nearer ink replaces it, so the paper
      // wins any tie with an ink.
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
      // pixelCounts is indexed by layer minus one, since layer 0 is the paper.
      if (bestInk > 0) ++made.pixelCounts[bestInk - 1];
    }
  } catch (const std::bad_alloc&) {
    return Failure(kOutOfMemory);
  }
  colours = std::move(made);
  return Status{};
}

// k counts inks from 0, so its layer is k + 1; on any size mismatch the image is left untouched
// and false returned.
bool InkCoverage(const InkColours& colours, size_t k, RgbaImage& image) {
  if (k >= colours.inks.size() || image.width != colours.width || image.height != colours.height ||
      !PixelsMatchSize(image) ||
      colours.inkOf.size() != image.pixels.size() / quarnet::kBytesPerPixel)
    return false;
  const auto wanted = static_cast<unsigned char>(k + 1);
  unsigned char* pixel = image.pixels.data();
  for (unsigned char ink : colours.inkOf) {
    // Only the coverage byte changes: full where the pixel takes this ink, 0 elsewhere, with
    // colours left as they were.
    pixel[3] = ink == wanted ? static_cast<unsigned char>(kFullByte) : 0;
    pixel += quarnet::kBytesPerPixel;
  }
  return true;
}

}  // namespace skeinrow
