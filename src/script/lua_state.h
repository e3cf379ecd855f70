// The Lua host. This is its outer shape, which the application root drives;
// until the scripting host lands it runs no VM: every call into the scripts
// finds no script function (a refused message, no handler).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Core {

class LuaState {
 public:
  enum class ErrorFrom : int { Lua = 0, Host = 1 };

  LuaState() = default;
  virtual ~LuaState() = default;
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  virtual void Init() {}
  virtual void OnUpdate() {}
  // The script's answer to one platform message; false when it has no receiver.
  virtual bool CallReceivePlatformMsg(const std::string& msgJson) {
    (void)msgJson;
    return false;
  }
  virtual void OnApplicationFocus(bool focus) { (void)focus; }
  virtual void OnApplicationPause(bool pause) { (void)pause; }
  virtual void LuaErrorCatch(ErrorFrom from) { (void)from; }
  virtual void Destroy() {}
  // Hands one received game-server frame to the scripts.
  virtual void ProtectedCallGlobalNetMessage(int32_t opcode, int32_t msgSeqNo, int32_t channel, const uint8_t* bytes,
                                             int32_t headSize, int32_t len) {
    (void)opcode, (void)msgSeqNo, (void)channel, (void)bytes, (void)headSize, (void)len;
  }
  virtual void CallGMCommand(const std::string& cmd) { (void)cmd; }
  // The script's translation of a text key; null when the script has none.
  virtual std::optional<std::string> GetLanguage(const std::string& key) {
    (void)key;
    return std::nullopt;
  }
};

}  // namespace Core
