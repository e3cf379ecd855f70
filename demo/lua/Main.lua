-- The demo game: boots, shows what the core offers, and runs until it is
-- closed (or, asked to, quits by itself when it is done).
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
  Demo.Destroy()
  print("demo: destroyed after " .. Demo.frames .. " frames")
end

-- A run that quits by itself quits; a person playing gets the fatal-error
-- page, whose button starts the scripts again.
function LuaErrorCatch(from)
  local origin = from == Core.LuaState.ErrorFrom.Host and "host" or "lua"
  if Demo.quitWhenDone then
    print("demo: fatal error from " .. origin)
    Engine.App.Quit()
  else
    GameMain.LuaState:ShowFatalErrorPage()
    print("demo: fatal error from " .. origin .. "; the fatal-error page is up after " .. Demo.frames .. " frames")
  end
  return true
end
