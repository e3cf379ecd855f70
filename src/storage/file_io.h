// Plain file I/O for the archive code: paths with forward slashes, a
// buffered FILE that closes itself, whole-file reads and checked writes.
// Failures throw std::runtime_error naming the path and the system's reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Core::fileio {

constexpr size_t kIoBuffer = 1 << 18;

// Backslashes turned into slashes.
std::string Slashes(std::string s);
// The path with one trailing slash.
std::string WithSlash(std::string s);

// A buffered FILE (kIoBuffer) closed on destruction; `f` is null when the
// open failed.
struct File {
  std::FILE* f = nullptr;
  File() = default;
  File(const std::string& path, const char* mode);
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // False when the close (the final flush) failed.
  bool Close();
};

// "what path: reason" from errno.
std::string ErrnoText(const std::string& what, const std::string& path);
void WriteOrThrow(std::FILE* f, const void* p, size_t n, const std::string& path);
// The current position (the length written so far); 0 on a failure.
int64_t FileLength(std::FILE* f);
// The whole of a regular file; files of 2 GiB or more are refused.
void ReadWhole(const std::string& path, std::vector<uint8_t>& out);

}  // namespace Core::fileio
