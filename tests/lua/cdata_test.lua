-- LuaJIT FFI values as the pixel argument: what each kind of cdata gives, with a
-- 700 x 500 request and a 3000 x 3000 one. Arrays, structs and references are read
-- when they hold the request's bytes; pointers are read at the address they hold;
-- everything else gives no values. The right answer is the one the same bytes give
-- as a Lua string.
-- Usage: luajit cdata_test.lua BUILD_DIR
package.cpath = (arg[1] or "build") .. "/?.so;" .. package.cpath
local ffi = require "ffi"
local Quarnet = require "Quarnet"

local passed, failed = 0, 0
local function check(ok, name)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

-- Every value a call returned, in a table with its count.
local function answer(...) return { n = select("#", ...), ... } end

local function same_answer(a, b)
  if a.n ~= b.n then return false end
  for i = 1, a.n do
    local x, y = a[i], b[i]
    if type(x) == "table" and type(y) == "table" then
      if #x ~= #y then return false end
      for k = 1, #x do
        if x[k] ~= y[k] then return false end
      end
    elseif x ~= y then
      return false
    end
  end
  return true
end

local function show(a)
  if a.n == 0 then return "no values" end
  local parts = {}
  for i = 1, a.n do
    parts[i] = type(a[i]) == "table" and ("table of " .. #a[i]) or tostring(a[i])
  end
  return table.concat(parts, " ")
end

-- A w x h RGBA image: an ellipse, a band of empty rows and noise in the colour bytes.
local function image(w, h)
  local bytes = ffi.new("uint8_t[?]", w * h * 4)
  for r = 0, h - 1 do
    for c = 0, w - 1 do
      local i = (r * w + c) * 4
      local e = ((c - w * 0.45) / (w * 0.4)) ^ 2 + ((r - h * 0.5) / (h * 0.42)) ^ 2
      bytes[i] = (c * 7 + r) % 256
      bytes[i + 1] = (r * 3) % 256
      bytes[i + 2] = 9
      if e <= 1 and (r % 50) > 3 then bytes[i + 3] = 255 - (c + r) % 60 end
    end
  end
  return bytes
end

ffi.cdef [[
  struct quarnet_test_tagged { int32_t tag; };
  struct quarnet_test_header { int32_t width, height; uint8_t pixels[?]; };
]]

-- The 700 x 500 request ---------------------------------------------------------------

local W, H = 700, 500
local N = W * H * 4
local args = { W, H, 9, 0.3, 20, 2, 3, 5 }
local base = image(W, H)
local expected = answer(Quarnet.Skeinrow(ffi.string(base, N), unpack(args)))
check(expected.n == 4 and type(expected[4]) == "table" and #expected[4] > 40,
  "the string gives a path: " .. show(expected))

local Image = ffi.typeof("struct { uint8_t pixels[$]; }", N)
local Words = ffi.typeof("struct { uint32_t words[$]; }", N / 4)
local function copy(ctype, ...)
  local value = ffi.new(ctype, ...)
  ffi.copy(value, base, N)
  return value
end
-- A struct type whose metamethods all raise: the module must not call any of them.
local Guarded = ffi.metatype(ffi.typeof("struct { uint8_t pixels[$]; }", N), {
  __index = function() error("__index called") end,
  __tostring = function() error("__tostring called") end,
  __len = function() error("__len called") end,
  __eq = function() error("__eq called") end,
})
local images = ffi.new(ffi.typeof("$[1]", Image))
ffi.copy(images, base, N)
local header = ffi.new("struct quarnet_test_header", N)

local same = {
  { "uint8_t[?] array", base },
  { "uint8_t * pointer", ffi.cast("uint8_t *", base) },
  { "void * pointer", ffi.cast("void *", base) },
  { "const uint8_t * pointer", ffi.cast("const uint8_t *", base) },
  { "const pointer", ffi.cast("uint8_t * const", base) },
  { "pointer to an array", ffi.cast("uint8_t (*)[1]", base) },
  { "pointer to a struct", ffi.cast("struct quarnet_test_tagged *", base) },
  { "uint32_t[?] array of the same bytes", copy("uint32_t[?]", N / 4) },
  { "uint8_t[N] array of fixed size", copy(ffi.typeof("uint8_t[$]", N)) },
  { "struct holding the bytes", copy(Image) },
  { "struct of 32-bit words", copy(Words) },
  { "struct with raising metamethods", copy(Guarded) },
  { "reference to a struct", images[0] },
  { "reference to an array", images[0].pixels },
}
for _, case in ipairs(same) do
  local got = answer(Quarnet.Skeinrow(case[2], unpack(args)))
  check(same_answer(got, expected), case[1] .. ": " .. show(got))
end

ffi.cdef "int abs(int);"
local none = {
  { "NULL void *", ffi.cast("void *", 0) },
  { "NULL uint8_t *", ffi.cast("uint8_t *", nil) },
  { "1LL", 1LL },
  { "1ULL", 1ULL },
  { "int64_t holding the address", ffi.cast("int64_t", ffi.cast("intptr_t", base)) },
  { "double", ffi.new("double", 1) },
  { "bool", ffi.new("bool", true) },
  { "complex", ffi.new("complex double", 1, 2) },
  { "function", ffi.C.abs },
  { "pointer to a function", ffi.cast("void (*)(void)", ffi.C.abs) },
  { "const pointer to a function", ffi.cast("int (*const)(int)", ffi.C.abs) },
  { "uint8_t[4]", ffi.new("uint8_t[4]") },
  { "array one byte short", ffi.new("uint8_t[?]", N - 1) },
  { "uint32_t array one word short", ffi.new("uint32_t[?]", N / 4 - 1) },
  { "empty array", ffi.new("uint8_t[0]") },
  { "struct too small", ffi.new("struct quarnet_test_tagged") },
  { "reference to a small struct", ffi.new("struct quarnet_test_tagged[1]")[0] },
  { "ctype object of an array type of the right size", ffi.typeof("uint8_t[$]", N) },
  { "ctype object of a pointer type", ffi.typeof("uint8_t *") },
  { "ctype object of a variable-length array", ffi.typeof("uint8_t[?]") },
  { "ctype object of a reference type", ffi.typeof("uint8_t &") },
  -- ffi.sizeof raises for a reference to a variable-length member
  { "reference to a variable-length member", header.pixels },
}
for _, case in ipairs(none) do
  local got = answer(Quarnet.Skeinrow(case[2], unpack(args)))
  check(got.n == 0, case[1] .. " gives no values: " .. show(got))
end

-- A struct whose first four bytes happen to equal its own type's number is still a
-- struct, not a ctype object, and telling them apart calls none of its metamethods.
local raising = {
  __index = function() error("__index called") end,
  __tostring = function() error("__tostring called") end,
  __eq = function() error("__eq called") end,
}
for _, case in ipairs({
  { "struct", ffi.typeof("struct { int32_t tag; uint8_t pixels[$]; }", N) },
  { "struct with raising metamethods",
    ffi.metatype(ffi.typeof("struct { int32_t tag; uint8_t pixels[$]; }", N), raising) },
}) do
  local tagged = ffi.new(case[2])
  ffi.copy(tagged, base, N)
  local number = tonumber(ffi.typeof(tagged))
  check(number > 0, "a ctype object converts to its type's number")
  ffi.cast("int32_t *", tagged)[0] = number
  local tagged_bytes = ffi.string(tagged, N)
  local got = answer(Quarnet.Skeinrow(tagged, unpack(args)))
  check(got.n == 4 and same_answer(got, answer(Quarnet.Skeinrow(tagged_bytes, unpack(args)))),
    case[1] .. " starting with its type's number: " .. show(got))
end

-- With no pixels to read the argument is never looked at.
local empty = answer(Quarnet.Skeinrow(ffi.new("uint8_t[4]"), 0, 5, 1))
check(same_answer(empty, answer(0, 5, 0, 0)), "0 x 5 request with a small array: " .. show(empty))
check(answer(Quarnet.Skeinrow(1LL, 7, 0)).n == 4, "7 x 0 request with 1LL")

-- The module took tonumber and the ffi library's functions when it loaded (ffi was
-- loaded first here). A host that replaces them afterwards, or the library in
-- package.loaded, or the C types' __tostring, decides nothing: the answers stay those
-- of the real functions, and the module never requires "ffi" itself, which would open
-- the library afresh under the existing cdata.
local loaded_ffi = package.loaded.ffi
local real = { require = require, tonumber = tonumber, sizeof = ffi.sizeof, typeof = ffi.typeof }
local cdata_meta = debug.getmetatable(ffi.typeof("uint8_t"))
local real_tostring = cdata_meta.__tostring
local required = false
-- An array whose first four bytes equal its own type's number, and a ctype object
-- that stands for an array of a billion bytes, whose own storage is 4 bytes.
local Tagged = ffi.typeof("uint8_t[$]", N)
local tagged = ffi.new(Tagged)
ffi.copy(tagged, base, N)
local tag = tonumber(Tagged)
ffi.cast("uint32_t *", tagged)[0] = tag
local tagged_expected = answer(Quarnet.Skeinrow(ffi.string(tagged, N), unpack(args)))
local billion = ffi.typeof("uint8_t[1000000000]")
local billion_args = { 500000, 500, 9, 0.3, 20, 2, 3, 5 }  -- 10^9 bytes
local hosts = {
  { "tonumber giving nil for every cdata",
    function() tonumber = function(v) if type(v) == "cdata" then return nil end return real.tonumber(v) end end },
  { "tonumber giving a type's number for every cdata",
    function() tonumber = function(v) if type(v) == "cdata" then return tag end return real.tonumber(v) end end },
  { "ffi.sizeof wrapped to report a billion bytes",
    function() ffi.sizeof = function() return 1e9 end end },
  { "ffi.sizeof wrapped to report nothing", function() ffi.sizeof = function() end end },
  { "ffi.typeof raising", function() ffi.typeof = function() error("typeof raised") end end },
  { "the C types' __tostring lying",
    function() cdata_meta.__tostring = function() return "ctype<uint8_t *>" end end },
  { "package.loaded.ffi nil", function() package.loaded.ffi = nil end },
  { "package.loaded.ffi a table without typeof", function() package.loaded.ffi = {} end },
  { "package.loaded.ffi not a table", function() package.loaded.ffi = "ffi" end },
}
require = function(...) required = true return real.require(...) end
for _, host in ipairs(hosts) do
  host[2]()
  local ok, got = pcall(function()
    return {
      array = answer(Quarnet.Skeinrow(base, unpack(args))),
      tagged = answer(Quarnet.Skeinrow(tagged, unpack(args))),
      small = answer(Quarnet.Skeinrow(ffi.new("uint8_t[64]"), unpack(args))),
      ctype = answer(Quarnet.Skeinrow(billion, unpack(billion_args))),
    }
  end)
  tonumber, ffi.sizeof, ffi.typeof = real.tonumber, real.sizeof, real.typeof
  cdata_meta.__tostring = real_tostring
  package.loaded.ffi = loaded_ffi
  check(ok, host[1] .. ": the calls raise nothing: " .. tostring(got))
  if ok then
    check(same_answer(got.array, expected), host[1] .. ": the array gives its path: " .. show(got.array))
    check(same_answer(got.tagged, tagged_expected),
      host[1] .. ": the array starting with its type's number gives its path: " .. show(got.tagged))
    check(got.small.n == 0, host[1] .. ": a 64-byte array gives no values: " .. show(got.small))
    check(got.ctype.n == 0,
      host[1] .. ": a ctype object of a billion-byte array gives no values: " .. show(got.ctype))
  end
