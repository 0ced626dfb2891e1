#include "binding/arguments.h"

namespace quarnet {
namespace {

constexpr double kInt32Above = 2147483648.0;   // 2^31, the first number too large
constexpr double kInt32Below = -2147483649.0;  // the first number too small

}  // namespace

int32_t NumberToInt32(double number) {
  if (!(number > kInt32Below && number < kInt32Above)) return INT32_MIN;
  return static_cast<int32_t>(number);
}

}  // namespace quarnet
