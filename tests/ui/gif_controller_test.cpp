// The GIF player against a loopback HTTP server: cache names, the cache,
// frame stepping, still pictures and damaged files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../net/http/http_test_support.h"
#include "../script/lua_test_support.h"
#include "platform/engine/ui/layout.h"
#include "platform/gif/gif_writer.h"
#include "ui/gif_controller.h"

using namespace Core;

namespace {

// Three full-canvas frames of 4 x 2 pixels: red, green, blue.
std::vector<uint8_t> ThreeFrames(std::vector<std::string> comments = {}) {
  // Frame i is filled with palette index i, so the frame number, the palette slot and the number
  // Shown() returns all agree. The fourth slot, black, belongs to no frame.
  giftest::GifDesc d;
  d.width = 4, d.height = 2;
  d.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  for (uint8_t i = 0; i < 3; ++i) {
    giftest::FrameDesc f;
    f.width = 4, f.height = 2;
    f.indices.assign(8, i);
    f.delay = 7;
    // The comment strings go in front of the first image only, which puts them ahead of all
    // picture data.
    if (i == 0) f.commentsBefore = comments;
    d.frames.push_back(f);
  }
  return giftest::WriteGif(d);
}

// Built from the byte range rather than a C string, so zero bytes inside a GIF or PNG survive in a
// response body.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A Lua VM plus one scene object carrying the image, the fitter and the controller. Completion
// reports go through a real Lua function, onGif, which appends each to the global table `calls`;
// the C++ side reads them back with Eval. The three component pointers are borrowed from the scene
// object and are never freed here.
class GifControllerTest : public scripttest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    auto* so = engine::SceneObject::Create("gif");
    raw = so->AddComponent<ui::RawImage>();
    fitter = so->AddComponent<ui::AspectRatioFitter>();
    // The fitter is handed over explicitly below, but the raw image is not: the controller has to
    // work with the one on its own scene object.
    gif = so->AddComponent<GifController>();
    gif->SetAspectCom(fitter);
    // onGif must exist before the next line fetches it as a global and wraps it in a delegate.
    Run("calls = {}; function onGif(ok, msg) calls[#calls + 1] = {ok = ok, msg = msg} end");
    gif->SetLoadGifComplete(vm().GetGlobal<GifController::LoadCompleteDelegate>("onGif"));
  }
  int Calls() { return Eval<int>("#calls"); }
  // With no report yet, calls[0] is nil and indexing it is a Lua error, so tests check Calls()
  // before this or LastMsg().
  bool LastOk() { return Eval<bool>("calls[#calls].ok"); }
  std::string LastMsg() { return Eval<std::string>("calls[#calls].msg"); }
  // Tests the condition before the first frame, so one that already holds costs no frame. The
  // limit is 20 s of real time, after which false lets the caller's ASSERT_TRUE fail instead of
  // hanging. Each turn advances the game by 1 ms and sleeps as long, which leaves the loopback
  // server time to answer.
  bool RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      rt().RunFrame(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Uses the controller's own name conversion, so a file a test writes here is the one the
  // controller will look up.
  std::string CacheFile(const std::string& url) {
    return rt().TemporaryCachePath() + "/" + GifController::Convert2SaveName(url);
  }
  // Which of red, green, blue the raw image shows.
  int Shown() {
    engine::Texture2D* t = raw->GetTexture();
    if (!t) return -1;
    engine::Color c = t->GetPixel(0, 0);
    // Black gives -1, the same answer as no texture at all.
    return c.r > 0.5f ? 0 : c.g > 0.5f ? 1 : c.b > 0.5f ? 2 : -1;
  }

  ui::RawImage* raw = nullptr;
  ui::AspectRatioFitter* fitter = nullptr;
  GifController* gif = nullptr;
};

