-- The UI demo: in the layout's panels, a list of 10,000 script-built cells
-- in a scroll view, a five-page pager and a button in the bottom bar. It
-- prints what the list loaded and unloaded, the pages it turned to and the
-- taps, and tells the last two on the status line.
local Layout = require("demo.layout")
local Hud = require("demo.hud")
local M = { loaded = {}, unloaded = {} }

local V2 = Engine.Vector2
local ROWS, ROW_HEIGHT, PAGES = 10000, 40, 5
local C = Engine.Color
-- Tints of the rows' icons, the rows and the pages' backgrounds.
local ROW_COLORS = { C(0.2, 0.28, 0.45, 1), C(0.17, 0.24, 0.39, 1) }
local ICONS = { C(1, 1, 1, 1), C(0.6, 1, 0.7, 1), C(1, 0.8, 0.5, 1), C(1, 0.6, 0.8, 1) }
local PAGE_COLORS = { C(0.5, 0.4, 0.2, 1), C(0.25, 0.45, 0.3, 1), C(0.45, 0.25, 0.4, 1), C(0.2, 0.35, 0.5, 1),
                      C(0.5, 0.3, 0.25, 1) }

local function say(...)
  print("demo: " .. string.format(...))
end

-- A scroll view over a panel's area; its content starts at the top left, as
-- the cells' templates do. The view clips its content: to its rectangle (the
-- rect mask its scroll rect gives it), or, `shaped`, to its background's
-- shape (a mask by the background's stencil).
local function ScrollView(name, parent, vertical, shaped)
  local view = Layout.Box(name, parent, nil, C(0.1, 0.11, 0.15, 1), V2(0, 1))
  if shaped then view.SceneObject:AddComponent(Engine.Mask) end
  local sr = view.SceneObject:AddComponent(Core.CustomScrollRect)
  sr.Horizontal, sr.Vertical = not vertical, vertical
  local content = Layout.Box(name .. "Content", view, { 0, 1, 0, 1, 0, 0, 0, 0 }, nil, V2(0, 1))
  sr.Content = content
  return view, sr, content
end

-- Rows that came into or went out of view, as ranges.
local function Ranges(list)
  table.sort(list)
  local out, i = {}, 1
  while i <= #list do
    local j = i
    while j < #list and list[j + 1] == list[j] + 1 do j = j + 1 end
    out[#out + 1] = list[i] == list[j] and tostring(list[i]) or (list[i] .. "-" .. list[j])
    i = j + 1
  end
  return table.concat(out, ",")
end

function M.Report()
  if #M.loaded == 0 and #M.unloaded == 0 then return end
  say("list loaded rows %s; unloaded %s", #M.loaded > 0 and Ranges(M.loaded) or "none",
      #M.unloaded > 0 and Ranges(M.unloaded) or "none")
  M.loaded, M.unloaded = {}, {}
end

function M.List()
  local view, sr, content = ScrollView("ListView", Layout.Panel("List", "List  ·  10,000 rows"), true)
  local ctl = view.SceneObject:AddComponent(Core.ScrollViewControl)
  ctl:InitControl()
  for i = 0, ROWS - 1 do
    local cell = Core.ScrollViewCell()
    cell.PrefabName = "demo/ListCell"
    cell.OnLuaRefreshSize = function() cell.Width, cell.Height = ctl.ScrollWidth, ROW_HEIGHT end
    cell.OnLuaLoad = function()
      local prefab = cell.CellComponent
      prefab.SceneObject.Name = "Row " .. i
      prefab.Variables:Get(1).Node:GetComponent(Engine.Text).Text = string.format("Row %d", i + 1)
      prefab.Variables:Get(0).Node:GetComponent(Engine.Image).Color = ICONS[i % #ICONS + 1]
      prefab.SceneObject:GetComponent(Engine.Image).Color = ROW_COLORS[i % 2 + 1]
      M.loaded[#M.loaded + 1] = i
    end
    cell.OnLuaUnload = function() M.unloaded[#M.unloaded + 1] = i end
    ctl:AddCellBack(cell)
  end
  ctl.OnLuaValueChange = function() M.Report() end
  ctl:RefreshCellVisible()
  say("list of %d rows, %d loaded, content %.0f high", ctl.CellCount, ctl.VisibleEnd - ctl.VisibleStart + 1,
      content.SizeDelta.y)
  M.Report()
  M.list = ctl
end

function M.Pager()
  local view, sr, content = ScrollView("PagerView", Layout.Panel("Pager", "Pager  ·  5 pages"), false, true)
  sr.Inertia = false  -- the pager eases to its pages itself
  local ctl = view.SceneObject:AddComponent(Core.ScrollViewControl)
  ctl:InitControl()
  for p = 1, PAGES do
    local cell = Core.ScrollViewCell()
    cell.PrefabName = "demo/Page"
    cell.OnLuaRefreshSize = function() cell.Width, cell.Height = ctl.ScrollWidth, ctl.ScrollHeight end
    cell.OnLuaLoad = function()
      local prefab = cell.CellComponent
      prefab.SceneObject.Name = "Page " .. p
      prefab.Variables:Get(0).Node:GetComponent(Engine.Text).Text = string.format("Page %d / %d", p, PAGES)
      prefab.SceneObject:GetComponent(Engine.Image).Color = PAGE_COLORS[p]
    end
    ctl:AddCellBack(cell)
  end
  ctl:RefreshCellVisible()
  local turn = view.SceneObject:AddComponent(Core.ScrollViewTurn)
  turn.content = content.SceneObject
  turn.SwitchCallback = function(page) say("pager turned to page %d of %d", page, PAGES) end
  turn.SwitchEndCallback = function(page)
    say("pager came to rest on page %d", page)
    Hud.Status(string.format("The pager rests on page %d of %d.", page, PAGES))
  end
  M.pager = turn
end

function M.Button()
  local button = Layout.Button("Button", Layout.regions.Action, "Tap me", C(0.95, 0.6, 0.2, 1), C(0.15, 0.1, 0.05, 1))
  M.taps = 0
  button.OnClick:AddListener(function()
    M.taps = M.taps + 1
    say("button tapped (%d); list shows rows %d-%d, pager on page %d", M.taps, M.list.VisibleStart,
        M.list.VisibleEnd, M.pager:GetCurNodeCount())
    Hud.Status(string.format("Tap %d: rows %d to %d in view, page %d.", M.taps, M.list.VisibleStart + 1,
                             M.list.VisibleEnd + 1, M.pager:GetCurNodeCount()))
  end)
end

-- A button whose listener fails: the scripts' error handler takes it (the
-- fatal-error page when a person plays).
function M.ErrorButton()
  local button = Layout.Button("ErrorButton", Layout.regions.Error, "Raise error", C(0.72, 0.27, 0.25, 1),
                               C(1, 0.94, 0.92, 1))
  button.OnClick:AddListener(function() error("the error button was pressed") end)
end

-- Fills the layout's panels; `state` is the demo's state, which is kept
-- running until the input has played.
function M.Start(state)
  GameMain.PrefabPool:Init()
  local root = Layout.root
  say("ui on a %dx%d screen, canvas %.0fx%.0f", Engine.Screen.Width, Engine.Screen.Height, root.Rect.width,
      root.Rect.height)
  M.List()
  M.Pager()
  M.Button()
  M.ErrorButton()
  state.minFrames = math.max(state.minFrames or 30, 200)
end

return M
