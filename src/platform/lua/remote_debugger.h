// The remote script debugger hook of the Lua binding layer. Off unless the
// host enables it; when on, what is printed to the debugger goes to stderr.
#pragma once

#include <string_view>

namespace luabind {

class RemoteDebugger {
 public:
  static void Enable(bool on);
  static bool IsAttached();
  static void Print(std::string_view line);
};

}  // namespace luabind
