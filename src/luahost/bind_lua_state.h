// The Lua host's own classes for the scripts (LuaState, FatalErrorPage);
// bound after the areas' classes.
#pragma once

namespace luabind {
class State;
}

namespace Core::Bindings {
void BindLuaState(luabind::State& s);
}
