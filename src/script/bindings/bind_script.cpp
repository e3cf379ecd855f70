// The script utility library (the Lua host binds itself: luahost/bind_lua_state.cpp).
#include <string_view>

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

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.LuaUtil -- small helpers for scripts: positions, null tests, versions, identifiers and time
Core.LuaUtil() -- an instance (every member is static)
Core.LuaUtil.CheckPointOnGameObject(point, obj) -- whether a screen point hits the UI element of a scene object
Core.LuaUtil.CompareVersion(ver1, ver2) -- -1, 0 or 1 as version ver1 is before, equal to or after ver2 (numbers between dots)
Core.LuaUtil.GetGuid() -- a new random identifier, 8-4-4-4-12 lowercase hexadecimal digits
Core.LuaUtil.GetLocalPos(obj) -- the local position of a scene object or transform, as x, y, z
Core.LuaUtil.GetPos(obj) -- the world position of a scene object or transform, as x, y, z
Core.LuaUtil.GetTimeStampMS() -- milliseconds since 1970-01-01 UTC
Core.LuaUtil.IsEqualObj(left, right) -- the same engine object, or both nil or destroyed
Core.LuaUtil.IsEqualRenderBuffer(left, right) -- whether two render buffers are the same native buffer
Core.LuaUtil.IsNull(obj) -- true for nil and for an engine object that has been destroyed
Core.LuaUtil.LineSegmentsIntersection(p1, p2, p3, p4) -- whether segment p1-p2 crosses p3-p4, and where
Core.LuaUtil.SetEnable(component, enabled) -- switches a component on or off
Core.LuaUtil.SetForward(transform, dirX, dirY, dirZ) -- turns a transform to face along a direction
Core.LuaUtil.SetLocalPos(obj, x, y, z) -- sets the local position of a scene object or transform
Core.LuaUtil.SetPos(obj, x, y, z) -- sets the world position of a scene object or transform
Core.LuaUtil.TestHostCrash() -- raises a host failure, to try the error route
Core.LuaUtil.TestHostErrorLog(text) -- writes an error line (a default one for nil), to try the error log and crash reports
)doc";

}  // namespace

void BindScript(luabind::State& s) {
  s.Document(kApiDocs);
  BindLuaUtil(s);
}

}  // namespace Core::Bindings
