#include "storage/file_stream_native.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "platform/replay/replay.h"

namespace Core {

namespace {

namespace fs = std::filesystem;

// The library's entry points, resolved once.
struct Api {
  void (*SetContentRoot)(const char*);
  void (*Initialize)();
  void (*Cleanup)();
  void (*InitializeObb)(const char*);
  intptr_t (*OpenFile)(const char*, int32_t);
  int32_t (*ReadFile)(intptr_t, uint8_t*, int32_t, int32_t);
  int32_t (*WriteFile)(intptr_t, const uint8_t*, int32_t);
  int32_t (*SeekFile)(intptr_t, int32_t, int32_t);
  void (*CloseFile)(intptr_t);
  int32_t (*GetFileSize)(intptr_t);
  int32_t (*PathExists)(const char*, int32_t);
  void (*Srand)(uint32_t, int32_t);
  uint32_t (*Rand)();
  int32_t (*ExtractZip)(const char*, const char*);
  uint32_t (*Crc32)(uint32_t, const uint8_t*, uint32_t);
  void (*Encrypt)(const void*, void*, int32_t, int32_t, int32_t);
  void (*Decrypt)(const void*, void*, int32_t, int32_t, int32_t);
};

// The cast checks nothing, so each slot's declared type has to agree with the signature the
// library exports. A missing symbol throws, which makes the whole table unusable rather than
// leaving one null slot to crash later.
template <class F>
void Bind(void* lib, const char* name, F& slot) {
  void* sym = dlsym(lib, name);
  if (!sym) throw engine::TracedError(std::string("native library ") + FileStreamNative::LIBNAME + " lacks " + name);
  slot = reinterpret_cast<F>(sym);
}

// The library by its name through the system's search, else beside the
// executable, else in the folder it was built in.
void* OpenLibrary() {
  void* lib = dlopen(FileStreamNative::LIBNAME, RTLD_NOW | RTLD_LOCAL);
  if (lib) return lib;
  std::error_code ec;
  // With the error code overload an unreadable link just drops this folder from the search instead
  // of throwing.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::vector<fs::path> dirs;
  if (!ec) dirs.push_back(exe.parent_path());
#ifdef GC_NATIVE_BUILD_DIR
  dirs.emplace_back(GC_NATIVE_BUILD_DIR);
#endif
  for (const auto& d : dirs) {
    fs::path candidate = d / FileStreamNative::LIBNAME;
    if (!fs::is_regular_file(candidate, ec)) continue;
    lib = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib) return lib;
  }
  // dlerror describes the latest failure, which by now may concern one of the candidate folders;
  // repeating the search by name makes the text speak of that search.
  return dlopen(FileStreamNative::LIBNAME, RTLD_NOW | RTLD_LOCAL);  // for its error text
}

// The load is tried once per process. The lambda records a failure and returns normally, so
// call_once counts it as done and later calls throw the stored text without searching again.
void* Library() {
  static void* lib = nullptr;
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    lib = OpenLibrary();
    if (!lib) {
      const char* e = dlerror();
      failure = std::string("cannot load native library ") + FileStreamNative::LIBNAME + ": " + (e ? e : "unknown");
    }
  });
  if (!lib) throw engine::TracedError(failure);
  return lib;
}

