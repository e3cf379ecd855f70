/*
 * Drives the engine frame by frame and owns what a frame touches: scenes, objects, the component
 * order, frame systems and the queue other threads post to. An engaged component waits on the
 * starting list, moves to the lists of its phases once started, and is only marked stale when it
 * leaves, so lists can change while they are walked; EndFrame tidies them and then frees destroyed
 * objects. While quiet_ holds, RunFrame skips the steps that have nothing to do. Under a replay
 * the queue, the clock and the device description follow the recording.
 */
#include "platform/engine/runtime.h"

#include "platform/engine/camera.h"
#include "platform/engine/immediate.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <thread>

namespace engine {

// ---------------------------------------------------------------- queue

void MainThreadQueue::Push(Item item) {
  // count_ mirrors the size and is set under the lock, so Drain can see an empty queue without
  // locking. After Close, tasks are dropped silently.
  std::lock_guard lk(mu_);
  if (closed_) return;
  tasks_.push_back(std::move(item));
  count_.store(tasks_.size(), std::memory_order_release);
}

void MainThreadQueue::Post(std::function<void()> task, replay::Tag tag) {
  // Work finishing on another thread without a door of its own is told
  // apart from what the main thread posted in its own order.
  if (tag.door == replay::Door::None && replay::On() && !replay::OnMainThread()) tag.door = replay::Door::Background;
  Push({std::move(task), tag, false});
}

void MainThreadQueue::PostQuiet(std::function<void()> task) { Push({std::move(task), {}, true}); }

size_t MainThreadQueue::Pending() const {
  std::lock_guard lk(mu_);
  return tasks_.size();
}

// Takes the whole queue in one swap and runs it without the lock, so a task may post again; what
// it posts waits for the next Drain. The result counts quiet tasks too.
size_t MainThreadQueue::Drain(const std::function<void(std::function<void()>&)>& run) {
  if (replay::IsReplaying()) return DrainReplay(run);
  if (count_.load(std::memory_order_acquire) == 0) return 0;
  std::deque<Item> batch;
  {
    std::lock_guard lk(mu_);
    batch.swap(tasks_);
    count_.store(0, std::memory_order_release);
  }
  if (replay::IsRecording()) {
    // The recording gets the number of tasks that are not quiet, then each one's tag just before
    // it runs; DrainReplay reads them back in that order.
    size_t kept = 0;
    for (const Item& t : batch) kept += !t.quiet;
    replay::Drain(kept);
  }
  for (auto& t : batch) {
    if (!t.quiet) replay::Task(t.tag);
    run(t.fn);
  }
  return batch.size();
}

// The recording, not the queue, decides how many tasks run here and in what order. Each tag is
// either served from the recording or waited for in TakeTagged, so the live queue may hold more or
// fewer than n tasks at this point.
size_t MainThreadQueue::DrainReplay(const std::function<void(std::function<void()>&)>& run) {
  const size_t n = replay::Drain(0);
  for (size_t i = 0; i < n; ++i) {
    const replay::Tag tag = replay::Task({});
    // A task the recording supplies runs as the posted one would have.
    std::function<void()> fn = replay::Serves(tag.door) ? [tag] { replay::Serve(tag); } : TakeTagged(tag);
    run(fn);
  }
  // Quiet tasks whenever they are there.
  std::deque<Item> quiet;
  {
    std::lock_guard lk(mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->quiet) {
        quiet.push_back(std::move(*it));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
    count_.store(tasks_.size(), std::memory_order_release);
  }
  for (auto& t : quiet) run(t.fn);
  return n + quiet.size();
}

// Finds the live task for a recorded tag, polling until it is posted. Doors with ids need both
// door and id to match, so work that finishes as 7, 5 is still delivered as 5, 7 if it was
// recorded so. None and Background match by door alone, first in the queue first.
std::function<void()> MainThreadQueue::TakeTagged(const replay::Tag& tag) {
  using replay::Door;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    {
      std::lock_guard lk(mu_);
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->quiet || it->tag.door != tag.door) continue;
        if (tag.door != Door::None && tag.door != Door::Background && it->tag.id != tag.id) continue;
        std::function<void()> fn = std::move(it->fn);
        tasks_.erase(it);
        count_.store(tasks_.size(), std::memory_order_release);
        return fn;
      }
    }
    // What the main thread posts is there already, in its order.
    if (tag.door == Door::None) replay::Diverge("a main-thread task the recording ran here was never posted");
    if (std::chrono::steady_clock::now() > deadline)
      replay::Diverge(std::string("the ") + replay::DoorName(tag.door) + " " + std::to_string(tag.id) +
                      " the recording delivered here did not finish within 60 seconds");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void MainThreadQueue::Close() {
  // Declared before the lock, so the dropped tasks are destroyed after it is released; a captured
  // object whose destructor posts does not meet a held lock.
  std::deque<Item> dropped;
  std::lock_guard lk(mu_);
  closed_ = true;
  dropped.swap(tasks_);
  count_.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------- device

namespace {

// The machine's description as the recording has it.
DeviceInfo Recorded(const DeviceInfo& mine) {
  // The strings and then the numbers are written in a fixed order and read back below in the same
  // one; a field added to one list must be added to the other.
  std::string b = replay::Value(replay::Door::Device, [&] {
    std::string o;
    for (const std::string* t : {&mine.deviceModel, &mine.deviceName, &mine.deviceType, &mine.deviceUniqueIdentifier,
                                 &mine.graphicsDeviceName, &mine.graphicsDeviceVendor, &mine.graphicsDeviceVersion,
                                 &mine.engineVersion})
      replay::PutBytes(o, *t);
    // Numbers travel as unsigned 32-bit values: -1 is written as 4294967295, and the casts on
    // reading turn it back into -1.
    for (int v : {mine.graphicsDeviceID, mine.graphicsDeviceVendorID, mine.graphicsMemorySize, mine.systemMemorySize})
      replay::PutVarint(o, static_cast<uint32_t>(v));
    return o;
  });
  DeviceInfo d;
  replay::Cursor c(b);
  bool ok = true;
  for (std::string* t : {&d.deviceModel, &d.deviceName, &d.deviceType, &d.deviceUniqueIdentifier, &d.graphicsDeviceName,
                         &d.graphicsDeviceVendor, &d.graphicsDeviceVersion, &d.engineVersion})
    ok = ok && c.Bytes(*t);
  for (int* v : {&d.graphicsDeviceID, &d.graphicsDeviceVendorID, &d.graphicsMemorySize, &d.systemMemorySize}) {
    uint64_t u = 0;
    ok = ok && c.Varint(u);
    *v = static_cast<int>(static_cast<uint32_t>(u));
  }
  if (!ok || !c.AtEnd()) replay::Diverge("the recorded device description does not decode");
  return d;
}

}  // namespace

DeviceInfo DeviceInfo::FromThisMachine() {
  DeviceInfo d;
  utsname u{};
  if (uname(&u) == 0) {
    d.deviceModel = std::string(u.sysname) + " " + u.machine;
    d.deviceName = u.nodename;
  }
  d.deviceType = "Desktop";
  std::ifstream mid("/etc/machine-id");
  if (!(mid >> d.deviceUniqueIdentifier)) d.deviceUniqueIdentifier = "unknown";
  std::ifstream mem("/proc/meminfo");
  std::string key;
  long long kb = 0;
  // Reads a key and a number, then skips the rest of the line. "MemTotal: 16384000 kB" gives 16000
  // megabytes.
  while (mem >> key >> kb) {
    if (key == "MemTotal:") {
      d.systemMemorySize = static_cast<int>(kb / 1024);
      break;
    }
    mem.ignore(256, '\n');
  }
  d.graphicsDeviceName = "Null Device";
  d.graphicsDeviceVendor = "none";
  d.graphicsDeviceVersion = "Headless 1.0";
  d.engineVersion = "gamecore-engine 1.0";
  // Comes last, so that the recorded description replaces everything read above.
  if (replay::On()) d = Recorded(d);
  return d;
}

// ---------------------------------------------------------------- runtime

Runtime::Runtime(RuntimeConfig config)
    : config_(std::move(config)),
      device_(DeviceInfo::FromThisMachine()),
      mainThread_(std::this_thread::get_id()),
      start_(std::chrono::steady_clock::now()),
      queue_(std::make_shared<MainThreadQueue>()) {
  Runtime* expected = nullptr;
  // Claims the single slot atomically. A second runtime throws before it makes a scene, and as its
  // destructor then does not run, the first stays current.
  if (!current_.compare_exchange_strong(expected, this))
    throw std::logic_error("only one engine runtime may exist at a time");
  activeScene_ = CreateScene("Main");
  ImmediateDrawing::BeginFrame(0);  // nothing drawn yet by this runtime
}

Runtime::~Runtime() {
  // Shutdown comes first, so that destroy callbacks still find a current runtime.
  Shutdown();
  current_.store(nullptr);
}

void Runtime::ThrowNoRuntime() { throw std::logic_error("no engine runtime is running"); }

float Runtime::RealTime() const {
  auto read = [this] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); };
  return static_cast<float>(replay::On() ? replay::Real(replay::Door::RealTime, read) : read());
}

