/*
 * Turns lines of text into a queue of steps, one per frame. Append parses a line and adds its
 * steps at the back, while a line it rejects adds none and sets the error text; ApplyNextFrame
 * takes one step from the front and queues its input with the event system. A step holds either
 * one pointer command or one keyboard command.
 */
#include "platform/engine/ui/pointer_script.h"

#include <cmath>
#include <sstream>

namespace ui {

namespace {
bool Numbers(std::istringstream& in, size_t n, std::vector<double>& out) {
  out.clear();
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // The whole word must convert, so "12px" fails, as do infinities and NaN. The count must match
    // too, so extra words are an error.
    if (!end || *end || !std::isfinite(v)) return false;
    out.push_back(v);
  }
  return out.size() == n;
}
}  // namespace

// Looks at the first word only; the arguments are checked in Append, whose commands this list has
// to match.
bool PointerScript::IsPointerCommand(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  return cmd == "down" || cmd == "move" || cmd == "up" || cmd == "tap" || cmd == "drag" || cmd == "wheel" ||
         cmd == "type" || cmd == "key";
}

bool PointerScript::Append(const std::string& line, std::string& error) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::vector<double> a;
  using K = PointerCommand::Kind;
  auto at = [&](size_t i) { return engine::Vector2{static_cast<float>(a[i]), static_cast<float>(a[i + 1])}; };
  auto one = [&](K k, engine::Vector2 p, float wheel = 0) { steps_.push_back({{PointerCommand{k, p, wheel}}, {}}); };
  if (cmd == "down" || cmd == "move" || cmd == "up" || cmd == "tap") {
    if (!Numbers(in, 2, a)) {
      error = cmd + " takes X Y";
      return false;
    }
    if (cmd == "down") one(K::Down, at(0));
    else if (cmd == "move") one(K::Move, at(0));
    else if (cmd == "up") one(K::Up, at(0));
    else {
      // Press and release go in separate steps, so a tap takes two frames.
      one(K::Down, at(0));
      one(K::Up, at(0));
    }
    return true;
  }
  if (cmd == "drag") {
    if (!Numbers(in, 5, a) || a[4] < 1 || a[4] != std::floor(a[4]) || a[4] > 100000) {
      error = "drag takes X0 Y0 X1 Y1 FRAMES (a whole number of frames, at least 1)";
      return false;
    }
    engine::Vector2 from = at(0), to = at(2);
    int frames = static_cast<int>(a[4]);
    one(K::Down, from);
    // "drag 0 0 100 0 4" moves to x = 25, 50, 75 and 100; with the press and release it takes six
    // frames.
    for (int i = 1; i <= frames; ++i) one(K::Move, from + (to - from) * (static_cast<float>(i) / static_cast<float>(frames)));
    one(K::Up, to);
    return true;
  }
  if (cmd == "wheel") {
    if (!Numbers(in, 3, a)) {
      error = "wheel takes X Y DY";
      return false;
    }
    one(K::Wheel, at(0), static_cast<float>(a[2]));
    return true;
  }
  if (cmd == "type") {
    // The text is the rest of the line after one space, spaces included.
    size_t at = line.find("type") + 4;
    if (at < line.size() && line[at] == ' ') ++at;
    steps_.push_back({{}, KeyboardCommand{line.substr(at), std::nullopt}});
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
        steps_.push_back({{}, KeyboardCommand{{}, k}});
        return true;
      }
    error = "key takes one of backspace, delete, left, right, home, end, enter, escape";
    return false;
  }
  error = "unknown pointer command: " + cmd;
  return false;
}

// An empty result can mean a keyboard step as well as the end of the script.
std::vector<PointerCommand> PointerScript::NextFrame() {
  if (steps_.empty()) return {};
  auto s = std::move(steps_.front().pointer);
  steps_.pop_front();
  return s;
}

bool PointerScript::ApplyNextFrame() {
  if (steps_.empty()) return false;
  // Read before NextFrame, which removes the step and returns only its pointer commands.
  if (steps_.front().keyboard) EventSystem::QueueKeyboard(*steps_.front().keyboard);
  for (const PointerCommand& c : NextFrame()) EventSystem::QueuePointer(c);
  return true;
}

}  // namespace ui
