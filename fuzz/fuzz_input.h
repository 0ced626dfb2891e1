// The layout of a fuzz input for the Skeinrow target (missing bytes read as 0):
//   byte 0        how the pixel argument is passed (PixelKind)
//   byte 1        how many arguments are passed (ArgumentCountOf)
//   bytes 2..9    how each of arguments 2..9 is passed (ArgumentKindOf)
//   byte 10       the working-memory byte limit (ByteLimitOf)
//   bytes 11..74  the raw 8-byte patterns of width, height, spacing, angle, threshold,
//                 jitterX, jitterY and seed, little-endian
//   bytes 75..    pixel bytes, repeated to fill width * height * 4
#ifndef QUARNET_FUZZ_FUZZ_INPUT_H
#define QUARNET_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

namespace quarnet_fuzz {

constexpr size_t kPixelKindByte = 0;
constexpr size_t kArgumentCountByte = 1;
constexpr size_t kArgumentKindBytes = 2;
constexpr size_t kByteLimitByte = 10;
constexpr size_t kNumberBytes = 11;
constexpr size_t kHeaderBytes = 75;
constexpr int kNumericArguments = 8;
constexpr int kFillArguments = 9;

enum PixelKind {
  kLightUserdata,  // a heap copy of exactly width * height * 4 bytes
  kExactString,
  kExactUserdata,
  kShortString,
  kShortUserdata,
  kNilPixels,
  kBooleanPixels,
  kTablePixels,
  kNumberPixels,
  kPixelKinds
};

enum ArgumentKind {
  kNumber,
  kNumericString,  // the number written with 17 digits
  kWordString,
  kNil,
  kBoolean,
  kTable,
  kUserdata,
  kArgumentKinds
};

enum Argument { kWidth, kHeight, kSpacing, kAngle, kThreshold, kJitterX, kJitterY, kSeed };

// Most arguments are numbers; the other kinds share the rest.
inline ArgumentKind ArgumentKindOf(uint8_t byte) {
  return byte < 128 ? kNumber : static_cast<ArgumentKind>(1 + byte % (kArgumentKinds - 1));
}

// Mostly nine arguments, or ten or eleven; sometimes fewer.
inline int ArgumentCountOf(uint8_t byte) {
  return byte < 240 ? kFillArguments + byte % 3 : byte % (kFillArguments + 1);
}

// The byte limit for the working memory: none (SIZE_MAX), or `needed` minus 1 to 8,
// or `needed` plus 0 to 7.
inline size_t ByteLimitOf(uint8_t byte, size_t needed) {
  if (byte < 240) return SIZE_MAX;
  if (byte < 248) return needed - (byte - 239u);
  return needed + (byte - 248u);
}

}  // namespace quarnet_fuzz

#endif  // QUARNET_FUZZ_FUZZ_INPUT_H
