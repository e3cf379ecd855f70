/*
 * Drives a scene runtime frame by frame and checks the exact order in which objects, components,
 * queued tasks and frame systems are called. A typical test builds objects, calls Frames(n) to
 * advance, then compares counters or a list of strings that its components append to. That list
 * lives on the test's stack and the components hold a plain pointer to it, so a component that
 * logs while being torn down has to go before the list does. Some tests change the scene from
 * inside a callback, which pins down what the rest of the same frame sees and what waits for the
 * next. The last test needs no scene and checks the size limit of textures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/runtime.h"
#include "platform/engine/texture.h"
#include "support/test_env.h"

using namespace engine;

namespace {

// Records every lifecycle call as "name:event".
struct Recorder : Component {
  // Borrowed from the test. OnDisable and OnDestroy also write through it, so it has to outlive
  // the component's teardown, not just its last frame.
  std::vector<std::string>* log;
  std::string tag;
  Recorder(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
  void Awake() override { log->push_back(tag + ":Awake"); }
  void OnEnable() override { log->push_back(tag + ":OnEnable"); }
  void Start() override { log->push_back(tag + ":Start"); }
  void Update() override { log->push_back(tag + ":Update"); }
  void OnDisable() override { log->push_back(tag + ":OnDisable"); }
  void OnDestroy() override { log->push_back(tag + ":OnDestroy"); }
  void OnApplicationFocus(bool f) override { log->push_back(tag + (f ? ":Focus1" : ":Focus0")); }
  void OnApplicationPause(bool p) override { log->push_back(tag + (p ? ":Pause1" : ":Pause0")); }
  void OnApplicationQuit() override { log->push_back(tag + ":Quit"); }
};

// Counts before it throws, so updates shows how often the callback was entered even though it
// never returns normally.
struct Thrower : Component {
  int updates = 0;
  void Update() override {
    ++updates;
    throw TracedError("boom in update");
  }
};

struct Counter : Component {
  int updates = 0;
  void Update() override { ++updates; }
};

// Collects log output for as long as it is in scope. The handler captures this, so the object must
// stay where it was built, and the destructor unregisters the handler before the members it writes
// to are gone.
struct CapturedLog {
  // Guards entries against handler calls from several threads. The test reads entries without it,
  // after its frames have finished.
  std::mutex mu;
  std::vector<std::tuple<std::string, std::string, LogType>> entries;
  uint64_t token;
  CapturedLog() {
    token = Debug::AddLogHandler([this](const std::string& c, const std::string& s, LogType t) {
      std::lock_guard lk(mu);
      entries.emplace_back(c, s, t);
    });
  }
  ~CapturedLog() { Debug::RemoveLogHandler(token); }
};

// Compares each axis on its own with a strict bound. A NaN on any axis makes its comparison false,
// so a broken transform fails instead of passing unnoticed.
bool Near(Vector3 a, Vector3 b, float eps = 1e-4f) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

}  // namespace

class EngineScene : public testenv::EngineTest {};

TEST_F(EngineScene, LifecycleOrderAcrossFramesActivationAndDestroy) {
  std::vector<std::string> log;
  SceneObject* go = SceneObject::Create("a");
  go->AddComponent<Recorder>(&log, "r");
  // No frame has run yet: Awake and OnEnable happen inside AddComponent, while Start waits for the
  // first frame.
  EXPECT_EQ(log, (std::vector<std::string>{"r:Awake", "r:OnEnable"}));
  Frames(2);
  EXPECT_EQ(log, (std::vector<std::string>{"r:Awake", "r:OnEnable", "r:Start", "r:Update", "r:Update"}));

  log.clear();
  go->SetActive(false);
  Frames(1);
  go->SetActive(true);
  Frames(1);
  // The frame run while inactive adds nothing, and reactivating repeats OnEnable but neither Awake
  // nor Start.
  EXPECT_EQ(log, (std::vector<std::string>{"r:OnDisable", "r:OnEnable", "r:Update"}));

  log.clear();
  rt().SendFocus(true);
  rt().SendPause(true);
  rt().SendQuit();
  Object::Destroy(go);
  // No frame runs between Destroy and this check, so OnDisable and OnDestroy must be called within
  // Destroy itself.
  EXPECT_EQ(log, (std::vector<std::string>{"r:Focus1", "r:Pause1", "r:Quit", "r:OnDisable", "r:OnDestroy"}));
}

TEST_F(EngineScene, InactiveObjectsAndDisabledComponentsAreNotUpdated) {
  std::vector<std::string> log;
  SceneObject* parent = SceneObject::Create("p");
  SceneObject* child = SceneObject::Create("c");
  child->GetTransform()->SetParent(parent->GetTransform());
  // Must come before the component is added: what is tested is that AddComponent under an inactive
  // parent holds back Awake and OnEnable.
  parent->SetActive(false);
  child->AddComponent<Recorder>(&log, "c");
  auto* disabled = SceneObject::Create("d")->AddComponent<Counter>();
  disabled->SetEnabled(false);
  Frames(3);
  EXPECT_TRUE(log.empty()) << "no Awake while the parent is inactive";
  EXPECT_EQ(disabled->updates, 0);
  EXPECT_FALSE(child->ActiveInHierarchy());
  parent->SetActive(true);
  Frames(1);
  // Activating the parent delivers the held-back Awake and OnEnable to the child, then the frame
  // gives Start and Update in the usual order.
  EXPECT_EQ(log, (std::vector<std::string>{"c:Awake", "c:OnEnable", "c:Start", "c:Update"}));
  rt().Shutdown();  // before `log` goes
}

TEST_F(EngineScene, DestroyedObjectsReadAsNullThroughEveryHandle) {
  SceneObject* parent = SceneObject::Create("parent");
  SceneObject* child = SceneObject::Create("child");
  child->GetTransform()->SetParent(parent->GetTransform());
  Counter* comp = child->AddComponent<Counter>();
  // One handle for each kind of object in the tree, taken while everything is alive. Only the
  // parent is destroyed below, so the others show that destruction reaches children, their
  // components and their transforms.
  Handle<SceneObject> hp(parent), hc(child);
  Handle<Counter> hcomp(comp);
  Handle<Transform> ht(child->GetTransform());
  EXPECT_EQ(SceneObject::Find("child"), child);

  Object::Destroy(parent);
  // Checked before any frame: handles turn null at the moment of Destroy, although the memory is
  // released later.
  EXPECT_FALSE(hp);
  EXPECT_FALSE(hc) << "children go with their parent";
  EXPECT_FALSE(hcomp);
  EXPECT_FALSE(ht);
  EXPECT_EQ(SceneObject::Find("child"), nullptr);
  // Going through a dead handle throws instead of touching the old object.
  EXPECT_THROW(hc->SetActive(true), NullReferenceError);
  try {
    (void)hcomp->updates;
    FAIL();
  } catch (const NullReferenceError& e) {
    EXPECT_NE(std::string(e.what()).find("Component"), std::string::npos) << e.what();
  }
  // The raw pointer may still be passed here because no frame has ended since the first Destroy.
  // After the next line it would dangle.
  Object::Destroy(parent);  // twice is harmless
  Frames(1);                // the memory goes at the end of the frame
  // Now the memory itself is gone, so the handle has to answer without reading the object.
  EXPECT_FALSE(hc);
  EXPECT_EQ(rt().LiveObjectCount(), 0u);
}

TEST_F(EngineScene, ComponentDestroyedDuringItsOwnUpdateIsSafe) {
  struct SelfDestroy : Component {
    void Update() override { Object::Destroy(this); }
  };
  SceneObject* go = SceneObject::Create("x");
  // Held by handle, since a raw pointer would dangle once the first frame ends.
  Handle<SelfDestroy> h(go->AddComponent<SelfDestroy>());
  // Added after the self-destroying component so that it comes later in the pass. Its count of 2
  // shows that the removal does not make the pass skip the next entry.
  auto* other = go->AddComponent<Counter>();
  Frames(2);
  EXPECT_FALSE(h);
  EXPECT_EQ(other->updates, 2);
  EXPECT_EQ(go->GetComponent<SelfDestroy>(), nullptr);
}

TEST_F(EngineScene, TransformsComposeParentPoseAndInvertBack) {
  SceneObject* p = SceneObject::Create("p");
  SceneObject* c = SceneObject::Create("c");
  Transform* pt = p->GetTransform();
  Transform* ct = c->GetTransform();
  pt->SetLocalPosition({10, 0, 0});
  pt->SetLocalRotation(Quaternion::Euler(0, 0, 90));
  pt->SetLocalScale({2, 2, 2});
  // With false the child's local values are kept as they are and its world pose changes. With
  // true, further down, it is the other way round.
  ct->SetParent(pt, false);
  ct->SetLocalPosition({1, 0, 0});
  // Scale applies first, then rotation, then translation: (1,0,0) becomes (2,0,0), then (0,2,0),
  // then (10,2,0).
  EXPECT_TRUE(Near(ct->Position(), {10, 2, 0})) << "rotated 90 degrees about z and scaled by 2";
  EXPECT_TRUE(Near(ct->LossyScale(), {2, 2, 2}));
  Vector3 w{3, -4, 5};
  EXPECT_TRUE(Near(ct->TransformPoint(ct->InverseTransformPoint(w)), w));
  EXPECT_TRUE(Near(pt->InverseTransformPoint(ct->Position()), {1, 0, 0}));

  // Re-parenting keeps the world pose when asked to.
  SceneObject* q = SceneObject::Create("q");
  q->GetTransform()->SetLocalPosition({-5, 1, 0});
  Vector3 before = ct->Position();
  // The world position stays (10,2,0) while the parent is now at (-5,1,0), so the local position
  // has to be recomputed, here to (15,1,0).
  ct->SetParent(q->GetTransform(), true);
  EXPECT_TRUE(Near(ct->Position(), before));
  EXPECT_EQ(q->GetTransform()->Find("c"), ct);
  EXPECT_EQ(pt->ChildCount(), 0);
  ct->SetParent(nullptr, true);
  EXPECT_TRUE(Near(ct->Position(), before));
  // A cycle is refused.
  pt->SetParent(ct);
  // pt is already under ct, so this would close a loop. The refusal leaves both links as they
  // were: ct stays a root and pt stays its child.
  ct->SetParent(pt);
  EXPECT_EQ(pt->Parent(), ct);
  EXPECT_EQ(ct->Parent(), nullptr);
}

TEST_F(EngineScene, EscapingExceptionIsReportedAndTheFrameGoesOn) {
  CapturedLog cap;
  SceneObject* go = SceneObject::Create("x");
  auto* thrower = go->AddComponent<Thrower>();
  auto* counter = SceneObject::Create("y")->AddComponent<Counter>();
  Frames(2);
  // A component that throws stays enabled and is called again in the next frame.
  EXPECT_EQ(thrower->updates, 2);
  EXPECT_EQ(counter->updates, 2);
  int exceptions = 0;
  for (auto& [c, s, t] : cap.entries)
    if (t == LogType::Exception) {
      ++exceptions;
      EXPECT_NE(c.find("boom in update"), std::string::npos);
      EXPECT_NE(s.find("Update"), std::string::npos) << "the stack names the callback";
    }
  // One report for each throw: two frames, two entries.
  EXPECT_EQ(exceptions, 2);
}

TEST_F(EngineScene, MainThreadQueueRunsPostsFromOtherThreadsOnTheMainThread) {
  std::atomic<int> ran{0};
  // Starts true and is only ever set to false, so a single task run on a wrong thread is enough to
  // fail the test.
  std::atomic<bool> onMain{true};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      for (int k = 0; k < 100; ++k)
        Runtime::PostToMain([&] {
          if (!rt().IsMainThread()) onMain = false;
          ++ran;
        });
    });
  // Joining first makes sure that all 4 x 100 posts are queued, so the single frame below has to
  // run exactly 400.
  for (auto& w : workers) w.join();
  EXPECT_EQ(ran, 0) << "nothing runs before the frame";
  Frames(1);
  EXPECT_EQ(ran, 400);
  EXPECT_TRUE(onMain);

  // Fetched before the shut-down, as by a thread that still holds the queue when the runtime
  // stops.
  auto q = rt().Queue();
  rt().Shutdown();
  q->Post([&] { ++ran; });
  EXPECT_EQ(q->Pending(), 0u) << "a post after shut-down is dropped";
}

TEST_F(EngineScene, TimeAdvancesScaledAndUnscaled) {
  rt().SetTimeScale(0.5f);
  // Each frame lasts 0.25 s and counts as 0.125 s of game time at scale 0.5. Four frames give 1.0
  // s unscaled and 0.5 s scaled.
  Frames(4, 0.25);
  EXPECT_EQ(rt().FrameCount(), 4);
  EXPECT_FLOAT_EQ(rt().DeltaTime(), 0.125f);
  EXPECT_FLOAT_EQ(rt().UnscaledDeltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(rt().GameTime(), 0.5f);
  EXPECT_FLOAT_EQ(rt().UnscaledTime(), 1.0f);
  EXPECT_GE(rt().RealTime(), 0.0f);
  EXPECT_FLOAT_EQ(rt().RealTimeSinceStart(), 1.0f) << "the frame clock, not the wall clock";
}

TEST_F(EngineScene, FrameSystemsRunAfterLateUpdateWithTheUnscaledTime) {
  std::vector<std::string> log;
  struct Late : Component {
    std::vector<std::string>* log = nullptr;
    void LateUpdate() override { log->push_back("LateUpdate"); }
  };
  SceneObject::Create("o")->AddComponent<Late>()->log = &log;
  rt().SetTimeScale(0.5f);
  using Phase = Runtime::FramePhase;
  rt().InstallFrameSystem("first", Phase::AfterLateUpdate, [&] {
    // The scale is 0.5, so a scaled delta would be logged as 0.125000. The expected 0.250000
    // proves that the system sees the unscaled one.
    log.push_back("first " + std::to_string(rt().UnscaledDeltaTime()));
    rt().RemoveFrameSystem("second");  // removed from inside: it no longer runs this frame
    throw std::runtime_error("a failing system does not stop the frame");
  });
  rt().InstallFrameSystem("second", Phase::AfterLateUpdate, [&] { log.push_back("second"); });
  Frames(1, 0.25);
  EXPECT_FALSE(rt().HasFrameSystem("second"));
  rt().RemoveFrameSystem("first");
  Frames(1, 0.25);
  EXPECT_EQ(log, (std::vector<std::string>{"LateUpdate", "first 0.250000", "LateUpdate"}));
}

// A system that removes itself and installs others while it runs: it
// finishes with its captures intact, the new ones join the same pass, and
// its key is free again at once.
TEST_F(EngineScene, FrameSystemsInstalledAndRemovedFromInsideOne) {
  std::vector<std::string> log;
  using Phase = Runtime::FramePhase;
  const std::string tag(64, 's');  // on the heap: a system destroyed while it runs loses it
  Runtime& r = rt();
  // tag is captured by value, so the closure owns its own heap copy. If removing the system
  // destroyed the closure at once, the read of tag at the end would touch freed memory.
  r.InstallFrameSystem("self", Phase::BeforeUpdate, [&log, &r, tag] {
    r.RemoveFrameSystem("self");
    // Many installs in one go, to make it likely that the storage of the systems grows while one
    // of them is still running.
    for (int i = 0; i < 40; ++i)
      r.InstallFrameSystem("k" + std::to_string(i), Phase::BeforeUpdate, [&log, i] {
        if (i == 39) log.push_back("k39");
      });
    EXPECT_FALSE(r.HasFrameSystem("self"));
    // Reuses the key in another phase while the first holder is still running. The new system
    // therefore runs later in this same frame.
    r.InstallFrameSystem("self", Phase::AfterLateUpdate, [&log] { log.push_back("self again"); });
    log.push_back(tag.substr(0, 4));
  });
  Frames(2);
  // In frame one the running system finishes first, k39 follows in the same pass and "self again"
  // comes after the late updates. Frame two repeats the last two. Only the last of the forty logs,
  // so seeing it shows that the pass got to the end.
  EXPECT_EQ(log, (std::vector<std::string>{"ssss", "k39", "self again", "k39", "self again"}));
}

TEST_F(EngineScene, InstantiateCopiesTheTreeAndClonableComponents) {
  struct Tag : Component {
    int value = 0;
    // Instantiate gets the component's copy from here, so a field that is not copied by hand keeps
    // its default in the clone.
    std::shared_ptr<Component> Clone() const override {
      auto c = std::make_shared<Tag>();
      c->value = value;
      return c;
    }
  };
  SceneObject* src = SceneObject::Create("tpl");
  src->AddComponent<Tag>()->value = 7;
  SceneObject* kid = SceneObject::Create("kid");
  kid->GetTransform()->SetParent(src->GetTransform(), false);
  kid->GetTransform()->SetLocalPosition({1, 2, 3});
  kid->SetActive(false);
  SceneObject* copy = SceneObject::Instantiate(src);
  // Only the root's name gets the suffix. The child is still found as plain "kid" below.
  EXPECT_EQ(copy->Name(), "tpl(Clone)");
  ASSERT_NE(copy->GetComponent<Tag>(), nullptr);
  EXPECT_EQ(copy->GetComponent<Tag>()->value, 7);
  Transform* ck = copy->GetTransform()->Find("kid");
  ASSERT_NE(ck, nullptr);
  EXPECT_EQ(ck->LocalPosition(), (Vector3{1, 2, 3}));
  // The active flag is copied object by object: the child stays inactive while the root is active.
  EXPECT_FALSE(ck->GetSceneObject()->ActiveSelf());
  EXPECT_TRUE(copy->ActiveSelf());
}

// A parent inside the original's own tree: the copy is the tree as it was.
TEST_F(EngineScene, InstantiateUnderAParentInsideTheOriginal) {
  SceneObject* a = SceneObject::Create("a");
  SceneObject* kid = SceneObject::Create("kid");
  kid->GetTransform()->SetParent(a->GetTransform(), false);
  SceneObject* grand = SceneObject::Create("grand");
  grand->GetTransform()->SetParent(kid->GetTransform(), false);

  SceneObject* inA = SceneObject::Instantiate(a, a->GetTransform());
  ASSERT_EQ(a->GetTransform()->ChildCount(), 2);
  EXPECT_EQ(a->GetTransform()->GetChild(1), inA->GetTransform());
  // One child, not two: the copy holds the original kid but not itself, although it was attached
  // under the object being copied.
  ASSERT_EQ(inA->GetTransform()->ChildCount(), 1);
  EXPECT_EQ(inA->GetTransform()->GetChild(0)->GetSceneObject()->Name(), "kid");
  EXPECT_EQ(inA->GetTransform()->GetChild(0)->ChildCount(), 1);

  SceneObject* inGrand = SceneObject::Instantiate(a, grand->GetTransform());  // deep inside
  ASSERT_EQ(grand->GetTransform()->ChildCount(), 1);
  EXPECT_EQ(inGrand->GetTransform()->GetChild(0)->GetSceneObject()->Name(), "kid");
  // copied before attaching: the earlier copy (under a) is in it, the new one not
  EXPECT_EQ(inGrand->GetTransform()->ChildCount(), 2);
  // This is the copy of grand. It has no children because the new copy was attached to the
  // original grand after the tree had been read.
  EXPECT_EQ(inGrand->GetTransform()->GetChild(0)->GetChild(0)->ChildCount(), 0);
}

namespace {
// Runs an action on its first Update, then records its updates like the others.
struct Actor : Component {
  std::vector<std::string>* log;
  std::string tag;
  std::function<void()> act;
  Actor(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
  void Update() override {
    log->push_back(tag);
    // Empties act before the call so that it runs once. The local a keeps the closure alive while
    // it runs, whatever the action does to this component.
    if (auto a = std::exchange(act, nullptr)) a();
  }
  void LateUpdate() override { log->push_back(tag + ":late"); }
};
}  // namespace

// Enabling, disabling, destroying and adding during the Update pass: what
// runs later in the same pass sees the change, what already ran waits for
// the next frame, and a new component starts next frame.
TEST_F(EngineScene, ChangesDuringAPassTakeEffectInCreationOrder) {
  // One change made by b in its Update, with the log of that frame and of the next. The three
  // actors run in the order a, b, c, so a has already run when the change happens and c has not.
  struct Case {
    const char* name;
    std::function<void(Actor* a, Actor* b, Actor* c, std::vector<std::string>* log)> act;  // on b's first Update
    std::vector<std::string> frame1, frame2;
  };
  const std::vector<Case> cases = {
      {"disable a later one", [](Actor*, Actor*, Actor* c, auto*) { c->SetEnabled(false); },
       {"a", "b", "a:late", "b:late"}, {"a", "b", "a:late", "b:late"}},
      {"disable and enable an earlier one",
       [](Actor* a, Actor*, Actor*, auto*) {
         // a has already logged in this pass. Switching it off and on must not give it a second
         // Update, nor cost it its LateUpdate.
         a->SetEnabled(false);
         a->SetEnabled(true);
       },
       {"a", "b", "c", "a:late", "b:late", "c:late"}, {"a", "b", "c", "a:late", "b:late", "c:late"}},
      {"re-enable a later one",
       [](Actor*, Actor*, Actor* c, auto*) {
         // Goes through the object instead of the component. c has not run yet, and it must still
         // run exactly once and in its old place.
         c->GetSceneObject()->SetActive(false);
         c->GetSceneObject()->SetActive(true);
       },
       {"a", "b", "c", "a:late", "b:late", "c:late"}, {"a", "b", "c", "a:late", "b:late", "c:late"}},
      {"destroy an earlier and a later one",
       [](Actor* a, Actor*, Actor* c, auto*) {
         // The log already holds "a" from this pass, but a no longer gets its LateUpdate. c is
         // destroyed before its turn and logs nothing.
         Object::Destroy(a->GetSceneObject());
         Object::Destroy(c);
       },
       {"a", "b", "b:late"}, {"b", "b:late"}},
      {"add one", [](Actor*, Actor*, Actor*, auto* log) { SceneObject::Create("d")->AddComponent<Actor>(log, "d"); },
       {"a", "b", "c", "a:late", "b:late", "c:late"}, {"a", "b", "c", "d", "a:late", "b:late", "c:late", "d:late"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> log;
    std::vector<Handle<SceneObject>> objs;  // some go during the case
    std::vector<Actor*> actors;
    for (const char* t : {"a", "b", "c"}) {
      objs.emplace_back(SceneObject::Create(t));
      actors.push_back(objs.back()->AddComponent<Actor>(&log, t));
    }
    Frames(1);  // started
    log.clear();
    // Captures locals of this loop by reference, which holds because the next Frames(1) runs the
    // action at once. The raw actor pointers are not used after that frame, when some may be gone.
    actors[1]->act = [&] { k.act(actors[0], actors[1], actors[2], &log); };
    Frames(1);
    EXPECT_EQ(log, k.frame1);
    log.clear();
    Frames(1);
    EXPECT_EQ(log, k.frame2);
    // Most cases create no "d", so Find returns null and Destroy has to accept that.
    Object::Destroy(SceneObject::Find("d"));
    for (auto& o : objs) Object::Destroy(o.Get());
    // Releases what was just destroyed, so the next case starts without actors of this one.
    Frames(1);
  }
}

// Frames with nothing but updates to run skip the rest of the frame; what an
// update or a main-thread task starts in such a frame is seen as in any
// other: a new component starts next frame and late-updates from then on, a
// frame system installed by a task runs before that frame's Update, and a
// destroyed object is gone by the end of its frame.
TEST_F(EngineScene, QuietFramesSeeWhatAnUpdateOrATaskStarts) {
  struct Hook : Component {
    std::vector<std::string>* log = nullptr;
    std::function<void()> act;
    void Update() override {
      log->push_back("u");
      if (auto a = std::exchange(act, nullptr)) a();
    }
  };
  struct Late : Component {
    std::vector<std::string>* log = nullptr;
    // Set by the destructor, so it tells when the memory is really released, which a null handle
    // would not show.
    bool* gone = nullptr;
    ~Late() override {
      if (gone) *gone = true;
    }
    void Start() override { log->push_back("late:Start"); }
    void LateUpdate() override { log->push_back("late"); }
  };
  std::vector<std::string> log;
  auto* hook = SceneObject::Create("hook")->AddComponent<Hook>();
  // Has to be set before the first frame, because Update writes through it unchecked.
  hook->log = &log;
  Frames(3);
  log.clear();

  Late* late = nullptr;
  bool gone = false;
  hook->act = [&] {
    late = SceneObject::Create("late")->AddComponent<Late>();
    // Setting this after AddComponent is soon enough, since Start and LateUpdate do not run inside
    // it.
    late->log = &log;
    late->gone = &gone;
  };
  Frames(2);
  // Frame one is just "u": the new component gets no LateUpdate in the frame that creates it.
  // Frame two starts it before the updates and ends with its LateUpdate.
  EXPECT_EQ(log, (std::vector<std::string>{"u", "late:Start", "u", "late"}));
  // Leaves the hook's Update as the only callback, so the frames are quiet again for the next
  // step.
  late->SetEnabled(false);
  Frames(2);
  log.clear();

  Runtime& r = rt();
  hook->act = [&] {
    Runtime::PostToMain([&] { r.InstallFrameSystem("sys", Runtime::FramePhase::BeforeUpdate, [&] { log.push_back("sys"); }); });
  };
  Frames(2);
  // The task is posted during frame one and runs in frame two, early enough for the system it
  // installs to come before that frame's "u".
  EXPECT_EQ(log, (std::vector<std::string>{"u", "sys", "u"}));
  r.RemoveFrameSystem("sys");
  Frames(2);
  log.clear();

  hook->act = [&] { Object::Destroy(late->GetSceneObject()); };
  Frames(1);
  EXPECT_TRUE(gone);
  EXPECT_EQ(log, (std::vector<std::string>{"u"}));
  Object::Destroy(hook->GetSceneObject());
}

// A component type without Start, Update or LateUpdate is on no list; a
// disabled updater leaves its list and comes back in creation order.
TEST_F(EngineScene, PhasesFollowTheOverriddenFunctions) {
  struct Idle : Component {};
  // The phases are worked out at compile time from what a type overrides. Recorder also overrides
  // Awake, OnEnable and others, yet only Start and Update count.
  static_assert(detail::PhasesOf<Idle>() == 0);
  static_assert(detail::PhasesOf<Transform>() == 0);
  static_assert(detail::PhasesOf<Counter>() == phase::kUpdate);
  static_assert(detail::PhasesOf<Recorder>() == (phase::kStart | phase::kUpdate));
  SceneObject* go = SceneObject::Create("x");
  go->AddComponent<Idle>();
  auto* first = go->AddComponent<Counter>();
  auto* second = go->AddComponent<Counter>();
  Frames(2);
  first->SetEnabled(false);
  Frames(3);
  first->SetEnabled(true);
  Frames(1);
  // 2 frames, none while disabled, then 1 more make 3. The second counter runs in all 2 + 3 + 1 =
  // 6.
  EXPECT_EQ(first->updates, 3);
  EXPECT_EQ(second->updates, 6);
  Object::Destroy(go);
}

TEST(Texture, NoWayOfSizingATextureGoesPastTheSideLimit) {
  auto wide = Texture2D::Create(100000, 3);
  EXPECT_EQ(wide->Width(), Texture2D::kMaxSize) << "made: clamped";
  EXPECT_EQ(wide->Height(), 3);
  auto t = Texture2D::Create(2, 2);
  const uint64_t version = t->Version();
  // One side at a time is too long, the second pair by a single pixel.
  for (auto [w, h] : {std::pair{100000, 1}, {1, Texture2D::kMaxSize + 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    // The buffer has exactly the size that the sides ask for, four bytes a pixel, so the refusal
    // can only come from the side limit. Create clamps such a size, while SetPixels rejects it and
    // leaves the texture alone.
    EXPECT_FALSE(t->SetPixels(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 255)));
    EXPECT_EQ(t->Width(), 2);
    EXPECT_EQ(t->Version(), version) << "unchanged";
  }
  // The limit itself is still allowed.
  EXPECT_TRUE(t->SetPixels(Texture2D::kMaxSize, 1, std::vector<uint8_t>(Texture2D::kMaxSize * 4, 255)));
  EXPECT_EQ(t->Width(), Texture2D::kMaxSize);
}