TEST(GifCacheName, EightCharactersBecomeDashes) {
  // The colon and both slashes after "http" each become a dash, hence three in a row; runs are not
  // merged. Dots and the equals sign pass through.
  EXPECT_EQ(GifController::Convert2SaveName("http://h:80/a/b.gif?x=1"), "http---h-80-a-b.gif-x=1");
  // Covers the other five replaced characters. The backslash is not among them and stays.
  EXPECT_EQ(GifController::Convert2SaveName(R"(a*b"c<d>e|f\g)"), R"(a-b-c-d-e-f\g)");
  EXPECT_EQ(GifController::Convert2SaveName(""), "");
}

TEST_F(GifControllerTest, SecondLocalPlayReadsTheCacheWithoutARequest) {
  httptest::FaultServer server([](const httptest::Seen&) {
    httptest::Plan p;
    // The embedded comment must not count as a frame or upset decoding: the test still expects
    // three frames.
    p.body = Str(ThreeFrames({"made by the test"}));
    return p;
  });
  const std::string url = server.Url("/img/anim.gif?v=2");
  gif->PlayLocalGifData(url);
  ASSERT_TRUE(RunUntil([&] { return Calls() == 1; }));
  EXPECT_TRUE(LastOk());
  EXPECT_EQ(gif->GifFrames().size(), 3u);
  EXPECT_EQ(gif->GifFrames()[0]->Width(), 4);
  EXPECT_TRUE(std::filesystem::is_regular_file(CacheFile(url)));
  EXPECT_EQ(server.Requests().size(), 1u);

  gif->PlayLocalGifData(url);  // read from the cache at once
  // No frame has run since the call, so the report must have come from inside PlayLocalGifData
  // itself.
  ASSERT_EQ(Calls(), 2);
  EXPECT_TRUE(LastOk());
  EXPECT_EQ(LastMsg(), "");
  EXPECT_EQ(gif->GifFrames().size(), 3u);
  // Gives a request started by mistake a chance to go out before the count is checked again.
  rt().RunFrame(0.01);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(GifControllerTest, LoopingStepsFromTheSecondFrameAndFinishesAtEachWrap) {
  const std::string url = "anim.gif";
  // With the cache file in place first, a bare name needs no server. "anim.gif" has no character
  // to replace, so it keeps its name.
  testenv::WriteFile(CacheFile(url), Str(ThreeFrames()));
  std::vector<int> shown;
  // The listener runs inside RunFrame, before the loop records the picture. That is why each -1
  // stands ahead of the 0 it wraps to.
  gif->FinishEvent().AddListener([&] { shown.push_back(-1); });
  gif->PlayLocalGifData(url);
  for (int i = 0; i < 6; ++i) {
    rt().RunFrame(0.06);  // more than 0.05 s: one step each
    shown.push_back(Shown());
  }
  // Frame 0 is already up after the play call, so the first step shows 1. Six steps give six
  // pictures and two wraps, eight entries in all.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, -1, 0, 1, 2, -1, 0}));
  EXPECT_FLOAT_EQ(fitter->AspectRatio(), 2.0f);  // 4 x 2
}

TEST_F(GifControllerTest, WithoutLoopStopsOnTheLastFrameAndEmptiesTheList) {
  const std::string url = "anim.gif";
  testenv::WriteFile(CacheFile(url), Str(ThreeFrames()));
  int finished = 0;
  gif->FinishEvent().AddListener([&] { ++finished; });
  gif->SetLoop(false);
  gif->PlayLocalGifData(url);
  // Steps one and two show frames 1 and 2, the third finishes and disables the controller, and the
  // last two must change nothing.
  for (int i = 0; i < 5; ++i) rt().RunFrame(0.06);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(Shown(), 2);  // the raw image keeps the last frame
  EXPECT_FALSE(gif->Enabled());
  EXPECT_TRUE(gif->GifFrames().empty());
  EXPECT_EQ(fitter->GetAspectMode(), ui::AspectRatioFitter::AspectMode::None);
}

TEST_F(GifControllerTest, StillPicturesKeepTheirAspectAndAreNotCached) {
  httptest::FaultServer server([](const httptest::Seen& s) {
    httptest::Plan p;
    auto png = s.target == "/wide.png" ? engine::Texture2D::Create(300, 200)->EncodeToPNG()
                                       : engine::Texture2D::Create(200, 300)->EncodeToPNG();
    p.body = Str(png);
    return p;
  });
  struct Case {
    const char* path;
    float ratio;
  } cases[] = {{"/wide.png", 1.5f}, {"/tall.png", 200.0f / 300.0f}};
  for (const Case& c : cases) {
    // `calls` grows across the cases, so each waits for one report more than it found.
    int before = Calls();
    gif->PlayLocalGifData(server.Url(c.path));
    ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; }));
    EXPECT_TRUE(LastOk());
    EXPECT_NEAR(fitter->AspectRatio(), c.ratio, 1e-4f) << c.path;
    EXPECT_EQ(fitter->GetAspectMode(), ui::AspectRatioFitter::AspectMode::FitInParent);
    // Tripled widths are compared: 300 x 3 = 900 for the wide picture, 200 x 3 = 600 for the tall
    // one.
    EXPECT_EQ(raw->GetTexture()->Width() * 3, c.ratio > 1 ? 900 : 600);
    EXPECT_FALSE(std::filesystem::exists(CacheFile(server.Url(c.path))));
  }
}

