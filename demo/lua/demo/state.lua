-- The demo's state and steps.
-- It runs until it is closed. Asked to quit when done (the platform message
-- {"quitWhenDone":true}, as the main job sends), it quits once it has its
-- server's answers and has run `minFrames` frames, or gives up waiting after
-- `patience` seconds. What the platform said is kept in the runtime store,
-- which outlives a restart of the scripts.
local M = { frames = 0, patience = 60, received = 0, connected = false, quitWhenDone = false }
local TextUI = require("demo.text_ui")
local Hud = require("demo.hud")
local Scene = require("demo.scene")

local OP_ECHO, OP_PUSH, OP_PUSHED = 1001, 9001, 9100

local function say(...)
  print("demo: " .. string.format(...))
end

function M.Boot()
  local C = Core.ConstInfo
  say("versions raw %s, in use %s, branch %s, svn %s", C.RawVersion, C.Version, C.RawBranch, C.RawSvnNo)
  say("android build: %s, writable path set: %s", tostring(Core.MicroDefine.sTAVIK_ANDROID), tostring(#C.WritablePath > 0))
  say("free disk: %s", GameMain.GetFreeDiskSpace() > 0 and "known" or "unknown")
  say("started at %s, rolled a %d", os.date("%H:%M:%S"), math.random(1, 6))

  local store = GameMain.RuntimeStore
  store:SetInt("boots", store:GetInt("boots", 0) + 1)
  M.quitWhenDone = store:GetInt("demo.quitWhenDone", 0) == 1

  local node = Scene.Own(Engine.SceneObject("DemoRoot"))
  node.Transform.LocalPosition = Engine.Vector3(1, 2, 3)
  say("scene object %s at %s", node.Name, tostring(node.Transform.LocalPosition.y))
  M.node = node

  M.Content()
  M.Battle()
  Scene.Build()
  require("demo.ui_list").Start(M)
  if store:GetInt("boots", 0) > 1 then
    Hud.Status(string.format("Started again (boot %d).", store:GetInt("boots", 0)))
  end

  local net = GameMain.NetworkManager
  net:Start(1)
  net.OnConnectSuccess = function(channel)
    M.connected = true
    Hud.Connection("connected", M.server)
    say("connected on channel %d", channel)
    net:SendSerializedMsg(OP_ECHO, "hello server", 0, channel)
    net:SendSerializedMsg(OP_PUSH, "3;8", 0, channel)
  end
  net.OnConnectFailed = function(ec, channel)
    Hud.Connection("failed", M.server)
    say("connect failed on channel %d, ec=%d", channel, ec)
  end
  net.OnConnectLost = function(ec, channel)
    say("connection lost on channel %d, ec=%d", channel, ec)
    -- (after a restart, the close of the former run's connection comes first)
    if M.connected then Hud.Connection("lost", M.server) end
    M.connected = false
  end
  local server = store:GetString("demo.server", nil)
  if server then M.Connect(server) end
end

function M.Connect(server)
  M.server = server
  Hud.Connection("connecting", server)
  local host, port = server:match("^(.*):(%d+)$")
  GameMain.NetworkManager:Connect(host, tonumber(port), 0)
end

-- The scripts stop (the game quits, or restarts after the fatal-error
-- page): the connection closes and the demo's objects go.
function M.Destroy()
  if GameMain.NetworkManager:IsConnect(0) then GameMain.NetworkManager:DisConnect(0) end
  Scene.TakeDown()
end

-- A text file, a bundle and an instance of its template from the package.
function M.Content()
  local res = GameMain.ResManager
  say("motd: %s", (res:LoadTextFlatten("motd.txt") or "?"):gsub("%s+$", ""))
  local hero = Scene.Own(res:CreateFromPrefab("demo/Hero"))
  local prefab = hero:GetComponent(Core.RRPrefab)
  local weapon = prefab.Variables:Get(0)
  say("template %s instantiated as %s; its %s is %s at height %.1f", prefab.PrefabName, hero.Name, weapon.Name,
      weapon.Node.Name, weapon.Node.Transform.Position.y)
  say("bundle references held: %d", prefab.Resource.RefCount)
  M.hero = hero
end

-- Fog of war on the arena map, and a quadtree query among a few obstacles.
function M.Battle()
  local fog = Core.BattleFogGridManager()
  assert(fog:InitFromFile("maps/arena.json"), "the arena map did not load")
  fog:Compute(8.5, 8.5)
  local seen = 0
  for y = 0, fog.YCount - 1 do
    for x = 0, fog.XCount - 1 do
      if fog:IsVisible(x, y) then seen = seen + 1 end
    end
  end
  say("fog: %d of %d cells visible from the centre, behind the wall hidden: %s", seen, fog.XCount * fog.YCount,
      tostring(not fog:IsVisible(12, 8)))

  local tree = Core.QuadTree()
  tree:Init(0, 0, 16, 16, 4)
  for i = 0, 7 do
    local box = Core.PolyBox()
    box.P0, box.P1, box.P2, box.P3 = Engine.Vector2(i * 2, 1), Engine.Vector2(i * 2 + 1, 1),
        Engine.Vector2(i * 2 + 1, 2), Engine.Vector2(i * 2, 2)
    tree:Add(box, i)
  end
  local probe = Core.PolyCircle()
  probe.Center, probe.Radius = Engine.Vector2(5, 1.5), 1.2
  local hits = Engine.List()
  tree:FindCollision(probe, hits)
  say("quadtree: a circle at (5, 1.5) touches %d of 8 boxes", hits.Count)
end

function M.PlatformMessage(msg)
  local host, port = msg:match('"server"%s*:%s*"([^"]+)".-"port"%s*:%s*(%d+)')
  if host then
    say("platform says: game server at %s:%s", host, port)
    GameMain.RuntimeStore:SetString("demo.server", host .. ":" .. port)
    M.Connect(host .. ":" .. port)
  elseif msg:match('"quitWhenDone"%s*:%s*true') then
    say("platform says: quit when done")
    GameMain.RuntimeStore:SetInt("demo.quitWhenDone", 1)
    M.quitWhenDone = true
  else
    say("platform message: %s", msg)
  end
  return true
end

function M.NetMessage(opcode, seq, channel, bytes, headSize, len)
  local body = Engine.Bytes(bytes, headSize, len - headSize)
  M.received = M.received + 1
  if opcode == OP_ECHO then
    say("echo #%d on channel %d: %s", seq, channel, body)
  elseif opcode == OP_PUSHED then
    say("pushed #%d: %d bytes", seq, #body)
  end
end

function M.Update(dt)
  M.frames = M.frames + 1
  if M.frames == 1 then TextUI.Show() end  -- the emoji table and the word list load after the boot
  GameMain.NetworkManager:OnUpdate(32)
  if not M.quitWhenDone then return end
  local done = M.connected and M.received >= 4 and M.frames >= (M.minFrames or 30)
  if done or Engine.Time.RealTime > M.patience then
    say("quitting after %d frames, %d packets%s", M.frames, M.received, done and "" or " (gave up waiting)")
    Engine.App.Quit()
  end
end

require("demo.media").Attach(M)

return M
