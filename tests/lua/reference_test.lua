-- What the quick reference (docs/lua.md) tells a caller, checked against the module:
-- the worked 3 x 2 example, which arguments are whole numbers, the missing-argument
-- reading, the nothing-covered answer and the loop that reads any answer safely,
-- the direction of the angle, and the way back to image columns and rows.
-- Usage: lua5.1|luajit reference_test.lua BUILD_DIR
package.cpath = (arg[1] or "build") .. "/?.so;" .. package.cpath
local Quarnet = require "Quarnet"

local failed = 0
local function check(ok, name)
  if not ok then
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

-- A width x height image of RGBA pixels, covered (alpha 255) at the listed
-- {column, row} cells.
local function image(width, height, cells)
  local bytes = {}
  for i = 1, width * height do bytes[i] = "\0\0\0\0" end
  for _, cell in ipairs(cells) do bytes[cell[2] * width + cell[1] + 1] = "\9\9\9\255" end
  return table.concat(bytes)
end

-- The worked example: every pixel of a 3 x 2 image covered; vertices on the
-- top-left corners of the pixels they stand for.
do
  local w, h, n, xy = Quarnet.Skeinrow(("\0\0\0\255"):rep(6), 3, 2, 1, 0, 0, 0, 0, 0)
  check(w == 4 and h == 2 and n == 2, "3 x 2 example: canvas and count")
  check(xy[1] == -1.5 and xy[2] == -1 and xy[3] == 0.5 and xy[4] == 0, "3 x 2 example: vertices")
end

-- Whole-number arguments are cut toward zero: jitter 2.7 is jitter 2, spacing 4.9 is 4,
-- threshold 99.9 is 99.
do
  local ring = {}
  for r = 0, 19 do
    for c = 0, 19 do
      local d = math.sqrt((c - 9.5) ^ 2 + (r - 9.5) ^ 2)
      if d < 9 and d > 4 then ring[#ring + 1] = { c, r } end
    end
  end
  local pixels = image(20, 20, ring)
  local function path(...)
    local _, _, n, xy = Quarnet.Skeinrow(pixels, 20, 20, ...)
    return table.concat({ n, unpack(xy) }, " ")
  end
  check(path(1, 0.3, 0, 2.7, 2.7, 5) == path(1, 0.3, 0, 2, 2, 5), "jitter 2.7 reads as 2")
  check(path(1, 0.3, 0, 2.7, 2.7, 5) ~= path(1, 0.3, 0, 3, 3, 5), "jitter 2.7 is not 3")
  -- A negative amplitude mirrors the shift beside a positive one, and alone moves nothing.
  local still = path(1, 0.3, 0, 0, 0, 5)
  check(path(1, 0.3, 0, -4, 0, 5) == still, "jitter -4 0 moves nothing")
  check(path(1, 0.3, 0, -4, -4, 5) == still, "jitter -4 -4 moves nothing")
  check(path(1, 0.3, 0, -4, 3, 5) ~= path(1, 0.3, 0, 0, 3, 5), "jitter -4 3 moves x")
  check(path(1, 0.3, 0, -4, 3, 5) ~= path(1, 0.3, 0, 4, 3, 5), "jitter -4 3 mirrors 4 3")
  check(path(4.9, 0, 0, 0, 0, 0) == path(4, 0, 0, 0, 0, 0), "spacing 4.9 reads as 4")
  check(path(-2.5, 0, 0, 0, 0, 0) == path(-2, 0, 0, 0, 0, 0), "spacing -2.5 reads as -2")
end

-- No defaults: without a spacing the path is one stroke from the first covered row to
-- the last; with 0 or a negative one too.
do
  local column = {}
  for r = 0, 9 do column[#column + 1] = { 2, r } end
  local pixels = image(5, 10, column)
  local _, _, missing = Quarnet.Skeinrow(pixels, 5, 10)
  local _, _, zero = Quarnet.Skeinrow(pixels, 5, 10, 0)
  local _, _, four = Quarnet.Skeinrow(pixels, 5, 10, 4)
  check(missing == 2 and zero == 2, "a missing or zero spacing gives one stroke")
  check(four == 3, "spacing 4 over rows 0 to 9 gives two intervals")
end

-- Nothing covered: width, height, 0 and the number 0; the quick reference's loop
-- reads it without an error, where #xy would raise one.
do
  local w, h, n, xy = Quarnet.Skeinrow(image(4, 3, {}), 4, 3, 1, 0, 0, 0, 0, 0)
  check(w == 4 and h == 3 and n == 0 and xy == 0 and type(xy) == "number",
        "nothing covered answers 4, 3, 0, 0")
  local visited = 0
  for i = 1, 2 * n, 2 do visited = visited + 1 end
  check(visited == 0, "the safe loop runs no time on the nothing-covered answer")
  check(not pcall(function() return #xy end), "#xy fails on the nothing-covered answer")
  check(select("#", Quarnet.Skeinrow(image(4, 3, {}), 4, -3, 1)) == 0,
        "a negative height gives no values")
  -- A zero-pixel image of any height, even one whose point list would be 32 GiB.
  for _, size in ipairs({ { 0, 10 }, { 10, 0 }, { 0, 2147483647 }, { 2147483647, 0 } }) do
    local zw, zh, zn, zxy = Quarnet.Skeinrow(nil, size[1], size[2])
    check(zw == size[1] and zh == size[2] and zn == 0 and zxy == 0,
          ("a %d x %d image answers %d, %d, 0, 0"):format(size[1], size[2], size[1], size[2]))
  end
end

-- The angle: a vertex at (3, 0) from the centre goes to (0, -3) at pi / 2.
do
  local pixels = image(8, 2, { { 7, 1 } })  -- column 7 of 8, row 1 of 2: (3, 0) from the centre
  local _, _, _, flat = Quarnet.Skeinrow(pixels, 8, 2, 1, 0, 0, 0, 0, 0)
  local _, _, _, turned = Quarnet.Skeinrow(pixels, 8, 2, 1, math.pi / 2, 0, 0, 0, 0)
  check(flat[1] == 3 and flat[2] == 0, "angle 0: (3, 0)")
  check(math.abs(turned[1]) < 1e-12 and turned[2] == -3, "angle pi/2: (3, 0) goes to (0, -3)")
end

-- Back to image coordinates: the quick reference's two lines give each vertex's
-- column and row (the column of a row without coverage is borrowed from two vertices
-- before).
do
  local width, height, angle = 7, 5, 1.1
  local pixels = image(width, height, { { 5, 1 }, { 2, 3 }, { 3, 3 } })
  local _, _, n, xy = Quarnet.Skeinrow(pixels, width, height, 1, angle, 0, 0, 0, 0)
  local expected = { { 5, 1 }, { 5, 2 }, { 2, 3 } }
  check(n == 3, "three vertices over rows 1 to 3")
  for k = 1, n do
    local x, y = xy[2 * k - 1], xy[2 * k]
    local c, s = math.cos(angle), math.sin(angle)
    local column = c * x - s * y + width / 2
    local row = s * x + c * y + height / 2
    check(math.abs(column - expected[k][1]) < 1e-12 and math.abs(row - expected[k][2]) < 1e-12,
          "vertex " .. k .. " maps back to its column and row")
  end
end

if failed > 0 then os.exit(1) end
print("the quick reference holds")
