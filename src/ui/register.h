// Registers the UI components of this layer by type name, for templates and
// AddComponent.
#pragma once

namespace Core {

void RegisterUIComponents();

}  // namespace Core
