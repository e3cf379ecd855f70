#include "platform/engine/serialized.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace engine {

bool ReadNumbers(const nlohmann::json* v, std::initializer_list<const char*> names, float* out) {
  if (!v || !(v->is_array() || v->is_object())) return false;
  size_t i = 0;
  for (const char* n : names) {
    const nlohmann::json* e = nullptr;
    if (v->is_array()) {
      if (i < v->size()) e = &(*v)[i];
    } else if (auto it = v->find(n); it != v->end()) {
      e = &*it;
    }
    if (!e || !e->is_number()) return false;
    out[i++] = e->get<float>();
  }
  return true;
}

engine::SceneObject* SerializedFields::Node(const nlohmann::json& v) const {
  if (!v.is_object() || !v.contains("$node") || !v["$node"].is_number_integer()) return nullptr;
  return node_(v["$node"].get<int>());
}

engine::Object* SerializedFields::Asset(const nlohmann::json& v) const {
  if (!v.is_object() || !v.contains("$asset") || !v["$asset"].is_string()) return nullptr;
  return asset_(v["$asset"].get<std::string>());
}

const nlohmann::json* SerializedFields::Find(std::string_view name) const {
  if (!fields_.is_object()) return nullptr;
  if (auto it = fields_.find(name); it != fields_.end()) return &*it;
  if (name.size() > 1 && name[0] == '_')
    if (auto it = fields_.find(name.substr(1)); it != fields_.end()) return &*it;
  return nullptr;
}

float SerializedFields::Float(std::string_view name, float dflt) const {
  const nlohmann::json* v = Find(name);
  return v && v->is_number() ? v->get<float>() : dflt;
}

int SerializedFields::Int(std::string_view name, int dflt) const {
  const nlohmann::json* v = Find(name);
  if (!v || !v->is_number_integer()) return dflt;
  // Out of range for an int: the default, not a wrapped value.
  if (v->is_number_unsigned()) return v->get<uint64_t>() > INT32_MAX ? dflt : v->get<int>();
  const int64_t n = v->get<int64_t>();
  return n < INT32_MIN || n > INT32_MAX ? dflt : static_cast<int>(n);
}

bool SerializedFields::Bool(std::string_view name, bool dflt) const {
  const nlohmann::json* v = Find(name);
  return v && v->is_boolean() ? v->get<bool>() : dflt;
}

const std::string* SerializedFields::String(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

Vector3 SerializedFields::Vector(std::string_view name, Vector3 dflt) const {
  float f[3];
  return ReadNumbers(Find(name), {"x", "y", "z"}, f) ? Vector3{f[0], f[1], f[2]} : dflt;
}

Color SerializedFields::Colour(std::string_view name, Color dflt) const {
  float f[4];
  if (ReadNumbers(Find(name), {"r", "g", "b", "a"}, f)) return {f[0], f[1], f[2], f[3]};
  if (ReadNumbers(Find(name), {"r", "g", "b"}, f)) return {f[0], f[1], f[2], 1};
  return dflt;
}

engine::SceneObject* SerializedFields::NodeOf(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v ? Node(*v) : nullptr;
}

engine::Object* SerializedFields::AssetOf(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v ? Asset(*v) : nullptr;
}

}  // namespace engine
