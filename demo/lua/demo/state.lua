-- The demo's state and steps.
-- It waits for the server's answers for at most `patience` seconds.
local M = { frames = 0, patience = 10, received = 0, connected = false }

local OP_ECHO, OP_PUSH, OP_PUSHED = 1001, 9001, 9100

local function say(...)
  print("demo: " .. string.format(...))
end

function M.Boot()
  local C = Core.ConstInfo
  say("versions raw %s, in use %s, branch %s, svn %s", C.RawVersion, C.Version, C.RawBranch, C.RawSvnNo)
  say("android build: %s, writable path set: %s", tostring(Core.MicroDefine.sTAVIK_ANDROID), tostring(#C.WritablePath > 0))
  say("free disk: %s", GameMain.GetFreeDiskSpace() > 0 and "known" or "unknown")

  local store = GameMain.RuntimeStore
  store:SetInt("boots", store:GetInt("boots", 0) + 1)

  local node = Engine.SceneObject("DemoRoot")
  node.Transform.LocalPosition = Engine.Vector3(1, 2, 3)
  say("scene object %s at %s", node.Name, tostring(node.Transform.LocalPosition.y))
  M.node = node

  local net = GameMain.NetworkManager
  net:Start(1)
  net.OnConnectSuccess = function(channel)
    M.connected = true
    say("connected on channel %d", channel)
    net:SendSerializedMsg(OP_ECHO, "hello server", 0, channel)
    net:SendSerializedMsg(OP_PUSH, "3;8", 0, channel)
  end
  net.OnConnectFailed = function(ec, channel) say("connect failed on channel %d, ec=%d", channel, ec) end
  net.OnConnectLost = function(ec, channel) say("connection lost on channel %d, ec=%d", channel, ec) end
end

function M.PlatformMessage(msg)
  local host, port = msg:match('"server"%s*:%s*"([^"]+)".-"port"%s*:%s*(%d+)')
  if host then
    say("platform says: game server at %s:%s", host, port)
    GameMain.NetworkManager:Connect(host, tonumber(port), 0)
  else
    say("platform message: %s", msg)
  end
  return true
end

function M.NetMessage(opcode, seq, channel, bytes, headSize, len)
  local body = Core.NetworkManager.ReadBytes(bytes, headSize, len - headSize)
  M.received = M.received + 1
  if opcode == OP_ECHO then
    say("echo #%d on channel %d: %s", seq, channel, body)
  elseif opcode == OP_PUSHED then
    say("pushed #%d: %d bytes", seq, #body)
  end
end

function M.Update(dt)
  M.frames = M.frames + 1
  GameMain.NetworkManager:OnUpdate(32)
  local done = M.connected and M.received >= 4 and M.frames >= 30
  if done or Engine.Time.RealTime > M.patience then
    say("quitting after %d frames, %d packets%s", M.frames, M.received, done and "" or " (gave up waiting)")
    Engine.App.Quit()
  end
end

return M
