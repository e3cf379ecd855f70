// The component types of the resource layer (RRPrefab, RRSprite, RRText),
// registered by name for content restore and scripts. Registration is an
// explicit call, never a static initialiser: a static library drops an
// object file that nothing names, and a type named only in content would then
// be missing at run time. The resource manager calls it when it is made, and
// the root calls it with every other layer's list at start-up.
#pragma once

namespace Core {
// Idempotent.
void RegisterResComponents();
}  // namespace Core
