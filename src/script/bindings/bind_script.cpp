// The script utility library (the Lua host binds itself: luahost/bind_lua_state.cpp).
#include "script/bindings/bindings.h"
#include "script/lua_util.h"

namespace Core::Bindings {

using luabind::Class;
using engine::SceneObject;
using engine::Transform;
using engine::Vector2;

namespace {

// Null for the scripts: nil, or an engine object that has been destroyed.
bool IsNullValue(const luabind::Value& v) {
  // Nil is settled first, so the box lookup below runs just for values that hold something.
  if (v.IsNil()) return true;
  // This can come back null for a value that is not boxed; such a value counts as not null.
  luabind::Box* b = v.AsBox();
  // Lua can still hold a reference after the engine has destroyed the object, so a nil test alone
  // would miss it. Liveness is asked of engine boxes alone; a box of another kind counts as not
  // null.
  return b && b->kind == luabind::Box::Kind::Engine && !b->Alive();
}

// Functions registered twice under one name are overloads for a SceneObject or a Transform; the
// typed lambda parameter picks the C++ overload.
void BindLuaUtil(luabind::State& s) {
  using U = LuaUtil;
  Class<U>(s, "Core.LuaUtil")
      .Ctor<>()
      .Static("SetLocalPos", [](SceneObject* go, float x, float y, float z) { U::SetLocalPos(go, x, y, z); })
      .Static("SetLocalPos", [](Transform* t, float x, float y, float z) { U::SetLocalPos(t, x, y, z); })
      .Static("SetPos", [](SceneObject* go, float x, float y, float z) { U::SetPos(go, x, y, z); })
      .Static("SetPos", [](Transform* t, float x, float y, float z) { U::SetPos(t, x, y, z); })
      .Static("GetLocalPos",
              [](SceneObject* go) {
                // The C++ getter reports through reference parameters, which Lua lacks. The tuple
                // becomes three results: local x, y, z = LuaUtil.GetLocalPos(go).
                float x, y, z;
                U::GetLocalPos(go, x, y, z);
                return std::make_tuple(x, y, z);
              })
      .Static("GetLocalPos",
              [](Transform* t) {
                float x, y, z;
                U::GetLocalPos(t, x, y, z);
                return std::make_tuple(x, y, z);
              })
      .Static("GetPos",
              [](SceneObject* go) {
                float x, y, z;
                U::GetPos(go, x, y, z);
                return std::make_tuple(x, y, z);
              })
      .Static("GetPos",
              [](Transform* t) {
                float x, y, z;
                U::GetPos(t, x, y, z);
                return std::make_tuple(x, y, z);
              })
      .Static("SetForward", &U::SetForward)
      .Static("SetEnable", &U::SetEnable)
      .Static("LineSegmentsIntersection",
              [](Vector2 p1, Vector2 p2, Vector2 p3, Vector2 p4) {
                Vector2 at;
                // The point is returned with the flag in both cases, so a script must test the
                // first result before it uses the second.
                bool hit = U::LineSegmentsIntersection(p1, p2, p3, p4, at);
                return std::make_tuple(hit, at);
              })
      .Static("IsNull", [](const luabind::Value& v) { return IsNullValue(v); })
      .Static("IsEqualObj",
              [](const luabind::Value& l, const luabind::Value& r) {
                bool nl = IsNullValue(l), nr = IsNullValue(r);
                // Two nulls of different sorts are equal: nil against a destroyed object gives
                // true, a destroyed object against a live one gives false. Without this step the
                // raw comparison would tell nil and a dead object apart.
                if (nl || nr) return nl && nr;
                // The raw comparison runs no __eq metamethod. Both indices are read on the stack
                // of l, so the two values must belong to the same call.
                return static_cast<bool>(lua_rawequal(l.L, l.index, r.index));
              })
      .Static("IsEqualRenderBuffer", &U::IsEqualRenderBuffer)
      .Static("CheckPointOnGameObject", &U::CheckPointOnGameObject)
      .Static("GetGuid", &U::GetGuid)
      .Static("GetTimeStampMS", &U::GetTimeStampMS)
      .Static("CompareVersion", &U::CompareVersion)
      .Static("TestHostErrorLog", &U::TestHostErrorLog)
      .Static("TestHostCrash", [] { U::TestHostCrash(); });
}


}  // namespace

// The helpers above have internal linkage, so other source files reach them through this function.
void BindScript(luabind::State& s) {
  BindLuaUtil(s);
}

}  // namespace Core::Bindings
