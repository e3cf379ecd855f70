// Additive scene loading from scene bundles.
//
// A scene bundle holds scenes as object templates: the scene named N is the
// template named N of an open scene bundle (the newest one holding it).
// Loading the scene adds an engine scene named N to the running world (the
// scenes already there stay) holding an instance of that template; unloading
// removes it with everything in it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/content/async_ops.h"
#include "platform/engine/scene.h"

namespace content {

class SceneLoading {
 public:
  // Loads at once. Null, with an error on the engine's console, when no open
  // scene bundle holds the scene.
  static engine::Scene* LoadScene(const std::string& sceneName);
  // Loads over the next frames: the progress rises, and the scene is added
  // in the frame the operation completes. Null, with an error on the
  // console, when no open scene bundle holds the scene.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& sceneName);
  // Removes the newest loaded scene of that name in the next frame, or stops
  // a pending asynchronous load of it (which then completes without adding
  // anything). Null, with an error on the console, when there is neither.
  static std::shared_ptr<AsyncOperation> UnloadSceneAsync(const std::string& sceneName);

  // The number of frames an asynchronous load takes.
  static constexpr int kAsyncLoadFrames = 3;
};

}  // namespace content
