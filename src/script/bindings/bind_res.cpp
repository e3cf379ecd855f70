// Resource management: records, the resource manager, the sprite index and
// the resource-holding components.
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/content/assets.h"
#include "res/name_hints.h"
#include "res/referenced_resource.h"
#include "res/res_manager.h"
#include "res/rr_base.h"
#include "res/sprite_info.h"
#include "script/bindings/bindings.h"
#include "script/bindings/host_function.h"

namespace Core::Bindings {
namespace {

using Handler = ReferencedResource::OnCompletedDelegate;

// A completion handler made from a Lua function.
struct LuaHandler {
  luabind::Function fn;
  void operator()(bool success, const ResRef& res) const { fn.Call<void>(success, res); }
};

// The engine type name of an object kind a record can hold, given as its
// bound class table, its script name ("Engine.Sprite") or its type name
// ("Sprite"). Anything else is an error naming what was given.
std::string ObjectTypeName(const char* fn, const luabind::Value& t) {
  static const std::string kKinds[] = {
      content::TypeNameOf<engine::SceneObject>(), content::TypeNameOf<engine::Texture2D>(),
      content::TypeNameOf<content::Sprite>(),     content::TypeNameOf<content::Material>(),
      content::TypeNameOf<content::TextAsset>(),  content::TypeNameOf<engine::AudioClip>(),
      content::TypeNameOf<content::Font>()};
  std::string given;
  if (t.Type() == LUA_TSTRING) given = luabind::Stack<std::string>::Get(t.L, t.index);
  else if (luabind::Stack<luabind::ClassRef>::Is(t.L, t.index))
    given = luabind::Stack<luabind::ClassRef>::Get(t.L, t.index).cls->name;
  else
    throw std::invalid_argument(std::string(fn) + ": the type must be a class table or a type name, not " +
                                luaL_typename(t.L, t.index));
  std::string bare = given.starts_with("Engine.") ? given.substr(7) : given;
  for (const std::string& k : kKinds)
    if (k == bare) return k;
  throw std::invalid_argument(std::string(fn) + ": unknown object type " + given);
}

// A by-name read's answer, with the warning when it found nothing.
template <class T>
T Hinted(const ResManager& m, const char* fn, const std::string& name, T answer) {
  if (!answer) NameHints::NothingFor(m, fn, name, true);
  return answer;
}

}  // namespace
}  // namespace Core::Bindings

namespace luabind {

// A completion handler is a Lua function; nil is no handler.
template <>
struct Stack<Core::ReferencedResource::OnCompletedDelegate> {
  using H = Core::ReferencedResource::OnCompletedDelegate;
  static bool Is(lua_State* L, int i) { return Stack<Function>::Is(L, i); }
  static H Get(lua_State* L, int i) {
    if (!Is(L, i)) throw Mismatch{i, Name()};
    if (lua_isnil(L, i)) return {};
    return Core::Bindings::LuaHandler{Function::FromStack(L, i)};
  }
  static void Push(lua_State* L, const H& h) {
    if (!h) lua_pushnil(L);
    else if (auto* lua = h.target<Core::Bindings::LuaHandler>()) lua->fn.Push(L);
    else
      Core::Bindings::PushHostFunction(L, "Core.ReferencedResource.OnCompletedDelegate",
                                       [h](bool success, const Core::ResRef& res) { h(success, res); });
  }
  static std::string Name() { return "function"; }
};

}  // namespace luabind

