// Resource management: records, the resource manager, the sprite index and
// the resource-holding components.
#include <string_view>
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
  // Being a named type matters: Stack::Push below looks for LuaHandler inside the std::function to
  // get this function back. The handler is copied along with the std::function that holds it, and
  // what the Lua function returns is ignored.
  luabind::Function fn;
  void operator()(bool success, const ResRef& res) const { fn.Call<void>(success, res); }
};

// The engine type name of an object kind a record can hold, given as its
// bound class table, its script name ("Engine.Sprite") or its type name
// ("Sprite"). Anything else is an error naming what was given.
std::string ObjectTypeName(const char* fn, const luabind::Value& t) {
  // Built once, on the first call. This list is the whole set of types GetObject and GetAllAssets
  // accept from a script, so a new kind of bundle object must be added here before scripts can ask
  // for it.
  static const std::string kKinds[] = {
      content::TypeNameOf<engine::SceneObject>(), content::TypeNameOf<engine::Texture2D>(),
      content::TypeNameOf<content::Sprite>(),     content::TypeNameOf<content::Material>(),
      content::TypeNameOf<content::TextAsset>(),  content::TypeNameOf<engine::AudioClip>(),
      content::TypeNameOf<content::Font>()};
  std::string given;
  // A string is taken as written. A class table gives the name it was bound under, so
  // Engine.Sprite and "Engine.Sprite" go on as the same text.
  if (t.Type() == LUA_TSTRING) given = luabind::Stack<std::string>::Get(t.L, t.index);
  else if (luabind::Stack<luabind::ClassRef>::Is(t.L, t.index))
    given = luabind::Stack<luabind::ClassRef>::Get(t.L, t.index).cls->name;
  else
    throw std::invalid_argument(std::string(fn) + ": the type must be a class table or a type name, not " +
                                luaL_typename(t.L, t.index));
  // The prefix is seven characters long, so "Engine.Sprite" becomes "Sprite", while a bare
  // "Sprite" stays as it is.
  std::string bare = given.starts_with("Engine.") ? given.substr(7) : given;
  // The comparison is exact and minds case: "sprite" matches nothing and ends in the error below.
  for (const std::string& k : kKinds)
    if (k == bare) return k;
  // Reports the text before the prefix was cut, so the message shows what the script passed.
  throw std::invalid_argument(std::string(fn) + ": unknown object type " + given);
}

// A by-name read's answer, with the warning when it found nothing.
template <class T>
T Hinted(const ResManager& m, const char* fn, const std::string& name, T answer) {
  // The answer was already worked out as an argument, so the load has run before the hint is
  // given. T must be testable as a bool, with false meaning nothing was found. The hint does not
  // alter the answer.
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
  // Defers to the check for Lua functions. Get tests this before it tests for nil, so nil counts
  // as "no handler" through that check's acceptance of it.
  static bool Is(lua_State* L, int i) { return Stack<Function>::Is(L, i); }
  static H Get(lua_State* L, int i) {
    if (!Is(L, i)) throw Mismatch{i, Name()};
    // An empty handler, which Push turns back into nil.
    if (lua_isnil(L, i)) return {};
    return Core::Bindings::LuaHandler{Function::FromStack(L, i)};
  }
  static void Push(lua_State* L, const H& h) {
    // A handler that began as a Lua function goes back as that function and not as a new wrapper,
    // so a script can recognise the one it added. A handler made in C++ has no Lua function behind
    // it and is wrapped in a callable; the wrapper captures its own copy of h, so it stays usable
    // after the record drops its list.
    if (!h) lua_pushnil(L);
    else if (auto* lua = h.target<Core::Bindings::LuaHandler>()) lua->fn.Push(L);
    else
      Core::Bindings::PushHostFunction(L, "Core.ReferencedResource.OnCompletedDelegate",
                                       [h](bool success, const Core::ResRef& res) { h(success, res); });
  }
  // The word a script author sees in a mismatch error, hence the Lua type and not the C++ one.
  static std::string Name() { return "function"; }
};

}  // namespace luabind

