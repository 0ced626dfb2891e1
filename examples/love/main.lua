-- Quarnet in LÖVE 11: traces a PNG with the module and draws the path over the image
-- as a pen would, stroke by stroke.
--
--   love examples/love [--module-dir DIR] [IMAGE.png]
--   love examples/love --check SCREENSHOT.png [--module-dir DIR]
--   love examples/love --screenshot FILE.png [--module-dir DIR] [IMAGE.png]
--
-- --module-dir names the folder that holds Quarnet.so (for a build tree: build); the
-- environment variable QUARNET_MODULE_DIR does the same. Without either, the module is
-- looked for on LuaJIT's usual package.cpath, where `cmake --install` puts it.
--
-- Keys: up/down spacing, left/right angle, a/z threshold, j/k jitter, s next seed,
-- d coverage from dark ink instead of alpha, n next sample, space replay the pen,
-- escape quit. Drop a PNG on the window to trace it.
--
-- --check traces a generated image passed as ImageData:getPointer(), :getFFIPointer()
-- and :getString(), requires the same answer from all three, draws one frame, saves
-- it as SCREENSHOT.png and exits with 0 when everything held, 1 otherwise.
-- --screenshot saves the window once the pen has drawn two thirds of the path, and quits.

local Quarnet
local loadError

-- The samples next to this folder, each with settings that suit it.
local samples = {
  { file = "ring.png", spacing = 4, degrees = 0, threshold = 0, jitter = 0, seed = 1 },
  { file = "blob.png", spacing = 3, degrees = 0, threshold = 128, jitter = 0, seed = 1 },
  { file = "glyph.png", spacing = 5, degrees = 30, threshold = 64, jitter = 0, seed = 1,
    dark = true },
}

local state = {
  sample = 1,
  name = nil,         -- what is shown
  source = nil,       -- the ImageData as loaded, in rgba8
  decodedFormat = nil, -- the format LÖVE decoded the file to (rgba16 for a 16-bit PNG)
  pixels = nil,       -- the ImageData that is traced (the source, or its darkness)
  image = nil,        -- the source as a drawable Image
  settings = nil,
  trace = nil,        -- the module's answer
  message = nil,      -- why there is no trace
  pen = 0,            -- how many vertices the pen has reached
  check = nil,        -- the check mode's screenshot path
  screenshot = nil,   -- where --screenshot saves the window
}

local PATH_COLOUR = { 0.85, 0.12, 0.10, 1 }
local PEN_SECONDS = 2.5  -- the time the pen takes for a whole path

-- Arguments ------------------------------------------------------------------------

local function parseArguments(args)
  local options = { moduleDir = os.getenv("QUARNET_MODULE_DIR") }
  local i = 1
  while i <= #args do
    local a = args[i]
    if a == "--module-dir" then
      options.moduleDir, i = args[i + 1], i + 1
    elseif a == "--check" then
      options.check, i = args[i + 1], i + 1
    elseif a == "--screenshot" then
      options.screenshot, i = args[i + 1], i + 1
    else
      options.image = a
    end
    i = i + 1
  end
  return options
end

local function loadModule(moduleDir)
  if moduleDir and moduleDir ~= "" then
    package.cpath = moduleDir .. "/?.so;" .. package.cpath
  end
  local ok, result = pcall(require, "Quarnet")
  if ok then
    Quarnet = result
  else
    loadError = "Quarnet could not be loaded: " .. tostring(result)
  end
end

-- Tracing --------------------------------------------------------------------------

-- The same image with coverage taken from dark ink on a light page:
-- (1 - luminance) x alpha, with sRGB weights.
local function darkness(imageData)
  local copy = imageData:clone()
  copy:mapPixel(function(_, _, r, g, b, a)
    local luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return r, g, b, (1 - luminance) * a
  end)
  return copy
end

