// The recorder at every door through which the outside reaches a run: the
// frame clock, host commands, platform messages, sockets, the web, the
// background loaders, the clocks and the random seeds. Under --record each
// door keeps what it let in, at the frame it did; under --replay each door
// answers from the recording instead and nothing is taken from outside.
// Outgoing traffic and what the run produced are compared with the
// recording, and the first difference ends the run (exit code 3).
//
// The doors are main-thread calls: a call on another thread goes to the
// outside as if nothing were recording. With no recording or replay the
// calls cost one relaxed load.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/replay/format.h"

namespace replay {

enum class Mode : uint8_t { Off, Record, Replay };

namespace detail {
extern std::atomic<Mode> gMode;
}
inline Mode GetMode() { return detail::gMode.load(std::memory_order_relaxed); }
inline bool On() { return GetMode() != Mode::Off; }
inline bool IsRecording() { return GetMode() == Mode::Record; }
inline bool IsReplaying() { return GetMode() == Mode::Replay; }
// True on the thread that started the recording or the replay.
bool OnMainThread();

// --- reads from outside ---
// Under record: produce() and keep its bytes. Under replay: the recorded
// bytes (produce is not called); a read the recording does not hold here is
// a divergence. Otherwise, and off the main thread: produce().
std::string Value(Door door, const std::function<std::string()>& produce);
int64_t Int(Door door, const std::function<int64_t()>& produce);
double Real(Door door, const std::function<double()>& produce);
// Under replay: the door of the next recorded entry of the frame (None at
// its end). Doors whose number of reads the recording decides look here.
Door Next();

// --- outgoing traffic ---
// Keeps (record) or compares (replay) the length and a hash of `bytes`.
// True when the caller is to send them: not under replay.
bool Outgoing(Door door, std::string_view bytes);

// --- what the run produces ---
enum class Stream : uint8_t { Prints, Log, Platform };
// A line the run produced (a script print, a log line without its time tag,
// a message to the platform): folded into the frame's digest. Main thread.
void Produced(Stream stream, std::string_view line);
// Replaces the recorded run's folders with the names used in the digest.
std::string Normalize(std::string_view text);

// --- deterministic ids, main thread ---
uint64_t NextId(Door door);

// --- main-thread queue tasks ---
struct Tag {
  Door door = Door::None;  // None: posted on the main thread
  uint64_t id = 0;
};
// Under record: the queue is about to run `n` tasks (n > 0). Under replay:
// the number of tasks the recording ran at this point (0: none).
size_t Drain(size_t n);
// Under record: the task of `tag` runs now. Under replay: the tag of the
// next task the recording ran.
Tag Task(Tag tag);
// Under replay, the doors whose tasks the recording itself supplies (the
// web, the background reads) serve them here.
using Server = std::function<void(uint64_t id)>;
void SetServer(Door door, Server server);
bool Serves(Door door);
void Serve(const Tag& tag);

// --- divergence ---
// Under replay: reports "replay diverged at frame N: <what>" and ends the
// process with exit code 3.
[[noreturn]] void Diverge(const std::string& what);

}  // namespace replay
