// Reading the fill call's numeric arguments.
#ifndef QUARNET_BINDING_ARGUMENTS_H
#define QUARNET_BINDING_ARGUMENTS_H

#include <cstdint>

namespace quarnet {

// A number converted to a 32-bit integer by truncation toward zero; NaN, the
// infinities and numbers outside the signed 32-bit range give -2147483648.
int32_t NumberToInt32(double number);

}  // namespace quarnet

#endif  // QUARNET_BINDING_ARGUMENTS_H
