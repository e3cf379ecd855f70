-- The UI demo: under a screen-space canvas, a list of 10,000 script-built
-- cells in a scroll view (left), a five-page pager (right) and a button
-- (bottom), laid out by anchors so that any screen shape works. It prints
-- what the list loaded and unloaded, the pages it turned to and the taps.
local M = { loaded = {}, unloaded = {} }

local V2 = Engine.Vector2
local ROWS, ROW_HEIGHT, PAGES = 10000, 40, 5
local C = Engine.Color
-- Tints of the rows' icons and the pages' backgrounds.
local ICONS = { C(1, 1, 1, 1), C(0.6, 1, 0.7, 1), C(1, 0.8, 0.5, 1), C(1, 0.6, 0.8, 1) }
local PAGE_COLORS = { C(0.5, 0.4, 0.2, 1), C(0.25, 0.45, 0.3, 1), C(0.45, 0.25, 0.4, 1), C(0.2, 0.35, 0.5, 1),
                      C(0.5, 0.3, 0.25, 1) }

local function say(...)
  print("demo: " .. string.format(...))
end

local function Rect(name, parent, amin, amax, pivot)
  local go = Engine.SceneObject(name)
  local rt = go:AddComponent(Engine.RectTransform)
  if parent then rt:SetParent(parent, false) end
  rt.AnchorMin, rt.AnchorMax, rt.Pivot = amin, amax, pivot or V2(0.5, 0.5)
  rt.SizeDelta, rt.AnchoredPosition = V2(0, 0), V2(0, 0)
  return rt
end

-- A scroll view over the area between the anchors; its content starts at
-- the top left, as the cells' templates do. The view clips its content: to
-- its rectangle (the rect mask its scroll rect gives it), or, `shaped`, to
-- its background's shape (a mask by the background's stencil).
local function ScrollView(name, parent, amin, amax, vertical, shaped)
  local view = Rect(name, parent, amin, amax, V2(0, 1))
  view.SceneObject:AddComponent(Engine.Image).Color = Engine.Color(0.1, 0.1, 0.1, 1)
  if shaped then view.SceneObject:AddComponent(Engine.Mask) end
  local sr = view.SceneObject:AddComponent(Core.CustomScrollRect)
  sr.Horizontal, sr.Vertical = not vertical, vertical
  local content = Rect(name .. "Content", view, V2(0, 1), V2(0, 1), V2(0, 1))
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

function M.List(canvas)
  local view, sr, content = ScrollView("List", canvas, V2(0.02, 0.3), V2(0.48, 0.98), true)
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

function M.Pager(canvas)
  local view, sr, content = ScrollView("Pager", canvas, V2(0.52, 0.3), V2(0.98, 0.98), false, true)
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
  turn.SwitchEndCallback = function(page) say("pager came to rest on page %d", page) end
  M.pager = turn
end

function M.Button(canvas)
  local rt = Rect("Button", canvas, V2(0.35, 0.05), V2(0.65, 0.25))
  rt.SceneObject:AddComponent(Engine.Image).Color = Engine.Color(0.95, 0.6, 0.2, 1)
  local label = Rect("ButtonLabel", rt, V2(0, 0), V2(1, 1)).SceneObject:AddComponent(Engine.Text)
  label.Text, label.FontSize, label.RaycastTarget = "Tap me", 32, false
  label.Alignment, label.Color = Engine.TextAnchor.MiddleCenter, Engine.Color(0.15, 0.1, 0.05, 1)
  local button = rt.SceneObject:AddComponent(Engine.Button)
  M.taps = 0
  button.OnClick:AddListener(function()
    M.taps = M.taps + 1
    say("button tapped (%d); list shows rows %d-%d, pager on page %d", M.taps, M.list.VisibleStart,
        M.list.VisibleEnd, M.pager:GetCurNodeCount())
  end)
end

-- Builds the screen; `state` is the demo's state, which is kept running
-- until the input has played.
function M.Start(state)
  GameMain.PrefabPool:Init()
  local root = Rect("UIRoot", nil, V2(0, 0), V2(0, 0))
  local canvas = root.SceneObject:AddComponent(Engine.Canvas)
  local scaler = root.SceneObject:AddComponent(Engine.CanvasScaler)
  scaler.UIScaleMode = Engine.CanvasScaler.ScaleMode.ScaleWithScreenSize
  scaler.ReferenceResolution, scaler.MatchWidthOrHeight = V2(750, 1334), 0
  canvas:UpdateLayout()
  say("ui on a %dx%d screen, canvas %.0fx%.0f", Engine.Screen.Width, Engine.Screen.Height, root.Rect.width,
      root.Rect.height)
  M.List(root)
  M.Pager(root)
  M.Button(root)
  state.minFrames = math.max(state.minFrames or 30, 200)
end

return M
