// Resource management, asynchronous side: the manager's queue, unused list
// and reports, the object-template pool, the sprite and text holders and the
// scene manager.
#include "app/game_main.h"
#include "res/prefab_pool.h"
#include "res/res_manager.h"
#include "res/rr_components.h"
#include "res/scene_manager.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Adds members to a class bound elsewhere. Opening a class again starts its
// record afresh, so the record as bound so far is carried over first.
template <class T>
class Extend : public Class<T> {
 public:
  Extend(luabind::State& s, const std::string& name) : Extend(s, name, Saved(s)) {}

 private:
  Extend(luabind::State& s, const std::string& name, luabind::ClassRecord saved) : Class<T>(s, name) {
    if (saved.cls) this->rec_ = std::move(saved);
  }
  static luabind::ClassRecord Saved(luabind::State& s) {
    const luabind::ClassRecord* r = s.FindRecord(&luabind::ClassOf<T>());
    return r ? *r : luabind::ClassRecord{};
  }
};

}  // namespace

void BindResAsync(luabind::State& s) {
  using M = ResManager;
  Extend<M>(s, "Core.ResManager")
      .Method("LoadResource", [](M& m, const std::string& name, int32_t asyncId) { m.LoadResource(name, asyncId); })
      .Property("LuaOnLoad", &M::LuaOnLoad, [](M& m, M::LuaOnLoadDelegate fn) { m.SetLuaOnLoad(std::move(fn)); })
      .Property("MaxBatchLoadCount", &M::MaxBatchLoadCount, &M::SetMaxBatchLoadCount)
      .Method("SetPurgeCacheOptions", &M::SetPurgeCacheOptions)
      .Method("Update", &M::Update)
      .Method("OnLowMemory", &M::OnLowMemory)
      .Method("DumpResRefInfo", &M::DumpResRefInfo)
      .Method("DumpCacheHitInfo", &M::DumpCacheHitInfo);

  Class<RRSprite>(s, "Core.RRSprite")
      .Base<RRBase>()
      .Component()
      .Property("SpriteName", &RRSprite::SpriteName,
                [](RRSprite& r, NullableString name) { r.SetSpriteName(std::move(name)); });

  Class<RRText>(s, "Core.RRText")
      .Base<RRBase>()
      .Component()
      .Property("LanguageKey", &RRText::LanguageKey, [](RRText& r, NullableString key) { r.SetLanguageKey(std::move(key)); })
      .Method("ResetText", &RRText::ResetText);

  using P = PrefabPool;
  Class<P>(s, "Core.PrefabPool")
      .Property("Inited", &P::Inited, &P::SetInited)
      .Method("CreatePrefab", &P::CreatePrefab)
      .Method("PushPrefab", &P::PushPrefab)
      .Method("DestroyGameObject", &P::DestroyGameObject)
      .Method("Init", &P::Init)
      .Method("ClearPool", &P::ClearPool)
      .Method("Destroy", &P::Destroy);

  using S = SceneManager;
  Class<S>(s, "Core.SceneManager")
      .Property("LuaLoadSceneCall", &S::LuaLoadSceneCall,
                [](S& m, S::LuaLoadSceneDelegate fn) { m.SetLuaLoadSceneCall(std::move(fn)); })
      .Method("Init", &S::Init)
      .Method("LoadScene", &S::LoadScene)
      .Method("LoadSceneAsync", &S::LoadSceneAsync)
      .Method("UnloadScene", &S::UnloadScene)
      .Method("Destroy", &S::Destroy)
      .Method("HaveUnloadScene", &S::HaveUnloadScene)
      .Method("IsSceneExist", &S::IsSceneExist)
      .Method("IsSceneLoaded", &S::IsSceneLoaded)
      .Method("IsSceneLoading", &S::IsSceneLoading)
      .Method("GetProgress", &S::GetProgress);

  Extend<GameMain>(s, "GameMain")
      .StaticProperty("PrefabPool", &GameMain::PrefabPool)
      .StaticProperty("SceneManager", &GameMain::SceneManager);
}

}  // namespace Core::Bindings
