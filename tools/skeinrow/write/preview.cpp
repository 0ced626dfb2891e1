#include "tools/skeinrow/write/preview.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/skeinrow/units.h"

namespace skeinrow {
namespace {

constexpr double kWidestPen = 1000.0;     // mm
constexpr double kMarginShare = 0.02;     // of the moves' longer side
constexpr double kTravelHalfWidth = 0.5;  // pixels: a 1-pixel line
constexpr double kFullCover = 255.0;      // a pixel wholly covered, in 255ths
constexpr double kFullLight = 65535.0;    // the steps of linear light the encoding table holds
constexpr size_t kChannels = 3;
constexpr size_t kRgbaBytes = 4;
constexpr unsigned char kOpaque = 255;
constexpr double kMetresPerInch = 0.0254;
constexpr double kLargestPngResolution = 2147483647.0;  // pixels per metre
constexpr size_t kMessageRoom = 200;

// --- Drawing the page ----------------------------------------------------------------

// A position on the page in pixels, x to the right and y down.
struct Pixel {
  double x = 0.0;
  double y = 0.0;
};

Pixel OnPage(const PreviewPage& page, Point p) {
  return Pixel{(p.x - page.left) * page.pixelsPerMillimetre,
               (page.top - p.y) * page.pixelsPerMillimetre};
}

// Memory from calloc, zeroed by the system as it is first touched, so that paper no
// stroke reaches costs nothing.
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeMemory>;

template <typename T>
ZeroedArray<T> Zeroed(size_t count) {
  return ZeroedArray<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

// The page's RGBA pixels, the light of each sRGB byte and the byte of each 16-bit
// light, and the coverage of the stroke being laid (in 255ths), with the rows it has
// touched and the columns it reaches on each (first > last on a row it hasn't).
struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
  unsigned char* pixels = nullptr;
  double light[256] = {};
  std::vector<unsigned char> encode;
  ZeroedArray<unsigned char> cover;
  std::vector<int32_t> rows;
  std::vector<int32_t> first;
  std::vector<int32_t> last;
};

// An integer pixel index for v, held within [0, last].
int32_t Clamped(double v, int32_t last) {
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(last)) return last;
  return static_cast<int32_t>(v);
}

// Covers the pixels within half a pixel of the capsule of half-width r around a-b with
// the share of each pixel the band of width 2r takes across it, keeping the most each
// pixel has had. Each row visits only the columns near the part of a-b within reach of
// it, so a long slanted stroke costs its length, not its bounding box.
void CoverSegment(Canvas& canvas, Pixel a, Pixel b, double r) {
  const double reach = r + 0.5;
  const int32_t y0 = Clamped(std::floor(std::min(a.y, b.y) - reach - 0.5), canvas.height - 1);
  const int32_t y1 = Clamped(std::ceil(std::max(a.y, b.y) + reach), canvas.height - 1);
  const double ex = b.x - a.x;
  const double ey = b.y - a.y;
  const double length2 = ex * ex + ey * ey;
  const double reach2 = reach * reach;
  for (int32_t y = y0; y <= y1; ++y) {
    const double cy = y + 0.5;
    // The stretch of a-b within reach of the row, as far as its ends.
    double t0 = 0.0;
    double t1 = 1.0;
    if (ey != 0.0) {
      t0 = std::min(1.0, std::max(0.0, (cy - reach - a.y) / ey));
      t1 = std::min(1.0, std::max(0.0, (cy + reach - a.y) / ey));
    }
    const double xa = a.x + ex * t0;
    const double xb = a.x + ex * t1;
    const int32_t x0 = Clamped(std::floor(std::min(xa, xb) - reach - 0.5), canvas.width - 1);
    const int32_t x1 = Clamped(std::ceil(std::max(xa, xb) + reach), canvas.width - 1);
    unsigned char* const row = canvas.cover.get() + static_cast<size_t>(y) * canvas.width;
    int32_t covered0 = x1 + 1;
    int32_t covered1 = x0 - 1;
    for (int32_t x = x0; x <= x1; ++x) {
      const double cx = x + 0.5;
      double t = length2 > 0.0 ? ((cx - a.x) * ex + (cy - a.y) * ey) / length2 : 0.0;
      t = std::min(1.0, std::max(0.0, t));
      const double dx = cx - (a.x + ex * t);
      const double dy = cy - (a.y + ey * t);
      const double d2 = dx * dx + dy * dy;
      if (!(d2 < reach2)) continue;
      const double d = std::sqrt(d2);
      const double share = std::min(1.0, std::min(d + 0.5, r) - std::max(d - 0.5, -r));
      if (!(share > 0.0)) continue;
      const auto stored = static_cast<unsigned char>(std::floor(share * kFullCover + 0.5));
      if (stored == 0) continue;
      row[x] = std::max(row[x], stored);
      covered0 = std::min(covered0, x);
      covered1 = x;
    }
    if (covered0 > covered1) continue;
    if (canvas.first[y] > canvas.last[y]) canvas.rows.push_back(y);
    canvas.first[y] = std::min(canvas.first[y], covered0);
    canvas.last[y] = std::max(canvas.last[y], covered1);
  }
}

// The light of an sRGB value, 0 to 1.
double LinearOfShare(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Lays the covered pixels over the page: each channel's light multiplied by what
// `opacity` of the colour lets through where it covers, then the coverage cleared.
void Lay(Canvas& canvas, Rgb colour, double opacity) {
  const double through[kChannels] = {canvas.light[colour.red], canvas.light[colour.green],
                                     canvas.light[colour.blue]};
  for (const int32_t y : canvas.rows) {
    const size_t rowAt = static_cast<size_t>(y) * static_cast<size_t>(canvas.width);
    for (int32_t x = canvas.first[y]; x <= canvas.last[y]; ++x) {
      const size_t at = rowAt + static_cast<size_t>(x);
      if (canvas.cover[at] == 0) continue;
      const double share = canvas.cover[at] / kFullCover * opacity;
      unsigned char* const pixel = canvas.pixels + at * kRgbaBytes;
      for (size_t c = 0; c < kChannels; ++c) {
        const double kept = canvas.light[pixel[c]] * (1.0 - share * (1.0 - through[c]));
        pixel[c] = canvas.encode[static_cast<size_t>(std::floor(kept * kFullLight + 0.5))];
      }
      canvas.cover[at] = 0;
    }
    canvas.first[y] = canvas.width;
    canvas.last[y] = -1;
  }
  canvas.rows.clear();
}

// sRGB bytes for every 16-bit linear value: each byte from the light halfway between
// it and the byte below.
std::vector<unsigned char> EncodingTable() {
  std::vector<unsigned char> table(static_cast<size_t>(kFullLight) + 1);
  size_t v = 0;
  for (int code = 0; code < 255; ++code) {
    const double next = LinearOfShare((code + 0.5) / 255.0) * kFullLight;
    for (; v < table.size() && static_cast<double>(v) < next; ++v) {
      table[v] = static_cast<unsigned char>(code);
    }
  }
  for (; v < table.size(); ++v) table[v] = 255;
  return table;
}

Status CheckStyle(const PreviewStyle& style) {
  if (!(style.penWidth > 0.0) || !(style.penWidth <= kWidestPen)) {
    return UsageFailure("the preview's pen width wants more than 0 mm and at most 1000 mm");
  }
  if (style.longestSide < 1 || style.longestSide > kLongestPreviewSide) {
    return UsageFailure("the preview's longest side wants 1 to " +
                        std::to_string(kLongestPreviewSide) + " pixels");
  }
  if (!(style.pixelsPerMillimetre >= 0.0) || !std::isfinite(style.pixelsPerMillimetre)) {
    return UsageFailure("the preview's scale wants 0 (fit the page) or more pixels a millimetre");
  }
  if (!(style.travelOpacity >= 0.0) || !(style.travelOpacity <= 1.0)) {
    return UsageFailure("the preview's travel opacity wants 0 to 1");
  }
  return Status{};
}

// A side of the page in pixels: its millimetres at the scale, rounded up, 1 to longest.
int32_t SideInPixels(double millimetres, double scale, int32_t longest) {
  const double pixels = std::ceil(millimetres * scale - 1e-9);
  if (!(pixels > 1.0)) return 1;
  return pixels >= longest ? longest : static_cast<int32_t>(pixels);
}

}  // namespace

Status PreviewPageOf(const MachineMoves& moves, const PreviewStyle& style, PreviewPage& page) {
  const Status checked = CheckStyle(style);
  if (!checked.ok) return checked;
  double low[2] = {0.0, 0.0};  // the origin is always on the page
  double high[2] = {0.0, 0.0};
  const auto hold = [&](Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !WithinPreviewReach(p)) return false;
    low[0] = std::min(low[0], p.x);
    low[1] = std::min(low[1], p.y);
    high[0] = std::max(high[0], p.x);
    high[1] = std::max(high[1], p.y);
    return true;
  };
  bool placed = hold(moves.start);
  for (const MachineMove& move : moves.moves) placed = placed && hold(move.to);
  if (!placed) return Failure("a move of the preview isn't finite or lies beyond reach");
  const double longer = std::max(high[0] - low[0], high[1] - low[1]);
  const double margin = style.penWidth * 0.5 + kMarginShare * longer;
  PreviewPage result;
  result.left = low[0] - margin;
  result.top = high[1] + margin;
  const double across = high[0] - low[0] + 2.0 * margin;
  const double down = high[1] - low[1] + 2.0 * margin;
  const double fit = style.longestSide / std::max(across, down);
  result.pixelsPerMillimetre =
      style.pixelsPerMillimetre > 0.0 ? std::min(style.pixelsPerMillimetre, fit) : fit;
  result.width = SideInPixels(across, result.pixelsPerMillimetre, style.longestSide);
  result.height = SideInPixels(down, result.pixelsPerMillimetre, style.longestSide);
  page = result;
  return Status{};
}

