// The SDL2 window on a virtual X server (Xvfb, started for the test): it
// opens, shows frames from the renderer, turns mouse, wheel and keyboard
// events into pointer (origin bottom left) and text callbacks, and closes.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/render/window.h"
#include "support/virtual_display.h"

extern char** environ;

// SDL loads the X client libraries at run time and unloads them when it
// quits; what they and D-Bus keep for the process' life then shows as leaks
// from unnamed modules. This binary holds only the window test, so leak
// checking is off here; AddressSanitizer's other checks stay on.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

using namespace engine;
using namespace engine::render;

TEST(Window, OpensPresentsFramesTurnsInputIntoCallbacksAndCloses) {
  testenv::VirtualDisplay x;
  if (x.Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
  setenv("DISPLAY", x.Name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  std::unique_ptr<Window> w;
  try {
    w = Window::Open("gamecore", 160, 120);
  } catch (const RenderError& e) {
    GTEST_SKIP() << e.what();
  }
  EXPECT_EQ(w->Width(), 160);
  EXPECT_EQ(w->Height(), 120);

  auto frame = Texture2D::Create(160, 120);
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> px(160 * 120 * 4, static_cast<uint8_t>(i * 200));
    frame->SetPixels(160, 120, px);
    w->Present(*frame);
    EXPECT_TRUE(w->PollEvents());
  }

  std::vector<PointerEvent> pointer;
  std::string typed;
  bool closed = false;
  w->SetCallbacks({[&](const PointerEvent& p) { pointer.push_back(p); }, [&](const std::string& t) { typed += t; },
                   nullptr, [&] { closed = true; }});
  auto mouse = [](Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  };
  mouse(SDL_MOUSEBUTTONDOWN, 10, 20);
  mouse(SDL_MOUSEBUTTONUP, 150, 119);
  // A flipped ("natural") wheel turned towards the user scrolls up; a
  // sideways turn alone is nothing.
  auto wheel = [](float x, float y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseX = x;
    e.wheel.preciseY = y;
    e.wheel.direction = direction;
    e.wheel.mouseX = 10;
    e.wheel.mouseY = 20;
    SDL_PushEvent(&e);
  };
  wheel(0, -1.5f, SDL_MOUSEWHEEL_FLIPPED);
  wheel(2, 0, SDL_MOUSEWHEEL_NORMAL);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "h\xC3\xA9");
  SDL_PushEvent(&e);
  EXPECT_TRUE(w->PollEvents());
  ASSERT_EQ(pointer.size(), 3u);
  EXPECT_EQ(pointer[0].kind, PointerEvent::Kind::Down);
  EXPECT_EQ(pointer[0].button, 1);
  EXPECT_FLOAT_EQ(pointer[0].x, 10);
  EXPECT_FLOAT_EQ(pointer[0].y, 99);  // 120 rows, row 20 from the top
  EXPECT_EQ(pointer[1].kind, PointerEvent::Kind::Up);
  EXPECT_FLOAT_EQ(pointer[1].y, 0);  // the bottom row
  EXPECT_EQ(pointer[2].kind, PointerEvent::Kind::Wheel);
  EXPECT_FLOAT_EQ(pointer[2].notches, 1.5f);
  EXPECT_FLOAT_EQ(pointer[2].x, 10);
  EXPECT_FLOAT_EQ(pointer[2].y, 99);
  EXPECT_EQ(typed, "h\xC3\xA9");

  e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_FALSE(w->PollEvents());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w->IsOpen());
  w.reset();
}

}  // namespace
