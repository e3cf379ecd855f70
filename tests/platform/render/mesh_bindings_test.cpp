// Meshes, materials and shader property ids as the scripts see them.
#include <gtest/gtest.h>

#include "script/lua_test_support.h"

namespace {

using MeshBindings = scripttest::LuaTest;

// Each value is set through one key form and read through the other: the vector by id then by
// name, the radius by name then by id. Comparing two separately made Vector4 or Color objects with
// == needs value equality, since plain Lua userdata compare by identity. 2.5 and 0.5 are exact in
// binary, so the float round trip needs no tolerance.
TEST_F(MeshBindings, MaterialPropertiesByNameAndById) {
  Run(R"lua(
    local id = Engine.Shader.PropertyToID("_CenterAndRadius")
    assert(id == Engine.Shader.PropertyToID("_CenterAndRadius") and id ~= Engine.Shader.PropertyToID("_Radius"))
    local m = Engine.Material("Fog/BoxCircle")
    assert(m.ShaderName == "Fog/BoxCircle" and m.TypeName == "Material")
    m:SetVector(id, Engine.Vector4(1, 2, 3, 4))
    assert(m:GetVector("_CenterAndRadius") == Engine.Vector4(1, 2, 3, 4))
    m:SetFloat("_Radius", 2.5)
    assert(m:GetFloat(Engine.Shader.PropertyToID("_Radius")) == 2.5)
    m:SetColor("_Color", Engine.Color(1, 0, 0, 0.5))
    assert(m:GetColor("_Color") == Engine.Color(1, 0, 0, 0.5))
    local t = Engine.Texture2D(2, 2)
    m:SetTexture(Engine.Shader.PropertyToID("_FogTex"), t)
    assert(m:GetTexture("_FogTex") == t and m:HasProperty("_FogTex") and not m:HasProperty("_None"))
  )lua");
}

// The corners span (0, 0, 0) to (2, 4, 0), hence centre (1, 2, 0) and size (2, 4, 0); a Bounds
// made with size 2 has extents 1. Bad triangles fail in two ways: index 3 with only three vertices
// makes SetTriangles return false, while two indices assigned to the property raise an error. Both
// leave the old three indices in place.
TEST_F(MeshBindings, MeshesFiltersAndRenderers) {
  Run(R"lua(
    local V = Engine.Vector3
    local mesh = Engine.Mesh()
    mesh.Vertices = {V(0, 0, 0), V(2, 0, 0), V(0, 4, 0)}
    mesh.Triangles = {0, 1, 2}
    mesh.UV = {Engine.Vector2(0, 0), Engine.Vector2(1, 0), Engine.Vector2(0, 1)}
    assert(mesh.VertexCount == 3 and #mesh.Triangles == 3 and #mesh.UV == 3)
    mesh:RecalculateBounds()
    assert(mesh.Bounds.center == V(1, 2, 0) and mesh.Bounds.Size == V(2, 4, 0))
    mesh.Bounds = Engine.Bounds(V(5, 5, 5), V(2, 2, 2))
    assert(mesh.Bounds.extents == V(1, 1, 1))
    assert(not mesh:SetTriangles({0, 1, 3}))
    local ok, err = pcall(function() mesh.Triangles = {0, 1} end)
    assert(not ok and tostring(err):find("triples"), tostring(err))
    assert(#mesh.Triangles == 3)
    mesh:Clear()
    assert(mesh.VertexCount == 0 and #mesh.Triangles == 0)

    local go = Engine.SceneObject("fog")
    local filter = go:AddComponent(Engine.MeshFilter)
    filter.Mesh = mesh
    assert(go:GetComponent(Engine.MeshFilter).Mesh == mesh)
    local r = go:AddComponent(Engine.MeshRenderer)
    assert(r.Material == nil)
    local m = Engine.Material("Fog/Grid")
    r.Material = m
    assert(r.Material == m)
  )lua");
}

}  // namespace
