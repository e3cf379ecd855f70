// The Lua host's own class for the scripts; bound after the areas' classes.
#pragma once

namespace luabind {
class State;
}

namespace Core::Bindings {
void BindLuaState(luabind::State& s);
}
