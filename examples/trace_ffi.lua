-- Traces a shape drawn in LuaJIT: the pixel buffer is an FFI array of bytes.
--
--   luajit examples/trace_ffi.lua [MODULE_DIR]
--
-- The array, or a pointer cdata to it (ffi.cast("void *", pixels)), both work; a pointer
-- is read unchecked, and the array must stay alive during the call.
if arg[1] then package.cpath = arg[1] .. "/?.so;" .. package.cpath end
local ffi = require "ffi"
local Quarnet = require "Quarnet"

-- The same 48 x 32 diamond as trace_string.lua.
local width, height = 48, 32
local pixels = ffi.new("uint8_t[?]", width * height * 4)  -- zero-filled: all transparent
for y = 0, height - 1 do
  for x = 0, width - 1 do
    if math.abs(x + 0.5 - width / 2) / 20 + math.abs(y + 0.5 - height / 2) / 13 <= 1 then
      pixels[(y * width + x) * 4 + 3] = 255  -- the alpha byte
    end
  end
end

local canvasWidth, canvasHeight, count, points =
  Quarnet.Skeinrow(pixels, width, height, 3, 0.25, 0, 0, 0, 0)
if canvasWidth == nil then error("Skeinrow gave no answer") end

print(string.format("canvas %d x %d, %d vertices", canvasWidth, canvasHeight, count))
for k = 1, count do
  print(string.format("%.17g %.17g", points[2 * k - 1], points[2 * k]))
end
