-- The bars: the title bar with the game's name, its version and the state
-- of the connection to the game server, and a status line that tells what
-- happened last.
local Layout = require("demo.layout")
local M = {}

local C, A = Engine.Color, Engine.TextAnchor

local STATES = {
  offline = { "offline", C(0.6, 0.62, 0.68, 1) },
  connecting = { "connecting to %s", C(1, 0.78, 0.35, 1) },
  connected = { "connected to %s", C(0.45, 0.9, 0.55, 1) },
  failed = { "cannot reach %s", C(1, 0.45, 0.4, 1) },
  lost = { "connection to %s lost", C(1, 0.45, 0.4, 1) },
}

function M.Build()
  local brand, link, ci = Layout.regions.Brand, Layout.regions.Link, Core.ConstInfo
  local title = Layout.Label("Title", brand, { text = "gamecore demo", size = 24, style = Engine.FontStyle.Bold,
                                               box = { 0, 0, 0, 1, 0, 0, 300, 0 } })
  local x = math.ceil(title.PreferredWidth) + 20
  Layout.Label("Version", brand, { text = string.format("v%s  ·  %s  ·  svn %s", ci.Version, ci.RawBranch, ci.RawSvnNo),
                                   size = 17, color = Layout.colors.dim, box = { 0, 0, 1, 1, x, 0, 0, 0 } })
  M.connection = Layout.Label("Connection", link, { size = 17, align = A.MiddleRight,
                                                    box = { 0, 0, 1, 1, 0, 0, -40, 0 } })
  -- The spinner GIF plays here (see demo.media).
  M.spinner = Layout.Box("Spinner", link, { 1, 0.5, 1, 0.5, -28, -14, 0, 14 })
  M.status = Layout.Label("StatusText", Layout.regions.Status, { size = 18, color = Layout.colors.dim,
                                                                box = { 0, 0, 1, 1, 8, 0, -8, 0 } })
  M.Connection("offline")
  M.Status("Drag the list, swipe the pager, type your name.")
end

-- One of the states above; `server` is "host:port".
function M.Connection(state, server)
  local s = STATES[state]
  M.connection.Text = string.format(s[1], server or "")
  M.connection.Color = s[2]
end

function M.Status(text)
  M.status.Text = text
end

return M
