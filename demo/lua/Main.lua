-- The demo game: boots, shows what the core offers, and quits by itself.
local Demo = require("demo.state")

function GlobalInit()
  Demo.Boot()
end

function GlobalUpdate(dt)
  Demo.Update(dt)
end

function GlobalReceivePlatformMsg(msg)
  return Demo.PlatformMessage(msg)
end

function GlobalNetMessage(opcode, seq, channel, bytes, headSize, len)
  Demo.NetMessage(opcode, seq, channel, bytes, headSize, len)
end

function GlobalGMCommand(cmd)
  print("gm command: " .. cmd)
end

function GlobalDestroy()
  print("demo: destroyed after " .. Demo.frames .. " frames")
end

function LuaErrorCatch(from)
  print("demo: fatal error from " .. (from == Core.LuaState.ErrorFrom.Host and "host" or "lua"))
  Engine.App.Quit()
  return true
end
