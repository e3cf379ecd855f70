/*
 * Opens an SDL window, blits finished frames into it with SDL's software renderer, and turns SDL
 * events into callbacks. Present remembers the size of the frame it last made a texture for, and
 * PollEvents uses that size through ToFrame, so pointer positions are in pixels of the frame, not
 * of the window. What SDL hands out belongs to one Sdl object, which frees it even when opening
 * fails halfway.
 */
#include "platform/engine/render/window.h"

#include <SDL.h>

#include <algorithm>

namespace engine::render {

struct Window::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // The texture goes before the renderer, which would otherwise free it first, and the renderer
  // before its window. SDL counts a subsystem's users, so this quit pairs with the
  // SDL_InitSubSystem in Open.
  ~Sdl() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL also lets go of what SDL keeps besides (its D-Bus connection).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
};

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw RenderError(std::string("window: no video device: ") + SDL_GetError());
  // Made only once the video subsystem is up, as its destructor quits it; from here on a throw
  // closes whatever was opened.
  auto sdl = std::make_unique<Sdl>();
  sdl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, std::max(width, 1),
                                 std::max(height, 1), SDL_WINDOW_SHOWN);
  if (!sdl->window) throw RenderError(std::string("window: cannot open a window: ") + SDL_GetError());
  // A blit needs no GPU. Without this hint SDL probes GLX for the window's
  // framebuffer, which fails on a thread that has the renderer's EGL
  // context current.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  sdl->renderer = SDL_CreateRenderer(sdl->window, -1, SDL_RENDERER_SOFTWARE);
  if (!sdl->renderer) throw RenderError(std::string("window: cannot draw into the window: ") + SDL_GetError());
  SDL_StartTextInput();
  return std::unique_ptr<Window>(new Window(std::move(sdl)));
}

Window::Window(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}

// Defined here, where Sdl is complete, as unique_ptr needs to delete it.
Window::~Window() = default;

int Window::Width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_->window, &w, &h);
  return w;
}

int Window::Height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_->window, &w, &h);
  return h;
}

// Maps pixel centres, hence the halves, and flips y. With window and frame both 600 high, wy 0
// gives y 599 and wy 599 gives 0; with a frame 300 high, wy 0 gives 299.25. Before the first
// Present the window's own size stands in for the frame's.
void Window::ToFrame(int wx, int wy, float& x, float& y) const {
  const int ww = std::max(Width(), 1), wh = std::max(Height(), 1);
  const int fw = frameW_ > 0 ? frameW_ : ww, fh = frameH_ > 0 ? frameH_ : wh;
  x = (static_cast<float>(wx) + 0.5f) * static_cast<float>(fw) / static_cast<float>(ww) - 0.5f;
  y = static_cast<float>(fh) - 1 - ((static_cast<float>(wy) + 0.5f) * static_cast<float>(fh) / static_cast<float>(wh) - 0.5f);
}

bool Window::PollEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    PointerEvent p;
    switch (e.type) {
      case SDL_QUIT:
        // The loop goes on, so events queued behind the close are still delivered.
        open_ = false;
        if (cb_.close) cb_.close();
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        p.kind = e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Kind::Down : PointerEvent::Kind::Up;
        p.button = e.button.button;
        buttonsHeld_ += e.type == SDL_MOUSEBUTTONDOWN ? 1 : -1;
        buttonsHeld_ = std::max(buttonsHeld_, 0);
        ToFrame(e.button.x, e.button.y, p.x, p.y);
        if (cb_.pointer) cb_.pointer(p);
        break;
      case SDL_MOUSEMOTION:
        p.kind = PointerEvent::Kind::Move;
        p.button = (e.motion.state & SDL_BUTTON_LMASK) ? 1 : (e.motion.state & SDL_BUTTON_RMASK) ? 3 : 0;
        ToFrame(e.motion.x, e.motion.y, p.x, p.y);
        if (cb_.pointer) cb_.pointer(p);
        break;
      case SDL_MOUSEWHEEL: {
        // The wheel's turn and where the mouse is as it turns; a flipped
        // ("natural") wheel reports the other way round.
        float notches = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) break;  // a sideways turn alone
        p.kind = PointerEvent::Kind::Wheel;
        p.notches = notches;
        ToFrame(e.wheel.mouseX, e.wheel.mouseY, p.x, p.y);
        if (cb_.pointer) cb_.pointer(p);
        break;
      }
      case SDL_TEXTINPUT:
        if (cb_.text) cb_.text(e.text.text);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (cb_.key) cb_.key(SDL_GetKeyName(e.key.keysym.sym), e.type == SDL_KEYDOWN);
        break;
      default:
        break;
    }
  }
  return open_;
}

void Window::Present(const Texture2D& frame) {
  const int w = frame.Width(), h = frame.Height();
  // The texture is made anew only when the frame's size changes. The new size is stored after
  // creation succeeds; if it fails, the null texture makes the next call try again.
  if (!sdl_->texture || w != frameW_ || h != frameH_) {
    if (sdl_->texture) SDL_DestroyTexture(sdl_->texture);
    // RGBA32 is the byte order R, G, B, A whatever the machine's endianness.
    sdl_->texture = SDL_CreateTexture(sdl_->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!sdl_->texture) throw RenderError(std::string("window: cannot make the frame texture: ") + SDL_GetError());
    frameW_ = w;
    frameH_ = h;
  }
  // Rows are packed at four bytes a pixel: a frame 640 wide has a pitch of 2560.
  SDL_UpdateTexture(sdl_->texture, nullptr, frame.Pixels().data(), w * 4);
  SDL_RenderClear(sdl_->renderer);
  SDL_RenderCopy(sdl_->renderer, sdl_->texture, nullptr, nullptr);
  SDL_RenderPresent(sdl_->renderer);
}

}  // namespace engine::render
