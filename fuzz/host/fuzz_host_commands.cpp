// Host command lines (an --input file, or stdin in two reads) split, parsed
// and played through the command queue: line numbers run on, and every
// pointer action made is finite and in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "host/host_commands.h"

namespace {
int64_t gActions = 0;
}

// The event system's queueing, as the queue calls it.
void ui::EventSystem::QueuePointer(const PointerCommand& c) {
  const double bound = ui::PointerScript::kMaxCoordinate;
  if (!(std::fabs(c.position.x) <= bound && std::fabs(c.position.y) <= bound && std::fabs(c.wheel) <= bound))
    __builtin_trap();
  ++gActions;
}
void ui::EventSystem::QueueKeyboard(const KeyboardCommand&) { ++gActions; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t cut = size ? data[0] % (size + 1) : 0;
  host::LineSplitter split;
  std::deque<host::LineSplitter::Line> lines;
  split.Feed(bytes.substr(0, cut), lines);
  split.Feed(bytes.substr(cut), lines);
  split.End(lines);
  int64_t last = 0, ran = 0;
  host::CommandQueue queue([&](const host::Command&) { ++ran; });
  for (const auto& line : lines) {
    if (line.number != last + 1 || (line.overlong && !line.text.empty())) __builtin_trap();
    last = line.number;
    host::Command c;
    std::string why;
    if (!line.overlong && host::ParseCommand(line.text, c, why) == host::Parsed::Command) queue.Push(std::move(c));
  }
  // Each frame takes at least one queued command or plays a step or a wait.
  for (int frame = 0; frame < 4096 && (queue.Size() > 0 || queue.Playing()); ++frame) {
    const size_t before = queue.Size();
    const bool playing = queue.Playing();
    queue.StartFrame(nullptr);
    if (!playing && queue.Size() >= before) __builtin_trap();
  }
  return 0;
}
