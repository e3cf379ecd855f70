// Registers the text components of this layer (emoji text, the emoji-refusing input field) by type name, for templates and
// AddComponent.
#pragma once

namespace Core {

void RegisterTextComponents();

}  // namespace Core
