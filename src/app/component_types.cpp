#include "app/component_types.h"

#include "fog/battle_fog_mesh.h"
#include "fog/harness/fog_harness.h"
#include "res/res_components.h"

namespace Core {

// One call per layer that defines component types, bottom first.
void RegisterComponentTypes() {
  RegisterResComponents();
  RegisterFogComponents();
  Test::RegisterFogHarnessComponents();
}

}  // namespace Core
