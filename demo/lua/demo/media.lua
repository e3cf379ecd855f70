-- Sound, pictures and motion: a looping chime from the package, a GIF from
-- the local web server the main job names in a platform message (the title
-- bar's spinner), a camera trailing a moving object in the layout's runner
-- viewport, the object's path drawn dashed and the frame rate.
local Layout = require("demo.layout")
local Scene = require("demo.scene")
local M = { frame = 0, reported = false }
local CENTRE, RADIUS = Engine.Vector3(8, 0, 8), 5

local function say(...)
  print("demo: " .. string.format(...))
end

function M.Start()
  local camObj = Scene.Own(Engine.SceneObject("MainCamera"))
  local cam = camObj:AddComponent(Engine.Camera)
  cam.Depth = 1
  Layout.Viewport("Runner", "Runner cam  ·  dashed path", cam)
  cam.BackgroundColor = Engine.Color(0.12, 0.1, 0.16, 1)
  M.follow = camObj:AddComponent(Core.CameraFollow)

  -- The runner: a marker circling the arena's centre, the camera behind and
  -- above it, looking down at it.
  M.runner = Scene.MeshObject("Runner", Scene.Quad(-0.35, -0.35, 0.35, 0.35, 0.15), "Unlit/Color",
                              Engine.Color(0.35, 0.75, 1, 1))
  M.follow:SetTarget(M.runner.Transform)
  M.follow:SetDistance(4)
  M.follow:SetHeight(3)
  camObj.Transform.EulerAngles = Engine.Vector3(42, 0, 0)

  -- The runner's path, drawn dashed in steps of 0.5.
  M.path = Engine.List()
  for i = 0, 8 do
    local a = i / 8 * 2 * math.pi
    M.path:Add(Engine.Vector3(CENTRE.x + math.cos(a) * RADIUS, 0.15, CENTRE.z + math.sin(a) * RADIUS))
  end
  Core.VectorLines.instance.lineMaterial = Engine.Material("Hidden/Lines")
  M.line = Core.Line(Core.LineType.Dashed, M.path, 0.5)

  -- The frame rate, drawn where the layout keeps room for it.
  Scene.Own(Engine.SceneObject("FPS")):AddComponent(Core.FpsShow)
  Core.FpsShow.ShowFPS = true

  local sound = Scene.Own(Engine.SceneObject("Chime"))
  M.source = sound:AddComponent(Engine.AudioSource)
  M.audio = sound:AddComponent(Core.AudioControl)
  M.audio:ResourceAsyncPlay("demo/chime", 0.6, true, false, 1)

  local picture = Layout.Box("Picture", require("demo.hud").spinner).SceneObject
  local raw = picture:AddComponent(Engine.RawImage)
  raw.RaycastTarget, raw.Enabled = false, false  -- shown once it has frames
  M.gif = picture:AddComponent(Core.GifController)
  M.gif.LoadGifComplete = function(ok, msg)
    say("gif loaded: %s%s, %d frames", tostring(ok), ok and "" or (" (" .. msg .. ")"), M.gif.FrameCount)
    raw.Enabled = ok
  end
  M.gif.FinishEvent:AddListener(function() M.loops = (M.loops or 0) + 1 end)
  -- After a restart the GIF's address comes from the store.
  local url = GameMain.RuntimeStore:GetString("demo.gif", nil)
  if url then M.PlayGif(url) end
end

function M.PlayGif(url)
  say("playing the gif from the local web server")
  M.gif:PlayLocalGifData(url)
  -- A copy of it downloaded into the writable folder.
  M.download = Core.DownloadUnit(url, Core.ConstInfo.WritablePath .. "/spinner-copy.gif", 30, false, nil, -1,
    function(u) say("downloaded a copy of the gif: %s, %d bytes", tostring(u.IsSuccess), u:GetDownSize()) end)
  M.download:Start()
end

function M.PlatformMessage(msg)
  local url = msg:match('"gif"%s*:%s*"([^"]+)"')
  if not url then return false end
  GameMain.RuntimeStore:SetString("demo.gif", url)
  M.PlayGif(url)
  return true
end

function M.Stop()
  if M.line then M.line:Cancel() end
end

function M.Update(dt)
  M.frame = M.frame + 1
  local t = Engine.Time.GameTime * 0.8
  M.runner.Transform.Position = Engine.Vector3(CENTRE.x + math.cos(t) * RADIUS, 0, CENTRE.z + math.sin(t) * RADIUS)
  M.follow:DoUpdate(dt)
  if M.frame == 20 and not M.reported then
    M.reported = true
    local p = M.follow.Transform.Position
    say("chime playing: %s; camera at (%.1f, %.1f, %.1f); dashed path drew %d segments; gif loops %d",
        tostring(M.audio.IsPlaying), p.x, p.y, p.z, #Engine.GL.FrameSegments, M.loops or 0)
  end
end

-- Hooks this module into the demo's boot, frames, platform messages and end.
function M.Attach(state)
  local boot, update, message, destroy = state.Boot, state.Update, state.PlatformMessage, state.Destroy
  state.Boot = function(...) boot(...); M.Start() end
  state.Update = function(dt) M.Update(dt); return update(dt) end
  state.PlatformMessage = function(msg) return M.PlatformMessage(msg) or message(msg) end
  state.Destroy = function() M.Stop(); destroy() end
end

return M
