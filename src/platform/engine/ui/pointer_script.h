// Scripted pointer input, as the host reads it from stdin or a file:
//   down X Y | move X Y | up X Y     one action on one frame
//   tap X Y                          down on one frame, up on the next
//   drag X0 Y0 X1 Y1 FRAMES          down, FRAMES evenly spaced moves on
//                                    consecutive frames, then up
//   wheel X Y DY                     one wheel action
//   type TEXT                        UTF-8 text (the rest of the line) typed
//                                    into the selected input field
//   key backspace|delete|left|right|home|end|enter|escape
// Screen pixels, origin at the bottom left. Steps queue one after another;
// each frame the next step's actions go to the event system.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/ui/event_system.h"

namespace ui {

class PointerScript {
 public:
  // Whether the line's first word is a pointer command.
  static bool IsPointerCommand(const std::string& line);
  // Appends the line's steps; false (with the reason) for a bad line.
  bool Append(const std::string& line, std::string& error);
  // The actions of the next frame (empty when nothing is queued).
  std::vector<PointerCommand> NextFrame();
  // Queues the next frame's actions on the event system; false when idle.
  bool ApplyNextFrame();
  size_t PendingFrames() const { return steps_.size(); }

 private:
  // One frame: pointer actions, or keyboard input.
  struct Step {
    std::vector<PointerCommand> pointer;
    std::optional<KeyboardCommand> keyboard;
  };
  std::deque<Step> steps_;
};

}  // namespace ui
