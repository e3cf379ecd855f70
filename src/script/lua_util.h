// Static helpers for scripts: transform access without temporary vectors,
// segment intersection, null and identity tests of engine objects, a UI hit
// test, ids, a clock, version comparison and error-path test hooks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/render_buffer.h"
#include "platform/engine/scene.h"

namespace Core {

class LuaUtil {
 public:
  using NullableString = std::optional<std::string>;
  LuaUtil() = default;

  // The transform functions throw engine::NullReferenceError for a null or
  // destroyed object.
  static void SetLocalPos(engine::SceneObject* go, float x, float y, float z);
  static void SetLocalPos(engine::Transform* transform, float x, float y, float z);
  static void SetPos(engine::SceneObject* go, float x, float y, float z);
  static void SetPos(engine::Transform* transform, float x, float y, float z);
  static void GetLocalPos(engine::SceneObject* go, float& x, float& y, float& z);
  static void GetLocalPos(engine::Transform* transform, float& x, float& y, float& z);
  static void GetPos(engine::SceneObject* go, float& x, float& y, float& z);
  static void GetPos(engine::Transform* transform, float& x, float& y, float& z);
  // Turns the transform so that its forward axis points along the direction;
  // a zero direction leaves it as it is.
  static void SetForward(engine::Transform* transform, float dirX, float dirY, float dirZ);
  static void SetEnable(engine::Component* cc, bool value);

  static bool LineSegmentsIntersection(engine::Vector2 p1, engine::Vector2 p2, engine::Vector2 p3, engine::Vector2 p4,
                                       engine::Vector2& intersection);

  static bool IsNull(const engine::Object* obj) { return engine::IsNull(obj); }
  static bool IsNull(const engine::Handle<engine::Object>& obj) { return obj.Get() == nullptr; }
  // Same object, or both null or destroyed.
  static bool IsEqualObj(const engine::Handle<engine::Object>& left, const engine::Handle<engine::Object>& right) {
    return left.Get() == right.Get();
  }
  static bool IsEqualRenderBuffer(const engine::RenderBuffer& left, const engine::RenderBuffer& right) {
    return left.GetNativeRenderBufferPtr() == right.GetNativeRenderBufferPtr();
  }
  // The hit test of the current event system's raycast: true when the first
  // thing under the screen point (UI topmost first, then 3D colliders) is on
  // `go`. False without an event system.
  static bool CheckPointOnGameObject(engine::Vector2 point, engine::SceneObject* go);

  // A new random id: 32 lowercase hexadecimal digits as 8-4-4-4-12.
  static std::string GetGuid();
  // Milliseconds since 1970-01-01 UTC, rounded to the nearest (ties to even).
  static int64_t GetTimeStampMS();
  static int64_t RoundNanosToMillis(int64_t ns);
  // -1, 0 or 1; see the version rules in the scripting notes.
  static int CompareVersion(const NullableString& ver1, const NullableString& ver2);

  static void TestHostErrorLog(const NullableString& log);
  [[noreturn]] static void TestHostCrash();
};

}  // namespace Core
