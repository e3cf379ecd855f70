-- The screen's layout. One canvas, scaled from a 1136x640 design (640x1136
-- when the screen stands upright), is cut into the regions of a game's
-- screen: a title bar, a bottom bar, panels with a caption, and viewports
-- that a camera fills. The immediate-mode frame-rate label sits at a fixed
-- place (left, half the screen's width from the top); both layouts keep that
-- place free. A viewport's camera rectangle is read from its region, so the
-- pictures and the panels around them agree.
local M = { regions = {} }

local V2, C = Engine.Vector2, Engine.Color

M.colors = {
  bar = C(0.08, 0.1, 0.15, 1),
  panel = C(0.13, 0.15, 0.21, 1),
  header = C(0.17, 0.2, 0.28, 1),
  caption = C(0.65, 0.72, 0.85, 1),
  text = C(0.93, 0.95, 0.98, 1),
  dim = C(0.56, 0.61, 0.72, 1),
}

M.CAPTION_HEIGHT, M.BORDER = 28, 3

-- A region is {anchorMin.x, anchorMin.y, anchorMax.x, anchorMax.y,
-- offsetMin.x, offsetMin.y, offsetMax.x, offsetMax.y} in the parent's
-- rectangle (origin bottom left, offsets in canvas units), a parent's name
-- and a name. Later regions draw over earlier ones.
local WIDE = {
  { "TitleBar", nil, { 0, 1, 1, 1, 0, -52, 0, 0 } },
  { "Brand", "TitleBar", { 0, 0, 1, 1, 12, 0, -480, 0 } },
  { "Link", "TitleBar", { 1, 0, 1, 1, -464, 0, -12, 0 } },
  { "BottomBar", nil, { 0, 0, 1, 0, 0, 0, 0, 76 } },
  { "Status", "BottomBar", { 0, 0, 1, 1, 300, 0, -368, 0 } },
  { "Error", "BottomBar", { 1, 0, 1, 0, -352, 10, -204, 66 } },
  { "Action", "BottomBar", { 1, 0, 1, 0, -192, 10, -12, 66 } },
  { "Body", nil, { 0, 0, 1, 1, 12, 88, -12, -64 } },
  { "List", "Body", { 0, 0, 0.3, 1, 0, 0, -6, 0 } },
  { "Pager", "Body", { 0.3, 0.44, 0.63, 1, 6, 6, -6, 0 } },
  { "Chat", "Body", { 0.3, 0, 0.63, 0.44, 6, 0, -6, -6 } },
  { "Map", "Body", { 0.63, 0.5, 1, 1, 6, 6, 0, 0 } },
  { "Runner", "Body", { 0.63, 0, 1, 0.5, 6, 0, 0, -6 } },
}

local TALL = {
  { "TitleBar", nil, { 0, 1, 1, 1, 0, -84, 0, 0 } },
  { "Brand", "TitleBar", { 0, 0.4, 1, 1, 12, 0, -12, 0 } },
  { "Link", "TitleBar", { 0, 0, 1, 0.4, 12, 4, -12, 4 } },
  { "BottomBar", nil, { 0, 0, 1, 0, 0, 0, 0, 76 } },
  { "Error", "BottomBar", { 1, 0, 1, 0, -352, 10, -204, 66 } },
  { "Action", "BottomBar", { 1, 0, 1, 0, -192, 10, -12, 66 } },
  { "Views", nil, { 0, 1, 1, 1, 12, -300, -12, -96 } },
  { "Map", "Views", { 0, 0, 0.5, 1, 0, 0, -6, 0 } },
  { "Runner", "Views", { 0.5, 0, 1, 1, 6, 0, 0, 0 } },
  { "Status", nil, { 0, 1, 1, 1, 300, -368, -12, -308 } },
  { "Body", nil, { 0, 0, 1, 1, 12, 88, -12, -376 } },
  { "List", "Body", { 0, 0.42, 0.5, 1, 0, 6, -6, 0 } },
  { "Pager", "Body", { 0.5, 0.42, 1, 1, 6, 6, 0, 0 } },
  { "Chat", "Body", { 0, 0, 1, 0.42, 0, 0, 0, -6 } },
}

-- A rect transform under `parent` placed by a region's eight numbers (the
-- whole parent when `box` is nil); with `color`, an image fills it.
function M.Box(name, parent, box, color, pivot)
  local go = Engine.SceneObject(name)
  local rt = go:AddComponent(Engine.RectTransform)
  if parent then rt:SetParent(parent, false) end
  box = box or { 0, 0, 1, 1, 0, 0, 0, 0 }
  rt.AnchorMin, rt.AnchorMax = V2(box[1], box[2]), V2(box[3], box[4])
  if pivot then rt.Pivot = pivot end
  rt.OffsetMin, rt.OffsetMax = V2(box[5], box[6]), V2(box[7], box[8])
  if color then go:AddComponent(Engine.Image).Color = color end
  return rt
