/*
 * Turns JSON values into engine types, with every reader checking the type before it converts, so
 * a malformed field gives the caller's default or null instead of an exception. SerializedFields
 * looks a name up through Find, while the free Read functions go through Field; both hand a
 * possibly null pointer to shared converters. References to nodes and assets are resolved by the
 * callbacks given to SerializedFields.
 */
#include "platform/engine/serialized.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace engine {

// The list of names also sets how many numbers are read. An array is read by position and extra
// elements are ignored, so [1, 2, 3, 4] with three names gives 1, 2, 3.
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

namespace {
// An integer field that fits an int; otherwise (missing, another type, out
// of range) the default, never a wrapped value.
int IntOf(const nlohmann::json* v, int dflt) {
  if (!v || !v->is_number_integer()) return dflt;
  // Unsigned values are tested as uint64_t first: read as int64_t, 18446744073709551615 would
  // become -1 and pass the range check below.
  if (v->is_number_unsigned()) return v->get<uint64_t>() > INT32_MAX ? dflt : v->get<int>();
  const int64_t n = v->get<int64_t>();
  return n < INT32_MIN || n > INT32_MAX ? dflt : static_cast<int>(n);
}

// [r, g, b, a], [r, g, b] (opaque) or the same as named members.
Color ColourOf(const nlohmann::json* v, Color dflt) {
  float f[4];
  // Four components must be tried before three, since [1, 0, 0, 0.5] also satisfies the three-name
  // read and would come out with alpha 1.
  if (ReadNumbers(v, {"r", "g", "b", "a"}, f)) return {f[0], f[1], f[2], f[3]};
  if (ReadNumbers(v, {"r", "g", "b"}, f)) return {f[0], f[1], f[2], 1};
  return dflt;
}
}  // namespace

engine::SceneObject* SerializedFields::Node(const nlohmann::json& v) const {
  // The contains test has to precede the indexing, because operator[] on a const json must not be
  // given a missing key.
  if (!v.is_object() || !v.contains("$node") || !v["$node"].is_number_integer()) return nullptr;
  return node_(v["$node"].get<int>());
}

engine::Object* SerializedFields::Asset(const nlohmann::json& v) const {
  if (!v.is_object() || !v.contains("$asset") || !v["$asset"].is_string()) return nullptr;
  return asset_(v["$asset"].get<std::string>());
}

// "_TaskId" is tried as it stands and then as "TaskId", but asking for "TaskId" never tries
// "_TaskId". The result points into fields_, which is held by reference, so the JSON must outlive
// both this object and the pointer.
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
  return IntOf(Find(name), dflt);
}

bool SerializedFields::Bool(std::string_view name, bool dflt) const {
  const nlohmann::json* v = Find(name);
  return v && v->is_boolean() ? v->get<bool>() : dflt;
}

// Points at the string inside the JSON without copying it; null tells a missing field from an
// empty string.
const std::string* SerializedFields::String(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

Vector3 SerializedFields::Vector(std::string_view name, Vector3 dflt) const {
  float f[3];
  return ReadNumbers(Find(name), {"x", "y", "z"}, f) ? Vector3{f[0], f[1], f[2]} : dflt;
}

Color SerializedFields::Colour(std::string_view name, Color dflt) const { return ColourOf(Find(name), dflt); }

engine::SceneObject* SerializedFields::NodeOf(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v ? Node(*v) : nullptr;
}

engine::Object* SerializedFields::AssetOf(std::string_view name) const {
  const nlohmann::json* v = Find(name);
  return v ? Asset(*v) : nullptr;
}

FieldDecls WithFields(FieldDecls base, std::initializer_list<FieldDecl> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

namespace {
// Matches the exact key only, without the underscore rule of Find. A j that is not an object
// counts as a missing field.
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
  return IntOf(Field(j, key), dflt);
}

Vector2 ReadVector2(const nlohmann::json& j, const char* key, Vector2 dflt) {
  float f[2];
  return ReadNumbers(Field(j, key), {"x", "y"}, f) ? Vector2{f[0], f[1]} : dflt;
}

Vector3 ReadVector3(const nlohmann::json& j, const char* key, Vector3 dflt) {
  float f[3];
  return ReadNumbers(Field(j, key), {"x", "y", "z"}, f) ? Vector3{f[0], f[1], f[2]} : dflt;
}

Color ReadColor(const nlohmann::json& j, const char* key, Color dflt) { return ColourOf(Field(j, key), dflt); }

Rect ReadRect(const nlohmann::json& j, const char* key, Rect dflt) {
  float f[4];
  return ReadNumbers(Field(j, key), {"x", "y", "width", "height"}, f) ? Rect{f[0], f[1], f[2], f[3]} : dflt;
}

}  // namespace engine
