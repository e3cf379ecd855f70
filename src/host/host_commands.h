// The host's commands and the one queue they all go through. stdin, the
// --input file and the window's mouse and keyboard make command lines; the
// frame loop takes them at each frame boundary strictly in their order:
//   msg <json>, gm <cmd>, focus 0|1, pause 0|1   no frame of their own: they
//                                 apply in the coming frame, one after another
//   quit                          the run ends after the coming frame
//   reload                        the scripts restart in the coming frame
//   snapshot FILE                 pictures the coming frame; the commands
//                                 after it start on the next one
//   pointer and keyboard steps    one frame per step (see PointerScript)
//   wait N                        N frames with no command
// so the frame of every command is a function of the lines alone.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/ui/pointer_script.h"

namespace host {

// Splits a byte stream into lines: a line ends at a line feed (a carriage
// return before it is dropped), the last one may lack it. A line longer
// than kMaxLine is dropped whole and reported as overlong; lines keep their
// numbers, from 1.
class LineSplitter {
 public:
  static constexpr size_t kMaxLine = 4u << 20;
  struct Line {
    std::string text;
    int64_t number = 0;
    bool overlong = false;
  };
  // Takes the next bytes; the lines they complete go to `out`.
  void Feed(std::string_view bytes, std::deque<Line>& out);
  // End of the stream: the last line, when it lacks its line feed.
  void End(std::deque<Line>& out);

 private:
  void Emit(std::deque<Line>& out);
  std::string pending_;
  bool dropping_ = false;  // within a line past kMaxLine, up to its line feed
  int64_t number_ = 0;
};

struct Command {
  enum class Kind : uint8_t { Msg, Gm, Focus, Pause, Quit, Reload, Snapshot, Wait, Input };
  Kind kind = Kind::Quit;
  std::string text;  // msg, gm: the argument; snapshot: the file
  bool on = false;   // focus, pause
  int64_t frames = 0;  // wait
  ui::PointerScript::Command input;
  std::string line;  // the command as written, without leading blanks
};

// Parses one line. Blank lines and lines starting with '#' hold nothing
// (Blank); a bad line gives the reason.
enum class Parsed { Command, Blank, Bad };
Parsed ParseCommand(const std::string& line, Command& out, std::string& error);

// Parses a line read from `source` (stdin, a file name, "window"), reporting
// a bad or overlong one on stderr as "gamehost: SOURCE:LINE: reason"; true
// when it holds a command.
bool TakeLine(const LineSplitter::Line& line, const std::string& source, Command& out);

// Every command of a file, in order; bad lines are reported and skipped.
// False (with the reason) when the file is not a regular file or cannot be
// read.
bool LoadCommandFile(const std::string& path, std::deque<Command>& out, std::string& error);

// Lines read from a descriptor on the calling thread, a chunk at a time, so
// that no more is read ahead than one chunk beyond the line taken.
class DescriptorLines {
 public:
  explicit DescriptorLines(int fd) : fd_(fd) {}
  // The next line. With `wait`, blocks until a line is complete or the
  // input ends (or *stop is set, looked at every 100 ms); otherwise takes
  // only what can be read at once. False when no line is there.
  bool Next(LineSplitter::Line& out, bool wait, const volatile std::sig_atomic_t* stop);
  bool Ended() const { return ended_ && ready_.empty(); }

 private:
  int fd_;
  LineSplitter split_;
  std::deque<LineSplitter::Line> ready_;
  bool ended_ = false;
};

class CommandQueue {
 public:
  // Runs a command of no frame of its own, or quit or snapshot, at its turn.
  using Run = std::function<void(const Command&)>;
  // Gives the next command when the queue has none (false: none for now).
  using Source = std::function<bool(Command&)>;

  explicit CommandQueue(Run run) : run_(std::move(run)) {}
  void Push(Command c) { queue_.push_back(std::move(c)); }
  // Called with every command as it is taken for its frame, before it runs.
  void OnTake(std::function<void(const Command&)> taken) { taken_ = std::move(taken); }
  // At a frame boundary: runs the commands due in the coming frame, in
  // order, up to the first one that takes the frame, and queues that one's
  // input on the event system.
  void StartFrame(const Source& more);
  // Queued commands, the one being played not counted.
  size_t Size() const { return queue_.size(); }
  // A step or a wait holds the coming frame.
  bool Playing() const { return input_.PendingFrames() > 0 || waiting_ > 0; }

 private:
  Run run_;
  std::function<void(const Command&)> taken_;
  std::deque<Command> queue_;
  ui::PointerScript input_;
  int64_t waiting_ = 0;  // frames of a wait still to pass after the coming one
};

}  // namespace host