end

-- A text in a box of `parent`; `o` has text, size, color, align, style, box.
function M.Label(name, parent, o)
  local text = M.Box(name, parent, o.box).SceneObject:AddComponent(Engine.Text)
  text.Text, text.FontSize = o.text or "", o.size or 20
  text.Color = o.color or M.colors.text
  text.Alignment = o.align or Engine.TextAnchor.MiddleLeft
  if o.style then text.FontStyle = o.style end
  text.RaycastTarget = false
  return text
end

-- A button filling `parent`, with its caption.
function M.Button(name, parent, caption, color, textColor)
  local rt = M.Box(name, parent, nil, color)
  M.Label(name .. "Caption", rt, { text = caption, size = 22, style = Engine.FontStyle.Bold,
                                   align = Engine.TextAnchor.MiddleCenter, color = textColor })
  return rt.SceneObject:AddComponent(Engine.Button)
end

-- The caption strip along the top of a region.
local function Caption(region, rt, caption)
  local strip = M.Box(region .. "Caption", rt, { 0, 1, 1, 1, 0, -M.CAPTION_HEIGHT, 0, 0 }, M.colors.header)
  M.Label(region .. "CaptionText", strip, { text = caption, size = 17, color = M.colors.caption,
                                            box = { 0, 0, 1, 1, 12, 0, -12, 0 } })
end

-- A panel on a region: a background with a caption strip on top. Returns
-- the area below the caption.
function M.Panel(region, caption)
  local rt = M.regions[region]
  rt.SceneObject:AddComponent(Engine.Image).Color = M.colors.panel
  Caption(region, rt, caption)
  return M.Box(region .. "Area", rt, { 0, 0, 1, 1, 0, 0, 0, -M.CAPTION_HEIGHT })
end

-- A viewport on a region: the caption strip and a thin border drawn by the
-- UI around a hole, and the camera's rectangle set to the hole's place on
-- the screen (a share of the screen, origin bottom left).
function M.Viewport(region, caption, camera)
  local rt, h, b = M.regions[region], M.CAPTION_HEIGHT, M.BORDER
  Caption(region, rt, caption)
  M.Box(region .. "Left", rt, { 0, 0, 0, 1, 0, 0, b, -h }, M.colors.header)
  M.Box(region .. "Right", rt, { 1, 0, 1, 1, -b, 0, 0, -h }, M.colors.header)
  M.Box(region .. "Bottom", rt, { 0, 0, 1, 0, b, 0, -b, b }, M.colors.header)
  local c = M.Box(region .. "View", rt, { 0, 0, 1, 1, b, b, -b, -h }):GetWorldCorners()
  local w, hgt = Engine.Screen.Width, Engine.Screen.Height
  camera.Rect = Engine.Rect(c[1].x / w, c[1].y / hgt, (c[3].x - c[1].x) / w, (c[3].y - c[1].y) / hgt)
end

-- Builds the canvas and its regions for the screen's shape.
function M.Build()
  M.regions = {}
  M.tall = Engine.Screen.Height > Engine.Screen.Width
  local root = M.Box("UIRoot", nil)
  M.root = root
  M.canvas = root.SceneObject:AddComponent(Engine.Canvas)
  local scaler = root.SceneObject:AddComponent(Engine.CanvasScaler)
  scaler.UIScaleMode = Engine.CanvasScaler.ScaleMode.ScaleWithScreenSize
  scaler.ReferenceResolution = M.tall and V2(640, 1136) or V2(1136, 640)
  scaler.MatchWidthOrHeight = 0
  for _, r in ipairs(M.tall and TALL or WIDE) do
    local name, parent, box = r[1], r[2], r[3]
    M.regions[name] = M.Box(name, parent and M.regions[parent] or root, box)
  end
  M.regions.TitleBar.SceneObject:AddComponent(Engine.Image).Color = M.colors.bar
  M.regions.BottomBar.SceneObject:AddComponent(Engine.Image).Color = M.colors.bar
  M.canvas:UpdateLayout()
  return root
end

return M
