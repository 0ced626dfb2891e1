-- The skeinrow command against the module, in every Lua the module is built for: the
-- command's single trace over the whole image (its JSON) is bit for bit what Skeinrow
-- answers through this interpreter for the same pixels, which the script writes as a
-- PNG file of its own (stored deflate blocks, no library needed).
-- Usage: lua5.1|lua5.2|lua5.3|lua5.4|luajit command_test.lua BUILD_DIR SKEINROW
local build, program = arg[1], arg[2]
assert(build and program, "usage: command_test.lua BUILD_DIR SKEINROW")
package.cpath = build .. "/?.so;" .. build .. "/?.dll;" .. package.cpath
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

-- Bitwise exclusive or of two bytes, and of two 32-bit numbers, by arithmetic alone:
-- Lua 5.1 has no bit operators and Lua 5.2's bit32 is gone from 5.4.
local xor8 = {}
for a = 0, 255 do
  xor8[a] = {}
  for b = 0, 255 do
    local r, bit, x, y = 0, 1, a, b
    while x > 0 or y > 0 do
      if x % 2 ~= y % 2 then r = r + bit end
      x, y, bit = math.floor(x / 2), math.floor(y / 2), bit * 2
    end
    xor8[a][b] = r
  end
end
local function xor32(a, b)
  local r, scale = 0, 1
  for _ = 1, 4 do
    r = r + xor8[a % 256][b % 256] * scale
    a, b, scale = math.floor(a / 256), math.floor(b / 256), scale * 256
  end
  return r
end

local crc_table = {}
for n = 0, 255 do
  local c = n
  for _ = 1, 8 do
    if c % 2 == 1 then
      c = xor32(0xEDB88320, math.floor(c / 2))
    else
      c = math.floor(c / 2)
    end
  end
  crc_table[n] = c
end
local function crc32(text)
  local c = 0xFFFFFFFF
  for i = 1, #text do
    c = xor32(crc_table[xor8[c % 256][text:byte(i)]], math.floor(c / 256))
  end
  return xor32(c, 0xFFFFFFFF)
end

local function big_endian(n)
  return string.char(math.floor(n / 16777216) % 256, math.floor(n / 65536) % 256,
    math.floor(n / 256) % 256, n % 256)
end

local function chunk(kind, data)
  return big_endian(#data) .. kind .. data .. big_endian(crc32(kind .. data))
end

-- An 8-bit RGBA PNG of the pixels: each row after filter byte 0, in stored deflate
-- blocks of at most 65535 bytes, with the zlib header and Adler-32.
local function png(rgba, width, height)
  local rows = {}
  for y = 0, height - 1 do
    rows[#rows + 1] = "\0" .. rgba:sub(y * width * 4 + 1, (y + 1) * width * 4)
  end
  local raw = table.concat(rows)
  local blocks, at = { "\120\1" }, 1
  repeat
    local piece = raw:sub(at, at + 65534)
    at = at + #piece
    local last = at > #raw and 1 or 0
    blocks[#blocks + 1] = string.char(last, #piece % 256, math.floor(#piece / 256),
      255 - #piece % 256, 255 - math.floor(#piece / 256)) .. piece
  until at > #raw
  local s1, s2 = 1, 0
  for i = 1, #raw do
    s1 = (s1 + raw:byte(i)) % 65521
    s2 = (s2 + s1) % 65521
  end
  blocks[#blocks + 1] = big_endian(s2 * 65536 + s1)
  local header = big_endian(width) .. big_endian(height) .. "\8\6\0\0\0"
  return "\137PNG\r\n\26\n" .. chunk("IHDR", header) .. chunk("IDAT", table.concat(blocks)) ..
      chunk("IEND", "")
end

-- The canvas, the count and the points of the command's JSON for a single path.
local function read_json(text)
  local w, h = text:match('"canvas": %[([^,]+), ([^%]]+)%]')
  local count = text:match('"count": (%d+)')
  local points = {}
  local list = text:match('"points": %[(.*)%]')
  if list then
    for x, y in list:gmatch("%[([^,%]]+), ([^%]]+)%]") do
      points[#points + 1] = tonumber(x)
      points[#points + 1] = tonumber(y)
    end
  end
  return tonumber(w), tonumber(h), tonumber(count), points
end

-- Pixels with varied alpha (a disc fading out, a bar and specks) on a transparent page.
local function picture(width, height, seed)
  local out = {}
  for y = 0, height - 1 do
    for x = 0, width - 1 do
      local dx, dy = x - width * 0.4, y - height * 0.5
      local r = math.sqrt(dx * dx + dy * dy)
      local alpha = 0
      if r < height * 0.4 then alpha = math.floor(255 - r * 200 / height) end
      if x > width * 0.75 and x < width * 0.85 then alpha = 200 end
      if (x * 7 + y * 13 + seed) % 37 == 0 then alpha = 255 end
      out[#out + 1] = string.char(x % 256, y % 256, seed % 256, alpha)
    end
  end
  return table.concat(out)
end

local cases = {
  -- width, height, spacing, angle, threshold, jitter x and y, seed
  { 40, 30, 1, 0, 0, 0, 0, 0 },
  { 40, 30, 3, 0.7, 100, 0, 0, 0 },
  { 57, 23, 2, -2.5, 50, 2, 3, 9 },
  { 31, 64, 4, 1e-3, 180, 1, 0, -4 },
  { 300, 250, 1, 0.3, 0, 2, 2, 7 },
  { 12, 9, 1, 0, 254, 0, 0, 0 },  -- only the specks
  { 12, 9, 1, 0, 255, 0, 0, 0 },  -- nothing covered
}
for index, c in ipairs(cases) do
  local width, height, spacing, angle, threshold, jx, jy, seed =
      c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]
  local name = "case " .. index
  local rgba = picture(width, height, index)
  local file = os.tmpname()  -- of its own, as other interpreters run this script at once
  local out = assert(io.open(file, "wb"))
  out:write(png(rgba, width, height))
  out:close()
  local command = string.format(
    "'%s' '%s' --format json --coverage alpha --threshold %d --spacing %d --angle %.17g " ..
    "--jitter %d %d --seed %d 2>/dev/null", program, file, threshold, spacing, angle, jx, jy, seed)
  local pipe = assert(io.popen(command))
  local json = pipe:read("*a")
  pipe:close()
  local cw, ch, count, points = read_json(json)
  local mw, mh, mcount, mpoints =
      Quarnet.Skeinrow(rgba, width, height, spacing, angle, threshold, jx, jy, seed)
  check(cw == mw and ch == mh, name .. ": canvas " .. tostring(cw) .. " x " .. tostring(ch) ..
    ", the module's " .. tostring(mw) .. " x " .. tostring(mh))
  check(count == mcount, name .. ": " .. tostring(count) .. " vertices, the module's " ..
    tostring(mcount))
  local same = #points == 2 * (mcount or -1)
  for i = 1, #points do
    if points[i] ~= mpoints[i] then same = false end
  end
  check(same, name .. ": the points differ from the module's")
  if index == 1 or index == 5 then check(mcount > height / 2, name .. ": a long path") end
  if index == #cases then check(mcount == 0, name .. ": nothing covered") end
  os.remove(file)
end

print(string.format("%s, %d checks passed, %d failed", _VERSION, passed, failed))
if failed > 0 then os.exit(1) end
