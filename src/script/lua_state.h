// The Lua host. This is its outer shape, which the application root drives;
// until the scripting host lands it runs no VM: every call into the scripts
// finds no script function (a refused message, no handler).
#pragma once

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
};

}  // namespace Core
