-- Sound, pictures and motion: a looping chime from the package, a GIF from
-- the local web server the main job names in a platform message, a camera
-- trailing a moving object, the object's path drawn dashed and the frame
-- rate.
local M = { frame = 0, reported = false }

local function say(...)
  print("demo: " .. string.format(...))
end

function M.Start()
  local camObj = Engine.SceneObject("MainCamera")
  local cam = camObj:AddComponent(Engine.Camera)
  -- The runner's view: a picture in the lower left corner.
  cam.Depth = 1
  cam.Rect = Engine.Rect(0, 0, 0.34, 0.3)
  cam.BackgroundColor = Engine.Color(0.12, 0.1, 0.16, 1)
  M.follow = camObj:AddComponent(Core.CameraFollow)

  M.runner = Engine.SceneObject("Runner")
  M.follow:SetTarget(M.runner.Transform)
  M.follow:SetDistance(4)
  M.follow:SetHeight(3)

  -- The runner's path, drawn dashed in steps of 0.5.
  M.path = Engine.List()
  for i = 0, 8 do
    local a = i / 8 * 2 * math.pi
    M.path:Add(Engine.Vector3(math.cos(a) * 5, 0, math.sin(a) * 5))
  end
  Core.VectorLines.instance.lineMaterial = Engine.Material("Hidden/Lines")
  M.line = Core.Line(Core.LineType.Dashed, M.path, 0.5)

  -- The frame rate, top left of the lower half.
  Engine.SceneObject("FPS"):AddComponent(Core.FpsShow)
  Core.FpsShow.ShowFPS = true

  local sound = Engine.SceneObject("Chime")
  M.source = sound:AddComponent(Engine.AudioSource)
  M.audio = sound:AddComponent(Core.AudioControl)
  M.audio:ResourceAsyncPlay("demo/chime", 0.6, true, false, 1)

  local picture = Engine.SceneObject("Picture")
  picture:AddComponent(Engine.RawImage)
  M.gif = picture:AddComponent(Core.GifController)
  M.gif.LoadGifComplete = function(ok, msg)
    say("gif loaded: %s%s, %d frames", tostring(ok), ok and "" or (" (" .. msg .. ")"), M.gif.FrameCount)
  end
  M.gif.FinishEvent:AddListener(function() M.loops = (M.loops or 0) + 1 end)
end

function M.PlatformMessage(msg)
  local url = msg:match('"gif"%s*:%s*"([^"]+)"')
  if not url then return false end
  say("playing the gif from the local web server")
  M.gif:PlayLocalGifData(url)
  return true
end

function M.Update(dt)
  M.frame = M.frame + 1
  local t = Engine.Time.GameTime * 0.8
  M.runner.Transform.Position = Engine.Vector3(math.cos(t) * 5, 0, math.sin(t) * 5)
  M.follow:DoUpdate(dt)
  if M.frame == 20 and not M.reported then
    M.reported = true
    local p = M.follow.Transform.Position
    say("chime playing: %s; camera at (%.1f, %.1f, %.1f); dashed path drew %d segments; gif loops %d",
        tostring(M.audio.IsPlaying), p.x, p.y, p.z, #Engine.GL.FrameSegments, M.loops or 0)
  end
end

-- Hooks this module into the demo's boot, frames and platform messages.
function M.Attach(state)
  local boot, update, message = state.Boot, state.Update, state.PlatformMessage
  state.Boot = function(...) boot(...); M.Start() end
  state.Update = function(dt) M.Update(dt); return update(dt) end
  state.PlatformMessage = function(msg) return M.PlatformMessage(msg) or message(msg) end
end

return M
