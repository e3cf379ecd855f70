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
  // Frame i is filled with palette index i, so the frame on show can be told by its colour alone.
  // The comment texts go before the first frame, so the decoder has to pass over them to reach a
  // picture.
  giftest::GifDesc d;
  d.width = 4, d.height = 2;
  d.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  for (uint8_t i = 0; i < 3; ++i) {
    giftest::FrameDesc f;
    f.width = 4, f.height = 2;
    f.indices.assign(8, i);
    f.delay = 7;
    if (i == 0) f.commentsBefore = comments;
    d.frames.push_back(f);
  }
  return giftest::WriteGif(d);
}

// `frames` full frames of side x side, each of its own colour: more than one
// frame's decoding work when large.
std::vector<uint8_t> Solid(int side, int frames) {
  giftest::GifDesc d;
  d.width = d.height = side;
  d.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  // The colour index is the frame number modulo 3, so black, entry 3, is not used. Frame 23, the
  // last of the 24 in the large test, gives 23 % 3 = 2 and is blue.
  for (int i = 0; i < frames; ++i) d.frames.push_back(giftest::Frame(0, 0, side, side, [i](int, int) { return i % 3; }));
  return giftest::WriteGif(d);
}

std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A controller on an object with a raw image and an aspect fitter, whose completion reports are
// appended to the Lua table calls. Tests start a play, wait for the count to rise and read the
// newest entry. The fitter is handed over, while the raw image is left for the controller to find
// on its own object.
class GifControllerTest : public scripttest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    auto* so = engine::SceneObject::Create("gif");
    raw = so->AddComponent<ui::RawImage>();
    fitter = so->AddComponent<ui::AspectRatioFitter>();
    gif = so->AddComponent<GifController>();
    gif->SetAspectCom(fitter);
    Run("calls = {}; function onGif(ok, msg) calls[#calls + 1] = {ok = ok, msg = msg} end");
    gif->SetLoadGifComplete(vm().GetGlobal<GifController::LoadCompleteDelegate>("onGif"));
  }
  int Calls() { return Eval<int>("#calls"); }
  bool LastOk() { return Eval<bool>("calls[#calls].ok"); }
  std::string LastMsg() { return Eval<std::string>("calls[#calls].msg"); }
  // The condition is tested before any frame runs. Each round advances game time by 1 ms, so a
  // wait hardly moves playback, and sleeps in real time, in which the loopback transfer can get
  // on. After 20 s of wall time it returns false, so a lost reply fails the test instead of
  // hanging it.
  bool RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      rt().RunFrame(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::string CacheFile(const std::string& url) {
    return rt().TemporaryCachePath() + "/" + GifController::Convert2SaveName(url);
  }
  // Which of red, green, blue the raw image shows.
  int Shown() {
    // One pixel is enough because each test frame is a single colour. The result is -1 without a
    // texture and for a pixel with no channel above one half.
    engine::Texture2D* t = raw->GetTexture();
    if (!t) return -1;
    engine::Color c = t->GetPixel(0, 0);
    return c.r > 0.5f ? 0 : c.g > 0.5f ? 1 : c.b > 0.5f ? 2 : -1;
  }

  ui::RawImage* raw = nullptr;
  ui::AspectRatioFitter* fitter = nullptr;
  GifController* gif = nullptr;
};

