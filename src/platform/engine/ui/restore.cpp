/*
 * Reads typed values out of a JSON object by key, giving the caller's default when the key is
 * absent or its value has the wrong type, so a component can pass its current value and keep it.
 */
#include "platform/engine/ui/restore.h"

#include <nlohmann/json.hpp>

#include "platform/engine/serialized.h"

namespace ui {

namespace {
// The pointer refers into j and is valid only while j lives unchanged.
const nlohmann::json* Field(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
}  // namespace

float ReadFloat(const nlohmann::json& j, const char* key, float dflt) {
  const nlohmann::json* v = Field(j, key);
  return v && v->is_number() ? v->get<float>() : dflt;
}

bool ReadBool(const nlohmann::json& j, const char* key, bool dflt) {
  const nlohmann::json* v = Field(j, key);
  return v && v->is_boolean() ? v->get<bool>() : dflt;
}

int ReadInt(const nlohmann::json& j, const char* key, int dflt) {
  const nlohmann::json* v = Field(j, key);
  // A number written with a fraction, even 2.0, is not an integer to the JSON library and gives
  // the default.
  return v && v->is_number_integer() ? v->get<int>() : dflt;
}

engine::Vector2 ReadVector2(const nlohmann::json& j, const char* key, engine::Vector2 dflt) {
  float f[2];
  return engine::ReadNumbers(Field(j, key), {"x", "y"}, f) ? engine::Vector2{f[0], f[1]} : dflt;
}

engine::Color ReadColor(const nlohmann::json& j, const char* key, engine::Color dflt) {
  float f[4];
  // Four channels are tried first, since the three-channel form would drop the alpha; without one
  // the colour is opaque.
  if (engine::ReadNumbers(Field(j, key), {"r", "g", "b", "a"}, f)) return {f[0], f[1], f[2], f[3]};
  if (engine::ReadNumbers(Field(j, key), {"r", "g", "b"}, f)) return {f[0], f[1], f[2], 1};
  return dflt;
}

engine::Rect ReadRect(const nlohmann::json& j, const char* key, engine::Rect dflt) {
  float f[4];
  if (!engine::ReadNumbers(Field(j, key), {"x", "y", "width", "height"}, f)) return dflt;
  return engine::Rect{f[0], f[1], f[2], f[3]};
}

}  // namespace ui
