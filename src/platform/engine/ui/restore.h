// Readers of serialized UI fields: numbers, flags, vectors ([x, y] or
// {"x":..,"y":..}), colours ([r, g, b, a]) and rectangles, each falling back
// to the current value when the field is missing or malformed.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/engine/math.h"

namespace ui {

float ReadFloat(const nlohmann::json& j, const char* key, float dflt);
bool ReadBool(const nlohmann::json& j, const char* key, bool dflt);
int ReadInt(const nlohmann::json& j, const char* key, int dflt);
engine::Vector2 ReadVector2(const nlohmann::json& j, const char* key, engine::Vector2 dflt);
engine::Color ReadColor(const nlohmann::json& j, const char* key, engine::Color dflt);
engine::Rect ReadRect(const nlohmann::json& j, const char* key, engine::Rect dflt);

}  // namespace ui
