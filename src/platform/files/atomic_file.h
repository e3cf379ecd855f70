// File writes every layer shares: a whole buffer to a descriptor, and the one
// atomic replacement of a file (write a temporary beside it, flush it to
// disk, rename it over the file, flush the folder), so a reader sees the old
// file or the new one, never a torn one, even after a power cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace files {

// Writes all `n` bytes, going on after short writes and EINTR; false with
// errno set on a failure.
bool WriteAll(int fd, const void* data, size_t n);

// Replaces `path` with `bytes` atomically (mode 0644). Throws
// std::runtime_error naming the path on a failure; the temporary is removed
// and the old file stays.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace files
