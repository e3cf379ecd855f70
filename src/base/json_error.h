// Where a JSON text failed to parse, for messages that lead to the fix.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Core {

// "LINE:COLUMN: what was found and what was expected", from the parser's
// byte of the fault (1-based, one past the end at the end of the text) and
// its message (of which the part after "parse error ...: " is kept).
std::string JsonParseFailure(size_t byte, std::string_view what, std::string_view text);

}  // namespace Core