namespace Core::Bindings {

using luabind::Class;

namespace {

// The numbers are literals, not taken from C++ constants, so they must be kept in step by hand
// with the values the records hold. The kinds are not contiguous: they jump from 3 to 50, so a
// script should compare by name and not loop over a range.
void BindEnums(luabind::State& s) {
  luabind::Enum(s, "Core.GameResType",
                {{"Raw", 0}, {"Bundle", 1}, {"GameRaw", 2}, {"GameBundle", 3}, {"EditorRaw", 50}, {"EditorRes", 51}});
  luabind::Enum(s, "Core.ResState",
                {{"Init", 0}, {"Loading", 1}, {"Reuse", 2}, {"Loaded", 3}, {"Failed", 4}, {"Unloading", 5},
                 {"Unloaded", 6}});
}

// RefObject is bound ahead of the record class that names it as its base. RefCount has no setter:
// a script moves the count with AddRef and Release, while Active can be written directly.
void BindRecords(luabind::State& s) {
  Class<RefObject>(s, "Core.RefObject")
      .Property("Active", &RefObject::Active, &RefObject::SetActive)
      .Property("RefCount", &RefObject::RefCount)
      .Method("AddRef", &RefObject::AddRef)
      .Method("Release", &RefObject::Release)
      .Method("IsUnused", &RefObject::IsUnused);

  using R = ReferencedResource;
  // The getter of Completed builds a shared pointer that points at the handler list but shares
  // ownership of the record, so a list kept by a script keeps its record alive. GetObject has
  // three forms: a name, a name with a type, and an index. The index form gives no hint on a miss,
  // so a script can probe positions until it gets nil.
  Class<R>(s, "Core.ReferencedResource")
      .Base<RefObject>()
      .Ctor<>()
      .Property("BaseRes", &R::BaseRes, &R::SetBaseRes)
      // The live handler list: Add, Remove and Clear act on the record's own.
      .Property(
          "Completed", [](R& r) { return std::shared_ptr<std::vector<Handler>>(r.shared_from_this(), &r.Completed()); },
          [](R& r, const luabind::Value& v) {
            // Three kinds of value are accepted. A table is converted to a new list of handlers. A
            // bound list, such as another record's Completed, is copied before it is set, so the
            // two records do not end up sharing one list, and assigning a record its own list
            // works too. A value that reads as a null list clears the handlers.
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
                // A miss is not an error: the hint is given and the null pointer still goes back
                // to the script. The empty last argument says that no type was asked for.
                engine::Object* o = r.GetObject(name);
                if (!o) NameHints::NoObject(r, name, {});
                return o;
              })
      // The type is a class table (Engine.Sprite) or its name ("Engine.Sprite", "Sprite").
      .Method("GetObject",
              [](const R& r, const std::string& name, const luabind::Value& type) {
                // The type is resolved before the lookup, so a misspelt type raises an error even
                // when the name would not have been found either. The resolved name, without its
                // "Engine." prefix, serves both the lookup and the hint.
                const std::string typeName = ObjectTypeName("ReferencedResource.GetObject", type);
                engine::Object* o = r.GetObject(name, typeName);
                if (!o) NameHints::NoObject(r, name, typeName);
                return o;
              })
      .Method("GetObject", [](const R& r, int32_t index) { return r.GetObject(index); })
      .Method("GetAllAssets",
              [](const R& r, const luabind::Value& type) {
                // An unknown type raises an error here and does not come back as an empty list.
                // The first argument is the call's name as it appears in that message.
                return r.GetAllAssets(ObjectTypeName("ReferencedResource.GetAllAssets", type));
              })
      .Method("OnLoadAsyncCompleted", &R::OnLoadAsyncCompleted)
      .Method("ClearComplatedDelegate", &R::ClearComplatedDelegate)
      .Method("ToString", &R::ToString)
      .Meta("__tostring", [](const R& r) { return r.ToString(); });
}

// LoadSpritesFromBinary works on the Lua stack itself, because converting the map like an ordinary
// argument would fill a C++ copy and leave the script's table untouched.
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
        // Checked before the data is read, so a wrong argument has no side effects.
        if (!map.IsNil() && map.Type() != LUA_TTABLE)
          throw luabind::Mismatch{map.index, "table of string to Core.SpriteInfo"};
        if (map.IsNil()) {
          // Without a table the loader is given no map, and the map it answers with is pushed as a
          // new Lua table.
          luabind::Stack<M>::Push(L, *SpriteInfo::LoadSpritesFromBinary(data, nullptr));
          return {1};
        }
        // The table's present entries are copied in first, so the loader works on a map that
        // already holds them. A table whose contents do not fit the map type fails here, before
        // the index is read.
        auto into = std::make_shared<M>(luabind::Stack<M>::Get(L, map.index));
        // The entries read before a fault stay in the script's table.
        auto putBack = [&] {
          // Goes through the whole map, so entries that were there before are written again beside
          // the new ones. Keys are set and not removed.
          for (auto& [name, info] : *into) {
            luabind::Stack<std::string>::Push(L, name);
            luabind::Stack<std::shared_ptr<SpriteInfo>>::Push(L, info);
            // Raw, so a metatable on the script's table is not consulted. The table is addressed
            // by map.index while the key and value lie on top of the stack, which requires that
            // index to count from the bottom.
            lua_rawset(L, map.index);
          }
        };
        try {
          SpriteInfo::LoadSpritesFromBinary(data, into);
        } catch (...) {
          // The bare throw passes on the same exception, so the script sees the loader's error and
          // keeps the partial result.
          putBack();
          throw;
        }
        putBack();
        // Pushes the table that was passed in, so the result and the script's variable are the
        // same table and not two equal ones.
        lua_pushvalue(L, map.index);
        return {1};
      });
}