void Runtime::PostToMain(std::function<void()> task) {
  if (Runtime* r = Current()) r->queue_->Post(std::move(task));
}

// Must be called while an exception is being handled: only then does std::current_exception hold
// it.
void Runtime::ReportEscaped(const char* where) { Debug::LogException(std::current_exception(), where); }

template <class F>
void Runtime::ForEachLiveComponent(F&& f) {
  // Walks by index and reads the size anew at each step, since a callback may add components and
  // make order_ reallocate; those added are visited as well.
  for (size_t i = 0; i < order_.size(); ++i) {
    Component* c = order_[i];  // a destroyed one leaves a hole, and stays alive for the rest of the frame
    if (c && !c->IsDestroyed()) f(*c);
  }
}

// ---------------------------------------------------------------- phase lists

void Runtime::PhaseList::Add(Component* c) {
  if (c->listed_ & bit) return;
  c->listed_ |= bit;
  // Keeps the list in order of seq_, so a component that is disabled and enabled again is still
  // called in its order of registration.
  auto at = std::upper_bound(items.begin(), items.end(), c->seq_,
                             [](uint64_t seq, const Component* e) { return seq < e->seq_; });
  // An entry placed before the one being called waits for the next frame,
  // as it would have had it been walked over while disengaged.
  if (walking && static_cast<size_t>(at - items.begin()) <= cursor) ++cursor;
  // With seq_ 3, 5, 9 listed and 5 being called, adding 4 moves both 5 and the cursor to index 2,
  // so 5 is not called twice; adding 7 lands past the cursor and is called in this same walk.
  items.insert(at, c);
}

