// Hashed names of stored content files.
#pragma once

#include <string>
#include <string_view>

namespace Core {

// The 32 lowercase hexadecimal digits of MD5 over `bytes`.
std::string Md5Hex(std::string_view bytes);

// The stored file name of a content file: MD5("VDX_" + logical name), as 32
// lowercase hexadecimal digits. Pure; usable before any manager exists.
std::string GetFileNameMD5(std::string_view logicalName);

}  // namespace Core
