// The readers of serialized fields (platform/engine/serialized.h), as the UI
// components use them.
#pragma once

#include "platform/engine/serialized.h"

namespace ui {

using engine::ReadBool;
using engine::ReadColor;
using engine::ReadFloat;
using engine::ReadInt;
using engine::ReadRect;
using engine::ReadVector2;
using engine::ReadVector3;

}  // namespace ui
