// A desktop window that shows the renderer's frames and turns the mouse and
// the keyboard into the host's input: pointer down/move/up and the wheel in
// frame pixels with the origin bottom left (as touches arrive on the phone),
// typed text, and key presses by name. SDL2 underneath.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/engine/render/renderer.h"

namespace engine::render {

struct PointerEvent {
  enum class Kind { Down, Move, Up, Wheel };
  Kind kind = Kind::Move;
  int button = 0;  // 1 left, 2 middle, 3 right; 0 for a move without a button held, and the wheel
  float x = 0, y = 0;
  float notches = 0;  // the wheel: notches turned, positive up (away from the user), fractions from touchpads
};

struct WindowCallbacks {
  std::function<void(const PointerEvent&)> pointer;
  std::function<void(const std::string& utf8)> text;        // typed text
  // SDL's key names: "Return", "Keypad Enter", "Backspace", "Left", "A", ...
  std::function<void(const std::string& key, bool down)> key;
  std::function<void()> close;                              // the user closed the window
};

class Window {
 public:
  // Opens a width x height window; throws RenderError when no video device
  // (no display) or window can be had.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void SetCallbacks(WindowCallbacks cb) { cb_ = std::move(cb); }
  // Handles the pending events through the callbacks; false once the window
  // was closed by the user.
  bool PollEvents();
  // Shows a frame (rows from the top), scaled to the window.
  void Present(const Texture2D& frame);
  bool IsOpen() const { return open_; }
  int Width() const;
  int Height() const;

 private:
  struct Sdl;
  explicit Window(std::unique_ptr<Sdl> sdl);
  // Window coordinates (origin top left) to frame pixels (origin bottom left).
  void ToFrame(int wx, int wy, float& x, float& y) const;

  std::unique_ptr<Sdl> sdl_;
  WindowCallbacks cb_;
  bool open_ = true;
  int frameW_ = 0, frameH_ = 0;
  int buttonsHeld_ = 0;
};

}  // namespace engine::render
