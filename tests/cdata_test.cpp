// The kinds of LuaJIT FFI values told from the string form of their C type. The
// texts are what LuaJIT 2.1 writes for tostring(ffi.typeof(value));
// tests/lua/cdata_test.lua checks the same values against a real LuaJIT.
#include "binding/cdata.h"

#include <cmath>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace quarnet {
namespace {

// One classifier input and the kind it must give for it.
struct KindCase {
  const char* text;
  CdataKind kind;
};

TEST(ClassifyCtype, TellsTheOutermostConstructor) {
  // The outermost constructor decides: an array of pointers is inline, a pointer to an array is a
  // pointer, a function pointer is other while a pointer to one is a pointer and a reference to
  // one a reference; names that merely begin like struct or const stay other, and even the bare
  // ctype<*> counts as a pointer.
  const KindCase cases[] = {
      // arrays and aggregates hold their bytes in their own storage
      {"ctype<unsigned char [?]>", CdataKind::kInline},
      {"ctype<unsigned char [4]>", CdataKind::kInline},
      {"ctype<unsigned int [?]>", CdataKind::kInline},
      {"ctype<unsigned char [2][3]>", CdataKind::kInline},
      {"ctype<unsigned char *[3]>", CdataKind::kInline},
      {"ctype<int (*[2])()>", CdataKind::kInline},
      {"ctype<volatile unsigned char *const volatile [2]>", CdataKind::kInline},
      {"ctype<struct foo>", CdataKind::kInline},
      {"ctype<struct 104>", CdataKind::kInline},
      {"ctype<const struct foo>", CdataKind::kInline},
      {"ctype<union bar>", CdataKind::kInline},
      // pointers to data, whatever it is
      {"ctype<void *>", CdataKind::kPointer},
      {"ctype<const void *>", CdataKind::kPointer},
      {"ctype<unsigned char *>", CdataKind::kPointer},
      {"ctype<const unsigned char *>", CdataKind::kPointer},
      {"ctype<unsigned char *const>", CdataKind::kPointer},
      {"ctype<unsigned char *const volatile>", CdataKind::kPointer},
      {"ctype<struct foo *>", CdataKind::kPointer},
      {"ctype<unsigned char (*)[4]>", CdataKind::kPointer},
      {"ctype<void (**)()>", CdataKind::kPointer},
      {"ctype<void (*const *)()>", CdataKind::kPointer},
      {"ctype<float __attribute__((vector_size(16))) *>", CdataKind::kPointer},
      // references
      {"ctype<struct foo &>", CdataKind::kReference},
      {"ctype<unsigned char (&)[16]>", CdataKind::kReference},
      {"ctype<unsigned char (&)[?]>", CdataKind::kReference},
      // values that hold no buffer
      {"ctype<int64_t>", CdataKind::kOther},
      {"ctype<uint64_t>", CdataKind::kOther},
      {"ctype<double>", CdataKind::kOther},
      {"ctype<bool>", CdataKind::kOther},
      {"ctype<enum e>", CdataKind::kOther},
      {"ctype<complex>", CdataKind::kOther},
      {"ctype<complex float>", CdataKind::kOther},
      {"ctype<float __attribute__((vector_size(16)))>", CdataKind::kOther},
      {"ctype<int ()>", CdataKind::kOther},
      // pointers to functions: their address is code, not pixels
      {"ctype<int (*)()>", CdataKind::kOther},
      {"ctype<void (*)()>", CdataKind::kOther},
      {"ctype<void (*const)()>", CdataKind::kOther},
      {"ctype<void (*volatile const)()>", CdataKind::kOther},
      {"ctype<void (*(*)())()>", CdataKind::kOther},
      {"ctype<void (*&)()>", CdataKind::kReference},
      {"ctype<const char>", CdataKind::kOther},
      {"ctype<struct_like>", CdataKind::kOther},
      {"ctype<const_struct foo>", CdataKind::kOther},
      // text of another shape
      {"", CdataKind::kOther},
      {"ctype<>", CdataKind::kOther},
      {"cdata<unsigned char [?]>: 0x1234", CdataKind::kOther},
      {"ctype<unsigned char [?]", CdataKind::kOther},
      {"unsigned char *", CdataKind::kOther},
      {"ctype<*>", CdataKind::kPointer},
      {"ctype<[x]>", CdataKind::kOther},
      {"ctype<)>", CdataKind::kOther},
  };
  // Each failure prints its text so the case can be found among the many.
  for (const KindCase& c : cases) {
    EXPECT_EQ(ClassifyCtype(c.text), c.kind) << c.text;
  }
}

// Accepted values are written to the out value; the fixed cases bracket the whole numbers a double
// holds exactly.
TEST(ByteCount, AcceptsWholeSizesOnly) {
  uint64_t bytes = 7;
  EXPECT_TRUE(ByteCount(0.0, &bytes));
  EXPECT_EQ(bytes, 0u);
  // The largest signed 32-bit value passes, so sizes are not held to the int range.
  EXPECT_TRUE(ByteCount(2147483647.0, &bytes));
  EXPECT_EQ(bytes, 2147483647u);
  // 2^53 is accepted while 2^53 + 2, the next double above it, is refused below, so the limit lies
  // between them.
  EXPECT_TRUE(ByteCount(9007199254740992.0, &bytes));
  EXPECT_EQ(bytes, 9007199254740992u);
  // Reset so the check after the loop shows that no refusal wrote to bytes.
  bytes = 7;
  // Refused: negatives, fractions, values past 2^53, both infinities and NaN.
  for (double refused :
       {-1.0, -0.5, 0.5, 4.25, 9007199254740994.0, 1e300, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(ByteCount(refused, &bytes)) << refused;
  }
  // Still 7 after all nine refusals.
  EXPECT_EQ(bytes, 7u);
}

}  // namespace
}  // namespace quarnet
