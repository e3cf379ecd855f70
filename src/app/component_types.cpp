#include "app/component_types.h"

#include "res/res_components.h"
#include "ui/presentation.h"

namespace Core {

// One call per layer that defines component types, bottom first.
void RegisterComponentTypes() {
  RegisterResComponents();
  RegisterPresentationComponents();
}

}  // namespace Core