TEST(GifCacheName, EightCharactersBecomeDashes) {
  // Each character is replaced one for one, so "://" becomes three dashes, while the dot and "="
  // stay. Different addresses can thus share a name: "a/b" and "a?b" both give "a-b". The
  // backslash in the next case is kept too.
  EXPECT_EQ(GifController::Convert2SaveName("http://h:80/a/b.gif?x=1"), "http---h-80-a-b.gif-x=1");
  EXPECT_EQ(GifController::Convert2SaveName(R"(a*b"c<d>e|f\g)"), R"(a-b-c-d-e-f\g)");
  EXPECT_EQ(GifController::Convert2SaveName(""), "");
}

TEST_F(GifControllerTest, SecondLocalPlayReadsTheCacheWithoutARequest) {
  httptest::FaultServer server([](const httptest::Seen&) {
    httptest::Plan p;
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
  // No frame has run since the call, so the report must have been made inside it.
  ASSERT_EQ(Calls(), 2);
  EXPECT_TRUE(LastOk());
  EXPECT_EQ(LastMsg(), "");
  EXPECT_EQ(gif->GifFrames().size(), 3u);
  rt().RunFrame(0.01);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(GifControllerTest, LoopingStepsFromTheSecondFrameAndFinishesAtEachWrap) {
  const std::string url = "anim.gif";
  testenv::WriteFile(CacheFile(url), Str(ThreeFrames()));
  std::vector<int> shown;
  // The event fires inside RunFrame, before the loop below records the frame on show, so each -1
  // stands ahead of the 0 that playback wrapped to. Six steps therefore give eight entries.
  gif->FinishEvent().AddListener([&] { shown.push_back(-1); });
  gif->PlayLocalGifData(url);
  for (int i = 0; i < 6; ++i) {
    rt().RunFrame(0.06);  // more than 0.05 s: one step each
    shown.push_back(Shown());
  }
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
  // Two frames step to index 2 and the third finishes instead of wrapping. The remaining two run
  // with the controller disabled and must not raise the event again.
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
    int before = Calls();
    gif->PlayLocalGifData(server.Url(c.path));
    ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; }));
    EXPECT_TRUE(LastOk());
    EXPECT_NEAR(fitter->AspectRatio(), c.ratio, 1e-4f) << c.path;
    EXPECT_EQ(fitter->GetAspectMode(), ui::AspectRatioFitter::AspectMode::FitInParent);
    // The texture keeps the picture's own width: 300 * 3 = 900 for the wide one and 200 * 3 = 600
    // for the tall one.
    EXPECT_EQ(raw->GetTexture()->Width() * 3, c.ratio > 1 ? 900 : 600);
    EXPECT_FALSE(std::filesystem::exists(CacheFile(server.Url(c.path))));
  }
}

TEST_F(GifControllerTest, FailuresAreReportedAndDamagedFilesNeverCached) {
  // Declared before the server, whose handler holds it by reference, so that it is destroyed after
  // the server.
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
  // The length is given because the text has zero bytes in it and would otherwise end at the first
  // one. The 14 bytes are 6 of signature, 7 of screen descriptor for a 1 x 1 canvas and the
  // trailer.
  testenv::WriteFile(CacheFile("none.gif"), std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));  // no image
  gif->PlayLocalGifData("none.gif");
  ASSERT_EQ(Calls(), 1);
  EXPECT_FALSE(LastOk());
  EXPECT_EQ(LastMsg(), GifController::kNoImage);

  gif->PlayLocalGifData("");
  ASSERT_EQ(Calls(), 2);
  EXPECT_FALSE(LastOk());
  EXPECT_EQ(LastMsg(), GifController::kNotIncluded);

  testenv::WriteFile(CacheFile("empty.gif"), "");
  gif->PlayLocalGifData("empty.gif");
  ASSERT_EQ(Calls(), 3);
  EXPECT_EQ(LastMsg(), GifController::kCorrupt);

  for (const char* path : {"/cut.gif", "/junk.gif"}) {
    int before = Calls();
    gif->PlayUrlGifData(server.Url(path));
    ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; })) << path;
    EXPECT_FALSE(LastOk()) << path;
    EXPECT_EQ(LastMsg().rfind("GIF:", 0), 0u) << LastMsg();
    EXPECT_FALSE(std::filesystem::exists(CacheFile(server.Url(path)))) << path;
  }
  int before = Calls();
  gif->PlayUrlGifData(server.Url("/missing.gif"));
  ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; }));
  EXPECT_FALSE(LastOk());
  EXPECT_FALSE(LastMsg().empty());
}

