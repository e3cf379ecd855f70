#include "platform/engine/serialized.h"

#include <nlohmann/json.hpp>

namespace engine {

engine::SceneObject* SerializedFields::Node(const nlohmann::json& v) const {
  if (!v.is_object() || !v.contains("$node") || !v["$node"].is_number_integer()) return nullptr;
  return node_(v["$node"].get<int>());
}

engine::Object* SerializedFields::Asset(const nlohmann::json& v) const {
  if (!v.is_object() || !v.contains("$asset") || !v["$asset"].is_string()) return nullptr;
  return asset_(v["$asset"].get<std::string>());
}

namespace {
const nlohmann::json* Field(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
// n numbers from an array, or from an object's named members.
bool Numbers(const nlohmann::json* v, std::initializer_list<const char*> names, float* out) {
  if (!v) return false;
  size_t i = 0;
  for (const char* n : names) {
    const nlohmann::json* e = v->is_array() ? (i < v->size() ? &(*v)[i] : nullptr) : Field(*v, n);
    if (!e || !e->is_number()) return false;
    out[i++] = e->get<float>();
  }
  return true;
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
  return v && v->is_number_integer() ? v->get<int>() : dflt;
}

Vector2 ReadVector2(const nlohmann::json& j, const char* key, Vector2 dflt) {
  float f[2];
  return Numbers(Field(j, key), {"x", "y"}, f) ? Vector2{f[0], f[1]} : dflt;
}

Vector3 ReadVector3(const nlohmann::json& j, const char* key, Vector3 dflt) {
  float f[3];
  return Numbers(Field(j, key), {"x", "y", "z"}, f) ? Vector3{f[0], f[1], f[2]} : dflt;
}

Color ReadColor(const nlohmann::json& j, const char* key, Color dflt) {
  float f[4];
  if (Numbers(Field(j, key), {"r", "g", "b", "a"}, f)) return {f[0], f[1], f[2], f[3]};
  if (Numbers(Field(j, key), {"r", "g", "b"}, f)) return {f[0], f[1], f[2], 1};
  return dflt;
}

Rect ReadRect(const nlohmann::json& j, const char* key, Rect dflt) {
  float f[4];
  return Numbers(Field(j, key), {"x", "y", "width", "height"}, f) ? Rect{f[0], f[1], f[2], f[3]} : dflt;
}

}  // namespace engine