-- Traces imageData with the module, the pixels given as `pixels` (by default
-- imageData:getPointer()). Returns the answer {width, height, count, points, ms}, or
-- nil and a message.
local function traceImageData(imageData, settings, pixels)
  if not Quarnet then return nil, loadError end
  local format = imageData:getFormat()
  if format ~= "rgba8" then
    return nil, ("This image is %s. Quarnet reads 4-byte pixels, so it needs rgba8 "
      .. "(8 bits per channel)."):format(format)
  end
  local w, h = imageData:getDimensions()
  local start = love.timer.getTime()
  local canvasW, canvasH, count, points = Quarnet.Skeinrow(pixels or imageData:getPointer(),
    w, h, settings.spacing, math.rad(settings.degrees), settings.threshold,
    settings.jitter, settings.jitter, settings.seed)
  local ms = (love.timer.getTime() - start) * 1000
  if canvasW == nil then return nil, "Quarnet gave no answer for this image." end
  return { width = canvasW, height = canvasH, count = count,
           points = type(points) == "table" and points or {}, ms = ms }
end

local function retrace()
  state.trace, state.message = nil, nil
  if not state.source then return end
  local ok, trace, message = pcall(traceImageData, state.pixels, state.settings)
  if ok then
    state.trace, state.message = trace, message
  else
    state.message = tostring(trace)
  end
  if state.trace and state.trace.count == 0 then
    state.message = "Nothing is covered at this threshold."
  end
  state.pen = 0
end

local function usePixels()
  if state.source and state.settings.dark and state.source:getFormat() == "rgba8" then
    state.pixels = darkness(state.source)
  else
    state.pixels = state.source
  end
end

-- Shows `imageData` (or a message when it is nil) under `name` with `settings`.
local function show(name, imageData, settings, message)
  state.name, state.source, state.settings = name, imageData, settings
  state.image = imageData and love.graphics.newImage(imageData) or nil
  usePixels()
  retrace()
  if message then state.message = message end
end

-- LÖVE keeps a 16-bit PNG as rgba16 (and a float image as rgba16f or rgba32f), whose
-- pixels are 8 bytes or more; Quarnet reads 4-byte pixels. Such an image is copied into
-- an rgba8 ImageData, each channel rounded to 8 bits, as the skeinrow command reads it.
local function asRgba8(imageData)
  if imageData:getFormat() == "rgba8" then return imageData end
  local w, h = imageData:getDimensions()
  local copy = love.image.newImageData(w, h, "rgba8")
  copy:mapPixel(function(x, y) return imageData:getPixel(x, y) end)
  return copy
end

-- The image in `bytes` as rgba8, and the format LÖVE decoded it to; or nil and a message.
local function imageFromBytes(bytes, name)
  local ok, result = pcall(function()
    return love.image.newImageData(love.filesystem.newFileData(bytes, name))
  end)
  if not ok then return nil, name .. " is not an image LÖVE can read." end
  return asRgba8(result), nil, result:getFormat()
end

