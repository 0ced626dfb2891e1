// The command's geometry in one place: π and degrees, the turn that the module
// applies to a vertex, and the layout of a pixel.
#ifndef QUARNET_TOOLS_SKEINROW_DRAWING_GEOMETRY_H
#define QUARNET_TOOLS_SKEINROW_DRAWING_GEOMETRY_H

#include <cmath>
#include <cstdint>

#include "path/records.h"
#include "tools/skeinrow/drawing/drawing.h"

namespace skeinrow {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kQuarterTurnDegrees = 90.0;

// RGBA pixels in the fill's own layout: 4 bytes, the coverage in the fourth.
using quarnet::kBytesPerPixel;
using quarnet::kCoverageByte;
using quarnet::kFullCoverage;

// The least pixels for each thread of a stage of the command that shares its rows or
// its shapes among threads.
constexpr int64_t kPixelsPerThread = int64_t{1} << 16;

inline double Radians(double degrees) { return degrees * kPi / kDegreesPerHalfTurn; }

// A turn by an angle, as its cosine and sine.
struct Turn {
  double c = 1.0;
  double s = 0.0;
};

inline Turn TurnBy(double radians) { return Turn{std::cos(radians), std::sin(radians)}; }

// A point turned as the module turns a vertex about the origin: (x, y) becomes
// (c x + s y, c y - s x), counter-clockwise on screen with y down.
inline Point TurnPoint(const Turn& turn, Point p) {
  return Point{turn.c * p.x + turn.s * p.y, turn.c * p.y - turn.s * p.x};
}

// The inverse turn: the point that TurnPoint takes to p.
inline Point UnturnPoint(const Turn& turn, Point p) {
  return Point{turn.c * p.x - turn.s * p.y, turn.s * p.x + turn.c * p.y};
}

}  // namespace skeinrow

#endif  // QUARNET_TOOLS_SKEINROW_DRAWING_GEOMETRY_H
