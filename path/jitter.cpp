/*
 * Deterministic jitter: SeedJitter turns a seed into generator state, NextJitterDraw advances it,
 * and JitterPoints moves each of the count + 1 points by an x draw, then a y draw. The same seed
 * always gives the same offsets.
 */
#include "path/jitter.h"

namespace quarnet {
namespace {

constexpr uint32_t kSeedFactor = 654321u;
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;
constexpr int kDrawShift = 16;
constexpr uint32_t kDrawMask = 0x7FFFu;
constexpr int32_t kDrawModulus = 10000;
constexpr double kDrawScale = 0.0001;

double Offset(JitterGenerator& generator, double amplitude) {
  const int32_t r = NextJitterDraw(generator) % kDrawModulus;
  // r runs from 0 to 9999, so the offset lies in [-amplitude, amplitude): r 0 gives -amplitude and
  // r 5000 gives 0.
  return ((r * kDrawScale - 0.5) * amplitude) * 2.0;
}

}  // namespace

JitterGenerator SeedJitter(int32_t seed) {
  const uint32_t s = static_cast<uint32_t>(seed);
  JitterGenerator generator;
  // Unsigned arithmetic wraps modulo 2^32 for any seed, negative ones included.
  generator.state = s * s * s * kSeedFactor;
  return generator;
}

int32_t NextJitterDraw(JitterGenerator& generator) {
  generator.state = generator.state * kMultiplier + kIncrement;
  return static_cast<int32_t>((generator.state >> kDrawShift) & kDrawMask);
}

void JitterPoints(PointList list, int32_t jitterX, int32_t jitterY, int32_t seed) {
  JitterGenerator generator = SeedJitter(seed);
  const double ax = jitterX;
  const double ay = jitterY;
  for (int32_t k = 0; k <= list.count; ++k) {
    Point& point = list.points[k];
    point.x += Offset(generator, ax);
    point.y += Offset(generator, ay);
  }
}

}  // namespace quarnet
