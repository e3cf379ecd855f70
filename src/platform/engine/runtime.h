// The engine runtime: frame loop, time, the main-thread queue, application
// information and the owner of every live scene object.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine/scene.h"
#include "platform/replay/replay.h"

namespace engine {

// Completions posted by background work, run on the main thread at a fixed
// point of each frame. Posting after the runtime shut down drops the task.
//
// Under a recording the queue keeps the order in which its tasks ran, each
// by its tag (the door and id of the work it completes; a task posted on the
// main thread needs none). Under a replay it runs them in that order: a
// completion that came early waits for its turn, and one that is late is
// waited for; the tasks of doors the recording itself supplies (the web)
// are served from it.
class MainThreadQueue {
 public:
  void Post(std::function<void()> task) { Post(std::move(task), replay::Tag{}); }
  void Post(std::function<void()> task, replay::Tag tag);
  // A task whose time of running nothing can observe (letting go of what a
  // worker made): neither recorded nor ordered.
  void PostQuiet(std::function<void()> task);
  size_t Pending() const;
  // Nothing queued (a hint: a post may arrive right after).
  bool Empty() const { return count_.load(std::memory_order_acquire) == 0; }
  // Runs what was queued when the call began; returns how many ran.
  size_t Drain(const std::function<void(std::function<void()>&)>& run);
  void Close();

 private:
  struct Item {
    std::function<void()> fn;
    replay::Tag tag;
    bool quiet = false;
  };
  void Push(Item item);
  size_t DrainReplay(const std::function<void(std::function<void()>&)>& run);
  // Replay: takes the queued task of `tag`, waiting for one that is late.
  std::function<void()> TakeTagged(const replay::Tag& tag);

  mutable std::mutex mu_;
  std::deque<Item> tasks_;
  std::atomic<size_t> count_{0};  // tasks_.size(), readable without the lock
  bool closed_ = false;
};

struct DeviceInfo {
  std::string deviceModel, deviceName, deviceType, deviceUniqueIdentifier;
  int graphicsDeviceID = 0, graphicsDeviceVendorID = 0;
  std::string graphicsDeviceName, graphicsDeviceVendor, graphicsDeviceVersion;
  int graphicsMemorySize = 0, systemMemorySize = 0;
  std::string engineVersion;
  // Values describing this machine.
  static DeviceInfo FromThisMachine();
};

struct RuntimeConfig {
  std::string persistentDataPath;
  std::string temporaryCachePath;
  std::string identifier = "com.example.game";
  // The content package root (a folder or a ZIP archive); empty for none.
  std::string contentRoot;
  int screenWidth = 1280, screenHeight = 720;
};

class Runtime {
 public:
  explicit Runtime(RuntimeConfig config);
  ~Runtime();  // Shutdown() if the host did not
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime of this process; null outside one.
  static Runtime* Current() { return current_.load(std::memory_order_acquire); }
  // Throws when there is none.
  static Runtime& Get() {
    Runtime* r = Current();
    if (!r) ThrowNoRuntime();
    return *r;
  }

  // One frame: time advances by dt seconds of real time; pending Start calls,
  // the main-thread queue, Update, LateUpdate, the drawing steps (OnPostRender,
  // OnGUI); then destroyed objects are freed.
  void RunFrame(double dt);
  void SendFocus(bool focus);
  void SendPause(bool pause);
  // OnApplicationQuit to every live component.
  void SendQuit();
  // Destroys every scene object (OnDestroy runs) and closes the queue.
  void Shutdown();
  bool IsShutDown() const { return shutDown_; }

  // --- time ---
  float DeltaTime() const { return deltaTime_; }
  float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  float GameTime() const { return static_cast<float>(gameTime_); }
  float UnscaledTime() const { return static_cast<float>(unscaledTime_); }
  float RealTime() const;  // real seconds since start-up, read from the wall clock
  // Seconds of the frame clock since start-up (the sum of every frame's dt,
  // unaffected by the time scale): deterministic under a fixed frame time.
  float RealTimeSinceStart() const { return static_cast<float>(unscaledTime_); }
  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  int64_t FrameCount() const { return frameCount_; }

  // --- per-frame systems ---
  // Engine services that work once per frame (input and UI events, scroll
  // motion, trigger overlap, the audio mix) install themselves here, once per
  // key; they run in order of installation at their phase of the frame. A
  // system removed while the frame runs them does not run again.
  enum class FramePhase { BeforeUpdate, AfterLateUpdate };
  void InstallFrameSystem(const std::string& key, FramePhase phase, std::function<void()> run);
  bool HasFrameSystem(const std::string& key) const;
  void RemoveFrameSystem(const std::string& key);

  // --- screen ---
  int ScreenWidth() const { return config_.screenWidth; }
  int ScreenHeight() const { return config_.screenHeight; }
  void SetScreenSize(int width, int height);