TEST_F(GifControllerTest, HostileSizesAreRefusedBeforeDecoding) {
  // 200 frames of 1 x 1 on a 2048 x 2048 canvas would be 3.2 GB of frames;
  // one 65535 x 65535 frame on 16 x 16 would be decoded for seconds.
  giftest::GifDesc many;
  many.width = many.height = 2048;
  many.palette = {{255, 0, 0}, {0, 255, 0}};
  // Each frame stores one pixel, so the file is small; the cost lies in the full canvas that every
  // frame would unpack to.
  for (int i = 0; i < 200; ++i) many.frames.push_back(giftest::Frame(i, i, 1, 1, [](int, int) { return 1; }));
  const std::vector<uint8_t> manyFrames = giftest::WriteGif(many);
  const std::vector<uint8_t> hugeFrame = giftest::ClaimingGif(16, 16, 65535, 65535);
  httptest::FaultServer server([&](const httptest::Seen& s) {
    httptest::Plan p;
    p.body = Str(s.target == "/many.gif" ? manyFrames : hugeFrame);
    return p;
  });
  // The needle names the sizes, which shows that the refusal came from the size check and not from
  // some other decoding error.
  struct Case {
    const char* path;
    const char* needle;
  } cases[] = {{"/many.gif", "200 frames of 2048 x 2048 need"}, {"/huge.gif", "larger than the canvas of 16 x 16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int before = Calls();
    gif->PlayUrlGifData(server.Url(c.path));
    ASSERT_TRUE(RunUntil([&] { return Calls() == before + 1; }));
    EXPECT_FALSE(LastOk());
    EXPECT_EQ(LastMsg().rfind("GIF: ", 0), 0u) << LastMsg();
    EXPECT_NE(LastMsg().find(c.needle), std::string::npos) << LastMsg();
    EXPECT_FALSE(gif->Decoding());
    EXPECT_TRUE(gif->GifFrames().empty());
    EXPECT_FALSE(std::filesystem::exists(CacheFile(server.Url(c.path))));
  }
}

TEST_F(GifControllerTest, ALargeGifIsDecodedOverFramesAtTheSameFrameEachTime) {
  // 24 frames of 256 x 256: decoding and copying them is several frames' work.
  testenv::WriteFile(CacheFile("big.gif"), Str(Solid(256, 24)));
  std::vector<int64_t> doneAt;
  for (int run = 0; run < 2; ++run) {
    int before = Calls();
    const int64_t start = rt().FrameCount();
    gif->PlayLocalGifData("big.gif");
    EXPECT_EQ(Calls(), before) << "not within the call";
    EXPECT_TRUE(gif->Decoding());
    for (int i = 0; i < 100 && Calls() == before; ++i) rt().RunFrame(0.001);
    ASSERT_EQ(Calls(), before + 1);
    EXPECT_TRUE(LastOk()) << LastMsg();
    EXPECT_FALSE(gif->Decoding());
    doneAt.push_back(rt().FrameCount() - start);
    ASSERT_EQ(gif->GifFrames().size(), 24u);
    EXPECT_EQ(gif->GifFrames()[23]->GetPixel(128, 255).b, 1.0f);
    EXPECT_TRUE(gif->Enabled());
  }
  // Each frame spends at most its budget and a row: at least the whole work
  // divided by the budget, and the same on every run.
  const int64_t work = 24 * 256 * 256 * 2;
  // The work counts each pixel twice, once for decoding and once for copying: 24 * 65536 * 2 =
  // 3145728 units. Integer division rounds down, so the lower bound also holds when the budget
  // does not divide the work evenly; the upper bound leaves two frames of slack.
  EXPECT_GE(doneAt[0], work / GifController::kDecodeWorkPerFrame);
  EXPECT_LE(doneAt[0], work / GifController::kDecodeWorkPerFrame + 2);
  // Holds because the budget is counted in work and not in time, so the speed of the machine has
  // no say.
  EXPECT_EQ(doneAt[0], doneAt[1]);

  // A later picture replaces a decode under way, which is told so once.
  gif->PlayLocalGifData("big.gif");
  ASSERT_TRUE(gif->Decoding());
  int before = Calls();
  testenv::WriteFile(CacheFile("anim.gif"), Str(ThreeFrames()));
  gif->PlayLocalGifData("anim.gif");
  // Two reports from one call: the abandoned decode fails first, then the small file, which is
  // decoded within the call, succeeds.
  ASSERT_EQ(Calls(), before + 2);
  EXPECT_EQ(Eval<std::string>("calls[#calls - 1].msg"), GifController::kReplaced);
  EXPECT_FALSE(Eval<bool>("calls[#calls - 1].ok"));
  EXPECT_TRUE(LastOk());
  EXPECT_EQ(gif->GifFrames().size(), 3u);
  for (int i = 0; i < 30; ++i) rt().RunFrame(0.001);
  EXPECT_EQ(Calls(), before + 2);
  EXPECT_EQ(gif->GifFrames().size(), 3u);
}

TEST_F(GifControllerTest, ScriptsDriveItByName) {
  testenv::WriteFile(CacheFile("s.gif"), Str(ThreeFrames()));
  // The results go into globals because Eval reads them from outside the chunk, and G keeps the
  // controller reachable once the local g is gone. FrameCount is read right after the play call,
  // which relies on the small cached file being loaded within it.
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
  // At 10 frames per second a step takes 0.1 s, so each 0.11 s frame makes one: two steps to the
  // last picture, the finish, and one more frame that must add nothing.
  for (int i = 0; i < 4; ++i) rt().RunFrame(0.11);
  EXPECT_EQ(Eval<int>("finished"), 1);
  Run("G.LoadGifComplete = nil");
}

}  // namespace
