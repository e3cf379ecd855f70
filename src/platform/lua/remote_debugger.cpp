/*
 * Holds one process-wide attached flag and writes debugger lines to stderr. Print does not consult
 * the flag; its mutex lets one thread write at a time.
 */
#include "platform/lua/remote_debugger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace luabind {

namespace {
std::atomic<bool> gAttached{false};
std::mutex gMu;
}  // namespace

void RemoteDebugger::Enable(bool on) { gAttached.store(on); }
bool RemoteDebugger::IsAttached() { return gAttached.load(std::memory_order_relaxed); }

void RemoteDebugger::Print(std::string_view line) {
  std::lock_guard lk(gMu);
  std::fprintf(stderr, "[debugger] %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace luabind
