-- What the demo shows on screen: a camera over a small map of coloured
-- tiles under the fog of war, a canvas with a title bar, and the root scene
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

-- The arena map (16 x 16 cells of side 1 from the origin; map (x, y) is
-- world (x, z)) with its wall, and the fog of war seen from its centre.
local function Arena()
  meshObject("Board", quad(0, 0, 16, 16, 0), "Unlit/Color", Engine.Color(0.16, 0.3, 0.22, 1))
  for i = 0, 15 do
    local x, z = i % 4 * 4 + 0.6, math.floor(i / 4) * 4 + 0.6
    local shade = ((i % 4) + math.floor(i / 4)) % 2 == 0 and 0.75 or 0.45
    meshObject("Tile" .. i, quad(x, z, x + 2.8, z + 2.8, 0.01), "Unlit/Color", Engine.Color(shade, shade * 0.8, 0.3, 1))
  end
  local grid = Core.BattleFogGridManager()
  assert(grid:InitFromFile("maps/arena.json"), "the arena map did not load")
  -- The map's wall: cells 74 to 186 in steps of 16, column 10 from row 4 to 11.
  for y = 4, 11 do
    meshObject("Wall", quad(10, y, 11, y + 1, 0.02), "Unlit/Color", Engine.Color(0.55, 0.55, 0.6, 1))
  end
  -- Everything is under the fog; the grid fog mesh lights what the viewer sees.
  meshObject("Fog", quad(0, 0, 16, 16, 0.05), "Unlit/Transparent", Engine.Color(0.02, 0.02, 0.08, 0.6))
  local fogObj = Engine.SceneObject("GridFog")
  fogObj:AddComponent(Engine.MeshFilter)
  local mat = Engine.Material("Fog/Grid")
  mat:SetColor("_Color", Engine.Color(1, 0.95, 0.7, 0.45))
  fogObj:AddComponent(Engine.MeshRenderer).Material = mat
  local fog = fogObj:AddComponent(Core.BattleFogGridMesh)
  grid.VisibleRadius = 6
  fog.BFManager = grid
  fog.ShowHeight = 0.1
  grid:Compute(6.5, 7.5)
  fog:RefreshVertices()
  meshObject("Viewer", quad(6.1, 7.1, 6.9, 7.9, 0.12), "Unlit/Color", Engine.Color(0.95, 0.3, 0.25, 1))
  M.fog, M.grid = fog, grid
end

function M.Build()
  GameMain.RootSceneNode = GameMain.ResManager:CreateFromPrefab("demo/Root")

  -- The map camera draws into the lower right corner of the screen.
  local camera = Engine.SceneObject("Main Camera")
  camera.Transform.Position = Engine.Vector3(8, 12, 1.2)
  camera.Transform.EulerAngles = Engine.Vector3(60, 0, 0)
  local cam = camera:AddComponent(Engine.Camera)
  cam.IsMain = true
  cam.BackgroundColor = Engine.Color(0.09, 0.1, 0.14, 1)
  cam.Rect = Engine.Rect(0.66, 0, 0.34, 0.3)
  Arena()

  local canvas = Engine.SceneObject("Canvas")
  local root = canvas:AddComponent(Engine.RectTransform)
  canvas:AddComponent(Engine.Canvas)
  local V = Engine.Vector2
  uiRect(root, "TitleBar", V(0, 1), V(1, 1), V(0, -30), V(0, 60), Engine.Color(0.12, 0.14, 0.2, 0.9))
end

return M
