/*
 * Turns bytes into a hexadecimal MD5 name through OpenSSL's one-shot digest; the file-name form
 * adds its prefix first, so both share one conversion.
 */
#include "base/file_name_hash.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Core {

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 digest failed");
  static const char* hex = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // High nibble first: byte 0xAF gives 'a', then 'f'.
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 15];
  }
  return out;
}

std::string GetFileNameMD5(std::string_view logicalName) {
  std::string s = "VDX_";
  s.append(logicalName);
  return Md5Hex(s);
}

}  // namespace Core
