// Scripted pointer input, as the host reads it from stdin or a file:
//   down X Y | move X Y | up X Y     one action on one frame
//   tap X Y                          down on one frame, up on the next
//   drag X0 Y0 X1 Y1 FRAMES          down, FRAMES evenly spaced moves on
//                                    consecutive frames, then up
//   wheel X Y DY                     one wheel action
//   type TEXT                        UTF-8 text (the rest of the line) typed
//                                    into the selected input field
//   key backspace|delete|left|right|home|end|enter|escape
// Screen pixels, origin at the bottom left; coordinates and wheel amounts
// lie within +-kMaxCoordinate. Commands queue one after another, one entry
// per line; each frame the next step's actions go to the event system, the
// steps of a drag made as they are played.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/ui/event_system.h"

namespace ui {

class PointerScript {
 public:
  // Far beyond any screen (the side is at most 16384), well inside float
  // range, so no position or delta made from it overflows.
  static constexpr double kMaxCoordinate = 1e6;
  static constexpr int kMaxDragFrames = 100000;

  // One line, parsed.
  struct Command {
    enum class Kind : uint8_t { Down, Move, Up, Tap, Drag, Wheel, Type, Key };
    Kind kind = Kind::Move;
    engine::Vector2 from{}, to{};  // to: where a drag ends
    float wheel = 0;
    int moves = 0;  // a drag's moves
    KeyCode key = KeyCode::Enter;
    std::string text;  // typed text
    // Frames the command takes.
    int64_t Frames() const { return kind == Kind::Tap ? 2 : kind == Kind::Drag ? int64_t{moves} + 2 : 1; }
  };

  // Whether the line's first word is a pointer command.
  static bool IsPointerCommand(const std::string& line);
  // Parses a pointer or keyboard line; false (with the reason) for a bad one.
  static bool Parse(const std::string& line, Command& out, std::string& error);
  // Appends the line's command; false (with the reason) for a bad line.
  bool Append(const std::string& line, std::string& error);
  void Append(Command c);
  // The pointer actions of the next frame (empty when nothing is queued).
  std::vector<PointerCommand> NextFrame();
  // Queues the next frame's actions on the event system; false when idle.
  bool ApplyNextFrame();
  size_t PendingFrames() const { return static_cast<size_t>(pendingFrames_); }
  size_t PendingCommands() const { return commands_.size(); }

 private:
  struct Frame {
    std::vector<PointerCommand> pointer;
    std::optional<KeyboardCommand> keyboard;
  };
  Frame Next();

  std::deque<Command> commands_;
  int64_t played_ = 0;  // frames of the front command already played
  int64_t pendingFrames_ = 0;
};

}  // namespace ui
