/*
 * Keeps the single hook set in a function-local static, empty until Install replaces it whole.
 */
#include "base/script_hooks.h"

namespace Core {
namespace {
ScriptHooks& Installed() {
  static ScriptHooks hooks;
  return hooks;
}
}  // namespace

void ScriptHooks::Install(ScriptHooks hooks) { Installed() = std::move(hooks); }
const ScriptHooks& ScriptHooks::Current() { return Installed(); }

}  // namespace Core
