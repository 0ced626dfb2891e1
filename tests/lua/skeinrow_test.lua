-- Skeinrow called from a Lua script: fixed answers, and bit-for-bit agreement with a
-- plain Lua model of the fill on larger shapes. Under PUC Lua (5.1 to 5.4) the pixels
-- are strings; under LuaJIT every case also runs with an FFI array.
-- Usage: lua5.1|lua5.2|lua5.3|lua5.4|luajit skeinrow_test.lua BUILD_DIR
local build = arg[1] or "build"
package.cpath = build .. "/?.so;" .. build .. "/?.dll;" .. package.cpath
local unpack = table.unpack or unpack

-- Loading, as Lua 5.1's luaL_register does it in every version: a global Quarnet
-- that is not a table is a name conflict; a global Quarnet table becomes the module.
Quarnet = 42
local conflict_ok, conflict = pcall(require, "Quarnet")
package.loaded.Quarnet = nil  -- Lua 5.1 keeps a marker of the failed load there
local prior = {}
Quarnet = prior
local loaded = require "Quarnet"
local Quarnet = loaded

local passed, failed = 0, 0
local function check(ok, name)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

local function show(list)
  local out = {}
  for i = 1, #list do out[i] = string.format("%.17g", list[i]) end
  return "{" .. table.concat(out, ", ") .. "}"
end

local function same_list(a, b)
  if type(a) ~= "table" or type(b) ~= "table" or #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