TEST_F(GifControllerTest, FailuresAreReportedAndDamagedFilesNeverCached) {
  // The handler captures this by reference. Declared before the server, it is destroyed after it.
  std::vector<uint8_t> whole = ThreeFrames();
  httptest::FaultServer server([&](const httptest::Seen& s) {
    httptest::Plan p;
    if (s.target == "/missing.gif") {
      p.status = 404;
      p.body = "no";
    } else if (s.target == "/cut.gif") {
      p.body = Str(whole).substr(0, whole.size() - 5);  // inside the last image
    } else {
      p.body = "not a picture at all";
    }
    return p;
  });
  // An empty address is reported within the call, with no frame run.
  gif->PlayLocalGifData("");
  ASSERT_EQ(Calls(), 1);
  EXPECT_FALSE(LastOk());
  EXPECT_EQ(LastMsg(), GifController::kNotIncluded);

  // A cached file of zero bytes is also reported at once, as corrupt, without turning to the
  // network.
  testenv::WriteFile(CacheFile("empty.gif"), "");
  gif->PlayLocalGifData("empty.gif");
  ASSERT_EQ(Calls(), 2);
  EXPECT_EQ(LastMsg(), GifController::kCorrupt);

  for (const char* path : {"/cut.gif", "/junk.gif"}) {
    int before = Calls();
    gif->PlayUrlGifData(server.Url(path));
    ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; })) << path;
    EXPECT_FALSE(LastOk()) << path;
    // rfind with start position 0 can only match at the beginning, so this is a prefix test for
    // the decoder's messages.
    EXPECT_EQ(LastMsg().rfind("GIF:", 0), 0u) << LastMsg();
    EXPECT_FALSE(std::filesystem::exists(CacheFile(server.Url(path)))) << path;
  }
  int before = Calls();
  gif->PlayUrlGifData(server.Url("/missing.gif"));
  ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; }));
  EXPECT_FALSE(LastOk());
  // The wording for a 404 is left open; it only has to say something.
  EXPECT_FALSE(LastMsg().empty());
}

TEST_F(GifControllerTest, ScriptsDriveItByName) {
  testenv::WriteFile(CacheFile("s.gif"), Str(ThreeFrames()));
  // The local `g` ends with this chunk, so the global G keeps the controller reachable for the
  // last line of the test. At 10 frames per second a step takes 0.1 s, which the 0.11 s frames
  // below just exceed.
  Run(R"(
    local go = Engine.SceneObject("scripted")
    go:AddComponent(Engine.RawImage)
    local g = go:AddComponent(Core.GifController)
    g.Framerate, g.Loop = 10, false
    finished = 0
    g.FinishEvent:AddListener(function() finished = finished + 1 end)
    g.LoadGifComplete = function(ok, msg) loaded = ok end
    g:PlayLocalGifData("s.gif")
    frames = g.FrameCount
    name = Core.GifController.Convert2SaveName("a/b?c")
    G = g
  )");
  EXPECT_TRUE(Eval<bool>("loaded"));
  EXPECT_EQ(Eval<int>("frames"), 3);
  EXPECT_EQ(Eval<std::string>("name"), "a-b-c");
  // Two steps reach the last frame, the third finishes, and the fourth must not raise the event
  // again.
  for (int i = 0; i < 4; ++i) rt().RunFrame(0.11);
  EXPECT_EQ(Eval<int>("finished"), 1);
  Run("G.LoadGifComplete = nil");
}

}  // namespace
