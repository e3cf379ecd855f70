#include "app/component_types.h"

#include "app/game_main.h"
#include "res/res_components.h"
#include "ui/ui_components.h"

namespace Core {

// One call per layer that defines component types, bottom first.
void RegisterComponentTypes() {
  RegisterResComponents();
  RegisterUIComponents([] { return GameMain::PrefabPool(); });
}

}  // namespace Core
