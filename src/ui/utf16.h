// UTF-8 for the core's text logic: the engine's one decoder and its
// conversions, so that the core reads every byte as the layout does.
#pragma once

#include "platform/engine/text/utf16.h"

namespace Core {

using engine::AppendUtf8;
using engine::DecodeUtf8At;
using engine::LoneSurrogates;
using engine::Utf16ToUtf8;
using engine::Utf8Char;
using engine::Utf8ToUtf16;

}  // namespace Core
