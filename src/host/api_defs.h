// What the script API offers, written for editors and readers: Lua type
// definitions (the annotations the Lua language server reads) and a Markdown
// reference, both from the binding's own listing and descriptions.
#pragma once

#include <string>
#include <vector>

#include "platform/lua/state.h"

namespace host {

// A Lua definitions file: stub tables and functions under annotations for
// every class, member, constructor, enumeration and free function.
std::string ApiDefinitions(const std::vector<luabind::ApiEntry>& api);
// The reference in Markdown: every class with its members and signatures,
// grouped by area (the first part of the name).
std::string ApiReference(const std::vector<luabind::ApiEntry>& api);
// Binds the script API into a fresh VM and writes one of the two to a file;
// the process's exit code (1 with a message on stderr when it cannot be written).
int WriteApiFile(bool definitions, const std::string& path);

}  // namespace host
