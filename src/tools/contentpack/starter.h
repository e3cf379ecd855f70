// `contentpack new DIR`: a starter game that packs and runs as it is.
#pragma once

#include <string>

namespace contentpack {

// Writes a starter game into `dir` (a new or empty folder): package.json,
// lua/Main.lua with every entry point, a title screen made from a template,
// a list read from JSON, a picture, a sound and the fatal-error page. Throws
// PackError when `dir` holds anything or cannot be written.
void NewGame(const std::string& dir);

}  // namespace contentpack
