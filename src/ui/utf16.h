// UTF-8 <-> UTF-16 for the text filters (the engine's conversions).
#pragma once

#include "platform/engine/text/utf16.h"

namespace Core {

using engine::AppendUtf8;
using engine::Utf16ToUtf8;
using engine::Utf8ToUtf16;

}  // namespace Core
