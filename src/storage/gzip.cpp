/*
 * Packs files into one gzip-compressed container and restores them from it. Each container entry
 * is a text header line with index, relative path, UTC date and length, followed by that many raw
 * bytes and a line feed. Packing builds the container in a temporary file, then deflates that into
 * the archive. Unpacking uses two threads: one inflates the archive into a temporary file while
 * the other parses that file as it grows, going only as far as GrowingFile allows. The parser
 * knows just the Source interface, so it also serves a plain stdio stream. Failures are logged and
 * raise an error flag.
 */
#include "storage/gzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/engine/debug.h"
#include "storage/file_io.h"

namespace Core {

namespace {

namespace fs = std::filesystem;
using namespace fileio;

// Counts the bytes before the line feed. ReadLine's message spells the number out, so change both
// together.
constexpr size_t kMaxLine = 4095;

void LogFailure(const std::string& what, bool& errors) {
  engine::Debug::LogError(what);
  errors = true;
}

// Takes a whole decimal field with blanks around it: " +12 " gives 12. An empty field, "12x" or a
// value beyond 32 bits is refused, and out keeps its old value.
bool ParseInt32(std::string_view s, int32_t& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

// True when the relative path, applied below a folder, stays inside it.
bool StaysInside(const std::string& rel) {
  // C functions end a path at the first NUL, so the name checked here would differ from the name
  // opened.
  if (rel.find('\0') != std::string::npos) return false;
  // Number of folders entered so far: "a/../b" goes 1, 0, 1 and passes, "a/../../b" goes 1, 0, -1
  // and is refused. Empty and "." segments add nothing, so a leading slash gains no level.
  int depth = 0;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string_view seg(rel.data() + i, j - i);
    if (seg == "..") {
      if (--depth < 0) return false;
    } else if (!seg.empty() && seg != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

// Where the container is read from: a file, or the temporary file while
// the decompressor is still writing it.
class Source {
 public:
  virtual ~Source() = default;
  // Bytes come out as 0 to 255, so a 0xFF in the data is not mistaken for EOF.
  int Get() {
    if (pos_ == len_ && !Fill()) return EOF;
    return buf_[pos_++];
  }
  bool AtEnd() { return pos_ == len_ && !Fill(); }
  size_t Read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !Fill()) break;
      size_t k = std::min(n - done, len_ - pos_);
      std::memcpy(dst + done, buf_.data() + pos_, k);
      pos_ += k;
      done += k;
    }
    return done;
  }
  // Moves forward by n bytes; past the end is allowed (reads then give nothing).
  void Skip(int64_t n) {
    // Buffered bytes are used up first and the subclass skips the rest: with 100 bytes buffered,
    // Skip(250) drops those and passes on 150.
    int64_t inBuf = static_cast<int64_t>(len_ - pos_);
    if (n <= inBuf) {
      pos_ += static_cast<size_t>(n);
      return;
    }
    pos_ = len_ = 0;
    SkipUnbuffered(n - inBuf);
  }

 protected:
  Source() : buf_(kIoBuffer) {}
  // Refills buf_ (len_ bytes); false at the end.
  virtual bool Fill() = 0;
  virtual void SkipUnbuffered(int64_t n) = 0;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
};

class StdioSource final : public Source {
 public:
  explicit StdioSource(std::FILE* f) : f_(f) {}
  ~StdioSource() override {
    // Give back what was read ahead, so the caller's position is exact.
    if (len_ > pos_) fseeko(f_, -static_cast<off_t>(len_ - pos_), SEEK_CUR);
  }

 private:
  bool Fill() override {
    pos_ = 0;
    len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    return len_ > 0;
  }
  void SkipUnbuffered(int64_t n) override {
    if (fseeko(f_, static_cast<off_t>(n), SEEK_CUR) != 0) throw std::runtime_error("cannot skip entry data");
  }
  std::FILE* f_;
};

// Reads a file that another thread is still appending to, waiting for data
// until the writer reports that it is done.
class GrowingFile {
 public:
  void Grew(int64_t total) {
    {
      std::lock_guard lk(mu_);
      size_ = total;
    }
    cv_.notify_all();
  }
  void Finish() {
    {
      std::lock_guard lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
  }
  // Bytes available from `offset`, waiting while none are and more may come.
  int64_t Available(int64_t offset) {
    // Once the writer is done the result can be zero or negative: 500 bytes in all and an offset
    // of 700 after a skip give -200, which Fill treats as the end.
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return done_ || size_ > offset; });
    return size_ - offset;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t size_ = 0;
  bool done_ = false;
};

class GrowingSource final : public Source {
 public:
  GrowingSource(int fd, GrowingFile& g) : fd_(fd), g_(g) {}

