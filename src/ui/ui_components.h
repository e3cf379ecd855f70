// The component types of the core's UI (the scroll views and the event
// bridges), registered by name for content restore and scripts, and the
// object-template pool they take cell instances from. Registration is an
// explicit call from the root's list.
#pragma once

#include <functional>

namespace Core {

class PrefabPool;

// Registers ScrollViewControl, CustomScrollRect, ScrollViewTurn,
// TouchEventCom and ColliderTriggerCom, and keeps `pool` as the source of
// cell instances. Idempotent.
void RegisterUIComponents(std::function<PrefabPool*()> pool);
// The pool of cell instances; null when none is installed or alive.
PrefabPool* UIPrefabPool();

}  // namespace Core
