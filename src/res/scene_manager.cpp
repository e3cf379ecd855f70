/*
 * Tracks the scenes that scripts add, by name, and passes load and unload requests to the engine's
 * SceneLoading. A name is recorded when its load starts and erased when it is unloaded, so a
 * second load of a recorded name is refused with an error log. Asynchronous loads report back
 * through OnLoadCompleted, which calls the script callback and then marks the scene as loaded.
 */
#include "res/scene_manager.h"

#include "base/log.h"
#include "platform/content/scene_loading.h"

namespace Core {

SceneManager::SceneManager() : _Alive(std::make_shared<SceneManager*>(this)) {}

SceneManager::~SceneManager() { _Alive.reset(); }

void SceneManager::LoadScene(const std::string& sceneName) {
  if (IsSceneExist(sceneName)) {
    Log::ErrorLog("{0} is loaded when LoadScene", sceneName);
    return;
  }
  content::SceneLoading::LoadScene(sceneName);
  _LoadScenes[sceneName] = nullptr;
}

void SceneManager::LoadSceneAsync(const std::string& sceneName) {
  if (IsSceneExist(sceneName)) {
    Log::ErrorLog("{0} is loaded when LoadSceneAsync", sceneName);
    return;
  }
  std::shared_ptr<content::AsyncOperation> op = content::SceneLoading::LoadSceneAsync(sceneName);
  if (!op) return;  // the engine could not start it and said why
  // The engine may finish the load after this manager is gone; the destructor resets _Alive, so
  // the lock then fails and the callback does nothing.
  std::weak_ptr<SceneManager*> alive = _Alive;
  op->SetCompleted([alive, sceneName](content::AsyncOperation& done) {
    if (auto self = alive.lock()) (*self)->OnLoadCompleted(sceneName, done);
  });
  _LoadScenes[sceneName] = std::move(op);
}

void SceneManager::OnLoadCompleted(const std::string& sceneName, content::AsyncOperation& op) {
  op.ClearCompleted();
  if (!_LuaLoadSceneCall) return;
  // The name alone is not enough: if a scene is unloaded and loaded again, the name maps to the
  // second operation, and the first one finishing must not mark it loaded.
  auto mapped = [&] {
    auto it = _LoadScenes.find(sceneName);
    return it != _LoadScenes.end() && it->second.get() == &op;
  };
  if (!mapped()) return;  // unloaded meanwhile, perhaps loaded again
  _LuaLoadSceneCall(sceneName);
  // Checked again because the script callback may itself have unloaded or reloaded the scene;
  // writing blindly would bring back an erased name.
  if (mapped()) _LoadScenes[sceneName] = nullptr;
}

void SceneManager::UnloadScene(const std::string& sceneName) {
  auto it = _LoadScenes.find(sceneName);
  if (it == _LoadScenes.end()) {
    Log::ErrorLog("UnloadScene {0} is not exist", sceneName);
    return;
  }
  _LoadScenes.erase(it);
  content::SceneLoading::UnloadSceneAsync(sceneName);
}

void SceneManager::Destroy() {
  // The record is emptied before the engine is called, so the names already count as absent while
  // their scenes unload.
  auto all = std::move(_LoadScenes);
  _LoadScenes.clear();
  for (auto& [name, op] : all) content::SceneLoading::UnloadSceneAsync(name);
}

bool SceneManager::IsSceneLoaded(const std::string& sceneName) const {
  auto it = _LoadScenes.find(sceneName);
  return it != _LoadScenes.end() && !it->second;
}

bool SceneManager::IsSceneLoading(const std::string& sceneName) const {
  auto it = _LoadScenes.find(sceneName);
  return it != _LoadScenes.end() && it->second;
}

float SceneManager::GetProgress(const std::string& sceneName) const {
  auto it = _LoadScenes.find(sceneName);
  if (it == _LoadScenes.end() || !it->second) return -1;
  return it->second->Progress();
}

}  // namespace Core
