// Resource management, the rest: the object-template pool, the sprite and
// text holders and the scene manager.
#include "res/prefab_pool.h"
#include "res/rr_components.h"
#include "res/scene_manager.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

// Registers the sprite and text holders, the object-template pool and the scene manager with the
// Lua state, so that scripts reach them under Core names. Each chain adds members to a temporary
// Class object, and the function keeps nothing once it returns. Setters for strings and for the
// scene-load delegate take their argument by value and move it into the object, which avoids a
// second copy. The string setters accept a nullable type, so a script may assign nil.
void BindResAsync(luabind::State& s) {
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
  // Inited has a setter of its own, so a script can change the flag without going through Init.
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