  // --- application ---
  const RuntimeConfig& Config() const { return config_; }
  const std::string& PersistentDataPath() const { return config_.persistentDataPath; }
  const std::string& TemporaryCachePath() const { return config_.temporaryCachePath; }
  const std::string& Identifier() const { return config_.identifier; }
  const DeviceInfo& Device() const { return device_; }
  void RequestQuit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }
  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // --- main-thread queue ---
  const std::shared_ptr<MainThreadQueue>& Queue() const { return queue_; }
  // Thread-safe post to the current runtime's queue; dropped when none.
  static void PostToMain(std::function<void()> task);

  // --- scenes ---
  Scene* ActiveScene() const { return activeScene_; }
  Scene* CreateScene(const std::string& name);
  void SetActiveScene(Scene* s) { if (s) activeScene_ = s; }
  Scene* FindScene(const std::string& name) const;
  const std::vector<std::unique_ptr<Scene>>& Scenes() const { return scenes_; }
  // Destroys the scene's objects and removes the scene; the last scene stays.
  bool UnloadScene(Scene* s);
  size_t LiveObjectCount() const { return objects_.size(); }

  // Runs fn, reporting an escaping exception through the log-message event.
  template <class F>
  static void Guard(const char* where, F&& fn) {
    try {
      fn();
    } catch (...) {
      ReportEscaped(where);
    }
  }
  static void ReportEscaped(const char* where);

 private:
  friend class SceneObject;
  friend class Object;
  friend class Component;
  [[noreturn]] static void ThrowNoRuntime();
  void RunFrameSystems(FramePhase phase);
  void Register(std::shared_ptr<SceneObject> o);
  void Unregister(SceneObject* o);
  // Components in one frame phase, in creation order. Entries of components
  // that left the phase stay until the end of the frame (they are kept alive
  // until then), so that a pass can go on over a list that changes under it.
  struct PhaseList {
    explicit PhaseList(uint8_t b) : bit(b) {}
    uint8_t bit;
    std::vector<Component*> items;
    size_t stale = 0;
    size_t cursor = 0;       // the entry being called while walking
    bool walking = false;
    void Add(Component* c);  // in creation order; kept once
    void Compact(bool keep(const Component&)) {
      if (stale) DropStale(keep);
    }
    void DropStale(bool keep(const Component&));
  };
  template <class Call>
  void Walk(PhaseList& list, Call&& call);
  void RegisterComponent(Component* c);
  void UnregisterComponent(Component* c);
  void OnEngaged(Component* c);
  void OnDisengaged(Component* c);
  void Bury(std::shared_ptr<Object> o) {
    graveyard_.push_back(std::move(o));
    quiet_ = false;
  }
  template <class F>
  void ForEachLiveComponent(F&& f);
  static bool Engaged(const Component& c);
  static bool Waiting(const Component& c);  // engaged and not started yet
  void RunStarts();
  void RunAfterUpdate();
  void RunDrawingSteps();
  void EndFrame();

  RuntimeConfig config_;
  DeviceInfo device_;
  std::thread::id mainThread_;
  std::chrono::steady_clock::time_point start_;
  float deltaTime_ = 0, unscaledDeltaTime_ = 0, timeScale_ = 1;
  double gameTime_ = 0, unscaledTime_ = 0;
  int64_t frameCount_ = 0;
  bool quitRequested_ = false;
  bool shutDown_ = false;
  std::shared_ptr<MainThreadQueue> queue_;
  std::unordered_map<int64_t, std::shared_ptr<SceneObject>> objects_;
  // Every live component in creation order, with holes where destroyed ones
  // were (closed up once they are the larger part). Destroyed objects stay
  // alive in the graveyard until the end of the frame, so the passes walk
  // plain pointers.
  std::vector<Component*> order_;
  size_t orderHoles_ = 0;
  uint64_t nextSeq_ = 1;
  uint64_t frameSeq_ = 0;  // components made from here on start next frame
  PhaseList starting_{phase::kStart}, updating_{phase::kUpdate}, lateUpdating_{phase::kLateUpdate};
  PhaseList postRendering_{phase::kPostRender}, guiDrawing_{phase::kGUI};
  bool listsStale_ = false;  // some list has stale entries to drop at the end of the frame
  // Nothing but the update list has work for the next frame (see RunFrame);
  // cleared by whatever adds some, set again by a frame that finds none.
  bool quiet_ = false;
  std::vector<std::shared_ptr<Object>> graveyard_;
  std::vector<std::unique_ptr<Scene>> scenes_;
  Scene* activeScene_ = nullptr;
  static inline std::atomic<Runtime*> current_{nullptr};
  // A removed system is marked gone and stays in place until the end of the
  // frame's last pass over them; each lives on the heap, so an install from
  // inside a system's run moves none of them.
  struct FrameSystem {
    std::string key;
    FramePhase phase;
    std::function<void()> run;
    bool gone = false;
  };
  std::vector<std::unique_ptr<FrameSystem>> frameSystems_;
  size_t goneSystems_ = 0;
  int nextSceneHandle_ = 1;
};

}  // namespace engine
