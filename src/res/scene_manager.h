// Scenes that scripts add to the running world and remove again, loaded
// additively from scene bundles.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "platform/content/async_ops.h"
#include "script/lua_delegate.h"

namespace Core {

class SceneManager {
 public:
  using LuaLoadSceneDelegate = LuaDelegate<std::string>;

  SceneManager();
  ~SceneManager();
  SceneManager(const SceneManager&) = delete;
  SceneManager& operator=(const SceneManager&) = delete;

  void Init() {}
  void LoadScene(const std::string& sceneName);
  void LoadSceneAsync(const std::string& sceneName);
  void UnloadScene(const std::string& sceneName);
  void Destroy();
  bool HaveUnloadScene() const { return !_LoadScenes.empty(); }
  bool IsSceneExist(const std::string& sceneName) const { return _LoadScenes.count(sceneName) != 0; }
  bool IsSceneLoaded(const std::string& sceneName) const;
  bool IsSceneLoading(const std::string& sceneName) const;
  // The load's progress while loading; -1 when absent or loaded.
  float GetProgress(const std::string& sceneName) const;

  const LuaLoadSceneDelegate& LuaLoadSceneCall() const { return _LuaLoadSceneCall; }
  // Stored as given; the callback held before is not released.
  void SetLuaLoadSceneCall(LuaLoadSceneDelegate fn) { _LuaLoadSceneCall = std::move(fn); }

 private:
  void OnLoadCompleted(const std::string& sceneName, content::AsyncOperation& op);

  // A recorded name maps to its pending load, or to null once loaded.
  std::unordered_map<std::string, std::shared_ptr<content::AsyncOperation>> _LoadScenes;
  LuaLoadSceneDelegate _LuaLoadSceneCall;
  std::shared_ptr<SceneManager*> _Alive;
};

}  // namespace Core
