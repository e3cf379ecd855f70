// Starting, framing and ending a recording or a replay: the host's side of
// the recorder (the doors' side is replay.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/replay/format.h"

namespace replay {

// Opens `path` (created or truncated), writes the preamble and the header
// and starts recording on the calling thread. False with the reason.
bool StartRecording(const std::string& path, const Header& header, std::string& why);
// Starts replaying a parsed recording on the calling thread.
void StartReplay(Recording recording);
// The folders of this run, in place of the recorded run's ones in the digest.
void SetFolders(const std::string& dataPath, const std::string& cachePath, const std::string& contentRoot);

// Record: the frame about to run. Entries kept since the last EndFrame
// (or the start) belong to it.
void BeginFrame(double dt, int32_t screenWidth, int32_t screenHeight);
// Replay: the next recorded frame's clock and screen; false when the
// recording has no further frame.
bool NextFrame(double& dt, int32_t& screenWidth, int32_t& screenHeight);
// A file under the data folder changed in this frame (hash 0: removed).
void FileChanged(const std::string& relativePath, uint64_t hash);
// After the frame: record writes its block; replay checks what the frame
// produced and read against the recording (a difference diverges).
void EndFrame();
// After the tear-down: record writes the end block and closes the file;
// replay checks the tear-down. Returns false when the recording could not
// be written whole (the reason in `why`).
bool Finish(std::string& why);

// Replay: the recording ended without its end block (the recorded run was
// cut short); the run goes on past it without comparing.
bool Exhausted();
// Replay: compare no further (the run stopped before the recording's end).
void Abandon();
// Replay: the number of frames the recording holds.
int64_t RecordedFrames();
// The number of the frame being run (1 for the first).
int64_t CurrentFrame();

// Back to no recording (tests).
void Reset();

}  // namespace replay