// Clearing the bit lets Add take the component again later. Erasing shifts entries without
// adjusting the cursor, so this must not run during a walk of the list.
void Runtime::PhaseList::DropStale(bool keep(const Component&)) {
  std::erase_if(items, [&](Component* c) {
    if (keep(*c)) return false;
    c->listed_ &= static_cast<uint8_t>(~bit);
    return true;
  });
  stale = 0;
}

template <class Call>
void Runtime::Walk(PhaseList& list, Call&& call) {
  if (list.items.empty()) return;
  list.walking = true;
  // The size is read at each step, so entries added past the cursor are reached. The cursor
  // belongs to the list, so a nested walk of the same list would upset the outer one.
  for (list.cursor = 0; list.cursor < list.items.size(); ++list.cursor) call(list.items[list.cursor]);
  list.walking = false;
}

// seq_ is given once and fixes the call order; orderIndex_ is only the current slot and changes
// when EndFrame packs order_.
void Runtime::RegisterComponent(Component* c) {
  c->seq_ = nextSeq_++;
  c->orderIndex_ = order_.size();
  order_.push_back(c);
}

void Runtime::UnregisterComponent(Component* c) {
  // The slot must still hold c: once Shutdown has cleared order_, a late call does nothing.
  // Leaving a hole keeps the other indices right.
  if (c->orderIndex_ < order_.size() && order_[c->orderIndex_] == c) {
    order_[c->orderIndex_] = nullptr;
    ++orderHoles_;
    quiet_ = false;
  }
}

