// The skeinrow command line: what it asks for, and how it is read.
#ifndef QUARNET_TOOLS_SKEINROW_OPTIONS_H
#define QUARNET_TOOLS_SKEINROW_OPTIONS_H

#include <cstdint>
#include <string>

#include "tools/skeinrow/units.h"

namespace skeinrow {

// Where the fourth byte of each pixel, the one the module reads, comes from.
enum class Coverage {
  kAuto,   // alpha when the image has transparency, dark otherwise (coverage_choice.h)
  kAlpha,  // the image's alpha channel
  kDark,   // 255 - luminance, weighted by alpha: dark ink on a light page
};

// What the command writes: drawings for the screen (SVG) and for programs (JSON), or
// files a machine reads: G-code, HPGL and Tajima DST.
enum class Format { kSvg, kJson, kGcode, kHpgl, kDst };

// True for the formats a machine reads, whose coordinates are millimetres.
inline bool IsMachineFormat(Format format) {
  return format == Format::kGcode || format == Format::kHpgl || format == Format::kDst;
}

// Where the machine's origin lies on the image.
enum class Origin { kBottomLeft, kCentre };

// How a G-code machine puts its pen down and lifts it.
enum class PenKind {
  kZAxis,  // Z 0 draws, Z penUpZ lifts
  kLaser,  // M4 S power draws, M5 stops
  kServo,  // M3 S servoDown draws, M3 S servoUp lifts
};

// A length written with a unit, kept until the image's size on the machine is known.
struct PendingLength {
  std::string text;  // as written; empty when not given
  Length length;
};

// The most pixels an image may have unless --max-pixels says otherwise: enough for
// an engraving a metre square at 500 dpi (19,685 x 19,685 = 387.5 million pixels),
// which takes about 1.6 GB as RGBA and as much again for the module's mask.
constexpr int64_t kDefaultMaxPixels = 400000000;

// What a hobby servo plotter's pen takes to lift, and again to lower: the time --stats
// counts for each unless --lift-time says otherwise.
constexpr double kDefaultLiftSeconds = 0.3;

// Everything the command line asks for. The defaults suit a first try.
struct Options {
  std::string input;   // a PNG file, or "-" for standard input
  std::string output;  // empty or "-" for standard output
  Coverage coverage = Coverage::kAuto;
  Format format = Format::kSvg;
  int32_t spacing = 4;
  double angle = 0.0;  // radians
  int32_t threshold = 0;
  bool thresholdGiven = false;  // without --threshold it depends on the coverage
  int32_t jitterX = 0;
  int32_t jitterY = 0;
  int32_t seed = 0;
  double strokeWidth = 1.0;               // in pixels
  int64_t maxPixels = kDefaultMaxPixels;  // images with more are refused
  bool underlay = false;
  // Plotter fills: each shape on its own, the strokes' direction over the artwork,
  // a second pass across the first, physical size and a summary.
  // Per shape unless --whole-image asks for the single path: the default for the
  // machine formats, --per-shape for SVG and JSON.
  bool perShape = false;
  bool wholeImage = false;       // --whole-image: the module's one zig-zag over the image
  bool onePathPerShape = false;  // with perShape: one zig-zag over each whole shape
  int32_t minArea = 0;           // shapes of fewer pixels are left out (with perShape)
  // With perShape, between the pieces of a shape: the pen stays down and travels along
  // the ink (--travel ink), or is lifted, a laser turned off (--travel lift). Along the
  // ink unless said, except for --machine laser, which would burn the travel twice.
  bool travelAlongInk = true;
  double direction = 0.0;  // degrees, counter-clockwise on screen
  bool crosshatch = false;
  double dpi = 0.0;  // pixels per inch; 0 when not given
  // The image's size on the machine, in millimetres: 0 when not given. The dpi follows
  // from it once the image is read (ResolveMachineSize).
  double widthMm = 0.0;
  double heightMm = 0.0;
  // Lengths in physical units waiting for the dpi that --width or --height gives.
  PendingLength pendingSpacing;
  PendingLength pendingStroke;
  // Machine output.
  Origin origin = Origin::kBottomLeft;
  double feed = 1000.0;  // mm per minute, pen down (and the travel rate in --stats)
  PenKind pen = PenKind::kZAxis;
  double penUpZ = 2.0;  // mm
  double power = 0.0;   // S of M4, with --machine laser
  double servoDown = 30.0;
  double servoUp = 50.0;
  std::string penDownCommand;  // replaces the machine's pen-down line when not empty
  std::string penUpCommand;
  double stitchLength = 3.0;  // mm, DST
  bool stats = false;
  // Seconds --stats counts for lifting the pen after each path of a G-code or HPGL
  // file, and again for lowering it before each.
  double liftSeconds = kDefaultLiftSeconds;
  bool help = false;
  bool version = false;
};

// Reads argv into options. On a bad option, a bad value or a missing input file
// answers false and a one-line reason in error. --help and --version answer true
// without needing an input.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Once the image's size in pixels is known: the dpi that --width or --height asks for,
// and the lengths that waited for it. False and a one-line reason when a length is
// out of range, or when the image's page at the dpi is no finite number of
// millimetres (--dpi 1e-308).
bool ResolveMachineSize(int imageWidth, int imageHeight, Options& options, std::string& error);

// The text that --help prints.
std::string UsageText();

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_OPTIONS_H