Status RenderPreview(const MachineMoves& moves, const PreviewStyle& style, RgbaImage& image) {
  PreviewPage page;
  const Status placed = PreviewPageOf(moves, style, page);
  if (!placed.ok) return placed;
  const size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
  RgbaImage result;
  result.width = page.width;
  result.height = page.height;
  result.storedDpi = page.pixelsPerMillimetre * kMillimetresPerInch;
  result.pixels.assign(pixels * kRgbaBytes, kOpaque);  // white paper
  Canvas canvas;
  canvas.width = page.width;
  canvas.height = page.height;
  canvas.pixels = result.pixels.data();
  for (int v = 0; v < 256; ++v) canvas.light[v] = LinearOfShare(v / 255.0);
  canvas.encode = EncodingTable();
  canvas.cover = Zeroed<unsigned char>(pixels);
  canvas.first.assign(static_cast<size_t>(page.height), page.width);
  canvas.last.assign(static_cast<size_t>(page.height), -1);
  if (canvas.cover == nullptr) return Failure("not enough memory to draw the preview");

  if (style.showTravel) {
    Point at = moves.start;
    for (const MachineMove& move : moves.moves) {
      if (!move.penDown) {
        CoverSegment(canvas, OnPage(page, at), OnPage(page, move.to), kTravelHalfWidth);
      }
      at = move.to;
    }
    Lay(canvas, style.travelColour, style.travelOpacity);
  }

  // Ink: each run of drawn moves with one pen, a dot starting a run of its own.
  const double r = style.penWidth * 0.5 * page.pixelsPerMillimetre;
  Point at = moves.start;
  bool inRun = false;
  int32_t runPen = 0;
  Rgb runColour;
  for (const MachineMove& move : moves.moves) {
    if (move.penDown) {
      const bool dot = move.to == at;
      if (inRun && (dot || move.pen != runPen || !(move.colour == runColour))) {
        Lay(canvas, runColour, 1.0);
        inRun = false;
      }
      if (!inRun) {
        inRun = true;
        runPen = move.pen;
        runColour = move.colour;
      }
      CoverSegment(canvas, OnPage(page, at), OnPage(page, move.to), r);
    } else if (inRun) {
      Lay(canvas, runColour, 1.0);
      inRun = false;
    }
    at = move.to;
  }
  if (inRun) Lay(canvas, runColour, 1.0);

  image = std::move(result);
  return Status{};
}