// Before its start a component goes on the starting list alone, even if it has no Start phase;
// RunStarts calls this again to put it on the lists of its phases.
void Runtime::OnEngaged(Component* c) {
  if (!c->phases_) return;
  quiet_ = false;
  if (!c->started_) {
    starting_.Add(c);
    return;
  }
  if (c->phases_ & phase::kUpdate) updating_.Add(c);
  if (c->phases_ & phase::kLateUpdate) lateUpdating_.Add(c);
  if (c->phases_ & phase::kPostRender) postRendering_.Add(c);
  if (c->phases_ & phase::kGUI) guiDrawing_.Add(c);
}

// The entry stays in place, since a walk may be under way; the walks test engaged_ before they
// call. If the component is engaged again before compaction, its bit is still set and it keeps its
// place.
void Runtime::OnDisengaged(Component* c) {
  if (!c->listed_) return;
  listsStale_ = true;
  quiet_ = false;
  if (c->listed_ & starting_.bit) ++starting_.stale;
  if (c->listed_ & updating_.bit) ++updating_.stale;
  if (c->listed_ & lateUpdating_.bit) ++lateUpdating_.stale;
  if (c->listed_ & postRendering_.bit) ++postRendering_.stale;
  if (c->listed_ & guiDrawing_.bit) ++guiDrawing_.stale;
}

// Only engaged components (alive, enabled, active in the hierarchy) whose
// type has the phase are on a phase's list: idle objects cost nothing here.
bool Runtime::Engaged(const Component& c) { return c.engaged_; }
bool Runtime::Waiting(const Component& c) { return !c.started_ && c.engaged_; }

// The game clock advances by the scaled step, unscaledTime_ by the raw one: dt 0.02 at a
// timeScale_ of 0.5 gives deltaTime_ 0.01. A negative dt counts as zero.
void Runtime::RunFrame(double dt) {
  if (shutDown_) [[unlikely]]
    return;
  if (dt < 0) [[unlikely]]
    dt = 0;
  ++frameCount_;
  unscaledDeltaTime_ = static_cast<float>(dt);
  deltaTime_ = static_cast<float>(dt * timeScale_);
  unscaledTime_ += dt;
  gameTime_ += deltaTime_;
  // Components made during the frame start next frame.
  frameSeq_ = nextSeq_;

  // A quiet frame (nothing to start, no frame system, nothing on the other
  // phase lists, nothing to tidy) is the update walk alone; whatever gives a
  // frame more to do ends the quiet, and the frame after the update sees it.
  if (!quiet_ && !starting_.items.empty()) [[unlikely]]
    RunStarts();
  // A replay drains even an empty queue, as the recording may deliver a task that has yet to
  // arrive.
  if (!queue_->Empty() || replay::IsReplaying()) [[unlikely]]
    queue_->Drain([](std::function<void()>& t) { Guard("main-thread task", t); });
  if (!quiet_ && !frameSystems_.empty()) [[unlikely]]
    RunFrameSystems(FramePhase::BeforeUpdate);
  Walk(updating_, [&](Component* c) {
    if (c->engaged_) Guard("Update", [&] { c->Update(); });
  });
  // Read again here, because a queued task or an Update may have ended the quiet.
  if (quiet_) [[likely]]
    ImmediateDrawing::BeginFrame(frameCount_);  // no step draws: only what was left to clear
  else
    RunAfterUpdate();
}

void Runtime::RunAfterUpdate() {
  Walk(lateUpdating_, [&](Component* c) {
    if (c->engaged_) Guard("LateUpdate", [&] { c->LateUpdate(); });
  });
  if (postRendering_.items.empty() && guiDrawing_.items.empty())
    ImmediateDrawing::BeginFrame(frameCount_);
  else
    RunDrawingSteps();
  if (!frameSystems_.empty()) RunFrameSystems(FramePhase::AfterLateUpdate);
  // Packing waits until more than half of order_ is holes: of 10 slots, 6 holes trigger it and 5
  // do not.
  if (listsStale_ || !graveyard_.empty() || orderHoles_ * 2 > order_.size()) EndFrame();
  // Worked out after EndFrame, which may just have emptied the lists and the graveyard, so that
  // the next frame can take the short path.
  quiet_ = starting_.items.empty() && frameSystems_.empty() && lateUpdating_.items.empty() &&
           postRendering_.items.empty() && guiDrawing_.items.empty() && !listsStale_ && graveyard_.empty() &&
           orderHoles_ * 2 <= order_.size();
}

