-- LuaJIT FFI pixels when the module is loaded before the ffi library: the module
-- takes ffi.typeof, ffi.sizeof and the C types' __tostring at the first call given a
-- cdata after ffi is loaded, and only LuaJIT's own (C) functions. Until then, or while
-- package.loaded.ffi holds something else, a cdata gives no values; once taken, the
-- functions are not looked up again.
-- Usage: luajit ffi_after_module_test.lua BUILD_DIR
package.cpath = (arg[1] or "build") .. "/?.so;" .. package.cpath
local Quarnet = require "Quarnet"
local ffi = require "ffi"

local passed, failed = 0, 0
local function check(ok, name)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

local function answer(...) return { n = select("#", ...), ... } end

local W, H = 40, 30
local N = W * H * 4
local pixels = ffi.new("uint8_t[?]", N)
for r = 5, 24 do
  for c = 3 + r % 4, 30 - r % 3 do pixels[(r * W + c) * 4 + 3] = 200 end
end
local args = { W, H, 2, 0.5, 0, 1, 2, 3 }
local expected = answer(Quarnet.Skeinrow(ffi.string(pixels, N), unpack(args)))
check(expected.n == 4 and type(expected[4]) == "table" and #expected[4] == 2 * expected[3],
  "the string gives a path")

local function same(a, b)
  if a.n ~= b.n then return false end
  for i = 1, 3 do
    if a[i] ~= b[i] then return false end
  end
  for k = 1, #b[4] do
    if a[4][k] ~= b[4][k] then return false end
  end
  return #a[4] == #b[4]
end

local loaded_ffi = package.loaded.ffi
local real_sizeof = ffi.sizeof
local fakes = {
  { "nil", nil },
  { "a table without typeof", {} },
  { "not a table", "ffi" },
  { "typeof raising, in Lua",
    setmetatable({ typeof = function() error("typeof raised") end }, { __index = loaded_ffi }) },
  { "typeof returning a number, in Lua", { typeof = function() return 1 end, sizeof = real_sizeof } },
  { "sizeof returning a billion, in Lua", { typeof = ffi.typeof, sizeof = function() return 1e9 end } },
  { "sizeof returning a fraction, in Lua",
    { typeof = ffi.typeof, sizeof = function() return N + 0.5 end } },
}
for _, fake in ipairs(fakes) do
  package.loaded.ffi = fake[2]
  local ok, got = pcall(function() return answer(Quarnet.Skeinrow(pixels, unpack(args))) end)
  package.loaded.ffi = loaded_ffi
  check(ok and got.n == 0, "package.loaded.ffi " .. fake[1] .. " gives no values")
end

-- The real library: taken now, and kept.
check(same(answer(Quarnet.Skeinrow(pixels, unpack(args))), expected), "the real library gives the path")
ffi.sizeof = function() return 1e9 end
local small = answer(Quarnet.Skeinrow(ffi.new("uint8_t[64]"), unpack(args)))
check(small.n == 0, "a small array still gives no values with ffi.sizeof replaced afterwards")
check(same(answer(Quarnet.Skeinrow(pixels, unpack(args))), expected),
  "the array still gives its path with ffi.sizeof replaced afterwards")
ffi.sizeof = real_sizeof
package.loaded.ffi = nil
check(same(answer(Quarnet.Skeinrow(pixels, unpack(args))), expected),
  "the array still gives its path with package.loaded.ffi cleared afterwards")
package.loaded.ffi = loaded_ffi

print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
