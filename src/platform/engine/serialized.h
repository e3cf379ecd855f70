// The serialized state of a component in an object template, and the
// interface of components that restore themselves from it.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/engine/scene.h"

namespace engine {

// `out.size()` numbers from an array, or from an object's members of these
// names; false (and `out` partly written) when one is missing or not a number.
bool ReadNumbers(const nlohmann::json* v, std::initializer_list<const char*> names, float* out);

// Serialized fields of one component of an object template, with the means
// to resolve the references they hold:
//   {"$node": i}                      node i of the same template (depth-first order)
//   {"$asset": "bundle:name[:Type]"}  an object of an open bundle ("" = this bundle)
//
// A field is saved under its own name, or under the name of its property:
// "_TaskId" or "TaskId". The readers by name take the field's own name and
// find either spelling (the own one first when both are there); a missing
// field or one of another type reads as the default given.
class SerializedFields {
 public:
  SerializedFields(const nlohmann::json& fields, std::function<engine::SceneObject*(int)> node,
                   std::function<engine::Object*(const std::string&)> asset)
      : fields_(fields), node_(std::move(node)), asset_(std::move(asset)) {}
  const nlohmann::json& Json() const { return fields_; }
  // Null for anything that is not a node reference to an existing node.
  engine::SceneObject* Node(const nlohmann::json& v) const;
  // Null for anything that is not a reference to a loaded object.
  engine::Object* Asset(const nlohmann::json& v) const;

  // Null when the field is not there under either spelling.
  const nlohmann::json* Find(std::string_view name) const;
  float Float(std::string_view name, float dflt) const;
  int Int(std::string_view name, int dflt) const;
  bool Bool(std::string_view name, bool dflt) const;
  const std::string* String(std::string_view name) const;
  Vector3 Vector(std::string_view name, Vector3 dflt) const;  // [x, y, z] or {"x", "y", "z"}
  Color Colour(std::string_view name, Color dflt) const;       // [r, g, b(, a)] or {"r", "g", "b"(, "a")}
  engine::SceneObject* NodeOf(std::string_view name) const;
  engine::Object* AssetOf(std::string_view name) const;

 private:
  const nlohmann::json& fields_;
  std::function<engine::SceneObject*(int)> node_;
  std::function<engine::Object*(const std::string&)> asset_;
};

// A member of an enumeration, by the name the scripts know it.
using EnumMember = std::pair<const char*, long long>;
using EnumMembers = std::span<const EnumMember>;

// A field a component type restores from a template: its name as the
// restore code reads it (the readers by name also take it without its
// leading underscore) and, for an enumeration, its members, which a template
// may give by name.
struct FieldDecl {
  const char* name;
  EnumMembers members{};
};
using FieldDecls = std::vector<FieldDecl>;

// A base type's fields followed by a derived type's own.
FieldDecls WithFields(FieldDecls base, std::initializer_list<FieldDecl> more);

// Components that restore their state from a bundle implement this beside
// engine::Component. Components without it are restored with their defaults.
class RestorableComponent {
 public:
  virtual ~RestorableComponent() = default;
  virtual void RestoreFields(const SerializedFields& fields) = 0;
  // The fields RestoreFields reads, declared beside it: what the packer
  // accepts in a template. Nullopt when the type does not say (its fields
  // are not checked).
  virtual std::optional<FieldDecls> RestoredFields() const { return std::nullopt; }
  // After an instance has been made: references to nodes of the original
  // tree are moved to the matching nodes of the copy (`map` answers the
  // copy's node for an original node, or the node itself when outside).
  virtual void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) { (void)map; }
};

// Readers of serialized fields: numbers, flags, vectors ([x, y] or
// {"x":..,"y":..}, likewise with z), colours ([r, g, b, a], alpha optional)
// and rectangles ([x, y, width, height]), each falling back to `dflt` when the
// field is missing or malformed.
float ReadFloat(const nlohmann::json& j, const char* key, float dflt);
bool ReadBool(const nlohmann::json& j, const char* key, bool dflt);
int ReadInt(const nlohmann::json& j, const char* key, int dflt);
Vector2 ReadVector2(const nlohmann::json& j, const char* key, Vector2 dflt);
Vector3 ReadVector3(const nlohmann::json& j, const char* key, Vector3 dflt);
Color ReadColor(const nlohmann::json& j, const char* key, Color dflt);
Rect ReadRect(const nlohmann::json& j, const char* key, Rect dflt);

}  // namespace engine