// Resolving has its own once flag, apart from the one in Library, so LibraryHandle still works
// when an entry point is missing. Exceptions are caught inside the lambda because one escaping
// call_once would leave the flag unset and the next call would repeat the work.
const Api& Native() {
  static Api api;
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    void* lib = nullptr;
    try {
      lib = Library();
    } catch (const std::exception& e) {
      failure = e.what();
      return;
    }
    try {
      Bind(lib, "GameSetContentRoot", api.SetContentRoot);
      Bind(lib, "GameInitialize", api.Initialize);
      Bind(lib, "GameCleanup", api.Cleanup);
      Bind(lib, "GameInitializeObb", api.InitializeObb);
      Bind(lib, "GameOpenFile", api.OpenFile);
      Bind(lib, "GameReadFile", api.ReadFile);
      Bind(lib, "GameWriteFile", api.WriteFile);
      Bind(lib, "GameSeekFile", api.SeekFile);
      Bind(lib, "GameCloseFile", api.CloseFile);
      Bind(lib, "GameGetFileSize", api.GetFileSize);
      Bind(lib, "GamePathExists", api.PathExists);
      Bind(lib, "GameSrand", api.Srand);
      Bind(lib, "GameRand", api.Rand);
      Bind(lib, "GameExtractZip", api.ExtractZip);
      Bind(lib, "GameCrc32", api.Crc32);
      Bind(lib, "GameEncrypt", api.Encrypt);
      Bind(lib, "GameDecrypt", api.Decrypt);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  // A table that was only partly filled never gets out, since any failed Bind has set the text
  // tested here. The text changes only inside call_once, so it can be read without a lock.
  if (!failure.empty()) throw engine::TracedError(failure);
  return api;
}

}  // namespace

void* FileStreamNative::LibraryHandle() { return Library(); }

