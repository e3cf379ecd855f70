/*
 * Turns text lines into pointer and keyboard commands and plays them back one step per frame.
 * Parse checks a line and fills a Command, Append puts it at the back of a queue, and Next takes
 * one step from the front command, dropping it once its last frame is played. NextFrame and
 * ApplyNextFrame both go through Next, so each call to either uses up a frame of the same queue.
 * The played and pending frame counts are kept in step with the queue by Append and Next.
 */
#include "platform/engine/ui/pointer_script.h"

#include <cmath>
#include <sstream>

namespace ui {

namespace {
// Exactly n numbers, each finite and within +-kMaxCoordinate.
bool Numbers(std::istringstream& in, size_t n, std::vector<double>& out) {
  // Reads to the end of the line, so an extra word makes the count wrong and fails the line just
  // as a missing one does.
  out.clear();
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // The whole word must be a number, so "12px" fails on the leftover "p". The comparison is
    // negated because NaN compares false with everything and would pass a plain "greater than"
    // test.
    if (!end || *end || !(std::fabs(v) <= PointerScript::kMaxCoordinate)) return false;
    out.push_back(v);
  }
  return out.size() == n;
}

// Spells out kMaxCoordinate for the error texts; the two must be changed together, as must
// kMaxDragFrames and the 100000 in the drag error.
const std::string kRange = " (numbers within +-1000000)";
}  // namespace

bool PointerScript::IsPointerCommand(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  return cmd == "down" || cmd == "move" || cmd == "up" || cmd == "tap" || cmd == "drag" || cmd == "wheel" ||
         cmd == "type" || cmd == "key";
}

bool PointerScript::Parse(const std::string& line, Command& out, std::string& error) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::vector<double> a;
  using K = Command::Kind;
  // Takes the pair starting at index i, so at(2) is the third and fourth number; Numbers must have
  // confirmed the count first.
  auto at = [&](size_t i) { return engine::Vector2{static_cast<float>(a[i]), static_cast<float>(a[i + 1])}; };
  // Clears whatever the caller's command held, so a failed parse leaves a default command and
  // fields that a kind doesn't use keep their defaults.
  out = Command{};
  if (cmd == "down" || cmd == "move" || cmd == "up" || cmd == "tap") {
    if (!Numbers(in, 2, a)) {
      error = cmd + " takes X Y" + kRange;
      return false;
    }
    out.kind = cmd == "down" ? K::Down : cmd == "move" ? K::Move : cmd == "up" ? K::Up : K::Tap;
    out.from = at(0);
    return true;
  }
  if (cmd == "drag") {
    // Numbers comes first because the later tests read a[4], which exists only once five numbers
    // were found. A count such as 2.5 differs from its floor and is refused.
    if (!Numbers(in, 5, a) || a[4] < 1 || a[4] != std::floor(a[4]) || a[4] > kMaxDragFrames) {
      error = "drag takes X0 Y0 X1 Y1 FRAMES (a whole number of frames from 1 to 100000)" + kRange;
      return false;
    }
    out.kind = K::Drag;
    out.from = at(0);
    out.to = at(2);
    out.moves = static_cast<int>(a[4]);
    return true;
  }
  if (cmd == "wheel") {
    if (!Numbers(in, 3, a)) {
      error = "wheel takes X Y DY" + kRange;
      return false;
    }
    out.kind = K::Wheel;
    out.from = at(0);
    out.wheel = static_cast<float>(a[2]);
    return true;
  }
  if (cmd == "type") {
    // The text is the rest of the line after one space, spaces included.
    size_t at = line.find("type") + 4;
    // Drops a single space, so "type  hi" types " hi" and a bare "type" gives an empty text.
    if (at < line.size() && line[at] == ' ') ++at;
    out.kind = K::Type;
    out.text = line.substr(at);
    return true;
  }
  if (cmd == "key") {
    static const std::pair<const char*, KeyCode> kKeys[] = {
        {"backspace", KeyCode::Backspace}, {"delete", KeyCode::Delete}, {"left", KeyCode::Left},
        {"right", KeyCode::Right},         {"home", KeyCode::Home},     {"end", KeyCode::End},
        {"enter", KeyCode::Enter},         {"escape", KeyCode::Escape}};
    std::string name, extra;
    in >> name;
    for (auto& [n, k] : kKeys)
      if (name == n && !(in >> extra)) {
        out.kind = K::Key;
        out.key = k;
        return true;
      }
    error = "key takes one of backspace, delete, left, right, home, end, enter, escape";
    return false;
  }
  error = "unknown pointer command: " + cmd;
  return false;
}

bool PointerScript::Append(const std::string& line, std::string& error) {
  Command c;
  if (!Parse(line, c, error)) return false;
  Append(std::move(c));
  return true;
}

void PointerScript::Append(Command c) {
  // Must mirror what Next takes off: one for each frame played. The frames are counted before the
  // command is moved from.
  pendingFrames_ += c.Frames();
  commands_.push_back(std::move(c));
}

PointerScript::Frame PointerScript::Next() {
  Frame f;
  if (commands_.empty()) return f;
  Command& c = commands_.front();
  using K = Command::Kind;
  using P = PointerCommand::Kind;
  // Zero-based step within the front command. A drag from 0 to 100 with 4 moves plays down at step
  // 0, moves to 25, 50, 75 and 100 at steps 1 to 4, and up at step 5, which is the 6 frames that
  // Frames() gives.
  const int64_t step = played_++;
  switch (c.kind) {
    case K::Down: f.pointer.push_back({P::Down, c.from}); break;
    case K::Move: f.pointer.push_back({P::Move, c.from}); break;
    case K::Up: f.pointer.push_back({P::Up, c.from}); break;
    case K::Tap: f.pointer.push_back({step == 0 ? P::Down : P::Up, c.from}); break;
    case K::Wheel: f.pointer.push_back({P::Wheel, c.from, c.wheel}); break;
    case K::Drag:
      if (step == 0) {
        f.pointer.push_back({P::Down, c.from});
      } else if (step <= c.moves) {
        const float t = static_cast<float>(step) / static_cast<float>(c.moves);
        f.pointer.push_back({P::Move, c.from + (c.to - c.from) * t});
      } else {
        f.pointer.push_back({P::Up, c.to});
      }
      break;
    // The text can be moved out because typing lasts one frame and the command is popped below.
    case K::Type: f.keyboard = KeyboardCommand{std::move(c.text), std::nullopt}; break;
    case K::Key: f.keyboard = KeyboardCommand{{}, c.key}; break;
  }
  --pendingFrames_;
  if (played_ == c.Frames()) {
    commands_.pop_front();
    played_ = 0;
  }
  return f;
}

// A keyboard step still uses up its frame here but gives an empty list, so empty does not mean the
// script is finished; PendingFrames tells that.
std::vector<PointerCommand> PointerScript::NextFrame() { return Next().pointer; }

bool PointerScript::ApplyNextFrame() {
  // Tested here because Next returns an empty frame for an empty queue, which would otherwise
  // count as a frame applied.
  if (commands_.empty()) return false;
  Frame f = Next();
  if (f.keyboard) EventSystem::QueueKeyboard(*f.keyboard);
  for (const PointerCommand& c : f.pointer) EventSystem::QueuePointer(c);
  return true;
}

}  // namespace ui