namespace {

// --- PNG -----------------------------------------------------------------------------

// libpng's writing state and where the bytes go, kept outside the frame that libpng's
// errors jump back to.
struct PngWriter {
  png_structp png;
  png_infop info;
  std::string* out;
  char message[kMessageRoom];
};

// Releases libpng's writing state on every way out.
struct PngWriterGuard {
  PngWriter* writer;
  ~PngWriterGuard() { png_destroy_write_struct(&writer->png, &writer->info); }
};

// libpng's error handler: keeps the message and jumps back to WriteRows.
[[noreturn]] void OnPngWriteError(png_structp png, png_const_charp message) {
  PngWriter& writer = *static_cast<PngWriter*>(png_get_error_ptr(png));
  std::snprintf(writer.message, sizeof writer.message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWriteWarning(png_structp, png_const_charp) {}

// Appends the bytes; running out of memory becomes libpng's error once the exception is
// over, so that nothing is left owning memory when libpng jumps.
void WritePngBytes(png_structp png, png_bytep data, size_t count) {
  PngWriter& writer = *static_cast<PngWriter*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    writer.out->append(reinterpret_cast<const char*>(data), count);
  } catch (const std::exception&) {
    failed = true;
  }
  if (failed) png_error(png, "not enough memory for the PNG");
}

void FlushPngBytes(png_structp) {}

// Writes the image. The only frame libpng's errors jump back to, and no object in it
// needs destroying: false with the reason in writer.message.
bool WriteRows(PngWriter& writer, const RgbaImage& image, bool opaque) {
  png_structp png = writer.png;
  png_infop info = writer.info;
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &writer, WritePngBytes, FlushPngBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  const double perMetre = std::round(image.storedDpi / kMetresPerInch);
  if (perMetre >= 1.0 && perMetre <= kLargestPngResolution) {
    const png_uint_32 resolution = static_cast<png_uint_32>(perMetre);
    png_set_pHYs(png, info, resolution, resolution, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows' alpha bytes left out
  const size_t rowBytes = static_cast<size_t>(image.width) * kRgbaBytes;
  for (int32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * rowBytes);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Status EncodePreviewPng(const RgbaImage& image, std::string& bytes) {
  if (image.width < 1 || image.height < 1 ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * kRgbaBytes) {
    return Failure("the preview image's pixels don't match its size");
  }
  bool opaque = true;
  for (size_t i = kChannels; i < image.pixels.size() && opaque; i += kRgbaBytes) {
    opaque = image.pixels[i] == kOpaque;
  }
  std::string out;
  PngWriter writer{};
  writer.out = &out;
  writer.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnPngWriteError, OnPngWriteWarning);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  PngWriterGuard guard{&writer};
  if (writer.info == nullptr) return Failure("not enough memory to write a PNG");
  if (!WriteRows(writer, image, opaque)) {
    return Failure(std::string("cannot write the preview PNG: ") + writer.message);
  }
  bytes = std::move(out);
  return Status{};
}

}  // namespace skeinrow