end
require = real.require
check(not required, "the module never requires ffi")

-- The 3000 x 3000 request: a pointer reads the whole buffer it points to; a small
-- cdata can't make the module read past its end ------------------------------------

local BW, BH = 3000, 3000
local big = image(BW, BH)
local big_args = { BW, BH, 4, -0.7, 0, 0, 0, 0 }
local big_expected = answer(Quarnet.Skeinrow(big, unpack(big_args)))
check(big_expected.n == 4 and #big_expected[4] > 1000, "3000 x 3000 array: " .. show(big_expected))
for _, case in ipairs({
  { "void *", ffi.cast("void *", big) },
  { "const uint8_t *", ffi.cast("const uint8_t *", big) },
}) do
  local got = answer(Quarnet.Skeinrow(case[2], unpack(big_args)))
  check(same_answer(got, big_expected), "3000 x 3000 through a " .. case[1] .. ": " .. show(got))
end
for _, case in ipairs({
  { "uint8_t[4]", ffi.new("uint8_t[4]") },
  { "the 700 x 500 array", base },
  { "a small struct", ffi.new("struct quarnet_test_tagged") },
  { "a reference to a small struct", ffi.new("struct quarnet_test_tagged[1]")[0] },
  { "1LL", 1LL },
  { "NULL", ffi.cast("void *", 0) },
}) do
  local got = answer(Quarnet.Skeinrow(case[2], unpack(big_args)))
  check(got.n == 0, "3000 x 3000 with " .. case[1] .. " gives no values: " .. show(got))
end

print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
