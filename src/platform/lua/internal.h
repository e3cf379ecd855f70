// What the binding layer's sources share and nobody else uses.
#pragma once

namespace luabind::detail {

// The registry key of the table from host pointers to their boxes.
extern const char kIdentityKey;

}  // namespace luabind::detail