 private:
  bool Fill() override {
    pos_ = len_ = 0;
    int64_t avail = g_.Available(offset_);
    if (avail <= 0) return false;
    // Asks for no more than the writer has reported, so the read stays within bytes already
    // written. A short read is fine, as Fill is simply called again.
    size_t want = static_cast<size_t>(std::min<int64_t>(avail, static_cast<int64_t>(buf_.size())));
    ssize_t n;
    do n = ::pread(fd_, buf_.data(), want, offset_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    len_ = static_cast<size_t>(n);
    offset_ += n;
    return true;
  }
  // May go beyond what is written so far; the next Fill then waits until the writer passes that
  // point or finishes.
  void SkipUnbuffered(int64_t n) override { offset_ += n; }
  int fd_;
  GrowingFile& g_;
  int64_t offset_ = 0;
};

// One header line: the bytes before the next line feed, which is consumed.
bool ReadLine(Source& f, std::string& line, std::string& why) {
  line.clear();
  for (;;) {
    int c = f.Get();
    if (c == EOF) {
      why = "the container ends inside a header line";
      return false;
    }
    if (c == '\n') return true;
    // Tested after the line feed, so a line of exactly 4095 bytes is still accepted.
    if (line.size() >= kMaxLine) {
      why = "a header line is longer than 4095 bytes";
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
}


bool WriteEntry(Source& container, int32_t fileLength, const std::string& path, int32_t bufferSize, bool& errors) {
  // The copy goes in pieces of bufferSize, or of the whole entry when bufferSize is 0 or less or
  // exceeds the entry, held between 1 byte and 1 MiB. An entry of 10000 bytes with a buffer of
  // 4096 goes as 4096, 4096 and 1808.
  size_t bufLen = (bufferSize <= 0 || fileLength < bufferSize) ? static_cast<size_t>(fileLength)
                                                                : static_cast<size_t>(bufferSize);
  if (bufLen > (1u << 20)) bufLen = 1u << 20;
  if (bufLen == 0) bufLen = 1;
  File out(path, "wb");
  if (!out.f) {
    LogFailure(ErrnoText("cannot create", path), errors);
    return false;
  }
  std::vector<uint8_t> buf(bufLen);
  int64_t remaining = fileLength;
  bool ok = true;
  while (remaining > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bufLen), remaining));
    size_t got = container.Read(buf.data(), want);
    if (got == 0) break;
    if (std::fwrite(buf.data(), 1, got, out.f) != got) {
      ok = false;
      break;
    }
    remaining -= static_cast<int64_t>(got);
  }
  if (!out.Close()) ok = false;
  if (!ok) {
    LogFailure(ErrnoText("cannot write", path), errors);
    return false;
  }
  if (remaining > 0) {
    // The entry's data is cut short: the file is incomplete, not restored.
    LogFailure("the container ends inside the data of " + path, errors);
    return false;
  }
  return true;
}

// Writes the uncompressed container; a file that fails is logged and the next one is tried.
// result.Files starts with one null per input and fills from the front, so if the second of three
// files cannot be read, slots 0 and 1 are set, slot 2 stays null and FileCount is 2.
void CreateTempFile(const std::vector<std::string>& files, const std::string& lpBaseFolder,
                    const std::string& tempFile, GZipResult& result) {
  const std::string base = Slashes(lpBaseFolder);
  result.Files.assign(files.size(), nullptr);
  File out(tempFile, "wb");
  if (!out.f) throw std::runtime_error(ErrnoText("cannot create", tempFile));
  int32_t added = 0;
  std::vector<uint8_t> data;
  for (const std::string& file : files) {
    try {
      auto info = std::make_shared<GZipFileInfo>();
      info->Index = added;
      info->LocalPath = Slashes(file);
      std::string rel = info->LocalPath;
      // An empty base must stay out of the loop: find would match it at position 0 each time and
      // erase nothing, without end.
      if (!base.empty()) {
        for (size_t p = rel.find(base); p != std::string::npos; p = rel.find(base, p)) rel.erase(p, base.size());
      }
      info->RelativePath = Slashes(rel);
      // Such a path would break the header line and make the entry unreadable.
      if (info->RelativePath.find_first_of(",\n") != std::string::npos)
        throw std::runtime_error("a relative path with ',' or a line feed cannot be packed: " + info->RelativePath);
      // Contents and time are read before the header is written, so a file that cannot be read
      // leaves no trace in the container.
      ReadWhole(file, data);
      info->ModifiedDate = std::chrono::file_clock::to_sys(fs::last_write_time(file));
      info->Length = static_cast<int32_t>(data.size());
      // Gives for instance "0,a/b.txt,DATE,12", with FormatDate's text in place of DATE.
      // ParseFileInfo must be able to read the same four fields back.
      std::string header = std::to_string(info->Index) + "," + info->RelativePath + "," +
                           GZip::FormatDate(info->ModifiedDate) + "," + std::to_string(info->Length) + "\n";
      WriteOrThrow(out.f, header.data(), header.size(), tempFile);
      WriteOrThrow(out.f, data.data(), data.size(), tempFile);
      // Not counted in Length; ReadContainer passes over it as a blank line before the next
      // header.
      WriteOrThrow(out.f, "\n", 1, tempFile);
      info->AddedToTempFile = true;
      result.Files[static_cast<size_t>(added)] = info;
      ++added;
    } catch (const std::exception& e) {
      LogFailure(e.what(), result.Errors);
    }
    result.TempFileSize = FileLength(out.f);
  }
  if (std::fflush(out.f) != 0) {
    out.Close();
    throw std::runtime_error(ErrnoText("cannot write", tempFile));
  }
  result.TempFileSize = FileLength(out.f);
  if (!out.Close()) throw std::runtime_error(ErrnoText("cannot write", tempFile));
  result.FileCount = added;
}

void CreateZipFile(const std::string& tempFile, const std::string& archive, GZipResult& result) {
  try {
    File out(archive, "wb");
    if (!out.f) throw std::runtime_error(ErrnoText("cannot create", archive));
    std::vector<uint8_t> data;
    ReadWhole(tempFile, data);
    z_stream zs{};
    // 15 is the largest window size; adding 16 selects a gzip header and trailer instead of zlib's
    // own.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("cannot start the gzip compressor");
    struct End {
      z_stream& z;
      ~End() { deflateEnd(&z); }
    } end{zs};
    std::vector<uint8_t> chunk(kIoBuffer);
    // Calls deflate until it leaves room in the chunk, which shows that all input was taken. With
    // Z_FINISH it goes on until Z_STREAM_END, when the trailer is out as well. Z_BUF_ERROR is no
    // failure here: it only says there was nothing to do.
    auto pump = [&](int flush) {
      int rc;
      do {
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed");
        WriteOrThrow(out.f, chunk.data(), chunk.size() - zs.avail_out, archive);
      } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    // The container goes in as one piece; zlib takes at most 4 GiB per call.
    size_t pos = 0;
    do {
      size_t n = std::min<size_t>(data.size() - pos, UINT_MAX);
      zs.next_in = data.data() + pos;
      zs.avail_in = static_cast<uInt>(n);
      pump(Z_NO_FLUSH);
      pos += n;
    } while (pos < data.size());
    // Measured before the compressor is finished: output still held by the
    // compressor and the gzip trailer are not counted.
    result.ZipFileSize = FileLength(out.f);
    // A container of 1000 bytes and an archive of 250 give 75. The figure is negative when the
    // archive is the larger one.
    if (result.TempFileSize > 0)
      result.CompressionPercent = static_cast<int32_t>(static_cast<double>(result.TempFileSize - result.ZipFileSize) /
                                                       static_cast<double>(result.TempFileSize) * 100.0);
    pump(Z_FINISH);
    if (!out.Close()) throw std::runtime_error(ErrnoText("cannot write", archive));
  } catch (const std::exception& e) {
    LogFailure(e.what(), result.Errors);
  }
}

// Decompresses the archive into the temporary file (open as `outFd`),
// telling `grown` how far it got; runs beside the container reader.
void UnzipToTempFile(const std::string& archive, int outFd, const std::string& tempFile, GrowingFile& grown,
                     int64_t& zipFileSize, bool& errors) {
  // Stands outside the try so that it runs on failure too. Without it the reader would wait for
  // good for data that never comes.
  struct Finish {
    GrowingFile& g;
    ~Finish() { g.Finish(); }
  } finish{grown};
  try {
    int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(ErrnoText("cannot open", archive));
    struct stat st {};
    if (::fstat(fd, &st) == 0) zipFileSize = st.st_size;
    // On success gz takes over fd and gzclose_r closes it; only after a failure must fd be closed
    // by hand.
    gzFile gz = gzdopen(fd, "rb");
    if (!gz) {
      ::close(fd);
      throw std::runtime_error("cannot start the gzip decompressor");
    }
    struct GzCloser {
      gzFile g;
      ~GzCloser() { gzclose_r(g); }
    } closer{gz};
    // Has to precede gzdirect, which already reads from the file; zlib refuses a new buffer size
    // after that.
    gzbuffer(gz, 1 << 17);
    // zlib would pass anything that is not gzip through unchanged.
    if (gzdirect(gz)) throw std::runtime_error("not gzip data: " + archive);
    std::vector<uint8_t> block(kIoBuffer);
    int64_t total = 0;
    for (;;) {
      int n = gzread(gz, block.data(), static_cast<unsigned>(block.size()));
      int code = Z_OK;
      const char* msg = n <= 0 ? gzerror(gz, &code) : nullptr;
      // gzread answers 0 both at the end and for a stream cut short.
      if (n < 0 || (n == 0 && code != Z_OK))
        throw std::runtime_error(std::string("damaged gzip data in ") + archive + ": " + (msg ? msg : "unknown"));
      if (n == 0) break;
      for (size_t done = 0; done < static_cast<size_t>(n);) {
        ssize_t w = ::write(outFd, block.data() + done, static_cast<size_t>(n) - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error(ErrnoText("cannot write", tempFile));
        done += static_cast<size_t>(w);
      }
      total += n;
      // Reported only once the whole block is written, because the reader may fetch up to this
      // length at once.
      grown.Grew(total);
    }
  } catch (const std::exception& e) {
    LogFailure(e.what(), errors);
  }
}

void ReadContainer(Source& container, const GZipContainerOptions& opt,
                   std::vector<std::shared_ptr<GZipFileInfo>>& files, bool& errors) {
  std::string line, why;
  try {
    while (!container.AtEnd()) {
      // Passes over the line feed that closes the previous entry. The AtEnd test matters after the
      // last entry, where another ReadLine would report a cut header line.
      do {
        if (!ReadLine(container, line, why)) throw std::runtime_error(why);
      } while (line.empty() && !container.AtEnd());
      if (line.empty()) break;
      auto info = std::make_shared<GZipFileInfo>();
      // A line that does not parse, or whose length is below 1, gets no place in the list, and
      // reading goes on at the next line.
      if (!info->ParseFileInfo(line) || info->Length < 1) continue;
      files.push_back(info);
      std::string dest = opt.destFolder + info->RelativePath;
      info->LocalPath = dest;
      size_t slash = dest.rfind('/');
      std::string folder = slash == std::string::npos ? dest : dest.substr(0, slash + 1);
      // No set selects every entry, an empty set none. Names are compared with the relative path
      // as parsed, without the added extension.
      bool selected = !opt.htFiles || opt.htFiles->count(info->RelativePath) > 0;
      // The path comes from the container, so an entry such as "../x" is listed but its data is
      // skipped instead of written.
      if (selected && StaysInside(info->RelativePath)) {
        info->RestoreRequested = true;
        if (opt.writeFiles) {
          fs::create_directories(folder);
          info->Restored = WriteEntry(container, info->Length, dest + opt.extension, opt.bufferSize, errors);
          continue;
        }
      }
      container.Skip(info->Length);
    }
  } catch (const std::exception& e) {
    LogFailure(e.what(), errors);
  }
}

}  // namespace

// Needs exactly four fields, which is why packing refuses a comma in a path. Fields are stored as
// they are parsed, so the object may be partly filled when the result is false.
bool GZipFileInfo::ParseFileInfo(const std::string& fileInfo) {
  if (fileInfo.empty()) return false;
  std::vector<std::string_view> parts;
  size_t i = 0;
  for (;;) {
    size_t j = fileInfo.find(',', i);
    parts.emplace_back(fileInfo.data() + i, (j == std::string::npos ? fileInfo.size() : j) - i);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  if (parts.size() != 4) return false;
  if (!ParseInt32(parts[0], Index)) return false;
  RelativePath = Slashes(std::string(parts[1]));
  if (!GZip::ParseDate(std::string(parts[2]), ModifiedDate)) return false;
  return ParseInt32(parts[3], Length);
}

// Gives UTC in whole seconds, rounded down even before 1970. ParseDate's first form reads this
// text back.
std::string GZip::FormatDate(DateTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Accepts year-month-day, alone or with a time after a blank or "T", and month/day/year with a
// time and an optional AM or PM. A date alone means midnight. out is written only on success.
bool GZip::ParseDate(const std::string& text, DateTime& out) {
  int Y = 0, M = 0, D = 0, h = 0, m = 0, s = 0, n = 0;
  const char* c = text.c_str();
  while (*c == ' ') ++c;
  std::string rest;
  bool ok = false;
  if (std::sscanf(c, "%4d-%2d-%2d%n", &Y, &M, &D, &n) == 3) {
    const char* r = c + n;
    int k = 0;
    if (*r == 0) ok = true;
    else if ((*r == ' ' || *r == 'T') && std::sscanf(r + 1, "%2d:%2d:%2d%n", &h, &m, &s, &k) == 3) {
      r += 1 + k;
      if (*r == 'Z') ++r;
      while (*r == ' ') ++r;
      ok = *r == 0;
    }
  } else if (std::sscanf(c, "%2d/%2d/%4d %2d:%2d:%2d%n", &M, &D, &Y, &h, &m, &s, &n) == 6) {
    const char* r = c + n;
    while (*r == ' ') ++r;
    // The remainder takes care of twelve: 12 PM gives 12, 12 AM gives 0 and 3 PM gives 15. Without
    // a suffix the hour counts from 0 to 23.
    if (std::strcmp(r, "PM") == 0 && h >= 1 && h <= 12) h = h % 12 + 12, ok = true;
    else if (std::strcmp(r, "AM") == 0 && h >= 1 && h <= 12) h = h % 12, ok = true;
    else ok = *r == 0;
  }
  if (!ok || Y < 1 || M < 1 || M > 12 || D < 1 || D > 31 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60)
    return false;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A date the clock cannot hold (its ticks are nanoseconds, about 1678 to
  // 2262) is refused rather than wrapped.
  using namespace std::chrono;
  // timegm takes the fields as UTC, matching gmtime_r in FormatDate; mktime would shift them by
  // the local time zone.
  const std::time_t t = timegm(&tm);
  if (t < duration_cast<seconds>(system_clock::duration::min()).count() + 1 ||
      t > duration_cast<seconds>(system_clock::duration::max()).count() - 1)
    return false;
  out = system_clock::from_time_t(t);
  return true;
}

// Starts at the stream's current position and leaves the stream open. errors is only ever set to
// true, so the caller must initialise it.
void ReadGZipContainer(std::FILE* container, const GZipContainerOptions& opt,
                       std::vector<std::shared_ptr<GZipFileInfo>>& files, bool& errors) {
  StdioSource source(container);
  ReadContainer(source, opt, files, errors);
}

GZipResult GZip::Compress(const std::vector<std::string>& files, const std::string& lpBaseFolder,
                          const std::string& lpDestFolder, const std::string& zipFileName) {
  return Compress(files, lpBaseFolder, lpDestFolder, zipFileName, true);
}

GZipResult GZip::Compress(const std::vector<std::string>& files, const std::string& lpBaseFolder,
                          const std::string& lpDestFolder, const std::string& zipFileName, bool deleteTempFile) {
  GZipResult result;
  try {
    std::string dest = WithSlash(lpDestFolder);
    result.TempFile = dest + zipFileName + ".tmp";
    result.ZipFile = dest + zipFileName;
    // With no input the two paths are filled in, but no file is created.
    if (files.empty()) return result;
    CreateTempFile(files, lpBaseFolder, result.TempFile, result);
    // One packed file is enough for an archive, even if others failed; Errors tells the caller
    // about those.
    if (result.FileCount > 0) CreateZipFile(result.TempFile, result.ZipFile, result);
    if (deleteTempFile) {
      fs::remove(result.TempFile);
      result.TempFileDeleted = true;
    }
  } catch (const std::exception& e) {
    LogFailure(e.what(), result.Errors);
  }
  return result;
}

GZipResult GZip::Decompress(const std::string& lpSourceFolder, const std::string& lpDestFolder,
                            const std::string& zipFileName) {
  return Decompress(lpSourceFolder, lpDestFolder, zipFileName, true, true, std::nullopt, std::nullopt, 4096);
}

GZipResult GZip::Decompress(const std::string& lpSourceFolder, const std::string& lpDestFolder,
                            const std::string& zipFileName, bool writeFiles,
                            const std::optional<std::string>& addExtension) {
  return Decompress(lpSourceFolder, lpDestFolder, zipFileName, true, writeFiles, addExtension, std::nullopt, 4096);
}

// The calling thread parses while a second one inflates. The temporary file lies beside the
// archive, so the source folder must be writable.
GZipResult GZip::Decompress(const std::string& lpSrcFolder, const std::string& lpDestFolder,
                            const std::string& zipFileName, bool deleteTempFile, bool writeFiles,
                            const std::optional<std::string>& addExtension,
                            const std::optional<std::unordered_set<std::string>>& htFiles, int32_t bufferSize) {
  GZipResult result;
  std::vector<std::shared_ptr<GZipFileInfo>> list;
  try {
    std::string src = WithSlash(Slashes(lpSrcFolder));
    GZipContainerOptions opt;
    opt.destFolder = WithSlash(Slashes(lpDestFolder));
    result.TempFile = src + zipFileName + ".tmp";
    result.ZipFile = src + zipFileName;
    if (addExtension && !addExtension->empty())
      opt.extension = addExtension->front() == '.' ? *addExtension : "." + *addExtension;
    opt.writeFiles = writeFiles;
    opt.htFiles = htFiles ? &*htFiles : nullptr;
    opt.bufferSize = bufferSize;
    // The container is read while it is being decompressed: the reader
    // follows the decompressor through the temporary file.
    try {
      // The writer's descriptor comes first: it creates the file and cuts off leftovers of an
      // earlier run before the reader can see them.
      int outFd = ::open(result.TempFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (outFd < 0) throw std::runtime_error(ErrnoText("cannot create", result.TempFile));
      int inFd = ::open(result.TempFile.c_str(), O_RDONLY | O_CLOEXEC);
      if (inFd < 0) {
        ::close(outFd);
        throw std::runtime_error(ErrnoText("cannot open", result.TempFile));
      }
      GrowingFile grown;
      // The worker gets its own flag because ReadContainer may set result.Errors at the same
      // moment; one shared bool would be a data race.
      bool unzipErrors = false;
      std::thread unzip([&] { UnzipToTempFile(result.ZipFile, outFd, result.TempFile, grown, result.ZipFileSize,
                                              unzipErrors); });
      {
        GrowingSource source(inFd, grown);
        ReadContainer(source, opt, list, result.Errors);
      }
      // Must come before the worker's results are read and the descriptors closed. If the reader
      // stopped early, this still waits until the worker has inflated the rest or failed.
      unzip.join();
      struct stat st {};
      if (::fstat(outFd, &st) == 0) result.TempFileSize = st.st_size;
      if (::close(outFd) != 0) LogFailure(ErrnoText("cannot write", result.TempFile), unzipErrors);
      ::close(inFd);
      result.Errors = result.Errors || unzipErrors;
    } catch (const std::exception& e) {
      LogFailure(e.what(), result.Errors);
    }
    if (deleteTempFile) {
      try {
        fs::remove(result.TempFile);
        result.TempFileDeleted = true;
      } catch (const std::exception& e) {
        LogFailure(e.what(), result.Errors);
      }
    }
  } catch (const std::exception& e) {
    LogFailure(e.what(), result.Errors);
  }
  // Taken before the move empties list. Entries that were listed but not restored count too.
  result.FileCount = static_cast<int32_t>(list.size());
  result.Files = std::move(list);
  return result;
}

}  // namespace Core
