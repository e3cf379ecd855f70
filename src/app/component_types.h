// Every component type content and scripts may name, registered by one
// explicit list that the root runs at start-up (no static initialisers).
#pragma once

namespace Core {
void RegisterComponentTypes();
}
