-- LÖVE 11 settings for the Quarnet example: a resizable window, and only the modules
-- it uses (no sound, so it also runs where there is no audio device).
function love.conf(t)
  t.version = "11.0"
  t.identity = "quarnet-example"
  t.window.title = "Quarnet in LÖVE"
  t.window.width = 960
  t.window.height = 720
  t.window.resizable = true
  t.window.msaa = 4
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.modules.video = false
  t.modules.touch = false
end
