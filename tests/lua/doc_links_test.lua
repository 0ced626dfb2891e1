-- Every link of the documentation leads somewhere: starting from README.md, each
-- relative link must name a file or folder of the checkout, each #anchor a heading of
-- its page (as GitHub names headings), and every page given on the command line must
-- be reached from the README. Links in code (fenced blocks, `spans`) are not links.
-- A small set of literal pages is checked first, so that the checker itself is shown
-- to find what it should.
-- Usage: lua5.1 doc_links_test.lua SOURCE_DIR [PAGE.md ...]   (pages relative to it)

local failed = 0
local function check(ok, name)
  if not ok then
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

-- The anchor GitHub gives a heading: lower case; letters, digits, spaces, '-' and
-- '_' kept, everything else dropped; spaces become '-'. Of the letters beyond ASCII
-- only the Latin-1 ones (UTF-8 C3 xx) are known here; any other byte above 127
-- answers nil, so that such a heading is reported rather than guessed at.
local function HeadingAnchor(text)
  local out = {}
  local i = 1
  while i <= #text do
    local b = text:byte(i)
    if b < 128 then
      local c = string.char(b)
      if c:match("[%w_%-]") then
        out[#out + 1] = c:lower()
      elseif c == " " then
        out[#out + 1] = "-"
      end
      i = i + 1
    elseif b == 0xC3 and i < #text then
      local second = text:byte(i + 1)
      if second == 0x97 or second == 0xB7 then -- the multiplication and division signs
        -- dropped, as symbols
      elseif second >= 0x80 and second <= 0x9E then
        out[#out + 1] = string.char(0xC3, second + 0x20)
      else
        out[#out + 1] = string.char(0xC3, second)
      end
      i = i + 2
    else
      return nil
    end
  end
  return table.concat(out)
end

-- The page's lines, each without its code spans, and empty inside fenced code blocks.
local function ProseLines(text)
  local lines, inFence = {}, false
  for line in (text .. "\n"):gmatch("(.-)\n") do
    if line:match("^%s*```") then
      inFence = not inFence
      lines[#lines + 1] = ""
    elseif inFence then
      lines[#lines + 1] = ""
    else
      lines[#lines + 1] = (line:gsub("`[^`]*`", "code"))
    end
  end
  return lines
end

-- The anchors of a page's headings, numbered -1, -2 ... when a heading repeats; and
-- the headings that have no anchor known here.
local function PageAnchors(text)
  local anchors, seen, unknown = {}, {}, {}
  local inFence = false
  for line in (text .. "\n"):gmatch("(.-)\n") do
    if line:match("^%s*```") then
      inFence = not inFence
    elseif not inFence then
      local heading = line:match("^#+%s+(.-)%s*$")
      if heading then
        local anchor = HeadingAnchor(heading)
        if anchor == nil then
          unknown[#unknown + 1] = heading
        else
          local n = seen[anchor]
          seen[anchor] = (n or -1) + 1
          anchors[n and (anchor .. "-" .. (n + 1)) or anchor] = true
        end
      end
    end
  end
  return anchors, unknown
end

-- The folder part of a relative path ("" for a top-level file), and a path with its
-- "x/../" steps folded.
local function Folder(path) return path:match("^(.*/)") or "" end
local function Fold(path)
  local parts = {}
  for part in path:gmatch("[^/]+") do
    if part == ".." and #parts > 0 and parts[#parts] ~= ".." then
      parts[#parts] = nil
    elseif part ~= "." then
      parts[#parts + 1] = part
    end
  end
  return table.concat(parts, "/")
end

-- Follows the links from `start`. readPage(path) gives a page's text or nil;
-- exists(path) says whether a file or folder is there. Answers the problems found,
-- one line each in the order met, and the set of pages reached.
local function CheckLinks(start, readPage, exists)
  local problems, reached, queue, anchorsOf = {}, {}, { start }, {}
  local function anchors(page)
    if anchorsOf[page] == nil then
      local text = readPage(page)
      local found, unknown = PageAnchors(text or "")
      for _, heading in ipairs(unknown) do
        problems[#problems + 1] = page .. ": heading '" .. heading .. "' has characters whose anchor is not known"
      end
      anchorsOf[page] = found
    end
    return anchorsOf[page]
  end
  reached[start] = true
  local k = 1
  while k <= #queue do
    local page = queue[k]
    k = k + 1
    local text = readPage(page)
    if text == nil then
      problems[#problems + 1] = page .. ": cannot be read"
    else
      for number, line in ipairs(ProseLines(text)) do
        for target in line:gmatch("%]%(([^%)%s]*)[^%)]*%)") do
          local where = page .. ":" .. number .. ": (" .. target .. ")"
          if target:match("^%a[%w+.-]*:") then
            -- a URL: not followed
          else
            local path, anchor = target:match("^([^#]*)#?(.*)$")
            local hasAnchor = target:find("#", 1, true) ~= nil
            local file = path == "" and page or Fold(Folder(page) .. path)
            if path ~= "" and (file == "" or file:sub(1, 2) == ".." or not exists(file)) then
              problems[#problems + 1] = where .. " names nothing"
            elseif hasAnchor and not file:match("%.md$") then
              problems[#problems + 1] = where .. " has an anchor on a page that is not Markdown"
            elseif hasAnchor and not anchors(file)[anchor] then
              problems[#problems + 1] = where .. " names no heading of " .. file
            end
            if path ~= "" and file:match("%.md$") and exists(file) and not reached[file] then
              reached[file] = true
              queue[#queue + 1] = file
            end
          end
        end
      end
    end
  end
  return problems, reached
end

-- The checker on literal pages: each fault it must find, and links it must pass.
do
  local pages = {
    ["README.md"] = table.concat({
      "# Quarnet",
      "## The `skeinrow` command: options",
      "## Twice", "## Twice",
      "[ok](docs/a.md#the-module-in-löve) [ok](#the-skeinrow-command-options) [ok](#twice-1)",
      "[ok](docs/) ![ok](docs/a.md) [ok](https://example.org/x.md#nothing) [ok](#quarnet)",
      "[bad](docs/missing.md) [bad](#twice-2) [bad](docs/a.md#nothing)",
      "`[not a link](docs/nothing.md)` [bad](../outside.md) [bad](LICENSE#x)",
      "```", "[not a link](nowhere.md)", "```",
    }, "\n"),
    ["docs/a.md"] = "# The module in LÖVE\n## 80 × 60\n[ok](../README.md#twice) [bad](b.md#the-module)\n",
    ["docs/b.md"] = "# The module in detail\n",
  }
  local files = { ["docs"] = true, ["LICENSE"] = true }
  local function readPage(path) return pages[path] end
  local function exists(path) return pages[path] ~= nil or files[path] ~= nil end
  local problems, reached = CheckLinks("README.md", readPage, exists)
  local expected = {
    "README.md:7: (docs/missing.md) names nothing",
    "README.md:7: (#twice-2) names no heading of README.md",
    "README.md:7: (docs/a.md#nothing) names no heading of docs/a.md",
    "README.md:8: (../outside.md) names nothing",
    "README.md:8: (LICENSE#x) has an anchor on a page that is not Markdown",
    "docs/a.md:3: (b.md#the-module) names no heading of docs/b.md",
  }
  check(#problems == #expected, "literal pages: " .. #problems .. " problems, expected " .. #expected)
  for i = 1, math.max(#problems, #expected) do
    check(problems[i] == expected[i], "literal pages: problem " .. i .. " is '" .. tostring(problems[i])
      .. "', expected '" .. tostring(expected[i]) .. "'")
  end
  check(reached["docs/a.md"] and reached["docs/b.md"], "literal pages: both linked pages reached")
  check(HeadingAnchor("80 × 60") == "80--60", "the multiplication sign is dropped")
  check(HeadingAnchor("Lua 5.2, 5.3 and 5.4") == "lua-52-53-and-54", "dots and commas are dropped")
  check(HeadingAnchor("A — B") == nil, "an unknown character is reported")
end

-- The checkout's own pages.
local root = assert(arg[1], "usage: doc_links_test.lua SOURCE_DIR [PAGE.md ...]")
local function readPage(path)
  local file = io.open(root .. "/" .. path, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end
local function exists(path)
  local file = io.open(root .. "/" .. path, "rb")
  if file then
    file:close()
    return true
  end
  -- a folder: its "." entry opens on Linux
  file = io.open(root .. "/" .. path .. "/.", "rb")
  if file then
    file:close()
    return true
  end
  return false
end
local problems, reached = CheckLinks("README.md", readPage, exists)
for _, problem in ipairs(problems) do check(false, problem) end
for i = 2, #arg do
  check(reached[arg[i]], arg[i] .. " is not reached from README.md")
end
local count = 0
for _ in pairs(reached) do count = count + 1 end
check(count >= 2, "README.md links to other pages")

if failed > 0 then
  print(failed .. " checks failed")
  os.exit(1)
end
print("doc links: " .. count .. " pages reached from README.md, every link leads somewhere")
