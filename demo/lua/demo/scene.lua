-- What the demo shows on screen: the screen's layout with its bars, a
-- camera over a small map of coloured tiles under the fog of war in the
-- layout's map viewport, and the root scene node whose "mFatalErrorNode"
-- holds the fatal-error page when the scripts fail.
local Layout = require("demo.layout")
local M = { owned = {} }

-- The objects at the top of the scene that the demo made: they go when its
-- scripts stop, so that a restart (from the fatal-error page) starts on an
-- empty scene.
function M.Own(obj)
  M.owned[#M.owned + 1] = obj
  return obj
end

function M.TakeDown()
  for i = #M.owned, 1, -1 do
    local obj = M.owned[i]
    if not Core.LuaUtil.IsNull(obj) then obj:Destroy() end
  end
  M.owned = {}
end

function M.Quad(x0, z0, x1, z1, y)
  local mesh = Engine.Mesh()
  mesh.Vertices = { Engine.Vector3(x0, y, z0), Engine.Vector3(x0, y, z1), Engine.Vector3(x1, y, z1), Engine.Vector3(x1, y, z0) }
  mesh.Triangles = { 0, 1, 2, 0, 2, 3 }
  return mesh
end

function M.MeshObject(name, mesh, shader, color)
  local o = M.Own(Engine.SceneObject(name))
  o:AddComponent(Engine.MeshFilter).Mesh = mesh
  local m = Engine.Material(shader)
  m:SetColor("_Color", color)
  o:AddComponent(Engine.MeshRenderer).Material = m
  return o
end

-- The arena map (16 x 16 cells of side 1 from the origin; map (x, y) is
-- world (x, z)) with its wall, and the fog of war seen from its centre.
local function Arena()
  M.MeshObject("Board", M.Quad(0, 0, 16, 16, 0), "Unlit/Color", Engine.Color(0.16, 0.3, 0.22, 1))
  for i = 0, 15 do
    local x, z = i % 4 * 4 + 0.6, math.floor(i / 4) * 4 + 0.6
    local shade = ((i % 4) + math.floor(i / 4)) % 2 == 0 and 0.75 or 0.45
    M.MeshObject("Tile" .. i, M.Quad(x, z, x + 2.8, z + 2.8, 0.01), "Unlit/Color", Engine.Color(shade, shade * 0.8, 0.3, 1))
  end
  local grid = Core.BattleFogGridManager()
  assert(grid:InitFromFile("maps/arena.json"), "the arena map did not load")
  -- The map's wall: cells 74 to 186 in steps of 16, column 10 from row 4 to 11.
  for y = 4, 11 do
    M.MeshObject("Wall", M.Quad(10, y, 11, y + 1, 0.02), "Unlit/Color", Engine.Color(0.55, 0.55, 0.6, 1))
  end
  -- Everything is under the fog; the grid fog mesh lights what the viewer sees.
  M.MeshObject("Fog", M.Quad(0, 0, 16, 16, 0.05), "Unlit/Transparent", Engine.Color(0.02, 0.02, 0.08, 0.6))
  local fogObj = M.Own(Engine.SceneObject("GridFog"))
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
  M.MeshObject("Viewer", M.Quad(6.1, 7.1, 6.9, 7.9, 0.12), "Unlit/Color", Engine.Color(0.95, 0.3, 0.25, 1))
  M.fog, M.grid = fog, grid
end

function M.Build()
  GameMain.RootSceneNode = M.Own(GameMain.ResManager:CreateFromPrefab("demo/Root"))
  M.Own(Layout.Build().SceneObject)
  require("demo.hud").Build()

  -- The map camera looks down on the arena from the south.
  local camera = M.Own(Engine.SceneObject("Main Camera"))
  camera.Transform.Position = Engine.Vector3(8, 13.25, 0.6)
  camera.Transform.EulerAngles = Engine.Vector3(62, 0, 0)
  local cam = camera:AddComponent(Engine.Camera)
  cam.IsMain = true
  cam.BackgroundColor = Engine.Color(0.09, 0.1, 0.14, 1)
  Layout.Viewport("Map", "Map  ·  fog of war", cam)
  Arena()
end

return M
