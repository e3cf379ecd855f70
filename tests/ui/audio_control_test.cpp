// The audio control over a packed bundle holding a WAV clip, and the
// presentation components restored from an object template.
#include <gtest/gtest.h>

#include "../res/async_fixture.h"
#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/audio/audio_mixer.h"
#include "ui/audio_control.h"
#include "ui/camera_follow.h"
#include "ui/gif_controller.h"
#include "ui/presentation.h"

using namespace Core;

namespace {

// Mono 16-bit WAV at 48 kHz with each sample at 0.25. The count is 48000 * seconds with any
// fraction cut off, so Wav(2) has 96000 samples.
std::string Wav(float seconds) {
  std::vector<float> pcm(static_cast<size_t>(48000 * seconds), 0.25f);
  auto b = engine::EncodeAudio(pcm, 1, 48000, engine::AudioFileFormat::Wav16);
  return std::string(b.begin(), b.end());
}

class AudioControlTest : public restest::AsyncPackageTest {
 protected:
  void SetUp() override {
    AsyncPackageTest::SetUp();
    RegisterPresentationComponents();
    Src("package.json", R"({"Version":"1.0.0"})");
    Src("sounds/beep.wav", Wav(2));
    Src("sounds/boop.wav", Wav(1));
    Src("bundles/snd/beep.json", R"({"objects":[{"type":"audio","name":"beep","file":"sounds/beep.wav"}]})");
    Src("bundles/snd/boop.json", R"({"objects":[{"type":"audio","name":"boop","file":"sounds/boop.wav"}]})");
    // The camera's target is a $node reference, which has to resolve to the child named Target
    // when the template is instantiated.
    Src("bundles/ui/Kit.json", R"({"objects":[{"type":"template","name":"ui/Kit","root":{"name":"Kit",
      "components":[{"type":"CameraFollow","fields":{"target":{"$node":"Target"},"distance":3,"damping":2}},
                    {"type":"TaskCom","fields":{"TaskId":42}},
                    {"type":"FpsShow","fields":{"updateInterval":1}},
                    {"type":"GifController","fields":{"framerate":5,"loop":false}},
                    {"type":"FrameAnimator","fields":{"framerate":8,"curve":[{"time":0,"value":2},{"time":1,"value":2}]}}],
      "children":[{"name":"Target","position":[1,2,3]}]}}]})");
    Start();
    so = engine::SceneObject::Create("sound");
    src = so->AddComponent<engine::AudioSource>();
    ctl = so->AddComponent<AudioControl>();
  }
  // Looks a resource up to read its count. The lookup must not add to RefCount itself, or the
  // exact counts in the tests would be off by one.
  ResRef Res(const std::string& n) { return mgr_->GetResource(n, std::nullopt); }
  // `pending`: the load completes in a later frame (not loaded before, not unknown).
  void Play(const std::string& path, bool pending = false, float volume = 0.8f) {
    // IsLoad straight after the call tells whether the clip was ready at once or is still on its
    // way. The wait ends after 50 steps, so a load that never finishes fails the last check
    // instead of hanging the run.
    ctl->ResourceAsyncPlay(path, volume, true, false, 1);
    EXPECT_EQ(ctl->IsLoad(), pending);
    for (int i = 0; i < 50 && ctl->IsLoad(); ++i) Step();
    EXPECT_FALSE(ctl->IsLoad());
  }
  // Borrowed pointers into the scene: once so is destroyed none of them may be used, so the tests
  // then read reference counts or a Handle.
  engine::SceneObject* so = nullptr;
  engine::AudioSource* src = nullptr;
  AudioControl* ctl = nullptr;
};

// The control holds one reference to its current clip: beep goes to 1, stays at 1 when played
// again, and drops to 0 when boop takes over with its own 1. The Step after Destroy gives the
// destruction a frame to take effect.
TEST_F(AudioControlTest, PlaysTheClipWithItsSettingsAndHoldsOneReference) {
  Play("snd/beep", true);
  ASSERT_NE(src->Clip(), nullptr);
  EXPECT_EQ(src->Clip()->Name(), "beep");
  EXPECT_TRUE(ctl->IsPlaying());
  EXPECT_TRUE(src->Loop());
  EXPECT_FLOAT_EQ(ctl->Volume(), 0.8f);
  EXPECT_EQ(ctl->AudioPath(), "snd/beep");
  EXPECT_EQ(Res("snd/beep")->RefCount(), 1);
  Play("snd/beep");
  EXPECT_EQ(Res("snd/beep")->RefCount(), 1);
  Play("snd/boop", true);
  EXPECT_EQ(Res("snd/beep")->RefCount(), 0);
  EXPECT_EQ(Res("snd/boop")->RefCount(), 1);
  Play("snd/nothing");  // a failed load leaves the playing one alone
  EXPECT_EQ(ctl->AudioPath(), "snd/boop");
  engine::Object::Destroy(so);
  Step();
  EXPECT_EQ(Res("snd/boop")->RefCount(), 0);
}

