#include "platform/lua/remote_debugger.h"

#include <atomic>
#include <mutex>

namespace luabind {

namespace {
std::atomic<DebugSink*> gSink{nullptr};
std::atomic<bool> gAttached{false};
std::mutex gMu;  // Print against Install: a line from another thread never meets a removed sink
}  // namespace

void RemoteDebugger::Install(DebugSink* sink) {
  std::lock_guard lk(gMu);
  gSink.store(sink);
  if (!sink) gAttached.store(false);
}

DebugSink* RemoteDebugger::Sink() { return gSink.load(std::memory_order_relaxed); }

void RemoteDebugger::SetAttached(bool on) { gAttached.store(on); }
bool RemoteDebugger::IsAttached() { return gAttached.load(std::memory_order_relaxed); }

void RemoteDebugger::Print(std::string_view line, std::string_view category) {
  if (!IsAttached()) return;
  std::lock_guard lk(gMu);
  if (DebugSink* s = gSink.load()) s->Output(line, category);
}

}  // namespace luabind
