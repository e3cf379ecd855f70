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

}  // namespace engine