local function readFile(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local bytes = file:read("*a")
  file:close()
  return bytes
end

local function copySettings(from)
  local s = {}
  for k, v in pairs(from) do s[k] = v end
  return s
end

local function showSample(index)
  state.sample = (index - 1) % #samples + 1
  local sample = samples[state.sample]
  local path = love.filesystem.getSource() .. "/../" .. sample.file
  local bytes = readFile(path)
  if not bytes then
    show(sample.file, nil, copySettings(sample), "Can't read " .. path)
    return
  end
  local imageData, message, format = imageFromBytes(bytes, sample.file)
  show(sample.file, imageData, copySettings(sample), message)
  state.decodedFormat = format
end

-- Shows the image in the file at `path`, whose contents are `bytes`, with the settings
-- of the sample of that name, or of the first sample.
local function showFile(path, bytes)
  local name = path:match("[^/\\]+$") or path
  local settings = samples[1]
  for _, sample in ipairs(samples) do
    if sample.file == name then settings = sample end
  end
  local imageData, message, format = imageFromBytes(bytes, name)
  show(name, imageData, copySettings(settings), message)
  state.decodedFormat = format
end

-- Drawing --------------------------------------------------------------------------

-- The scale and centre that fit the traced canvas (and the image) in the window,
-- below the text at the top.
local function layout()
  local ww, wh = love.graphics.getDimensions()
  local top = 70
  local w, h = 1, 1
  if state.trace and state.trace.count > 0 then
    w, h = state.trace.width, state.trace.height
  end
  if state.source then
    local iw, ih = state.source:getDimensions()
    local a = math.rad(state.settings.degrees)
    w = math.max(w, math.abs(iw * math.cos(a)) + math.abs(ih * math.sin(a)), 1)
    h = math.max(h, math.abs(iw * math.sin(a)) + math.abs(ih * math.cos(a)), 1)
  end
  local scale = math.min((ww - 40) / w, (wh - top - 30) / h)
  return ww / 2, top + (wh - top) / 2, scale
end

local function drawPath(points, upTo, scale)
  local full = math.floor(upTo)
  local line = {}
  for k = 1, math.min(full, #points / 2) do
    line[#line + 1] = points[2 * k - 1]
    line[#line + 1] = points[2 * k]
  end
  -- the stroke the pen is drawing now
  local x, y = line[#line - 1], line[#line]
  if full < #points / 2 and full >= 1 then
    local t = upTo - full
    x = points[2 * full - 1] + (points[2 * full + 1] - points[2 * full - 1]) * t
    y = points[2 * full] + (points[2 * full + 2] - points[2 * full]) * t
    line[#line + 1], line[#line + 2] = x, y
  end
  love.graphics.setColor(PATH_COLOUR)
  love.graphics.setLineWidth(1.6 / scale)
  love.graphics.setLineJoin("bevel")
  if #line >= 4 then love.graphics.line(line) end
  if x and full < #points / 2 then love.graphics.circle("fill", x, y, 3 / scale) end
end

local function hud()
  love.graphics.setColor(0.1, 0.1, 0.12, 1)
  local s = state.settings or {}
  local lines = {}
  if state.source then
    local w, h = state.source:getDimensions()
    lines[1] = ("%s  %d x %d   spacing %d   angle %d°   threshold %d   jitter %d   seed %d   %s"):format(
      state.name, w, h, s.spacing, s.degrees, s.threshold, s.jitter, s.seed,
      s.dark and "coverage: dark ink" or "coverage: alpha")
    if state.decodedFormat and state.decodedFormat ~= "rgba8" then
      lines[1] = lines[1] .. "   (" .. state.decodedFormat .. ", read as rgba8)"
    end
  else
    lines[1] = state.name or ""
  end
  if state.trace and state.trace.count > 0 then
    lines[2] = ("%d vertices on a %d x %d canvas, traced in %.3f ms"):format(
      state.trace.count, state.trace.width, state.trace.height, state.trace.ms)
  else
    lines[2] = state.message or ""
  end
  lines[3] = "up/down spacing  left/right angle  a/z threshold  j/k jitter  s seed  "
    .. "d dark ink  n next sample  space replay  (drop a PNG to trace it)"
  love.graphics.print(table.concat(lines, "\n"), 12, 8)
end

function love.draw()
  love.graphics.clear(0.97, 0.96, 0.93, 1)
  local cx, cy, scale = layout()
  love.graphics.push()
  love.graphics.translate(cx, cy)
  love.graphics.scale(scale)
  if state.image then
    -- The module turns the path about the image's centre by the angle, y pointing down;
    -- the image turns with it.
    local w, h = state.image:getDimensions()
    state.image:setFilter("nearest", "nearest")
    love.graphics.setColor(1, 1, 1, 0.3)
    love.graphics.draw(state.image, 0, 0, -math.rad(state.settings.degrees), 1, 1, w / 2, h / 2)
  end
  if state.trace and state.trace.count > 0 then
    drawPath(state.trace.points, state.pen, scale)
  end
  love.graphics.pop()
  hud()
end

function love.update(dt)
  if state.trace and state.trace.count > 0 and state.pen < state.trace.count then
    local speed = math.max(state.trace.count / PEN_SECONDS, 20)
    state.pen = math.min(state.pen + math.max(speed * dt, 0), state.trace.count)
    if state.pen < 1 then state.pen = 1 end
  end
end

-- Keys and dropped files ------------------------------------------------------------

local changes = {
  up = function(s) s.spacing = s.spacing + 1 end,
  down = function(s) s.spacing = math.max(1, s.spacing - 1) end,
  right = function(s) s.degrees = (s.degrees + 5) % 360 end,
  left = function(s) s.degrees = (s.degrees - 5) % 360 end,
  a = function(s) s.threshold = math.min(254, s.threshold + 16) end,
  z = function(s) s.threshold = math.max(0, s.threshold - 16) end,
  k = function(s) s.jitter = s.jitter + 1 end,
  j = function(s) s.jitter = math.max(0, s.jitter - 1) end,
  s = function(s) s.seed = s.seed + 1 end,
}

local function applyKey(key)
  if key == "escape" then
    love.event.quit()
  elseif key == "n" then
    showSample(state.sample + 1)
  elseif key == "space" then
    state.pen = 0
  elseif key == "d" and state.settings then
    state.settings.dark = not state.settings.dark
    usePixels()
    retrace()
  elseif changes[key] and state.settings then
    changes[key](state.settings)
    retrace()
  end
end

function love.keypressed(key)
  if not state.check then applyKey(key) end
end

function love.filedropped(file)
  if state.check then return end
  file:open("r")
  local bytes = file:read()
  file:close()
  showFile(file:getFilename(), bytes)
end

-- The check mode --------------------------------------------------------------------

local failures = {}
local function expect(ok, what)
  if not ok then failures[#failures + 1] = what end
end

local function sameTrace(a, b)
  if not (a and b) then return false end
  if a.width ~= b.width or a.height ~= b.height or a.count ~= b.count then return false end
  if #a.points ~= #b.points then return false end
  for i = 1, #a.points do
    if a.points[i] ~= b.points[i] then return false end
  end
  return true
end

-- A 320 x 240 rgba8 image: a ring and a slanted bar with soft, uneven alpha.
local function generatedImage()
  local data = love.image.newImageData(320, 240)
  data:mapPixel(function(x, y)
    local d = math.sqrt((x - 120) ^ 2 + (y - 120) ^ 2)
    local a = 0
    if d > 40 and d < 95 then a = 0.55 + 0.45 * math.cos(d / 9) end
    if math.abs((x - 230) - (y - 120) * 0.4) < 22 and y > 30 and y < 210 then a = 0.9 end
    return x / 320, y / 240, 0.5, a
  end)
  return data
end

-- Every sample, every key and a file that is not an image, as a user would give them:
-- each gives a path or a message.
local function checkInteraction()
  for i, sample in ipairs(samples) do
    showSample(i)
    expect(state.trace and state.trace.count > 0, sample.file .. " gives a path: "
      .. tostring(state.message))
  end
  showSample(1)
  local moves = { up = true, down = true, right = true, left = true, k = true, s = true,
                  j = true, n = true }
  for _, key in ipairs({ "up", "down", "down", "right", "left", "a", "z", "k", "s", "j", "d",
                         "d", "space", "n" }) do
    local before = state.trace
    applyKey(key)
    expect(state.trace and state.trace.count > 0, "key " .. key .. " gives a path: "
      .. tostring(state.message))
    if moves[key] then
      expect(not sameTrace(before, state.trace), "key " .. key .. " changes the path")
    end
  end
  expect(state.sample == 2, "key n shows the next sample")
  showFile("notes.txt", "not a PNG at all")
  expect(state.trace == nil and tostring(state.message):find("not an image", 1, true),
    "a file that is not an image gives a message")
end

local function startCheck()
  if not Quarnet then
    expect(false, loadError)
    return
  end
  checkInteraction()
  local data = generatedImage()
  local settings = { spacing = 5, degrees = 20, threshold = 60, jitter = 1, seed = 3 }
  local byPointer, message = traceImageData(data, settings, data:getPointer())
  local byFfi = traceImageData(data, settings, data:getFFIPointer())
  local byString = traceImageData(data, settings, data:getString())
  expect(byPointer ~= nil, "getPointer(): " .. tostring(message))
  expect(byPointer and byPointer.count >= 20, "getPointer(): a path of 20 vertices or more")
  expect(type(data:getFFIPointer()) == "cdata", "getFFIPointer() gives a cdata")
  expect(sameTrace(byPointer, byFfi), "getFFIPointer() gives the same answer as getPointer()")
  expect(sameTrace(byPointer, byString), "getString() gives the same answer as getPointer()")
  local deep = love.image.newImageData(8, 8, "rgba16")
  local refused, why = traceImageData(deep, settings)
  expect(refused == nil and tostring(why):find("rgba8", 1, true) ~= nil,
    "an rgba16 ImageData is refused with a message naming rgba8")

  -- A 16-bit PNG file of the same pixels, each channel a quarter of an 8-bit step off
  -- (else the encoder would store 8 bits), is read as rgba8 and traced as the 8-bit image.
  local function nudge(c) return c < 1 and c + 64 / 65535 or c - 64 / 65535 end
  local wide = love.image.newImageData(320, 240, "rgba16")
  wide:mapPixel(function(x, y)
    local r, g, b, a = data:getPixel(x, y)
    return nudge(r), nudge(g), nudge(b), nudge(a)
  end)
  local png16 = wide:encode("png"):getString()
  local decoded = love.image.newImageData(love.filesystem.newFileData(png16, "deep.png"))
  expect(decoded:getFormat() == "rgba16", "LÖVE decodes a 16-bit PNG as rgba16, not "
    .. decoded:getFormat())
  showFile("deep.png", png16)
  expect(state.source and state.source:getFormat() == "rgba8", "a 16-bit PNG is read as rgba8")
  expect(state.decodedFormat == "rgba16", "the 16-bit PNG's own format is kept for the display")
  expect(state.trace and sameTrace(state.trace, traceImageData(data, copySettings(samples[1]))),
    "a 16-bit PNG gives the path of the same pixels in 8 bits: " .. tostring(state.message))

  show("generated image", data, settings)
  state.trace = byPointer
  state.pen = byPointer and byPointer.count or 0
  state.checked = byPointer
end

-- Counts the pixels of the path's colour in a screenshot.
local function pathPixels(shot)
  local count = 0
  local w, h = shot:getDimensions()
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local r, g, b = shot:getPixel(x, y)
      if r > 0.6 and g < 0.35 and b < 0.35 then count = count + 1 end
    end
  end
  return count
end

local function finishCheck(shot)
  local painted = pathPixels(shot)
  expect(painted > 500, "the screenshot shows the path (" .. painted .. " path pixels)")
  local file = io.open(state.check, "wb")
  expect(file ~= nil, "the screenshot can be written to " .. state.check)
  if file then
    file:write(shot:encode("png"):getString())
    file:close()
  end
  if #failures == 0 then
    print(("love check passed: getPointer, getFFIPointer and getString agree on %d vertices; "
      .. "%d path pixels in %s"):format(state.checked.count, painted, state.check))
    love.event.quit(0)
  else
    for _, f in ipairs(failures) do print("love check FAILED: " .. f) end
    love.event.quit(1)
  end
end

-- Saves a screenshot of the window as a PNG file at `path`, then quits.
local function saveAndQuit(path)
  return function(shot)
    local file = assert(io.open(path, "wb"))
    file:write(shot:encode("png"):getString())
    file:close()
    love.event.quit(0)
  end
end

-- The check mode takes its screenshot of the first frame; --screenshot takes one when
-- the pen has drawn two thirds of the path.
local shotTaken = false
local drawFrame = love.draw
function love.draw()
  drawFrame()
  if shotTaken then return end
  if state.check then
    shotTaken = true
    love.graphics.captureScreenshot(finishCheck)
  elseif state.screenshot and (not state.trace or state.pen >= state.trace.count * 2 / 3) then
    shotTaken = true
    love.graphics.captureScreenshot(saveAndQuit(state.screenshot))
  end
end

-- In the check mode an error ends the run with status 1 instead of LÖVE's error screen.
local defaultErrorHandler = love.errorhandler or love.errhand
function love.errorhandler(message)
  if not state.check then return defaultErrorHandler(message) end
  print("love check FAILED: " .. debug.traceback(tostring(message), 2))
  return function() return 1 end
end

-- Start ----------------------------------------------------------------------------

function love.load(args)
  local options = parseArguments(args or {})
  state.check = options.check
  state.screenshot = options.screenshot
  loadModule(options.moduleDir)
  love.graphics.setFont(love.graphics.newFont(13))
  if options.check then
    startCheck()
  elseif options.image then
    local bytes = readFile(options.image)
    if bytes then
      showFile(options.image, bytes)
    else
      show(options.image, nil, copySettings(samples[1]), "Can't read " .. options.image)
    end
  else
    showSample(1)
  end
end
