/*
 * Adds and removes engine scenes whose content comes from templates in open scene bundles.
 * LoadScene does it at once; the asynchronous calls create a SceneOp and post its Step to the
 * main-thread queue, where a load posts itself again until its frames have passed. Pending loads
 * are also listed by name, so that an unload can cancel them before they add anything. That list
 * and the active scene are shared without locks, which relies on everything running on the main
 * thread.
 */
#include "platform/content/scene_loading.h"

#include <algorithm>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"

namespace content {

namespace {

// The template of the scene in the newest open scene bundle that holds it.
engine::SceneObject* FindSceneTemplate(const std::string& sceneName) {
  // Walks the list from its back. The cast gives null for a missing asset and for one of another
  // type, and the search then goes on to the next older bundle.
  auto all = AssetBundle::AllLoaded();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->IsSceneBundle())
      if (auto* t = dynamic_cast<engine::SceneObject*>((*it)->LoadListedAsset(sceneName))) return t;
  return nullptr;
}

engine::Scene* AddScene(const std::string& sceneName, engine::SceneObject* tmpl) {
  engine::Runtime& rt = engine::Runtime::Get();
  engine::Scene* scene = rt.CreateScene(sceneName);
  engine::Scene* was = rt.ActiveScene();
  // New objects go to the active scene: the instance is made while the new
  // scene is active.
  rt.SetActiveScene(scene);
  try {
    // Objects of a scene keep their authored names.
    if (engine::SceneObject* root = Instantiate(tmpl)) root->SetName(tmpl->Name());
  } catch (...) {
    // Without this a failed instantiation would leave the new scene active, and later objects
    // would go there.
    rt.SetActiveScene(was);
    throw;
  }
  rt.SetActiveScene(was);
  return scene;
}

class SceneOp;
std::vector<std::weak_ptr<SceneOp>>& PendingLoads();

// An asynchronous load or unload, stepped once per frame on the main thread.
class SceneOp final : public AsyncOperation {
 public:
  // Uses new because make_shared cannot reach the non-public constructor. The caller has to post
  // the first Step.
  static std::shared_ptr<SceneOp> Make(std::string name, bool load) {
    std::shared_ptr<SceneOp> op(new SceneOp(engine::Runtime::Get().Queue()));
    op->name_ = std::move(name);
    op->load_ = load;
    return op;
  }
  const std::string& Name() const { return name_; }
  bool IsLoad() const { return load_; }
  // Only sets a flag: the next Step skips the remaining frames and the adding, but still finishes,
  // so the subscriber is called.
  void Cancel() { cancelled_ = true; }
  void Step() {
    // The posted task holds this pointer, which keeps the operation alive between frames even if
    // the caller drops it.
    auto self = std::static_pointer_cast<SceneOp>(shared_from_this());
    if (load_ && !cancelled_ && ++frames_ < SceneLoading::kAsyncLoadFrames) {
      // With 3 frames the first step reports 0.45 and the second 0.9; the third adds the scene and
      // finishes.
      SetProgress(0.9f * static_cast<float>(frames_) / static_cast<float>(SceneLoading::kAsyncLoadFrames - 1));
      PostToMain([self] { self->Step(); });
      return;
    }
    if (load_) {
      // Takes this load off the list, along with entries whose operation is gone.
      std::erase_if(PendingLoads(), [&](const std::weak_ptr<SceneOp>& w) {
        auto p = w.lock();
        return !p || p == self;
      });
      if (!cancelled_) {
        // The bundle may have been closed meanwhile.
        if (engine::SceneObject* tmpl = FindSceneTemplate(name_))
          AddScene(name_, tmpl);
        else
          engine::Debug::LogError("Scene '" + name_ + "' could not be loaded: its scene bundle was closed");
      }
    } else {
      // Looked up now, not when the unload was asked for, as the scene may have gone since; then
      // nothing is removed. Among scenes of the same name the last in the list wins.
      engine::Runtime& rt = engine::Runtime::Get();
      engine::Scene* newest = nullptr;
      for (auto& s : rt.Scenes())
        if (s->Name() == name_) newest = s.get();
      if (newest) rt.UnloadScene(newest);
    }
    Finish();
  }

 private:
  using AsyncOperation::AsyncOperation;
  std::string name_;
  bool load_ = true;
  bool cancelled_ = false;
  int frames_ = 0;
};

// Holds weak pointers, so the list never keeps an operation alive; the queued task does that.
std::vector<std::weak_ptr<SceneOp>>& PendingLoads() {
  static std::vector<std::weak_ptr<SceneOp>> v;
  return v;
}

}  // namespace

engine::Scene* SceneLoading::LoadScene(const std::string& sceneName) {
  engine::SceneObject* tmpl = FindSceneTemplate(sceneName);
  if (!tmpl) {
    engine::Debug::LogError("Scene '" + sceneName + "' couldn't be loaded: no open scene bundle holds it");
    return nullptr;
  }
  return AddScene(sceneName, tmpl);
}

std::shared_ptr<AsyncOperation> SceneLoading::LoadSceneAsync(const std::string& sceneName) {
  // Only an early check for the caller. The template is not kept, because its bundle may close
  // before the last step, which looks it up again.
  if (!FindSceneTemplate(sceneName)) {
    engine::Debug::LogError("Scene '" + sceneName + "' couldn't be loaded: no open scene bundle holds it");
    return nullptr;
  }
  auto op = SceneOp::Make(sceneName, true);
  PendingLoads().push_back(op);
  engine::Runtime::Get().Queue()->Post([op] { op->Step(); });
  return op;
}

std::shared_ptr<AsyncOperation> SceneLoading::UnloadSceneAsync(const std::string& sceneName) {
  bool pending = false;
  // Cancels every unfinished load of that name. Entries stay listed until their own Step removes
  // them, so the loop does not change the list it walks.
  for (auto& w : PendingLoads())
    if (auto p = w.lock(); p && p->Name() == sceneName && !p->IsDone()) {
      p->Cancel();
      pending = true;
    }
  engine::Runtime& rt = engine::Runtime::Get();
  bool loaded = std::any_of(rt.Scenes().begin(), rt.Scenes().end(), [&](auto& s) { return s->Name() == sceneName; });
  // A cancelled load is enough to go on: the returned operation then completes even if no such
  // scene is loaded.
  if (!pending && !loaded) {
    engine::Debug::LogError("Unloading the scene '" + sceneName + "' failed: it is not loaded");
    return nullptr;
  }
  auto op = SceneOp::Make(sceneName, false);
  rt.Queue()->Post([op] { op->Step(); });
  return op;
}

}  // namespace content