void Runtime::RunStarts() {
  Walk(starting_, [&](Component* c) {
    // If nextSeq_ was 40 when the frame began, a component numbered 40 or higher waits for the
    // next frame; Waiting keeps it on the list.
    if (c->started_ || !c->engaged_ || c->seq_ >= frameSeq_) return;
    // Set before Start runs, so that a component switched off and on inside its own Start goes to
    // its phase lists rather than back to the starting list.
    c->started_ = true;
    ++starting_.stale;
    listsStale_ = true;
    if (c->phases_ & phase::kStart) Guard("Start", [&] { c->Start(); });
    if (c->engaged_) OnEngaged(c);
  });
  starting_.Compact(Waiting);
}

// End of frame: the lists let go of what left them, then the destroyed go.
void Runtime::EndFrame() {
  // The lists hold raw pointers, so they must drop destroyed components before graveyard_ releases
  // them below.
  if (listsStale_) {
    listsStale_ = false;
    updating_.Compact(Engaged);
    lateUpdating_.Compact(Engaged);
    postRendering_.Compact(Engaged);
    guiDrawing_.Compact(Engaged);
    starting_.Compact(Waiting);
  }
  if (orderHoles_ * 2 > order_.size()) {
    // Packing moves components, so each orderIndex_ is rewritten; with a wrong one
    // UnregisterComponent would skip its component.
    std::erase(order_, nullptr);
    for (size_t i = 0; i < order_.size(); ++i) order_[i]->orderIndex_ = i;
    orderHoles_ = 0;
  }
  if (!graveyard_.empty()) {
    // Swapped out first, because a destructor may lead to more being added to graveyard_; that
    // waits for a later pass.
    std::vector<std::shared_ptr<Object>> dead;
    dead.swap(graveyard_);
    dead.clear();
  }
}

// The frame's immediate-mode drawing starts empty; post-render, then GUI.
void Runtime::RunDrawingSteps() {
  ImmediateDrawing::BeginFrame(frameCount_);
  // Post-render runs once per enabled camera, in drawing order, its lines
  // marked as that camera's; without a camera it runs once for the frame.
  auto postRender = [&](int64_t camera) {
    ImmediateDrawing::SetCamera(camera);
    Walk(postRendering_, [&](Component* c) {
      if (c->engaged_) Guard("OnPostRender", [&] { c->OnPostRender(); });
    });
    ImmediateDrawing::EndStep("OnPostRender");
  };
  if (!postRendering_.items.empty()) {  // no camera walk when nothing draws there
    const std::vector<Camera*> cameras = Camera::AllEnabled();
    if (cameras.empty()) postRender(0);
    for (Camera* cam : cameras) postRender(cam->InstanceId());
    // Keeps what OnGUI draws from being marked as the last camera's.
    ImmediateDrawing::SetCamera(0);
  }
  Walk(guiDrawing_, [&](Component* c) {
    if (c->engaged_) Guard("OnGUI", [&] { c->OnGUI(); });
  });
  ImmediateDrawing::EndStep("OnGUI");
}

// A key names one live system: a second install under it, or an empty function, is ignored. A
// removed key can be used again at once, since HasFrameSystem passes over systems marked gone.
void Runtime::InstallFrameSystem(const std::string& key, FramePhase phase, std::function<void()> run) {
  if (!run || HasFrameSystem(key)) return;
  quiet_ = false;
  // Held by pointer, so the system being run stays put when an install from inside it grows the
  // vector.
  frameSystems_.push_back(std::make_unique<FrameSystem>(FrameSystem{key, phase, std::move(run)}));
}

bool Runtime::HasFrameSystem(const std::string& key) const {
  return std::any_of(frameSystems_.begin(), frameSystems_.end(),
                     [&](const auto& f) { return !f->gone && f->key == key; });
}

void Runtime::RemoveFrameSystem(const std::string& key) {
  // Marked in place: RunFrameSystems may be walking the list, or running
  // this very system, right now.
  for (auto& f : frameSystems_)
    if (!f->gone && f->key == key) {
      f->gone = true;
      ++goneSystems_;
    }
}

