// What a LuaJIT FFI value (cdata) passed as the pixel argument holds, told from the
// string form of its C type. Knows nothing of Lua: the binding asks LuaJIT's ffi
// library for the text and the sizes, and decides with these functions.
#ifndef QUARNET_BINDING_CDATA_H
#define QUARNET_BINDING_CDATA_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarnet {

// The outermost constructor of a cdata's C type, as far as pixels are concerned.
enum class CdataKind {
  kOther,      // a number, enum, complex, vector, function, pointer to a function or
               // unknown: holds no buffer
  kInline,     // an array, struct or union: the bytes are the cdata's own storage
  kPointer,    // a pointer to data: its storage holds the buffer's address
  kReference,  // a reference: its storage holds the address of the referenced object
};

// The kind of the C type whose string form is `ctypeText`, as tostring() shows a
// ctype object: "ctype<unsigned char [?]>", "ctype<const void *>",
// "ctype<struct foo &>", "ctype<int (*)()>". Text of any other shape is kOther.
CdataKind ClassifyCtype(std::string_view ctypeText);

// The size LuaJIT's ffi.sizeof reported, as a number, turned into bytes; false when it
// is not a whole number of bytes that an object can have (negative, fractional, NaN,
// infinite or beyond 2^53).
bool ByteCount(double reported, uint64_t* bytes);

}  // namespace quarnet

#endif  // QUARNET_BINDING_CDATA_H
