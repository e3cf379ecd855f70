// Reading members of JSON map records by name. An absent or null member keeps
// the record's initial value; a member of the wrong type or out of range is a
// MapFormatError.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace Core::mapjson {

void ReadMember(const nlohmann::json& obj, const char* name, float& out);
void ReadMember(const nlohmann::json& obj, const char* name, int32_t& out);
// The array member `name`, or null when it is absent or null.
const nlohmann::json::array_t* ArrayMember(const nlohmann::json& obj, const char* name);

}  // namespace Core::mapjson