-- Buffer kinds: each turns a byte string into a pixel argument.
local kinds = { { name = "string", make = function(bytes) return bytes end } }
if jit then
  local ffi = require "ffi"
  kinds[#kinds + 1] = {
    name = "ffi array",
    make = function(bytes)
      local array = ffi.new("uint8_t[?]", #bytes)
      ffi.copy(array, bytes, #bytes)
      return array
    end,
  }
end

-- RGBA bytes from rows of '#' (coverage 255) and '.' (coverage 0).
local function pixels(rows)
  local out = {}
  for _, row in ipairs(rows) do
    for c = 1, #row do
      out[#out + 1] = row:sub(c, c) == "#" and "\9\9\9\255" or "\200\200\200\0"
    end
  end
  return table.concat(out)
end

-- A plain model of the fill --------------------------------------------------------

local TWO32 = 4294967296

-- a * b modulo 2^32 for a, b in [0, 2^32), exact in doubles.
local function mul32(a, b)
  local high, low = math.floor(a / 65536), a % 65536
  return ((high * b) % TWO32 * 65536 + low * b) % TWO32
end

local function model(bytes, w, h, spacing, angle, threshold, jx, jy, seed)
  local left, right, first, last = {}, {}, nil, nil
  for r = 0, h - 1 do
    for c = 0, w - 1 do
      if bytes:byte(4 * (r * w + c) + 4) > threshold then
        left[r] = left[r] or c
        right[r] = c
      end
    end
    if left[r] then
      first = first or r
      last = r
    end
  end
  if not first then return w, h, 0, 0 end

  local count = spacing > 0 and math.floor((last - first) / spacing) or 1
  if count < 1 then count = 1 end
  local xs, ys = {}, {}
  for k = 0, count do
    local row = first + math.floor((last - first) * k / count)
    xs[k] = (k % 2 == 0 and left[row] or right[row]) or -100
    ys[k] = row
  end
  if xs[1] < 0 then xs[1] = xs[0] end
  for k = 2, count - 1 do
    if xs[k] < 0 then xs[k] = xs[k - 2] end
  end

  if jx > 0 or jy > 0 then
    local s = seed % TWO32
    local state = mul32(mul32(mul32(s, s), s), 654321)
    local function draw()
      state = (state * 214013 + 2531011) % TWO32
      return math.floor(state / 65536) % 32768
    end
    for k = 0, count do
      xs[k] = xs[k] + ((draw() % 10000 * 0.0001 - 0.5) * jx) * 2
      ys[k] = ys[k] + ((draw() % 10000 * 0.0001 - 0.5) * jy) * 2
    end
  end

  local c, s = math.cos(angle), math.sin(angle)
  local mx, my, flat = 0, 0, {}
  for k = 0, count do
    local dx, dy = xs[k] - w * 0.5, ys[k] - h * 0.5
    local x, y = c * dx + s * dy, c * dy - s * dx
    mx = math.max(mx, math.abs(x))
    my = math.max(my, math.abs(y))
    flat[#flat + 1] = x
    flat[#flat + 1] = y
  end
  return 2 * math.ceil(mx), 2 * math.ceil(my), count + 1, flat
end

-- Fixtures -------------------------------------------------------------------------

-- Ellipses, a ring and an empty band, with coverage that varies across the shapes.
local function blobs(w, h)
  local out = {}
  for r = 0, h - 1 do
    for c = 0, w - 1 do
      local v = 0
      local e1 = ((c - 120) / 90) ^ 2 + ((r - 80) / 60) ^ 2
      local e2 = ((c - 300) / 70) ^ 2 + ((r - 220) / 50) ^ 2
      local ring = math.sqrt((c - 320) ^ 2 + (r - 70) ^ 2)
      if e1 <= 1 then v = 255 - math.floor(e1 * 200) end
      if e2 <= 1 then v = 40 + (c * 7 + r * 3) % 200 end
      if ring >= 30 and ring <= 45 then v = 180 end
      if r >= 150 and r < 165 then v = 0 end
      out[#out + 1] = string.char(c % 256, r % 256, 7, v)
    end
  end
  return table.concat(out)
end

-- Three columns over many rows: runs of covered rows with empty gaps between them.
local function ladder(h)
  local out = {}
  for r = 0, h - 1 do
    local a = (r % 97 < 60) and 255 or 0
    local b = (r % 13 < 4) and 255 or 0
    out[#out + 1] = string.char(0, 0, 0, a, 0, 0, 0, 0, 0, 0, 0, b)
  end
  return table.concat(out)
end

-- Fixed answers --------------------------------------------------------------------

local rectangle = {}
for r = 0, 19 do
  rectangle[r + 1] = (r >= 10) and "..#####.." or "........."
end
local blob_rows = {
  ".........", "..####...", ".#####...", ".........", ".........",
  ".........", "....###..", "...####..", ".........",
}

local clear = pixels({ "...", "..." })

-- Each case: name, bytes, arguments after the pixels, and the expected answer (header
-- and coordinates, the nothing-covered answer, or nil for no values at all).
local fixed = {
  { "single pixel", pixels({ "#" }), { 1, 1, 1, 0, 0, 0, 0, 0 },
    { 2, 2, 2, { -0.5, -0.5, -0.5, -0.5 } } },
  { "rectangle at spacing 3", pixels(rectangle), { 9, 20, 3, 0, 0, 0, 0, 0 },
    { 6, 18, 4, { -2.5, 0, 1.5, 3, -2.5, 6, 1.5, 9 } } },
  { "two blobs with a gap", pixels(blob_rows), { 9, 9, 1, 0, 0, 0, 0, 0 },
    { 6, 8, 7, { -2.5, -3.5, 0.5, -2.5, -2.5, -1.5, 0.5, -0.5, -2.5, 0.5, 1.5, 1.5, -1.5, 2.5 } } },
  { "worked jitter draws for seed 1", pixels({ "#" }), { 1, 1, 1, 0, 0, 1000, 1000, 1 },
    { 1554, 1346, 2,
      { (6855 * 0.0001 - 0.5) * 1000 * 2 - 0.5, (8199 * 0.0001 - 0.5) * 1000 * 2 - 0.5,
        (1118 * 0.0001 - 0.5) * 1000 * 2 - 0.5, (1640 * 0.0001 - 0.5) * 1000 * 2 - 0.5 } } },
  { "transparent buffer", clear, { 3, 2, 1 }, { 3, 2, 0, 0 } },
  { "negative height", clear, { 3, -2 }, nil },
}

for _, kind in ipairs(kinds) do
  for _, case in ipairs(fixed) do
    local name, bytes, args, expected = case[1], case[2], case[3], case[4]
    local label = name .. " (" .. kind.name .. ")"
    local results = { Quarnet.Skeinrow(kind.make(bytes), unpack(args)) }
    if expected == nil then
      check(#results == 0, label .. ": no values, got " .. #results)
    else
      local w, h, n, t = unpack(results)
      check(#results == 4 and w == expected[1] and h == expected[2] and n == expected[3],
        label .. ": header " .. tostring(w) .. " " .. tostring(h) .. " " .. tostring(n))
      if type(expected[4]) == "table" then
        check(same_list(t, expected[4]), label .. ": coordinates " .. show(type(t) == "table" and t or {}))
      else
        check(t == expected[4], label .. ": fourth value " .. tostring(t))
      end
    end
  end
end

check(select("#", Quarnet.Skeinrow(pixels({ "##" }):sub(2), 2, 1, 1)) == 0,
  "a string one byte short gives no values")
check(select("#", Quarnet.Skeinrow({}, 2, 1, 1)) == 0, "a table gives no values")

-- The module table, in every Lua version: require's answer, the global and the
-- loaded module are one table, whose one field is Skeinrow.
check(not conflict_ok and tostring(conflict):find("name conflict for module 'Quarnet'", 1, true),
  "a global Quarnet that is not a table: " .. tostring(conflict))
check(loaded == prior, "a global Quarnet table becomes the module table")
local fields = {}
for key, value in pairs(loaded) do fields[#fields + 1] = tostring(key) .. "=" .. type(value) end
check(#fields == 1 and fields[1] == "Skeinrow=function", "module fields: " .. table.concat(fields, " "))
check(rawget(_G, "Quarnet") == loaded and package.loaded.Quarnet == loaded,
  "require's table is the global Quarnet and package.loaded.Quarnet")

-- Lua 5.3 and later tell integers from floats: the canvas sides and the count are
-- integers, every coordinate is a float (even when its value is whole).
if math.type then
  local function kinds_of(...)
    local out = {}
    for i = 1, select("#", ...) do out[i] = math.type((select(i, ...))) end
    return table.concat(out, " ")
  end
  local bytes = pixels({ "#." , ".#" })
  check(kinds_of(Quarnet.Skeinrow(bytes, 2, 2, 1, 0, 0, 0, 0, 0)) == "integer integer integer",
    "a path answers integer sides and count")
  local _, _, _, t = Quarnet.Skeinrow(bytes, 2, 2, 1, 0, 0, 0, 0, 0)
  check(kinds_of(unpack(t)) == "float float float float", "coordinates are floats: " .. kinds_of(unpack(t)))
  check(kinds_of(Quarnet.Skeinrow(pixels({ ".." }), 2, 1, 1)) == "integer integer integer integer",
    "the nothing-covered answer is four integers")
  -- Integer and float arguments of the same value give the same answer.
  local wi, hi, ni, ti = Quarnet.Skeinrow(bytes, 2, 2, 1, 1, 0, 3, 2, 5)
  local wf, hf, nf, tf = Quarnet.Skeinrow(bytes, 2.0, 2.0, 1.0, 1.0, 0.0, 3.0, 2.0, 5.0)
  check(wi == wf and hi == hf and ni == nf and same_list(ti, tf), "integer and float arguments agree")
  -- Integers beyond 32 bits read as -2147483648, like numbers beyond that range.
  check(select("#", Quarnet.Skeinrow(bytes, 2, math.maxinteger)) == 0
    and select("#", Quarnet.Skeinrow(bytes, 2, math.mininteger)) == 0,
    "an integer height beyond 32 bits gives no values")
end

-- A full userdata is read for its length (lua_objlen, lua_rawlen from 5.2 on): a file
-- handle holds a few bytes, enough for one pixel and far too few for a thousand.
check(select("#", Quarnet.Skeinrow(io.stdout, 1, 1, 1)) == 4, "a userdata holding one pixel")
check(select("#", Quarnet.Skeinrow(io.stdout, 1000, 1, 1)) == 0, "a userdata too small")
-- The length is the raw one: a __len metamethod that claims more is not asked.
local file_meta = getmetatable(io.stdout)
file_meta.__len = function() return 1e9 end
check(select("#", Quarnet.Skeinrow(io.stdout, 1000, 1, 1)) == 0, "a userdata whose __len lies")
file_meta.__len = nil
if newproxy then  -- Lua 5.1 and LuaJIT: a userdata of no bytes at all
  check(select("#", Quarnet.Skeinrow(newproxy(), 1, 1, 1)) == 0, "an empty userdata")
  local w, h, n, t = Quarnet.Skeinrow(newproxy(), 0, 5, 1)
  check(w == 0 and h == 5 and n == 0 and t == 0, "an empty userdata for an empty buffer")
end

-- Agreement with the model ---------------------------------------------------------

local models = {
  { "blobs, spacing 1, jitter", blobs(420, 300), { 420, 300, 1, 0.7, 100, 3, 5, 12345 } },
  { "blobs, spacing 7, no jitter", blobs(420, 300), { 420, 300, 7, -2.1, 0, 0, 0, 9 } },
  { "blobs, negative jitter", blobs(420, 300), { 420, 300, 2, 3.0, 30, -4, 6, -77 } },
  -- 50,000 rows at spacing 1: the row product needs 64 bits, and the sampling (150,000
  -- entries), the gap filling, the rotation and the bounds each have far more work
  -- than is worth sharing among threads.
  { "ladder, 50000 rows", ladder(50000), { 3, 50000, 1, 1.0, 0, 2, 0, -1 } },
}

for _, kind in ipairs(kinds) do
  for _, case in ipairs(models) do
    local name, bytes, args = case[1], case[2], case[3]
    local label = name .. " (" .. kind.name .. ")"
    local ew, eh, en, et = model(bytes, unpack(args))
    local w, h, n, t = Quarnet.Skeinrow(kind.make(bytes), unpack(args))
    check(w == ew and h == eh and n == en, label .. ": header " .. tostring(w) .. " " .. tostring(h)
      .. " " .. tostring(n) .. ", expected " .. ew .. " " .. eh .. " " .. en)
    check(en > 2 and same_list(t, et), label .. ": coordinates")
  end
end

print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1, true)  -- true: from Lua 5.2 on, the state is closed first
