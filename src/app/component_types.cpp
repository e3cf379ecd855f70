#include "app/component_types.h"

#include "res/res_components.h"

namespace Core {

// One call per layer that defines component types, bottom first.
void RegisterComponentTypes() { RegisterResComponents(); }

}  // namespace Core
