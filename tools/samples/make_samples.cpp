// Draws the sample images of examples/: a ring with a hole, a glyph scanned as dark
// ink on paper, a blob with soft edges, and separate shapes with a few specks. Usage: make_samples
// DIRECTORY
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSubsamples = 4;  // per axis, for smooth edges

// A picture as a function of the position (x, y) in pixel units: how much ink, 0 to 1.
using Shape = double (*)(double x, double y);

struct Segment {
  double x0, y0, x1, y1;
};

double DistanceToSegment(double x, double y, const Segment& s) {
  const double dx = s.x1 - s.x0;
  const double dy = s.y1 - s.y0;
  double t = ((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

// 160 x 160: a ring from radius 34 to 70 around the centre.
double Ring(double x, double y) {
  const double r = std::hypot(x - 80.0, y - 80.0);
  return r >= 34.0 && r <= 70.0 ? 1.0 : 0.0;
}

// 160 x 200: a capital A drawn with a broad pen, slightly slanted, as on a scan.
double Glyph(double x, double y) {
  static const Segment kStrokes[] = {
      {34.0, 178.0, 84.0, 22.0},    // left leg
      {84.0, 22.0, 130.0, 178.0},   // right leg
      {56.0, 118.0, 112.0, 112.0},  // bar
      {14.0, 180.0, 54.0, 178.0},   // left serif
      {112.0, 178.0, 150.0, 180.0}  // right serif
  };
  const double pen[] = {11.0, 13.0, 8.0, 5.0, 5.0};
  for (size_t i = 0; i < sizeof kStrokes / sizeof kStrokes[0]; ++i) {
    if (DistanceToSegment(x, y, kStrokes[i]) <= pen[i]) return 1.0;
  }
  return 0.0;
}

// 200 x 160: three soft discs run together; the ink fades out towards the edges.
double Blob(double x, double y) {
  struct Disc {
    double x, y, r;
  };
  static const Disc kDiscs[] = {{78.0, 78.0, 38.0}, {128.0, 96.0, 30.0}, {112.0, 52.0, 22.0}};
  double field = 0.0;
  for (const Disc& d : kDiscs) {
    const double q = std::hypot(x - d.x, y - d.y) / d.r;
    field += std::exp(-q * q);
  }
  return std::clamp((field - 0.08) * 1.4, 0.0, 1.0);
}

// 240 x 160: separate shapes for a plotter (two discs, a ring, a turned square, a
// diagonal bar) and three specks of a few pixels.
double Shapes(double x, double y) {
  struct Disc {
    double x, y, r;
  };
  static const Disc kDiscs[] = {{44.0, 44.0, 30.0}, {44.0, 118.0, 24.0}};
  static const Disc kSpecks[] = {{100.0, 20.0, 2.0}, {104.0, 142.0, 1.8}, {226.0, 80.0, 2.2}};
  for (const Disc& d : kDiscs) {
    if (std::hypot(x - d.x, y - d.y) <= d.r) return 1.0;
  }
  for (const Disc& d : kSpecks) {
    if (std::hypot(x - d.x, y - d.y) <= d.r) return 1.0;
  }
  const double ring = std::hypot(x - 122.0, y - 76.0);
  if (ring >= 18.0 && ring <= 36.0) return 1.0;
  // A square of side 56 turned by 30 degrees about (196, 42).
  const double c = std::cos(0.5235987755982988);
  const double s = std::sin(0.5235987755982988);
  const double u = c * (x - 196.0) + s * (y - 42.0);
  const double v = c * (y - 42.0) - s * (x - 196.0);
  if (std::fabs(u) <= 24.0 && std::fabs(v) <= 24.0) return 1.0;
  return DistanceToSegment(x, y, Segment{150.0, 150.0, 220.0, 100.0}) <= 8.0 ? 1.0 : 0.0;
}

// Averages the shape over kSubsamples^2 points inside each pixel.
std::vector<double> Render(Shape shape, int width, int height) {
  std::vector<double> ink(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      double sum = 0.0;
      for (int sy = 0; sy < kSubsamples; ++sy) {
        for (int sx = 0; sx < kSubsamples; ++sx) {
          sum += shape(column + (sx + 0.5) / kSubsamples, row + (sy + 0.5) / kSubsamples);
        }
      }
      ink[static_cast<size_t>(row) * width + column] = sum / (kSubsamples * kSubsamples);
    }
  }
  return ink;
}

unsigned char Byte(double value) {
  return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

bool Write(const std::string& path, int width, int height, png_uint_32 format,
           const std::vector<unsigned char>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "make_samples: %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

// Ink as the alpha channel of one colour.
bool WriteColouredAlpha(const std::string& path, Shape shape, int width, int height,
                        const unsigned char (&rgb)[3]) {
  const std::vector<double> ink = Render(shape, width, height);
  std::vector<unsigned char> pixels;
  for (double value : ink) {
    pixels.insert(pixels.end(), {rgb[0], rgb[1], rgb[2], Byte(value)});
  }
  return Write(path, width, height, PNG_FORMAT_RGBA, pixels);
}

// Ink as dark grey on off-white paper, in one grey channel.
bool WriteScan(const std::string& path, Shape shape, int width, int height) {
  constexpr double kPaper = 0.95;
  constexpr double kInk = 0.13;
  const std::vector<double> ink = Render(shape, width, height);
  std::vector<unsigned char> pixels;
  for (double value : ink) pixels.push_back(Byte(kPaper + (kInk - kPaper) * value));
  return Write(path, width, height, PNG_FORMAT_GRAY, pixels);
}

// A photo-like picture in greys: a ball lit from the upper left on a table, its
// shadow, and a wall darkening towards the top; smooth tones from near white to near
// black.
double PortraitTone(double x, double y) {
  constexpr double kCx = 100.0, kCy = 78.0, kRadius = 52.0;
  const double dx = (x - kCx) / kRadius;
  const double dy = (y - kCy) / kRadius;
  const double r2 = dx * dx + dy * dy;
  if (r2 <= 1.0) {
    const double dz = std::sqrt(1.0 - r2);
    // Light from the upper left and the front: (-0.5, -0.6, 0.62) normalised.
    const double lx = -0.5, ly = -0.6, lz = 0.62;
    const double norm = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double lit = std::max(0.0, (dx * lx + dy * ly + dz * lz) / norm);
    return 0.12 + 0.83 * lit;
  }
  constexpr double kTable = 122.0;
  if (y >= kTable) {
    // The table, lighter towards the front, with the ball's soft shadow.
    const double sx = (x - 122.0) / 62.0;
    const double sy = (y - 134.0) / 12.0;
    const double shadow = std::exp(-(sx * sx + sy * sy) * 1.5);
    return (0.55 + 0.35 * (y - kTable) / 40.0) * (1.0 - 0.6 * shadow);
  }
  return 0.25 + 0.6 * y / kTable;  // the wall
}

// Writes the picture as one grey channel, kSubsamples^2 points a pixel averaged.
bool WritePortrait(const std::string& path, int width, int height) {
  std::vector<unsigned char> pixels;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      double sum = 0.0;
      for (int sy = 0; sy < kSubsamples; ++sy) {
        for (int sx = 0; sx < kSubsamples; ++sx) {
          sum += PortraitTone(column + (sx + 0.5) / kSubsamples, row + (sy + 0.5) / kSubsamples);
        }
      }
      pixels.push_back(Byte(sum / (kSubsamples * kSubsamples)));
    }
  }
  return Write(path, width, height, PNG_FORMAT_GRAY, pixels);
}

// A flat three-ink badge on white paper: a yellow sun, a red roof and a navy band.
double Sun(double x, double y) { return std::hypot(x - 140.0, y - 50.0) <= 32.0 ? 1.0 : 0.0; }
double Roof(double x, double y) {
  return y >= 40.0 && y <= 110.0 && std::fabs(x - 70.0) <= (y - 40.0) * 0.9 ? 1.0 : 0.0;
}
double Band(double x, double y) { return x >= 16.0 && x < 184.0 && y >= 118.0 && y < 144.0; }

bool WriteBadge(const std::string& path, int width, int height) {
  struct Ink {
    Shape shape;
    unsigned char rgb[3];
  };
  const Ink inks[] = {
      {Sun, {0xf0, 0xc8, 0x20}}, {Roof, {0xc8, 0x32, 0x2d}}, {Band, {0x1e, 0x2d, 0x6e}}};
  std::vector<double> colour(static_cast<size_t>(width) * height * 3, 1.0);
  for (const Ink& ink : inks) {
    const std::vector<double> cover = Render(ink.shape, width, height);
    for (size_t i = 0; i < cover.size(); ++i) {
      for (size_t c = 0; c < 3; ++c) {
        colour[i * 3 + c] += (ink.rgb[c] / 255.0 - colour[i * 3 + c]) * cover[i];
      }
    }
  }
  std::vector<unsigned char> pixels;
  for (double value : colour) pixels.push_back(Byte(value));
  return Write(path, width, height, PNG_FORMAT_RGB, pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const unsigned char teal[3] = {0x1b, 0x7f, 0x86};
  const unsigned char plum[3] = {0x8e, 0x3b, 0x76};
  const unsigned char ink[3] = {0x2b, 0x3a, 0x67};
  const bool ok = WriteColouredAlpha(dir + "/ring.png", Ring, 160, 160, teal) &&
                  WriteScan(dir + "/glyph.png", Glyph, 160, 200) &&
                  WriteColouredAlpha(dir + "/blob.png", Blob, 200, 160, plum) &&
                  WriteColouredAlpha(dir + "/shapes.png", Shapes, 240, 160, ink) &&
                  WritePortrait(dir + "/portrait.png", 200, 160) &&
                  WriteBadge(dir + "/badge.png", 200, 160);
  return ok ? 0 : 1;
}
