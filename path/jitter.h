// Seeded pseudo-random displacement of the vertices.
#ifndef QUARNET_PATH_JITTER_H
#define QUARNET_PATH_JITTER_H

#include <cstdint>

#include "path/records.h"

namespace quarnet {

// The jitter generator: one 32-bit state word, owned by a single jitter pass.
struct JitterGenerator {
  uint32_t state = 0;
};

// The generator for a seed: its state is seed * seed * seed * 654321 in wrapping
// 32-bit arithmetic.
JitterGenerator SeedJitter(int32_t seed);

// Advances the generator and returns a whole number from 0 to 32767.
int32_t NextJitterDraw(JitterGenerator& generator);

// Moves every vertex, in order, by two draws r (x first, then y), each giving an
// offset ((r % 10000) * 0.0001 - 0.5) * amplitude * 2. Both draws are taken whatever
// the amplitudes are; amplitudes of 0 or less are used as they are.
void JitterPoints(PointList list, int32_t jitterX, int32_t jitterY, int32_t seed);

}  // namespace quarnet

#endif  // QUARNET_PATH_JITTER_H
