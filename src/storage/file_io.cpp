/*
 * Thin stdio and POSIX helpers that turn failed opens, reads and writes into exceptions carrying
 * the path and the errno text. Output runs through a File and WriteOrThrow, and Close then tells
 * whether the last buffered bytes went out. ReadWhole bypasses stdio and fills a vector straight
 * from a descriptor.
 */
#include "storage/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace Core::fileio {

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

File::File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
  // The buffer must be set before the first operation on the stream.
  if (f) std::setvbuf(f, nullptr, _IOFBF, kIoBuffer);
}

bool File::Close() {
  bool ok = true;
  if (f) ok = std::fclose(f) == 0;
  // Clearing the pointer lets the destructor call Close again after an explicit one.
  f = nullptr;
  return ok;
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

void WriteOrThrow(std::FILE* f, const void* p, size_t n, const std::string& path) {
  if (n && std::fwrite(p, 1, n, f) != n) throw std::runtime_error(ErrnoText("cannot write", path));
}

int64_t FileLength(std::FILE* f) {
  off_t pos = ftello(f);
  return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

void ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(ErrnoText("cannot open", path));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(ErrnoText("cannot stat", path));
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("not a file: " + path);
  if (st.st_size >= INT32_MAX) throw std::runtime_error("file too large (2 GiB or more): " + path);
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // One read may deliver fewer bytes than asked, so the loop continues until the size is reached;
  // if the file shrank meanwhile, a zero read ends it and the final resize trims the rest.
  while (done < out.size()) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(ErrnoText("cannot read", path));
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
}

}  // namespace Core::fileio