void Runtime::RunFrameSystems(FramePhase phase) {
  for (size_t i = 0; i < frameSystems_.size(); ++i) {  // a system may install another
    FrameSystem& f = *frameSystems_[i];
    if (f.phase == phase && !f.gone) Guard(f.key.c_str(), f.run);
  }
  // Erased only in the frame's last pass, after its loop has ended and no system is running.
  if (goneSystems_ && phase == FramePhase::AfterLateUpdate) {
    std::erase_if(frameSystems_, [](const auto& f) { return f->gone; });
    goneSystems_ = 0;
  }
}

void Runtime::SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("the screen size must be positive");
  config_.screenWidth = width;
  config_.screenHeight = height;
  TouchSceneRevision();
}

// Goes over order_ rather than the phase lists, so components that have not started yet are told
// too.
void Runtime::SendFocus(bool focus) {
  ForEachLiveComponent([&](Component& c) {
    if (c.IsActiveAndEnabled()) Guard("OnApplicationFocus", [&] { c.OnApplicationFocus(focus); });
  });
}

void Runtime::SendPause(bool pause) {
  ForEachLiveComponent([&](Component& c) {
    if (c.IsActiveAndEnabled()) Guard("OnApplicationPause", [&] { c.OnApplicationPause(pause); });
  });
}

void Runtime::SendQuit() {
  ForEachLiveComponent([&](Component& c) {
    if (c.IsActiveAndEnabled()) Guard("OnApplicationQuit", [&] { c.OnApplicationQuit(); });
  });
}

// Leaves the runtime inert: RunFrame then returns at once and later posts are dropped. A second
// call does nothing, so the destructor may follow an explicit Shutdown.
void Runtime::Shutdown() {
  if (shutDown_) return;
  // Roots first; each takes its children with it. Destroy callbacks may create
  // or destroy further objects, so repeat until nothing lives.
  for (int pass = 0; pass < 16 && !objects_.empty(); ++pass) {
    // Collected first, since destroying objects can change objects_ during the loop. The limit of
    // 16 passes ends it even if callbacks keep creating objects.
    std::vector<std::shared_ptr<SceneObject>> roots;
    for (auto& [id, o] : objects_)
      if (!o->GetTransform() || !o->GetTransform()->Parent()) roots.push_back(o);
    for (auto& r : roots) r->DestroyNow();
  }
  objects_.clear();
  queue_->Close();
  for (PhaseList* l : {&starting_, &updating_, &lateUpdating_, &postRendering_, &guiDrawing_}) {
    for (Component* c : l->items) c->listed_ = 0;
    l->items.clear();
    l->stale = 0;
  }
  listsStale_ = quiet_ = false;
  graveyard_.clear();
  order_.clear();
  orderHoles_ = 0;
  shutDown_ = true;
}

// The runtime owns the scene, and the pointer stays valid as scenes_ grows. Names may repeat;
// FindScene then returns the oldest.
Scene* Runtime::CreateScene(const std::string& name) {
  scenes_.push_back(std::make_unique<Scene>(nextSceneHandle_++, name));
  return scenes_.back().get();
}

Scene* Runtime::FindScene(const std::string& name) const {
  for (auto& s : scenes_)
    if (s->Name() == name) return s.get();
  return nullptr;
}

bool Runtime::UnloadScene(Scene* s) {
  // The last scene cannot be unloaded, so there is one left for activeScene_ to fall back on.
  if (!s || scenes_.size() <= 1) return false;
  for (SceneObject* o : s->RootObjects()) o->DestroyNow();
  s->loaded_ = false;
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& p) { return p.get() == s; });
  if (it == scenes_.end()) return false;
  // Holds the scene until the function returns, so activeScene_ moves to the oldest remaining one
  // before s is freed.
  std::unique_ptr<Scene> gone = std::move(*it);
  scenes_.erase(it);
  if (activeScene_ == s) activeScene_ = scenes_.front().get();
  return true;
}

// std::move is only a cast, so o still holds the object while its id is read as the key.
void Runtime::Register(std::shared_ptr<SceneObject> o) { objects_[o->InstanceId()] = std::move(o); }

void Runtime::Unregister(SceneObject* o) { objects_.erase(o->InstanceId()); }

}  // namespace engine