namespace {

// How many bytes fit in `buf` from `offset`, limited to `len`; 0 when the
// offset lies outside.
int32_t Room(size_t bufSize, int64_t offset, int64_t len) {
  // For a buffer of 10 bytes, offset 6 and length 8 give min(8, 4) = 4, while offset 10 gives 0.
  // The subtraction is done in 64 bits, and the result fits int32_t as long as len does.
  if (offset < 0 || len <= 0 || static_cast<uint64_t>(offset) >= bufSize) return 0;
  return static_cast<int32_t>(std::min<int64_t>(len, static_cast<int64_t>(bufSize) - offset));
}

// The native library and the system calls take C strings: a path holding a
// NUL would be cut there and name another file. Such paths name nothing.
bool BadPath(const std::string& path) { return path.find('\0') != std::string::npos; }
// The pointer refers to the string's own storage, so it is good only while `path` lives and stays
// unchanged.
const char* PathOrNothing(const std::string& path) { return BadPath(path) ? "" : path.c_str(); }

// Only the latest star is remembered: on a mismatch it swallows one more byte and matching resumes
// just after it. With "*.ab" against "x.a.ab", the try at the first dot fails on the second dot,
// mark moves on, and the try at the second dot reaches the end. A '?' stands for one byte, so a
// multi-byte UTF-8 character needs several.
bool MatchFrom(const std::string& p, size_t pi, const std::string& s, size_t si) {
  // Iterative glob with single-star backtracking.
  size_t star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars were skipped because they match an empty rest, so "ab*" accepts "ab"; other
  // leftover pattern characters mean no match.
  return pi == p.size();
}

// Gives nullopt when `dir` is not a directory, but an empty list when nothing in it matches.
std::optional<std::vector<std::string>> List(const std::string& dir, const std::string& pattern, SearchOpt opt,
                                             bool wantDirs) {
  if (BadPath(dir) || !fs::is_directory(dir)) return std::nullopt;
  std::vector<std::string> out;
  auto consider = [&](const fs::directory_entry& e) {
    bool isDir = e.is_directory();
    // When files are wanted, this also drops entries that are neither folder nor regular file,
    // such as sockets and devices.
    if (isDir != wantDirs || (!isDir && !e.is_regular_file())) return;
    // The pattern sees only the last path component, so a recursive search cannot select by parent
    // folder.
    if (!WildcardMatch(pattern, e.path().filename().string())) return;
    out.push_back((fs::path(dir) / fs::relative(e.path(), dir)).string());
  };
  if (opt == SearchOpt::AllDirectories) {
    // By default this iterator does not descend into folders reached through symbolic links.
    for (const auto& e : fs::recursive_directory_iterator(dir)) consider(e);
  } else {
    for (const auto& e : fs::directory_iterator(dir)) consider(e);
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

void Move(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  // A rename cannot cross file systems, so the content is copied instead. The source is removed
  // only after the copy has returned, so a copy that throws leaves it in place.
  if (ec == std::errc::cross_device_link) {
    fs::copy(from, to, fs::copy_options::recursive);
    fs::remove_all(from);
  } else if (ec) {
    throw fs::filesystem_error("move", from, to, ec);
  }
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) { return MatchFrom(pattern, 0, name, 0); }

void FileStreamNative::GameInitialize() { Native().Initialize(); }
void FileStreamNative::GameCleanup() { Native().Cleanup(); }
void FileStreamNative::GameInitializeObb(const std::string& path) { Native().InitializeObb(PathOrNothing(path)); }
NativeFileHandle FileStreamNative::GameOpenFile(const std::string& path, int32_t mode) {
  return BadPath(path) ? 0 : Native().OpenFile(path.c_str(), mode);
}
// Here `offset` counts into `buf`, which is never enlarged: a request past its end is shortened,
// and one with no room returns 0 without calling the library.
int32_t FileStreamNative::GameReadFile(NativeFileHandle fp, ByteArray& buf, int32_t offset, int32_t len) {
  int32_t n = Room(buf.size(), offset, len);
  return n > 0 ? Native().ReadFile(fp, buf.data(), offset, n) : 0;
}
// Nothing is clamped in this overload; the caller must guarantee that `buf` has room for the range
// described by `offset` and `len`.
int32_t FileStreamNative::GameReadFile(NativeFileHandle fp, uint8_t* buf, int32_t offset, int32_t len) {
  return Native().ReadFile(fp, buf, offset, len);
}
int32_t FileStreamNative::GameWriteFile(NativeFileHandle fp, const ByteArray& buf, int32_t size) {
  int32_t n = Room(buf.size(), 0, size);
  return n > 0 ? Native().WriteFile(fp, buf.data(), n) : 0;
}
int32_t FileStreamNative::GameSeekFile(NativeFileHandle fp, int32_t offset, int32_t origin) {
  return Native().SeekFile(fp, offset, origin);
}
void FileStreamNative::GameCloseFile(NativeFileHandle fp) { Native().CloseFile(fp); }
int32_t FileStreamNative::GameGetFileSize(NativeFileHandle fp) { return Native().GetFileSize(fp); }
bool FileStreamNative::GamePathExists(const std::string& path, int32_t flags) {
  return !BadPath(path) && Native().PathExists(path.c_str(), flags) != 0;
}
void FileStreamNative::GameSrand(uint32_t seed, bool ignoreSeed) { Native().Srand(seed, ignoreSeed ? 1 : 0); }
uint32_t FileStreamNative::GameRand() { return Native().Rand(); }
bool FileStreamNative::GameExtractZip(const std::string& sourceFile, const std::string& destPath) {
  return !BadPath(sourceFile) && !BadPath(destPath) && Native().ExtractZip(sourceFile.c_str(), destPath.c_str()) != 0;
}
uint32_t FileStreamNative::GameCrc32(uint32_t seed, const ByteArray& buf, uint32_t len) {
  // A length beyond the vector is cut to its size, so an empty vector goes in as a null pointer
  // with length 0.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, buf.size()));
  return Native().Crc32(seed, buf.empty() ? nullptr : buf.data(), n);
}
uint32_t FileStreamNative::GameCrc32(const ByteArray& buf, uint32_t len) { return GameCrc32(0xFFFFFFFFu, buf, len); }
// `dest` grows when it is too small but never shrinks, so bytes after the processed ones keep
// their old values. `size` is cut to the length of `src`, and if nothing remains `dest` is left
// untouched.
void FileStreamNative::GameEncrypt(const ByteArray& src, ByteArray& dest, int32_t size, int32_t keyIndex,
                                   int32_t startKeyIndex) {
  int32_t n = Room(src.size(), 0, size);
  if (n <= 0) return;
  if (dest.size() < static_cast<size_t>(n)) dest.resize(static_cast<size_t>(n));
  Native().Encrypt(src.data(), dest.data(), n, keyIndex, startKeyIndex);
}
// Sizing follows the vector form of GameEncrypt. As no length is returned, the caller must track
// it and not rely on dest.size().
void FileStreamNative::GameDecrypt(const ByteArray& src, ByteArray& dest, int32_t size, int32_t keyIndex,
                                   int32_t startKeyIndex) {
  int32_t n = Room(src.size(), 0, size);
  if (n <= 0) return;
  if (dest.size() < static_cast<size_t>(n)) dest.resize(static_cast<size_t>(n));
  Native().Decrypt(src.data(), dest.data(), n, keyIndex, startKeyIndex);
}
// The pointer forms pass everything on unchecked, so both blocks must be valid for `size` bytes.
void FileStreamNative::GameEncrypt(const void* src, void* dest, int32_t size, int32_t keyIndex,
                                   int32_t startKeyIndex) {
  Native().Encrypt(src, dest, size, keyIndex, startKeyIndex);
}
void FileStreamNative::GameDecrypt(const void* src, void* dest, int32_t size, int32_t keyIndex,
                                   int32_t startKeyIndex) {
  Native().Decrypt(src, dest, size, keyIndex, startKeyIndex);
}
void FileStreamNative::GameSetContentRoot(const std::string& path) { Native().SetContentRoot(PathOrNothing(path)); }

void FileStreamNative::Init() {
  // Fetching the table first means a library that cannot be loaded throws before any state is set.
  const Api& api = Native();
  // Without a current runtime the content root is simply not set, and initialization still goes
  // ahead.
  if (engine::Runtime* rt = engine::Runtime::Current()) api.SetContentRoot(PathOrNothing(rt->Config().contentRoot));
  api.Initialize();
}

void FileStreamNative::Destroy() { GameCleanup(); }

NativeFileHandle FileStreamNative::OpenFile(const std::string& fileName) { return GameOpenFile(fileName, 0); }
void FileStreamNative::CloseFile(NativeFileHandle f) { GameCloseFile(f); }
int32_t FileStreamNative::GetFileSize(NativeFileHandle f) { return GameGetFileSize(f); }
int32_t FileStreamNative::SeekFile(NativeFileHandle f, int32_t offset, int32_t origin) {
  return GameSeekFile(f, offset, origin);
}
int32_t FileStreamNative::ReadFileData(NativeFileHandle f, ByteArray& buff, int32_t offset, int32_t size) {
  return GameReadFile(f, buff, offset, size);
}

// Returns the file's length, or -1 when it cannot be opened. Callers must use that length and not
// data->size(), because the buffer may be larger; for an empty file `data` stays as it was.
int32_t FileStreamNative::ReadFileData(const std::string& fileName, NullableBytes& data) {
  NativeFileHandle f = GameOpenFile(fileName, 0);
  if (f == 0) return -1;
  int32_t len = GameGetFileSize(f);
  if (len > 0) {
    // A buffer that is already large enough is reused, which saves an allocation when many files
    // are read in turn, but leaves earlier content behind the new bytes.
    if (!data || data->size() < static_cast<size_t>(len)) {
      // Rounds up to a multiple of 8: a length of 13 gives 20, and clearing the low three bits
      // leaves 16. The padding starts as zeros.
      size_t rounded = (static_cast<size_t>(len) + 7) & ~static_cast<size_t>(7);
      data.emplace(rounded, 0);
    }
    GameReadFile(f, data->data(), 0, len);
  }
  GameCloseFile(f);
  return len;
}

// An empty file and one that cannot be opened both give nullopt, since the vector is created only
// for a positive length. Unlike the overload above, its size is exactly that length.
NullableBytes FileStreamNative::ReadFileData(const std::string& fileName) {
  NativeFileHandle f = GameOpenFile(fileName, 0);
  if (f == 0) return std::nullopt;
  int32_t len = GameGetFileSize(f);
  NullableBytes out;
  if (len > 0) {
    out.emplace(static_cast<size_t>(len));
    GameReadFile(f, out->data(), 0, len);
  }
  GameCloseFile(f);
  return out;
}

std::string FileStreamNative::ReadFileDataAsString(const std::string& fileName) {
  NullableBytes d = ReadFileData(fileName);
  if (!d) return {};
  return std::string(d->begin(), d->end());
}

// A file exists here if the library can open it, whereas DirExist asks the file system directly.
bool FileStreamNative::FileExist(const std::string& path) {
  NativeFileHandle f = GameOpenFile(path, 0);
  bool found = f != 0;
  GameCloseFile(f);
  return found;
}

void FileStreamNative::DeleteFile(const std::string& path) {
  // A missing file or a folder is ignored silently; a removal the system refuses throws.
  if (!BadPath(path) && fs::is_regular_file(path)) fs::remove(path);
}

// False means a path with a NUL or an existing target that may not be replaced; file-system errors
// throw instead.
bool FileStreamNative::RenameFile(const std::string& oldName, const std::string& newName, bool deleteExist) {
  if (BadPath(oldName) || BadPath(newName)) return false;
  if (fs::is_regular_file(newName)) {
    if (!deleteExist) return false;
    fs::remove(newName);
  }
  Move(oldName, newName);
  return true;
}

std::optional<std::vector<std::string>> FileStreamNative::GetFiles(const std::string& dir, const std::string& pattern,
                                                                   SearchOpt opt) {
  return List(dir, pattern, opt, false);
}

std::optional<std::vector<std::string>> FileStreamNative::GetDirectories(const std::string& dir,
                                                                         const std::string& pattern, SearchOpt opt) {
  return List(dir, pattern, opt, true);
}

bool FileStreamNative::DirExist(const std::string& path) { return !BadPath(path) && fs::is_directory(path); }

// Missing parents are created too, and a folder that already exists is no error.
void FileStreamNative::MakeDir(const std::string& path) {
  if (BadPath(path)) throw fs::filesystem_error("MakeDir", std::make_error_code(std::errc::invalid_argument));
  fs::create_directories(path);
}

void FileStreamNative::DeleteDir(const std::string& path, bool recursive) {
  if (BadPath(path) || !fs::is_directory(path)) return;
  if (recursive) fs::remove_all(path);
  else fs::remove(path);
}

bool FileStreamNative::RenameDir(const std::string& oldName, const std::string& newName, bool deleteExist) {
  if (BadPath(oldName) || BadPath(newName)) return false;
  if (fs::is_directory(newName)) {
    if (!deleteExist) return false;
    // The old target goes with all its contents, because a rename onto a folder that is not empty
    // fails.
    fs::remove_all(newName);
  }
  Move(oldName, newName);
  return true;
}

void FileStreamNative::Srand() {
  if (!replay::On()) return GameSrand(0, true);
  // A seed of the machine's randomness, kept by the recorder.
  GameSrand(static_cast<uint32_t>(replay::Int(replay::Door::NativeSeed, [] { return std::random_device{}(); })), false);
}
void FileStreamNative::Srand(int32_t seed) { GameSrand(static_cast<uint32_t>(seed), false); }

float FileStreamNative::Rand() {
  // Yields steps of one millionth from 0 to 0.999999, never 1: a raw 2500000 leaves 500000 and
  // gives 0.5.
  return static_cast<float>(GameRand() % 1000000u) / 1000000.0f;
}

int32_t FileStreamNative::Rand(int32_t m) {
  // Returns without drawing, so the generator does not advance. Otherwise the result lies in 1 to
  // m: for m = 6 a raw 20 leaves 2 and gives 3.
  if (m < 2) return 1;
  return static_cast<int32_t>(GameRand() % static_cast<uint32_t>(m) + 1u);
}

int32_t FileStreamNative::Rand(int32_t m, int32_t n) {
  if (n <= m) return m;
  // Both ends are included. Unsigned arithmetic wraps where signed would overflow: m = -2 and n =
  // 2 give a span of 5, and a raw 13 leaves 3, so the result is 1.
  uint32_t span = static_cast<uint32_t>(n) - static_cast<uint32_t>(m) + 1u;
  uint32_t r = GameRand();
  // The full int32_t range has 2^32 values, which wraps the span to 0; the raw number is then used
  // as it is, avoiding a division by zero.
  return static_cast<int32_t>(static_cast<uint32_t>(m) + (span == 0 ? r : r % span));
}

}  // namespace Core
