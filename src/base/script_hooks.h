// The areas' one way up to the scripts. The areas lie below the Lua host and
// never name it; the root installs these hooks at start-up and the areas call
// them. An unset hook does nothing (or answers nothing), which is what the
// areas see before start-up, after tear-down and in tests without a host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Core {

struct ScriptHooks {
  // A host-side exception or assert reached the log: the scripts' error route
  // (called on the main thread).
  std::function<void()> hostError;
  // The scripts' text for a language key; nothing when there is none.
  std::function<std::optional<std::string>(const std::string& key)> language;
  // A received frame: its opcode, the receive sequence number, the channel
  // and the frame's bytes (the body starts at `bodyOffset`, `len` bytes in all).
  std::function<void(int32_t opcode, int32_t seq, int32_t channel, const uint8_t* bytes,
                     int32_t bodyOffset, int32_t len)>
      netMessage;

  // Installs the hooks (main thread, at start-up); an empty set removes them.
  static void Install(ScriptHooks hooks);
  // The installed hooks; read on the main thread.
  static const ScriptHooks& Current();
};

}  // namespace Core
