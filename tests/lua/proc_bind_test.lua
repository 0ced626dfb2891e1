-- A host started with OMP_PROC_BIND set: GCC's OpenMP runtime binds the thread that
-- loads it to its first place as it starts, and requiring the module loads it. The
-- host's thread keeps the cores it had, and so do the processes it starts; calls
-- answer as before.
-- Usage: OMP_PROC_BIND=true lua5.1|luajit proc_bind_test.lua BUILD_DIR
package.cpath = (arg[1] or "build") .. "/?.so;" .. package.cpath

local passed, failed = 0, 0
local function check(ok, name)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    print("FAILED: " .. name)
  end
end

-- The cores a status text allows, as Linux lists them ("0-7").
local function allowed(text) return text and text:match("Cpus_allowed_list:%s*([^\n]*)") end
local function own_cores()
  local file = io.open("/proc/self/status")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return allowed(text)
end

local before = own_cores()
if not before then
  print("skipped: no /proc/self/status to read the cores from")
  os.exit(0)
end
check(os.getenv("OMP_PROC_BIND") ~= nil, "runs with OMP_PROC_BIND set")
local Quarnet = require "Quarnet"
check(own_cores() == before, "the host keeps cores " .. before .. " (now " .. tostring(own_cores()) .. ")")
local child = io.popen("cat /proc/self/status")
local child_cores = allowed(child:read("*a"))
child:close()
check(child_cores == before, "a process it starts gets cores " .. before .. " (got " .. tostring(child_cores) .. ")")

-- Nothing covered in 2048 x 2048 pixels: every row is read, on several threads where
-- the cores are idle.
local side = 2048
local w, h, n, rest = Quarnet.Skeinrow(("\0"):rep(side * side * 4), side, side, 1, 0, 127, 0, 0, 0)
check(w == side and h == side and n == 0 and rest == 0, "a large call over nothing covered")
check(own_cores() == before, "the host keeps its cores after the call")

print(string.format("%d passed, %d failed", passed, failed))
os.exit(failed == 0 and 0 or 1)