namespace Core::Bindings {

using luabind::Class;

namespace {

void BindEnums(luabind::State& s) {
  luabind::Enum(s, "Core.GameResType",
                {{"Raw", 0}, {"Bundle", 1}, {"GameRaw", 2}, {"GameBundle", 3}, {"EditorRaw", 50}, {"EditorRes", 51}});
  luabind::Enum(s, "Core.ResState",
                {{"Init", 0}, {"Loading", 1}, {"Reuse", 2}, {"Loaded", 3}, {"Failed", 4}, {"Unloading", 5},
                 {"Unloaded", 6}});
}

void BindRecords(luabind::State& s) {
  Class<RefObject>(s, "Core.RefObject")
      .Property("Active", &RefObject::Active, &RefObject::SetActive)
      .Property("RefCount", &RefObject::RefCount)
      .Method("AddRef", &RefObject::AddRef)
      .Method("Release", &RefObject::Release)
      .Method("IsUnused", &RefObject::IsUnused);

  using R = ReferencedResource;
  Class<R>(s, "Core.ReferencedResource")
      .Base<RefObject>()
      .Ctor<>()
      .Property("BaseRes", &R::BaseRes, &R::SetBaseRes)
      // The live handler list: Add, Remove and Clear act on the record's own.
      .Property(
          "Completed", [](R& r) { return std::shared_ptr<std::vector<Handler>>(r.shared_from_this(), &r.Completed()); },
          [](R& r, const luabind::Value& v) {
            if (v.Type() == LUA_TTABLE) r.SetCompleted(luabind::Stack<std::vector<Handler>>::Get(v.L, v.index));
            else if (auto list = luabind::Stack<std::shared_ptr<std::vector<Handler>>>::Get(v.L, v.index))
              r.SetCompleted(std::vector<Handler>(*list));
            else r.SetCompleted({});
          })
      .Property("Name", &R::Name, &R::SetName)
      .Property("ResType", &R::ResType, &R::SetResType)
      .Property("State", &R::State, &R::SetState)
      .Property("ErrMsg", &R::ErrMsg, &R::SetErrMsg)
      .Property("Depends", &R::Depends, &R::SetDepends)
      .Property("Bundle", &R::Bundle, &R::SetBundle)
      .Property("Timeout", &R::Timeout, &R::SetTimeout)
      .Property("DependsLoadingCount", &R::DependsLoadingCount, &R::SetDependsLoadingCount)
      .Property("PureName", &R::PureName)
      .Property("Path", &R::Path)
      .Property("IsDone", &R::IsDone)
      .Property("AllObjects", &R::AllObjects)
      .Property("MainObject", &R::MainObject)
      .Method("SetMainAndAllObjects", &R::SetMainAndAllObjects)
      .Method("GetObject",
              [](const R& r, const std::string& name) {
                engine::Object* o = r.GetObject(name);
                if (!o) NameHints::NoObject(r, name, {});
                return o;
              })
      // The type is a class table (Engine.Sprite) or its name ("Engine.Sprite", "Sprite").
      .Method("GetObject",
              [](const R& r, const std::string& name, const luabind::Value& type) {
                const std::string typeName = ObjectTypeName("ReferencedResource.GetObject", type);
                engine::Object* o = r.GetObject(name, typeName);
                if (!o) NameHints::NoObject(r, name, typeName);
                return o;
              })
      .Method("GetObject", [](const R& r, int32_t index) { return r.GetObject(index); })
      .Method("GetAllAssets",
              [](const R& r, const luabind::Value& type) {
                return r.GetAllAssets(ObjectTypeName("ReferencedResource.GetAllAssets", type));
              })
      .Method("OnLoadAsyncCompleted", &R::OnLoadAsyncCompleted)
      .Method("ClearComplatedDelegate", &R::ClearComplatedDelegate)
      .Method("ToString", &R::ToString)
      .Meta("__tostring", [](const R& r) { return r.ToString(); });
}

void BindSpriteInfo(luabind::State& s) {
  using M = SpriteInfo::SpriteMap;
  Class<SpriteInfo>(s, "Core.SpriteInfo")
      .Ctor<std::string, std::string>()
      .Property("TextureName", &SpriteInfo::TextureName)
      .Property("SpriteName", &SpriteInfo::SpriteName)
      // The map is a table; a table passed in receives the entries and is
      // answered itself, as the host's map would be.
      .Static("LoadSpritesFromBinary", [](lua_State* L, const std::vector<uint8_t>& data,
                                          const luabind::Value& map) -> luabind::Pushed {
        if (!map.IsNil() && map.Type() != LUA_TTABLE)
          throw luabind::Mismatch{map.index, "table of string to Core.SpriteInfo"};
        if (map.IsNil()) {
          luabind::Stack<M>::Push(L, *SpriteInfo::LoadSpritesFromBinary(data, nullptr));
          return {1};
        }
        auto into = std::make_shared<M>(luabind::Stack<M>::Get(L, map.index));
        // The entries read before a fault stay in the script's table.
        auto putBack = [&] {
          for (auto& [name, info] : *into) {
            luabind::Stack<std::string>::Push(L, name);
            luabind::Stack<std::shared_ptr<SpriteInfo>>::Push(L, info);
            lua_rawset(L, map.index);
          }
        };
        try {
          SpriteInfo::LoadSpritesFromBinary(data, into);
        } catch (...) {
          putBack();
          throw;
        }
        putBack();
        lua_pushvalue(L, map.index);
        return {1};
      });
}

void BindManager(luabind::State& s) {
  using M = ResManager;
  Class<M>(s, "Core.ResManager")
      .Constant("ASSET_BUFFER_SIZE", M::ASSET_BUFFER_SIZE)
      .StaticProperty("DependsFileName", [] { return M::DependsFileName(); })
      .StaticProperty("GameDependsFileName", [] { return M::GameDependsFileName(); })
      .StaticProperty("UseStreamingAssets", [] { return M::UseStreamingAssets(); })
      .Property("ObbInited", &M::ObbInited)
      .Property("Language", &M::Language, [](M& m, std::string lan) { m.SetLanguage(std::move(lan)); })
      // The asynchronous side: the queue, the unused list and the reports.
      .Method("LoadResource",
              [](M& m, const std::string& name, int32_t asyncId) {
                if (!m.GetResource(name, std::nullopt)) NameHints::NothingFor(m, "LoadResource", name, false);
                m.LoadResource(name, asyncId);
              })
      .Property("LuaOnLoad", &M::LuaOnLoad, [](M& m, M::LuaOnLoadDelegate fn) { m.SetLuaOnLoad(std::move(fn)); })
      .Property("MaxBatchLoadCount", &M::MaxBatchLoadCount, &M::SetMaxBatchLoadCount)
      .Method("SetPurgeCacheOptions", &M::SetPurgeCacheOptions)
      .Method("Update", &M::Update)
      .Method("OnLowMemory", &M::OnLowMemory)
      .Method("DumpResRefInfo", &M::DumpResRefInfo)
      .Method("DumpCacheHitInfo", &M::DumpCacheHitInfo)
      .Static("GetFileNameMD5", &M::GetFileNameMD5)
      .Static("FormatLanFilename", &M::FormatLanFilename)
      .Method("GetFullPath", &M::GetFullPath)
      .Method("GetResource", [](const M& m, const std::string& path, const NullableString& lan) {
        return m.GetResource(path, lan);
      })
      .Method("GetResource", [](const M& m, int32_t index, bool isBase) { return m.GetResource(index, isBase); })
      .Method("GetSpriteInfo", &M::GetSpriteInfo)
      // ref buffers come back after the count: local n, data = m:LoadBinary(path, data)
      .Method("LoadBinary", [](M& m, const std::string& path) { return m.LoadBinary(path); })
      .Method("LoadBinary",
              [](M& m, const std::string& path, ResBytes data) {
                int32_t n = m.LoadBinary(path, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadText",
              [](M& m, const std::string& path) {
                NullableString t = m.LoadText(path);
                if (!t) NameHints::NoFileAt("LoadText", path);
                return t;
              })
      .Method("LoadBinaryFlatten",
              [](M& m, const std::string& name) { return Hinted(m, "LoadBinaryFlatten", name, m.LoadBinaryFlatten(name)); })
      .Method("LoadBinaryFlatten",
              [](M& m, const std::string& name, ResBytes data) {
                int32_t n = m.LoadBinaryFlatten(name, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadTextFlatten",
              [](M& m, const std::string& name) { return Hinted(m, "LoadTextFlatten", name, m.LoadTextFlatten(name)); })
      .Method("LoadResourceBinary",
              [](M& m, const std::string& name) { return Hinted(m, "LoadResourceBinary", name, m.LoadResourceBinary(name)); })
      .Method("LoadResourceBinary",
              [](M& m, const std::string& name, ResBytes data) {
                int32_t n = m.LoadResourceBinary(name, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadResourceText",
              [](M& m, const std::string& name) {
                NullableString text;
                bool ok = m.LoadResourceText(name, text);
                if (!ok) NameHints::NothingFor(m, "LoadResourceText", name, true);
                return std::make_tuple(ok, std::move(text));
              })
      .Method("LoadResource",
              [](M& m, const std::string& name) {
                ResRef r = m.LoadResource(name);
                if (!r || r->Path().empty()) NameHints::NothingFor(m, "LoadResource", name, false);
                return r;
              })
      .Method("LoadResource", [](M& m, const ResRef& res) { return m.LoadResource(res); })
      .Method("CreateFromPrefab",
              [](M& m, const std::string& path) {
                engine::SceneObject* o = m.CreateFromPrefab(path);
                if (!o) NameHints::NoTemplate(m, "CreateFromPrefab", path);
                return o;
              })
      .Method("Copy", &M::Copy)
      .Method("UnloadResource", [](M& m, const ResRef& res, bool force) { m.UnloadResource(res, force); })
      .Method("UnloadResource", [](M& m, const std::string& name, bool force, const NullableString& lan) {
        m.UnloadResource(name, force, lan);
      })
      .Method("DestroyResource", &M::DestroyResource)
      .Method("Init", &M::Init)
      .Method("InitGameInfo", &M::InitGameInfo)
      .Method("Destroy", &M::Destroy);
}

void BindComponents(luabind::State& s) {
  Class<RRBase>(s, "Core.RRBase")
      .Base<engine::Component>()
      .Component()
      .Property("Resource", &RRBase::Resource, &RRBase::SetResource);

  Class<PrefabVar>(s, "Core.PrefabVar")
      .Value()
      .Ctor<>()
      .Field("Name", &PrefabVar::Name)
      .Field("Node", &PrefabVar::Node);

  Class<RRPrefab>(s, "Core.RRPrefab")
      .Base<RRBase>()
      .Component()
      .Property("PrefabName", &RRPrefab::PrefabName, &RRPrefab::SetPrefabName)
      // The live list of the component's named nodes.
      .Property("Variables", [](RRPrefab& p) {
        std::shared_ptr<engine::Object> self = p.weak_from_this().lock();
        if (!self) throw engine::NullReferenceError("The object of type Core.RRPrefab has been destroyed");
        return std::shared_ptr<std::vector<PrefabVar>>(self, &p.Variables());
      });
}

}  // namespace

void BindRes(luabind::State& s) {
  BindEnums(s);
  BindRecords(s);
  BindSpriteInfo(s);
  BindManager(s);
  BindComponents(s);
}

}  // namespace Core::Bindings
