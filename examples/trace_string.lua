-- Traces a shape drawn in plain Lua 5.1: the pixel buffer is a Lua string.
--
--   lua5.1 examples/trace_string.lua [MODULE_DIR]
--
-- MODULE_DIR is where Quarnet.so lies (the build directory, say); without it the
-- module is looked for on the usual package.cpath.
if arg[1] then package.cpath = arg[1] .. "/?.so;" .. package.cpath end
local Quarnet = require "Quarnet"

-- A 48 x 32 picture: a diamond, covered where the alpha byte is 255.
local width, height = 48, 32
local ink, paper = "\0\0\0\255", "\0\0\0\0"
local rows = {}
for y = 0, height - 1 do
  local row = {}
  for x = 0, width - 1 do
    local inside = math.abs(x + 0.5 - width / 2) / 20 + math.abs(y + 0.5 - height / 2) / 13 <= 1
    row[#row + 1] = inside and ink or paper
  end
  rows[#rows + 1] = table.concat(row)
end
local pixels = table.concat(rows)  -- width * height * 4 bytes, row after row

-- spacing 3, angle 0.25 rad, threshold 0, jitter 0 0, seed 0
local canvasWidth, canvasHeight, count, points =
  Quarnet.Skeinrow(pixels, width, height, 3, 0.25, 0, 0, 0, 0)
if canvasWidth == nil then error("Skeinrow gave no answer") end

print(string.format("canvas %d x %d, %d vertices", canvasWidth, canvasHeight, count))
for k = 1, count do
  print(string.format("%.17g %.17g", points[2 * k - 1], points[2 * k]))
end
