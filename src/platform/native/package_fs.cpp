/*
 * Turns a path and a mode into an open file, whether the bytes lie in the file system or in a ZIP
 * archive. PackageFs resolves the path under its own lock to a plain path or to an archive and
 * entry name, then opens it after letting the lock go. Plain files wrap a descriptor; archive
 * entries wrap a libzip stream and share their archive's lock. Each entry file also holds a
 * reference to its archive, so replacing the content root or dropping the expansion archive does
 * not disturb files already open.
 */
#include "platform/native/package_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace gamenative {

namespace {

class PlainFile final : public NativeFile {
 public:
  // readOnlySize: the size found at open for a file opened for reading, or
  // -1 to ask the file every time.
  PlainFile(int fd, int64_t readOnlySize) : fd_(fd), readOnlySize_(readOnlySize) {}
  ~PlainFile() override { ::close(fd_); }

  // Loops because read may return less than asked. An error ends the loop like the end of the file
  // does, and the bytes already copied are still reported.
  int32_t Read(uint8_t* dst, int32_t len) override {
    int32_t done = 0;
    while (done < len) {
      ssize_t n = ::read(fd_, dst + done, static_cast<size_t>(len - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<int32_t>(n);
    }
    return done;
  }
  int32_t Write(const uint8_t* src, int32_t len) override {
    int32_t done = 0;
    while (done < len) {
      ssize_t n = ::write(fd_, src + done, static_cast<size_t>(len - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<int32_t>(n);
    }
    return done;
  }
  int64_t Seek(int64_t offset, int origin) override {
    // Any origin other than 1 or 2 counts from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // A refused lseek leaves the offset alone, so this call only fetches it for the answer.
    if (r < 0) r = ::lseek(fd_, 0, SEEK_CUR);
    return r;
  }
  int64_t Size() override {
    // A file opened for reading answers from the size taken at open, without a system call; the
    // other modes ask again because their own writes can change it.
    if (readOnlySize_ >= 0) return readOnlySize_;
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  }

 private:
  int fd_;
  int64_t readOnlySize_;
};

// Opens without blocking (a FIFO would wait for a writer for ever), refuses
// anything but a regular file, then returns to blocking I/O; `st` is what
// the open file is. O_NONBLOCK has no effect on the reads of a regular file,
// so a file opened for reading keeps it and is spared the fcntl; a writer
// gives it up, with O_APPEND kept.
int OpenRegular(const std::string& path, int flags, struct stat& st) {
  // c_str() would end at an embedded NUL and open a different, shorter path.
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((flags & O_ACCMODE) != O_RDONLY && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// A file inside a ZIP archive. Seeks are recorded and applied at the next
// read: stored entries seek directly, deflated ones are read forward (and
// reopened for a backward step).
class ZipEntryFile final : public NativeFile {
 public:
  // `zf` arrives freshly opened, so both positions start at 0. ZipArchive::Open holds the archive
  // lock while this runs, so locking here would deadlock.
  ZipEntryFile(std::shared_ptr<ZipArchive> arc, zip_uint64_t index, int64_t size, zip_file_t* zf, bool stored)
      : arc_(std::move(arc)), index_(index), size_(size), zf_(zf), seekable_(stored) {}
  ~ZipEntryFile() override {
    // Closing a stream touches the shared archive. The guard is released at the end of this body,
    // before arc_ goes and perhaps takes the archive and its mutex with it.
    std::lock_guard lk(arc_->mu_);
    CloseStream();
  }

  int32_t Read(uint8_t* dst, int32_t len) override {
    if (len <= 0 || pos_ >= size_) return 0;
    std::lock_guard lk(arc_->mu_);
    // On failure pos_ stays put, so a later read tries the same place again.
    if (!SyncStream()) return 0;
    int64_t want = std::min<int64_t>(len, size_ - pos_);
    int32_t done = 0;
    while (done < want) {
      zip_int64_t n = zip_fread(zf_, dst + done, static_cast<zip_uint64_t>(want - done));
      if (n <= 0) {
        if (n < 0) CloseStream();  // damaged data: start over at the next read
        break;
      }
      done += static_cast<int32_t>(n);
    }
    pos_ += done;
    // After a damaged read the stream is closed and streamPos_ is already 0; it must not be moved
    // to pos_.
    if (zf_) streamPos_ = pos_;
    return done;
  }

  // Needs no lock, as it changes only pos_. In a 100-byte entry at 40, a step of -50 from the
  // current position is refused and answers 40; 10 past the end answers 110, and the next Read
  // gives 0.
  int64_t Seek(int64_t offset, int origin) override {
    int64_t base = origin == 1 ? pos_ : origin == 2 ? size_ : 0;
    int64_t target = base + offset;
    if (target >= 0) pos_ = target;
    return pos_;
  }
  int64_t Size() override { return size_; }

 private:
  void CloseStream() {
    if (zf_) zip_fclose(zf_);
    zf_ = nullptr;
    // Zero matches the stream that the next zip_fopen_index will deliver.
    streamPos_ = 0;
  }
  // Brings the libzip stream to pos_; caller holds the archive lock.
  bool SyncStream() {
    // Consecutive reads end here, with no seek or reopening.
    if (zf_ && streamPos_ == pos_) return true;
    if (!zf_) {
      zf_ = zip_fopen_index(arc_->za_, index_, 0);
      if (!zf_) return false;
      streamPos_ = 0;
    }
    if (streamPos_ == pos_) return true;
    if (seekable_) {
      if (zip_fseek(zf_, pos_, SEEK_SET) == 0) {
        streamPos_ = pos_;
        return true;
      }
      // Direct seeking is given up for the rest of this file's life; the code below reopens the
      // entry and reads forward instead.
      seekable_ = false;
      CloseStream();  // a failed seek leaves the libzip file in error
    }
    // Only a backward step costs a reopening; a forward one carries on from streamPos_.
    if (zf_ && streamPos_ > pos_) CloseStream();
    if (!zf_) {
      zf_ = zip_fopen_index(arc_->za_, index_, 0);
      if (!zf_) return false;
    }
    uint8_t scratch[16384];
    // Reads and throws away the bytes in between. Going from 0 to 40000 takes steps of 16384,
    // 16384 and 7232.
    while (streamPos_ < pos_) {
      auto step = static_cast<zip_uint64_t>(std::min<int64_t>(sizeof scratch, pos_ - streamPos_));
      zip_int64_t n = zip_fread(zf_, scratch, step);
      // Data that ends before pos_ is a failure as well, not just a read error.
      if (n <= 0) {
        CloseStream();
        return false;
      }
      streamPos_ += n;
    }
    return true;
  }

  std::shared_ptr<ZipArchive> arc_;
  zip_uint64_t index_;
  int64_t size_;
  // Where the caller stands; it may lie beyond size_.
  int64_t pos_ = 0;
  zip_file_t* zf_ = nullptr;
  // Where the libzip stream stands; it differs from pos_ between a Seek and the next Read.
  int64_t streamPos_ = 0;
  bool seekable_;
};

ZipArchive::~ZipArchive() {
  // za_ is null when OpenBuffer gave up early. The archive must go before memory_, which it may be
  // reading; members are destroyed after this body.
  if (za_) zip_discard(za_);
}

std::shared_ptr<ZipArchive> ZipArchive::OpenFile(const std::string& path) {
  struct stat st {};
  int fd = OpenRegular(path, O_RDONLY, st);
  if (fd < 0) return nullptr;
  int err = 0;
  zip_t* za = zip_fdopen(fd, 0, &err);  // read-only; owns the descriptor once open
  if (!za) {
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, which rules out make_shared. A shared_ptr must own the object,
  // because Open calls shared_from_this.
  std::shared_ptr<ZipArchive> a(new ZipArchive);
  a->za_ = za;
  return a;
}

std::shared_ptr<ZipArchive> ZipArchive::OpenBuffer(const void* data, size_t size) {
  std::shared_ptr<ZipArchive> a(new ZipArchive);
  a->memory_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads memory_ in place, so that vector must not
  // change while the archive is open.
  zip_source_t* src = zip_source_buffer_create(a->memory_.data(), a->memory_.size(), 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return nullptr;
  }
  a->za_ = zip_open_from_source(src, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!a->za_) {
    // libzip takes over the source only when opening succeeds; on failure it is still ours to
    // free.
    zip_source_free(src);
    return nullptr;
  }
  return a;
}

std::unique_ptr<NativeFile> ZipArchive::Open(const std::string& name) {
  if (name.empty() || name.back() == '/') return nullptr;
  std::lock_guard lk(mu_);
  zip_int64_t idx = zip_name_locate(za_, name.c_str(), 0);
  if (idx < 0) return nullptr;
  zip_stat_t st;
  zip_stat_init(&st);
  // An entry of unknown size is refused, since Read and Seek both depend on it.
  if (zip_stat_index(za_, static_cast<zip_uint64_t>(idx), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return nullptr;
  int64_t size = st.size > static_cast<zip_uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(st.size);
  // Entries libzip cannot read (unknown method, encrypted) fail here.
  zip_file_t* zf = zip_fopen_index(za_, static_cast<zip_uint64_t>(idx), 0);
  if (!zf) return nullptr;
  // Only stored, unencrypted bytes lie in the archive as they are read, so only those entries
  // start out with direct seeking.
  bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE &&
                !((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE);
  return std::make_unique<ZipEntryFile>(shared_from_this(), static_cast<zip_uint64_t>(idx), size, zf, stored);
}

bool ZipArchive::HasFile(const std::string& name) {
  if (name.empty() || name.back() == '/') return false;
  std::lock_guard lk(mu_);
  return zip_name_locate(za_, name.c_str(), 0) >= 0;
}

bool ZipArchive::HasDir(const std::string& name) {
  // The slash keeps "art" from matching "artwork/x.png". A directory counts as present when some
  // entry lies under it, even without an entry of its own.
  std::string prefix = name + "/";
  std::lock_guard lk(mu_);
  zip_int64_t n = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* e = zip_get_name(za_, static_cast<zip_uint64_t>(i), 0);
    if (e && std::strncmp(e, prefix.c_str(), prefix.size()) == 0) return true;
  }
  return false;
}

std::vector<std::string> ZipArchive::Names() {
  std::vector<std::string> out;
  std::lock_guard lk(mu_);
  zip_int64_t n = zip_get_num_entries(za_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* e = zip_get_name(za_, static_cast<zip_uint64_t>(i), 0);
    if (e) out.emplace_back(e);
  }
  return out;
}

namespace {
// No empty, "." or ".." step: the path is its own normal form.
bool IsNormal(std::string_view path) {
  size_t i = 0;
  // Running up to size() also examines the empty step after a trailing slash, so "a/" and "" are
  // not normal.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg.empty() || seg == "." || seg == "..") return false;
    i = j + 1;
  }
  return true;
}
}  // namespace

std::optional<std::string> NormalizeRelative(std::string_view path) {
  // A path already in normal form is copied without building the list of steps.
  if (IsNormal(path)) return std::string(path);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      // Refused at once, even if later steps would lead back down: "a/../../b" fails at its second
      // "..". By contrast "a/./b//../c" becomes "a/c".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::unique_ptr<NativeFile> OpenPlainFile(const std::string& path, int mode) {
  int flags;
  switch (mode) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 2: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    // Creates a missing file but keeps the contents of an existing one, unlike mode 1.
    case 3: flags = O_RDWR | O_CREAT; break;
    default: return nullptr;
  }
  struct stat st {};
  int fd = OpenRegular(path, flags, st);
  if (fd < 0) return nullptr;
  return std::make_unique<PlainFile>(fd, mode == 0 ? static_cast<int64_t>(st.st_size) : -1);
}

void PackageFs::SetContentRoot(const std::string& path) {
  std::shared_ptr<ZipArchive> zip;
  std::string dir;
  struct stat st {};
  // The path is examined and the archive opened before locking, so a slow disk does not hold up
  // Resolve. If nothing usable is found, both roots end up empty and relative content paths stop
  // resolving.
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      dir = path;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    } else {
      zip = ZipArchive::OpenFile(path);
    }
  }
  std::lock_guard lk(mu_);
  // Both are replaced under one lock, so Resolve cannot pair an old root with a new one.
  rootDir_ = std::move(dir);
  rootZip_ = std::move(zip);
}

void PackageFs::SetContentArchive(std::shared_ptr<ZipArchive> archive) {
  std::lock_guard lk(mu_);
  rootDir_.clear();
  rootZip_ = std::move(archive);
}

void PackageFs::InitializeObb(const std::string& path) {
  auto zip = ZipArchive::OpenFile(path);
  std::lock_guard lk(mu_);
  // A failed open stores null, dropping any expansion archive set before.
  obb_ = std::move(zip);
}

void PackageFs::Reset() {
  std::lock_guard lk(mu_);
  // The content root stays, so it need not be set again after a cleanup.
  obb_.reset();
}

PackageFs::Where PackageFs::Resolve(const std::string& path) {
  Where w;
  if (path.empty() || path.find('\0') != std::string::npos) return w;
  // An absolute path is used as given, without normalizing, and bypasses both archives.
  if (path.front() == '/') {
    w.plain = path;
    w.valid = true;
    return w;
  }
  auto rel = NormalizeRelative(path);
  // Normalizing comes before the prefix test, so "ObbResource/../x" is looked up as "x" in the
  // content root.
  if (!rel) return w;
  std::lock_guard lk(mu_);
  std::string_view r = *rel;
  std::string_view obb = kObbPrefix;
  // "ObbResource/a.png" gives entry "a.png"; "ObbResourceX/a.png" and a bare "ObbResource" belong
  // to the content root.
  if (r.size() > obb.size() && r.substr(0, obb.size()) == obb && r[obb.size()] == '/') {
    // With no expansion archive the path is invalid; it does not fall back to the content root.
    if (!obb_) return w;
    // Copying the pointer keeps the archive alive for the caller once the lock is released.
    w.zip = obb_;
    w.entry = std::string(r.substr(obb.size() + 1));
  } else if (rootZip_) {
    w.zip = rootZip_;
    w.entry = *rel;
  } else if (!rootDir_.empty()) {
    w.plain = rootDir_ + "/" + *rel;
  } else {
    return w;
  }
  w.valid = true;
  return w;
}

std::unique_ptr<NativeFile> PackageFs::Open(const std::string& path, int mode) {
  Where w = Resolve(path);
  // A valid result also means that `path` is not empty, which front() below relies on.
  if (!w.valid) return nullptr;
  if (w.zip) return mode == 0 ? w.zip->Open(w.entry) : nullptr;
  // Package content is read-only; other modes apply to absolute paths only.
  if (mode != 0 && path.front() != '/') return nullptr;
  return OpenPlainFile(w.plain, mode);
}

bool PackageFs::Exists(const std::string& path, int flags) {
  Where w = Resolve(path);
  if (!w.valid) return false;
  // The file test comes first because HasDir may scan every entry name. With neither bit set the
  // answer is false.
  if (w.zip) return ((flags & 1) && w.zip->HasFile(w.entry)) || ((flags & 2) && w.zip->HasDir(w.entry));
  struct stat st {};
  if (::stat(w.plain.c_str(), &st) != 0) return false;
  return ((flags & 1) && S_ISREG(st.st_mode)) || ((flags & 2) && S_ISDIR(st.st_mode));
}

}  // namespace gamenative
