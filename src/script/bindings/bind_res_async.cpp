// Resource management, the rest: the object-template pool, the sprite and
// text holders and the scene manager.
#include <string_view>

#include "res/prefab_pool.h"
#include "res/rr_components.h"
#include "res/scene_manager.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.PrefabPool -- instances of object templates kept for reuse, by template name
Core.PrefabPool.ClearPool() -- destroys every parked instance
Core.PrefabPool.CreatePrefab(name) -- a parked instance of the template, or a new one; nil (and an error line) when there is no such template
Core.PrefabPool.Destroy() -- switches pooling off and clears the pool
Core.PrefabPool.DestroyGameObject(obj) -- destroys a scene object
Core.PrefabPool.Init() -- switches pooling on
Core.PrefabPool.PushPrefab(prefab) -- parks an instance for reuse (or destroys it while pooling is off)
Core.PrefabPool.Inited -- whether pooling is on
Core.RRSprite -- shows a sprite by name on its object's Image, holding its atlas bundle
Core.RRSprite.SpriteName -- the sprite shown, looked up in the sprite index; nil shows none
Core.RRText -- shows the translation of a language key on its object's Text
Core.RRText.ResetText() -- asks GlobalGetLanString for the key's text again
Core.RRText.LanguageKey -- the key the text is translated from
Core.SceneManager -- additive scene loading by scene name
Core.SceneManager.Destroy() -- unloads every scene it loaded
Core.SceneManager.GetProgress(sceneName) -- a loading scene's progress from 0 to 1; -1 otherwise
Core.SceneManager.HaveUnloadScene() -- whether a scene is loaded or loading
Core.SceneManager.Init() -- does nothing
Core.SceneManager.IsSceneExist(sceneName) -- whether the scene is loaded or loading
Core.SceneManager.IsSceneLoaded(sceneName) -- whether the scene is loaded
Core.SceneManager.IsSceneLoading(sceneName) -- whether the scene is loading
Core.SceneManager.LoadScene(sceneName) -- loads a scene at once
Core.SceneManager.LoadSceneAsync(sceneName) -- starts loading a scene; LuaLoadSceneCall is called with its name when done
Core.SceneManager.UnloadScene(sceneName) -- unloads a scene
Core.SceneManager.LuaLoadSceneCall -- function(sceneName) told of each finished LoadSceneAsync
)doc";

}  // namespace

void BindResAsync(luabind::State& s) {
  s.Document(kApiDocs);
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

}

}  // namespace Core::Bindings
