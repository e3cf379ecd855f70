// The host's side of --record and --replay: the recording's header (the
// content package's identity, the data folder as the run found it), the
// refusals of a recording that cannot be replayed, the frame clock and the
// commands of a replay, and the watch on the files the run writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/host_commands.h"

namespace host {

struct ReplayOptions {
  std::string record, replay;
  bool anyContent = false;  // replay a recording made with other content
};

class ReplayHost {
 public:
  ReplayHost();
  ~ReplayHost();

  // Before the runtime is made, with the data folder in place and the
  // folders absolute. 0 to go on; otherwise the exit code, the reason
  // printed (2: a recording that cannot be replayed, 1: one that cannot be
  // written).
  int Start(const ReplayOptions& o, const std::string& content, const std::string& data, const std::string& cache,
            int screenWidth, int screenHeight, double fixedDt);
  bool Active() const { return mode_ != 0; }
  bool Replaying() const { return mode_ == 2; }

  // Replay: the next recorded frame's time step and screen; false at the
  // end of the recording.
  bool NextFrame(double& dt, int& screenWidth, int& screenHeight);
  // Record: the frame about to run.
  void BeginFrame(double dt, int screenWidth, int screenHeight);
  // After the frame: the files it wrote, then the recorder's frame end.
  void EndFrame();
  // Replay: the recorded commands of the coming frame.
  bool NextCommand(Command& c);
  // Record: a command the queue took.
  void Taken(const Command& c);
  // The window was closed after this frame (record); whether the recorded
  // run's was (replay).
  bool WindowClosed(bool closedNow);
  // After the last frame, before the tear-down.
  void BeforeTearDown();
  // After the tear-down. 0, or 1 when the recording could not be written.
  int Finish();

 private:
  struct Watch;
  int mode_ = 0;  // 0 off, 1 record, 2 replay
  std::string data_, recordPath_;
  std::unique_ptr<Watch> watch_;
  int64_t frames_ = 0;
  int64_t stoppedAt_ = -1;  // replay: the last frame run, when that was before the recording's end
};

}  // namespace host