TEST_F(AudioControlTest, PauseAndResumeWithAndWithoutDuration) {
  engine::AudioMixer mixer;  // sources advance with the frame clock
  Play("snd/beep", true);
  ctl->Pause(0.5f);  // silent, running
  EXPECT_TRUE(src->IsPlaying());
  EXPECT_FLOAT_EQ(src->Volume(), 0);
  float t0 = src->Time();
  Step();
  rt().RunFrame(0.1);
  // Compares positions in a looping clip, so the frames between the two reads must stay too short
  // to wrap round its 2 seconds.
  EXPECT_GT(src->Time(), t0);
  ctl->Resume(0.5f);
  EXPECT_FLOAT_EQ(src->Volume(), 0.8f);

  ctl->Pause(0);  // halted where it was
  EXPECT_FALSE(src->IsPlaying());
  float t1 = src->Time();
  rt().RunFrame(0.1);
  EXPECT_FLOAT_EQ(src->Time(), t1);
  ctl->Resume(0);
  EXPECT_TRUE(src->IsPlaying());
  EXPECT_FLOAT_EQ(src->Time(), t1);

  // The tween brings the source to 0.3 within the call, while the control still reports 0.8, the
  // volume given to Play.
  ctl->TweenVolume(0.3f);
  EXPECT_FLOAT_EQ(src->Volume(), 0.3f);
  EXPECT_FLOAT_EQ(ctl->Volume(), 0.8f);
  ctl->Stop(1);  // at once, no fade
  EXPECT_FALSE(src->IsPlaying());
  EXPECT_FLOAT_EQ(src->Volume(), 0);
}

// With its source disabled the control still finishes the load and takes a reference, but it
// starts nothing and reports no path.
TEST_F(AudioControlTest, InactiveSourceStaysSilentAndReleaseDestroys) {
  src->SetEnabled(false);
  Play("snd/beep", true);
  EXPECT_FALSE(ctl->IsPlaying());
  EXPECT_FALSE(ctl->AudioPath().has_value());
  EXPECT_EQ(Res("snd/beep")->RefCount(), 1);  // held all the same
  src->SetEnabled(true);
  // The handle turns false once the object is gone, a state the raw pointer could not show.
  engine::Handle<engine::SceneObject> held(so);
  ctl->Release();
  Step();
  EXPECT_FALSE(held);
  EXPECT_EQ(Res("snd/beep")->RefCount(), 0);
}

TEST_F(AudioControlTest, TemplatesCarryThePresentationComponents) {
  engine::SceneObject* kit = mgr_->CreateFromPrefab("ui/Kit");
  ASSERT_NE(kit, nullptr);
  auto* follow = kit->GetComponent<CameraFollow>();
  ASSERT_NE(follow, nullptr);
  ASSERT_NE(follow->Target(), nullptr);
  EXPECT_EQ(follow->Target()->GetSceneObject()->Name(), "Target");
  EXPECT_FLOAT_EQ(follow->distance, 3);
  EXPECT_FLOAT_EQ(follow->damping, 2);
  EXPECT_EQ(kit->GetComponent<TaskCom>()->TaskId(), 42);
  EXPECT_FLOAT_EQ(kit->GetComponent<FpsShow>()->updateInterval, 1);
  EXPECT_FLOAT_EQ(kit->GetComponent<GifController>()->Framerate(), 5);
  EXPECT_FALSE(kit->GetComponent<GifController>()->Loop());
  // Both keys of the template's curve hold 2, so it reads 2 halfway between them as well.
  EXPECT_FLOAT_EQ(kit->GetComponent<FrameAnimator>()->Curve().Evaluate(0.5f), 2);
}

}  // namespace