// The methods fall into two groups: those passed straight through by member pointer, and those
// wrapped in a lambda to pick an overload, return several values or give a name hint on a miss.
// Hints are an aid to script authors and leave results as they are.
void BindManager(luabind::State& s) {
  using M = ResManager;
  // LoadResource is bound in three forms: a name with an async id, a name alone, and a record. The
  // form with an id returns nothing to the script, so its outcome has to come through LuaOnLoad,
  // which should be set before the first such call.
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
                // The background load has no result to test at this point, so the name is looked
                // up beforehand just for the hint. The load is started either way, and an unlisted
                // name still goes through the manager's own handling.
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
        // Nil and an empty string are different requests here, which is why the language arrives
        // as a nullable string and is passed on untouched.
        return m.GetResource(path, lan);
      })
      .Method("GetResource", [](const M& m, int32_t index, bool isBase) { return m.GetResource(index, isBase); })
      .Method("GetSpriteInfo", &M::GetSpriteInfo)
      // ref buffers come back after the count: local n, data = m:LoadBinary(path, data)
      .Method("LoadBinary", [](M& m, const std::string& path) { return m.LoadBinary(path); })
      .Method("LoadBinary",
              [](M& m, const std::string& path, ResBytes data) {
                // The buffer is a by-value parameter of the lambda, so it has to be handed back
                // for the script to see what was read. It is moved into the result once the read
                // is done, and the count comes first: local n, data = ... leaves both in place.
                int32_t n = m.LoadBinary(path, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadText",
              [](M& m, const std::string& path) {
                NullableString t = m.LoadText(path);
                // Hints by path and not by listed name, since this call takes a file's location.
                // The empty text is still returned, as nil for the script.
                if (!t) NameHints::NoFileAt("LoadText", path);
                return t;
              })
      .Method("LoadBinaryFlatten",
              [](M& m, const std::string& name) { return Hinted(m, "LoadBinaryFlatten", name, m.LoadBinaryFlatten(name)); })
      .Method("LoadBinaryFlatten",
              [](M& m, const std::string& name, ResBytes data) {
                // Unlike the form without a buffer, this one gives no hint for an unknown name;
                // the script has to look at the count.
                int32_t n = m.LoadBinaryFlatten(name, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadTextFlatten",
              [](M& m, const std::string& name) { return Hinted(m, "LoadTextFlatten", name, m.LoadTextFlatten(name)); })
      .Method("LoadResourceBinary",
              [](M& m, const std::string& name) { return Hinted(m, "LoadResourceBinary", name, m.LoadResourceBinary(name)); })
      .Method("LoadResourceBinary",
              [](M& m, const std::string& name, ResBytes data) {
                // The same shape as the other buffer forms: count first, then the buffer, and no
                // hint on a miss.
                int32_t n = m.LoadResourceBinary(name, data);
                return std::make_tuple(n, std::move(data));
              })
      .Method("LoadResourceText",
              [](M& m, const std::string& name) {
                // The C++ call reports success and fills the text through a reference; Lua gets
                // both as two results. A script should test the first, because on failure the
                // second is whatever the call left in it, nil if it was not touched.
                NullableString text;
                bool ok = m.LoadResourceText(name, text);
                if (!ok) NameHints::NothingFor(m, "LoadResourceText", name, true);
                return std::make_tuple(ok, std::move(text));
              })
      .Method("LoadResource",
              [](M& m, const std::string& name) {
                ResRef r = m.LoadResource(name);
                // The null test must come first, as Path is read through the record. A record that
                // is listed but has no stored file also gets the hint, and it is still returned,
                // so a result that is not nil does not prove that a file was found.
                if (!r || r->Path().empty()) NameHints::NothingFor(m, "LoadResource", name, false);
                return r;
              })
      .Method("LoadResource", [](M& m, const ResRef& res) { return m.LoadResource(res); })
      .Method("CreateFromPrefab",
              [](M& m, const std::string& path) {
                // The instance comes back as a raw pointer that this lambda does not own. On a
                // miss the hint concerns templates and not listed files, and the script receives
                // the null.
                engine::SceneObject* o = m.CreateFromPrefab(path);
                if (!o) NameHints::NoTemplate(m, "CreateFromPrefab", path);
                return o;
              })
      .Method("Copy", &M::Copy)
      .Method("UnloadResource", [](M& m, const ResRef& res, bool force) { m.UnloadResource(res, force); })
      .Method("UnloadResource", [](M& m, const std::string& name, bool force, const NullableString& lan) {
        // Shares its script name with the form above, which takes a record and no language. The
        // language goes through as a nullable string, so nil stays distinct from an empty one.
        m.UnloadResource(name, force, lan);
      })
      .Method("DestroyResource", &M::DestroyResource)
      .Method("Init", &M::Init)
      .Method("InitGameInfo", &M::InitGameInfo)
      .Method("Destroy", &M::Destroy);
}

// RRBase is bound before RRPrefab, which names it as its base and so has the Resource property
// without binding it again.
void BindComponents(luabind::State& s) {
  // Setter and getter go straight to the component, so a script's assignment follows the same path
  // as one made in C++, including whatever the component does with the record it held.
  Class<RRBase>(s, "Core.RRBase")
      .Base<engine::Component>()
      .Component()
      .Property("Resource", &RRBase::Resource, &RRBase::SetResource);

  // A plain pair that a script can build empty and then fill through its two fields. It is the
  // element type of the Variables list below.
  Class<PrefabVar>(s, "Core.PrefabVar")
      .Value()
      .Ctor<>()
      .Field("Name", &PrefabVar::Name)
      .Field("Node", &PrefabVar::Node);

  // Variables has a getter and no setter: a script edits the list in place and cannot swap it for
  // another. PrefabName can be written.
  Class<RRPrefab>(s, "Core.RRPrefab")
      .Base<RRBase>()
      .Component()
      .Property("PrefabName", &RRPrefab::PrefabName, &RRPrefab::SetPrefabName)
      // The live list of the component's named nodes.
      .Property("Variables", [](RRPrefab& p) {
        // Locking the weak pointer gives an empty result when no shared pointer owns the component
        // any more, where shared_from_this would throw a standard exception that says nothing of
        // the component.
        std::shared_ptr<engine::Object> self = p.weak_from_this().lock();
        if (!self) throw engine::NullReferenceError("The object of type Core.RRPrefab has been destroyed");
        // Points at the vector inside the component but shares ownership of the component itself.
        // A list that a script keeps therefore holds the component's memory, and the vector cannot
        // be freed under it.
        return std::shared_ptr<std::vector<PrefabVar>>(self, &p.Variables());
      });
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.GameResType -- the kind of a listed file: raw file or bundle, of the base package or of a game
Core.ResState -- the state of a record: from Init through Loading to Loaded (or Failed), and Unloading to Unloaded
Core.PrefabVar -- a named node of a template instance
Core.PrefabVar() -- an empty pair
Core.PrefabVar.Name -- the name scripts find the node by
Core.PrefabVar.Node -- the node
Core.RRBase -- a component that holds one reference on a resource while it lives
Core.RRBase.Resource -- the record held; setting one gives the old one back
Core.RRPrefab -- on every template instance: its template's record and its named nodes
Core.RRPrefab.PrefabName -- the template's listed name (the pool parks instances under it)
Core.RRPrefab.Variables -- the named nodes, a live list of Core.PrefabVar (0-based Get)
Core.RefObject -- a reference count
Core.RefObject.AddRef() -- adds a reference
Core.RefObject.IsUnused() -- whether no reference is left
Core.RefObject.Release() -- gives a reference back
Core.RefObject.Active -- false once the manager has dropped the record; releases do nothing then
Core.RefObject.RefCount -- the references held
Core.ReferencedResource -- the record of one listed file: its state, references, bundle and objects
Core.ReferencedResource() -- a record of no file
Core.ReferencedResource.ClearComplatedDelegate() -- drops the completion handlers
Core.ReferencedResource.GetAllAssets(type) -- the loaded objects of a type (a class table such as Engine.Sprite, or its name)
Core.ReferencedResource.GetObject(name) -- the first loaded object of that name, or nil
Core.ReferencedResource.GetObject(name, type) -- the object of that name and type, or nil (the only object when there is one)
Core.ReferencedResource.GetObject(index) -- the object at a 0-based position, or nil
Core.ReferencedResource.OnLoadAsyncCompleted(success) -- calls and drops the completion handlers
Core.ReferencedResource.SetMainAndAllObjects(mainObject, allObjects) -- sets the objects and their map by name and type
Core.ReferencedResource.ToString() -- its type and name
Core.ReferencedResource.AllObjects -- the loaded objects, or nil
Core.ReferencedResource.BaseRes -- whether it is of the base manifest (not a game's)
Core.ReferencedResource.Bundle -- the open bundle, or nil
Core.ReferencedResource.Completed -- the completion handlers, function(success, record), a live list
Core.ReferencedResource.Depends -- positions in its manifest of the bundles it needs
Core.ReferencedResource.DependsLoadingCount -- dependencies still loading in the background
Core.ReferencedResource.ErrMsg -- why a load failed
Core.ReferencedResource.IsDone -- whether it and everything it depends on has finished loading
Core.ReferencedResource.MainObject -- the first object (a scene bundle's bundle)
Core.ReferencedResource.Name -- the listed name ("ui/Title.ab", "[cn]ui/Title.ab")
Core.ReferencedResource.Path -- where the stored file is; empty when it is in no content location
Core.ReferencedResource.PureName -- the name without ".ab" and language prefix, the name its main object goes by
Core.ReferencedResource.ResType -- its Core.GameResType
Core.ReferencedResource.State -- its Core.ResState
Core.ReferencedResource.Timeout -- while on the unused list: the real time since start-up after which it may be closed
Core.ReferencedResource.__tostring(record) -- as ToString
Core.ResManager -- every listed file of the content packages: names, locations, loading with dependencies, the unused list
Core.ResManager.FormatLanFilename(filename, lan) -- the language variant of a name, "[lan]filename" (the name itself for nil)
Core.ResManager.GetFileNameMD5(name) -- the stored name of a listed name: MD5 of "VDX_" and the name, in hexadecimal
Core.ResManager.DependsFileName -- the base manifest's name
Core.ResManager.GameDependsFileName -- a game manifest's name
Core.ResManager.UseStreamingAssets -- always true: files are loaded from bundles
Core.ResManager.ASSET_BUFFER_SIZE -- the read buffer of a bundle stream, in bytes
Core.ResManager.Copy(obj) -- a clone of a template instance, holding a reference of its own
Core.ResManager.CreateFromPrefab(name) -- an instance of the template of bundle name (named after it); nil when there is none
Core.ResManager.Destroy() -- forgets the manifests and unloads every bundle (the host does it at each restart)
Core.ResManager.DestroyResource(res, forceRelease) -- closes a record's bundle with its objects; the count stays
Core.ResManager.DumpCacheHitInfo() -- a report of the load counts by name
Core.ResManager.DumpResRefInfo() -- a report of every record with a reference
Core.ResManager.GetFullPath(name, useRawName) -- the path of a stored file in the first content location that has it, or empty
Core.ResManager.GetResource(name, lan) -- the record listed for a name (".ab" added): the current language's variant first
  when lan is nil, only that language's for a code, only the plain one for ""
Core.ResManager.GetResource(index, isBase) -- the record at a position of the base or the game manifest, or nil
Core.ResManager.GetSpriteInfo(spriteName) -- where a sprite is: its atlas and name, from the sprite indexes, or nil
Core.ResManager.Init() -- reads the package info, the base manifest and the sprite indexes (the host does it at each start)
Core.ResManager.InitGameInfo() -- reads the selected game's manifest and sprite index, once
Core.ResManager.LoadBinary(path) -- the bytes of a file by path (as GetFullPath gives), nil when missing or empty
Core.ResManager.LoadBinary(path, buffer) -- reads into a buffer: the byte count (-1 when missing) and the buffer
Core.ResManager.LoadBinaryFlatten(name) -- the bytes of a listed file, nil when not listed
Core.ResManager.LoadBinaryFlatten(name, buffer) -- reads a listed file into a buffer: the count (0 when not listed) and the buffer
Core.ResManager.LoadResource(name, asyncId) -- loads a bundle in the background; LuaOnLoad(asyncId, success, record) follows
Core.ResManager.LoadResource(name) -- loads the bundle listed as name with its dependencies, taking a reference; nil when not listed
Core.ResManager.LoadResource(res) -- loads a record with its dependencies, taking a reference
Core.ResManager.LoadResourceBinary(name) -- the bytes of a listed raw file; nil for a bundle or a name not listed
Core.ResManager.LoadResourceBinary(name, buffer) -- the same into a buffer: the count (-1 for a bundle, 0 when not listed)
Core.ResManager.LoadResourceText(name) -- true and the text of a listed raw file, or false
Core.ResManager.LoadText(path) -- the text of a file by path, nil when missing or empty
Core.ResManager.LoadTextFlatten(name) -- the text of a listed file ("data/items.json" for raw/data/items.json), nil when not listed
Core.ResManager.OnLowMemory() -- closes every bundle on the unused list
Core.ResManager.SetPurgeCacheOptions(cacheCapacity, frameDestroySecond, purgeCacheSecond) -- the unused list: how many
  bundles it keeps, the time a frame may spend closing them and how long one waits
Core.ResManager.UnloadResource(res, forceRelease) -- gives a reference back; a bundle nobody holds waits on the unused list
  (or closes at once with forceRelease)
Core.ResManager.UnloadResource(name, forceRelease, lan) -- the same for the record of a name
Core.ResManager.Update() -- one pass over the unused list, closing bundles whose time is up
Core.ResManager.Language -- the language code whose variants are found first (cn until set)
Core.ResManager.LuaOnLoad -- function(asyncId, success, record) told of each LoadResource(name, asyncId)
Core.ResManager.MaxBatchLoadCount -- the most bundle reads that run at once (32)
Core.ResManager.ObbInited -- whether the expansion file is searched (never)
Core.SpriteInfo -- where a sprite is: its atlas bundle and its name
Core.SpriteInfo(textureName, spriteName) -- an entry
Core.SpriteInfo.LoadSpritesFromBinary(data, map) -- the entries of a sprite index file, into the table given (or a new one)
Core.SpriteInfo.SpriteName -- the sprite's name
Core.SpriteInfo.TextureName -- the atlas bundle's name
)doc";

}  // namespace

// Each helper covers one group, and the order puts the enums and records ahead of the manager,
// whose calls take and return those records.
void BindRes(luabind::State& s) {
  // One text serves the five helpers below. It is matched to them by script name alone, so a
  // member added to a helper needs its line there too.
  s.Document(kApiDocs);
  BindEnums(s);
  BindRecords(s);
  BindSpriteInfo(s);
  BindManager(s);
  BindComponents(s);
}

}  // namespace Core::Bindings
