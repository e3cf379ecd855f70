-- What the demo shows on screen: a camera over a small board of coloured
-- tiles, a canvas with a title bar and a row of buttons, and the root scene
-- node whose "mFatalErrorNode" holds the fatal-error page when the scripts fail.
local M = {}

local function quad(x0, z0, x1, z1, y)
  local mesh = Engine.Mesh()
  mesh.Vertices = { Engine.Vector3(x0, y, z0), Engine.Vector3(x0, y, z1), Engine.Vector3(x1, y, z1), Engine.Vector3(x1, y, z0) }
  mesh.Triangles = { 0, 1, 2, 0, 2, 3 }
  return mesh
end

local function meshObject(name, mesh, shader, color)
  local o = Engine.SceneObject(name)
  o:AddComponent(Engine.MeshFilter).Mesh = mesh
  local m = Engine.Material(shader)
  m:SetColor("_Color", color)
  o:AddComponent(Engine.MeshRenderer).Material = m
  return o
end

local function uiRect(parent, name, anchorMin, anchorMax, pos, size, color)
  local o = Engine.SceneObject(name)
  local r = o:AddComponent(Engine.RectTransform)
  r:SetParent(parent, false)
  r.AnchorMin, r.AnchorMax = anchorMin, anchorMax
  r.AnchoredPosition, r.SizeDelta = pos, size
  o:AddComponent(Engine.Image).Color = color
  return r
end

function M.Build()
  GameMain.RootSceneNode = GameMain.ResManager:CreateFromPrefab("demo/Root")

  local camera = Engine.SceneObject("Main Camera")
  camera.Transform.Position = Engine.Vector3(0, 6, -7)
  camera.Transform.EulerAngles = Engine.Vector3(40, 0, 0)
  local cam = camera:AddComponent(Engine.Camera)
  cam.IsMain = true
  cam.BackgroundColor = Engine.Color(0.09, 0.1, 0.14, 1)

  meshObject("Board", quad(-4, -4, 4, 4, 0), "Unlit/Color", Engine.Color(0.16, 0.3, 0.22, 1))
  for i = 0, 15 do
    local x, z = i % 4 * 2 - 3.6, math.floor(i / 4) * 2 - 3.6
    local shade = ((i % 4) + math.floor(i / 4)) % 2 == 0 and 0.75 or 0.45
    meshObject("Tile" .. i, quad(x, z, x + 1.2, z + 1.2, 0.01), "Unlit/Color", Engine.Color(shade, shade * 0.8, 0.3, 1))
  end
  meshObject("Fog", quad(0.4, -4, 4, 4, 0.05), "Unlit/Transparent", Engine.Color(0.05, 0.05, 0.1, 0.55))

  local canvas = Engine.SceneObject("Canvas")
  local root = canvas:AddComponent(Engine.RectTransform)
  canvas:AddComponent(Engine.Canvas)
  local V = Engine.Vector2
  uiRect(root, "TitleBar", V(0, 1), V(1, 1), V(0, -30), V(0, 60), Engine.Color(0.12, 0.14, 0.2, 0.9))
  for i = 0, 3 do
    uiRect(root, "Button" .. i, V(0.5, 0), V(0.5, 0), V((i - 1.5) * 170, 60), V(150, 56),
           Engine.Color(0.2 + 0.15 * i, 0.55, 0.85 - 0.15 * i, 1))
  end
end

return M
