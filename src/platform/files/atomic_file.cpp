/*
 * Writes a buffer to a uniquely named temporary, flushes and closes it, and only then renames it
 * over the target. Failures up to and including the rename throw; those of the folder flush that
 * follows are ignored.
 */
#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace files {

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> seq{0};
  // Process id and counter keep concurrent writers of one path from sharing a temporary.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(seq.fetch_add(1));
  auto fail = [&](const char* what, int err) {
    ::unlink(tmp.c_str());
    throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(err));
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("Cannot write", errno);
  if (!WriteAll(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    // Saved first, since close can overwrite errno.
    int err = errno;
    ::close(fd);
    fail("Cannot write", err);
  }
  if (::close(fd) != 0) fail("Cannot write", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) fail("Cannot replace", errno);
  // The rename itself is durable once the folder is flushed.
  size_t slash = path.find_last_of('/');
  // The folder of "a" is ".", of "/a" it is "/", and of "/d/a" it is "/d".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace files
