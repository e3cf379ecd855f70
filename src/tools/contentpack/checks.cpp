/*
 * Validates pack input and reports a fault by throwing PackError. Lua text is loaded but not run,
 * JSON is parsed with a readable position on failure, and component fields are compared with what
 * the engine's registered types declare. Asset references work in two phases: while an
 * AssetRefChecks object lives, the static Holds and Refers record bundle contents and references
 * into it through a thread-local pointer, and Check compares the two lists afterwards. Check
 * therefore has to run after the last bundle is built.
 */
#include "tools/contentpack/checks.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <lua.hpp>

#include "app/component_types.h"
#include "base/closest_name.h"
#include "base/json_error.h"
#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/serialized.h"
#include "platform/engine/ui/register.h"
#include "tools/contentpack/contentpack.h"

using nlohmann::json;

namespace contentpack {

namespace {

[[noreturn]] void Fail(const std::string& msg) { throw PackError(msg); }

// Every component type the game registers, as the host registers them.
void RegisterComponentTypes() {
  // Registration is process-wide, so it happens once however many components are checked.
  static std::once_flag once;
  std::call_once(once, [] {
    engine::RegisterCameraComponents();
    engine::RegisterPhysicsComponents();
    ui::RegisterComponents();
    Core::RegisterComponentTypes();
  });
}

// The fields a registered type restores, asked of an instance once per type:
// none for a type that restores nothing, nullopt when it does not say.
std::optional<engine::FieldDecls> FieldsOf(const std::string& type) {
  static std::mutex mu;
  static std::map<std::string, std::optional<engine::FieldDecls>> known;
  // The lock is held while the instance is made and asked, so a component's constructor or
  // RestoredFields must not come back here.
  std::lock_guard lk(mu);
  if (auto it = known.find(type); it != known.end()) return it->second;
  std::shared_ptr<engine::Component> c = engine::ComponentRegistry::Make(type);
  // An empty list makes CheckComponent reject any field, while nullopt makes it let the fields
  // through unchecked.
  auto* r = dynamic_cast<engine::RestorableComponent*>(c.get());
  return known[type] = r ? r->RestoredFields() : engine::FieldDecls{};
}

// The declared field a field name of a template means: the name itself, or a name
// read with a leading underscore given without it.
const engine::FieldDecl* DeclaredField(const engine::FieldDecls& declared, const std::string& given) {
  for (const engine::FieldDecl& f : declared) {
    const std::string_view name(f.name);
    // A declared "_speed" accepts "_speed" and "speed"; a bare "_" matches only itself.
    if (name == given || (name.size() > 1 && name[0] == '_' && name.substr(1) == given)) return &f;
  }
  return nullptr;
}

std::string Logical(std::string listed) {
  if (listed.ends_with(".ab")) listed.resize(listed.size() - 3);
  return listed;
}

std::string TypeNameOf(content::ObjectKind kind) {
  using K = content::ObjectKind;
  switch (kind) {
    case K::Template: return "SceneObject";
    case K::Sprite: return "Sprite";
    case K::Texture: return "Texture2D";
    case K::Material: return "Material";
    case K::Text: return "TextAsset";
    case K::Audio: return "AudioClip";
    case K::Font: return "Font";
  }
  return "Object";
}

// Per thread, so a pack collects only what its own thread builds.
thread_local AssetRefChecks* tCurrent = nullptr;

}  // namespace

void CheckLuaSource(const std::vector<uint8_t>& source, const std::string& shown) {
  std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
  if (!L) Fail(shown + ": no memory to compile it");
  // The leading "@" tells Lua the chunk name is a file name, which gives errors the form
  // "name:line: message".
  const std::string chunk = "@" + shown;
  if (luaL_loadbufferx(L.get(), reinterpret_cast<const char*>(source.data()), source.size(), chunk.c_str(), "t") !=
      LUA_OK) {
    // The text belongs to the Lua state; Fail copies it into the exception before unwinding closes
    // the state.
    const char* why = lua_tostring(L.get(), -1);
    Fail(why ? why : shown + ": does not compile");
  }
}

json ParseJsonFile(const std::vector<uint8_t>& bytes, const std::string& file) {
  try {
    return json::parse(bytes.begin(), bytes.end());
  } catch (const json::parse_error& e) {
    // The parser reports a byte offset; the text is needed to turn it into a line and column.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Fail(file + ":" + Core::JsonParseFailure(e.byte, e.what(), text));
  }
}

json CheckComponent(const std::string& type, const json& fields, const std::string& at) {
  RegisterComponentTypes();
  if (!engine::ComponentRegistry::Has(type))
    Fail(at + ": unknown component type " + type + Core::DidYouMean(type, engine::ComponentRegistry::Names()));
  if (!fields.is_object()) Fail(at + ": the fields of " + type + " must be a JSON object");
  const std::optional<engine::FieldDecls> declared = FieldsOf(type);
  if (!declared) return fields;
  std::vector<std::string> names;
  for (const engine::FieldDecl& f : *declared) names.emplace_back(f.name);
  json out = fields;
  for (auto& [key, value] : out.items()) {
    const engine::FieldDecl* field = DeclaredField(*declared, key);
    if (!field) {
      if (declared->empty()) Fail(at + ": " + type + " restores no fields, so not " + key);
      Fail(at + ": " + type + " has no field " + key + Core::DidYouMean(key, names));
    }
    // Only a string given for a field with enumeration members is translated; a number passes as
    // it is.
    if (field->members.empty() || !value.is_string()) continue;
    const std::string member = value.get<std::string>();
    std::vector<std::string> members;
    for (const auto& [name, number] : field->members) {
      if (member == name) {
        value = number;
        break;
      }
      members.emplace_back(name);
    }
    // A match has replaced the string with a number, so a value that is still a string named no
    // member.
    if (value.is_string()) {
      std::string all;
      for (const std::string& m : members) all += (all.empty() ? "" : ", ") + m;
      Fail(at + ": " + type + " field " + key + " has no member " + member + Core::DidYouMean(member, members) +
           " (it has " + all + ")");
    }
  }
  return out;
}

// Objects nest like a stack: the newest collects and its destructor hands back to the outer one,
// so they must end in reverse order on one thread.
AssetRefChecks::AssetRefChecks() : outer_(tCurrent) { tCurrent = this; }
AssetRefChecks::~AssetRefChecks() { tCurrent = outer_; }

void AssetRefChecks::Holds(const content::BundleDesc& bundle) {
  if (!tCurrent) return;
  std::vector<std::pair<std::string, std::string>> objects;
  for (const content::ObjectDesc& o : bundle.objects) objects.emplace_back(o.name, TypeNameOf(o.kind));
  tCurrent->bundles_.emplace_back(bundle.name, std::move(objects));
}

void AssetRefChecks::Refers(const std::string& at, const std::string& bundle, const std::string& name,
                            const std::string& type) {
  if (tCurrent) tCurrent->refs_.push_back({at, bundle, name, type});
}

void AssetRefChecks::Check() const {
  for (const Ref& r : refs_) {
    auto b = std::find_if(bundles_.begin(), bundles_.end(), [&](const auto& x) { return x.first == r.bundle; });
    if (b == bundles_.end()) continue;  // not built here: the bundle check names it
    std::vector<std::string> near;
    bool found = false;
    for (const auto& [name, type] : b->second) {
      // An empty type matches objects of any kind. With a type given, others are skipped, which
      // also keeps them out of the suggestions.
      if (!r.type.empty() && type != r.type) continue;
      found = found || name == r.name;
      near.push_back(name);
    }
    if (found) continue;
    Fail(r.at + ": " + Logical(r.bundle) + " holds no " + (r.type.empty() ? "object" : r.type) + " named " + r.name +
         Core::DidYouMean(r.name, near));
  }
}

}  // namespace contentpack
