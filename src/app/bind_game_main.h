// The root's class for the scripts; the root hands it to the Lua host at start-up.
#pragma once

#include "platform/lua/luabind.h"

namespace Core::Bindings {
void BindGameMain(luabind::State& s);
// Everything the scripts see: every area (BindAll), the Lua host and the root,
// as the running host binds them into each VM.
void BindScriptApi(luabind::State& s);
}
