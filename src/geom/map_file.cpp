/*
 * Reads whole map files as text through one replaceable loader, and reads typed members out of
 * parsed JSON records. Load asks the function held by CurrentLoader and falls back to
 * LoadPlainFile when none is set. The mapjson readers write their output only after a member has
 * passed its checks, and report a bad one through Bad.
 */
#include "geom/map_file.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "geom/map_json.h"

namespace Core {

namespace {
// A function-local static is built on first use, so SetLoader also works during static
// initialisation elsewhere.
MapFileText::Loader& CurrentLoader() {
  static MapFileText::Loader loader;
  return loader;
}
}  // namespace

std::optional<std::string> MapFileText::Load(const std::string& filename) {
  const Loader& l = CurrentLoader();
  return l ? l(filename) : LoadPlainFile(filename);
}

void MapFileText::SetLoader(Loader loader) { CurrentLoader() = std::move(loader); }

std::optional<std::string> MapFileText::LoadPlainFile(const std::string& filename) {
  std::ifstream in(filename, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  // An empty file yields an empty string here, not nullopt; callers that need content must check
  // for it.
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

namespace mapjson {

namespace {
[[noreturn]] void Bad(const char* name, const char* what) {
  throw MapFormatError(std::string("map member ") + name + " " + what);
}
}  // namespace

void ReadMember(const nlohmann::json& obj, const char* name, float& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return;
  if (!it->is_number()) Bad(name, "is not a number");
  out = static_cast<float>(it->get<double>());
}

void ReadMember(const nlohmann::json& obj, const char* name, int32_t& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return;
  // Unsigned is tested first because is_number_integer also accepts unsigned values, and reading a
  // huge one as int64_t would wrap. 3000000000 exceeds 2147483647 and throws.
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(INT32_MAX)) Bad(name, "is out of range");
    out = static_cast<int32_t>(u);
  } else if (it->is_number_integer()) {
    auto i = it->get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) Bad(name, "is out of range");
    out = static_cast<int32_t>(i);
  } else if (it->is_number_float()) {
    double v = it->get<double>();
    // The negated form also rejects NaN. The cast then drops the fraction: 7.9 gives 7, -7.9 gives
    // -7.
    if (!(v >= INT32_MIN && v <= INT32_MAX)) Bad(name, "is out of range");
    out = static_cast<int32_t>(v);
  } else {
    Bad(name, "is not a number");
  }
}

const nlohmann::json::array_t* ArrayMember(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_array()) Bad(name, "is not an array");
  // Points into obj, so it is valid only while obj lives unchanged.
  return &it->get_ref<const nlohmann::json::array_t&>();
}

}  // namespace mapjson
}  // namespace Core
