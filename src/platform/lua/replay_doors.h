// The VM of a recorded or replayed run (replay_doors.cpp).
#pragma once

#include <lua.hpp>

namespace luabind::detail {

// A VM that behaves the same in every run of the same input: fixed string
// hashes and memory handed out in the same order at the same addresses.
lua_State* NewRecordedState();
// print into the frame's digest; os.time, os.clock, os.date, os.getenv and
// os.tmpname through the recorder; math.random from a recorded seed. After
// the standard libraries are open.
void InstallRecordedDoors(lua_State* L);

}  // namespace luabind::detail
