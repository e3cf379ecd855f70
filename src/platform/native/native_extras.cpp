/*
 * Unpacks ZIP archives, and supplies a shared random generator and a keyed XOR byte stream.
 * Extraction walks the archive twice, checking every name and then writing, so a refused name
 * leaves the disk untouched. Srand and Rand share one generator and take its lock around each use.
 * Transform and KeyByte hold no state: both derive bytes from the key index and position through
 * KeyWord, so a buffer can be processed in pieces.
 */
#include "platform/native/native_extras.h"

#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace gamenative {

namespace {

// An entry name is safe when it is relative and no step is "..". Both "/"
// and "\" count as separators here, so archives made on other systems
// cannot smuggle a step past the check.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  size_t i = 0;
  // The bound includes size() so that the step after the last separator is looked at too. "a/../b"
  // fails at its second step, while "a..b" is one four-character step and passes.
  while (i <= name.size()) {
    size_t j = name.find_first_of("/\\", i);
    if (j == std::string::npos) j = name.size();
    if (name.compare(i, j - i, "..") == 0 && j - i == 2) return false;
    i = j + 1;
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};


}  // namespace

bool ExtractZip(const std::string& source, const std::string& dest) {
  if (source.empty() || dest.empty()) return false;
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(zip_open(source.c_str(), ZIP_RDONLY, &err));
  if (!za) return false;
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (!n || !SafeEntryName(n)) return false;
    names.emplace_back(n);
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root(dest);
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) return false;
  std::vector<uint8_t> buf(1 << 16);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    fs::path target = root / name;
    // back() needs a non-empty name, which the first pass has ensured.
    if (name.back() == '/') {
      fs::create_directories(target, ec);
      if (ec) return false;
      continue;
    }
    // An archive may hold "a/b.txt" with no entry for "a/", so parents are made for each file.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
    zip_file_t* zf = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (!zf) return false;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    while (ok) {
      zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
      if (n < 0) ok = false;
      if (n <= 0) break;
      ok = files::WriteAll(fd, buf.data(), static_cast<size_t>(n));
    }
    zip_fclose(zf);
    // A file system may report a failed write only at close, so that counts as failure too. Files
    // already written stay on disk.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok) return false;
  }
  return true;
}

namespace {

constexpr uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr uint64_t kPcgIncrement = 1442695040888963407ULL;

struct Pcg32 {
  uint64_t state = 0x853c49e6748fea9bULL;
  std::mutex mu;
  uint32_t Next() {
    uint64_t old = state;
    state = old * kPcgMultiplier + kPcgIncrement;
    auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask covers rot 0, where a shift by 32 would be undefined: both halves then equal
    // xorshifted.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  }
  // The first Next turns state 0 into the increment, and the second mixes in the added seed. The
  // caller holds mu, which neither Seed nor Next takes.
  void Seed(uint64_t seed) {
    state = 0;
    Next();
    state += seed;
    Next();
  }
};

Pcg32& Generator() {
  static Pcg32 g;
  return g;
}

uint64_t Mix64(uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

uint64_t KeyWord(int32_t keyIndex, uint64_t block) {
  // Going through uint32_t stops sign extension: index -1 enters as 0xFFFFFFFF.
  return Mix64((static_cast<uint64_t>(static_cast<uint32_t>(keyIndex)) * 0x9E3779B97F4A7C15ULL) ^ block);
}

}  // namespace

void Srand(uint32_t seed, bool ignoreSeed) {
  uint64_t s = seed;
  if (ignoreSeed) {
    std::random_device rd;
    s = (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  Pcg32& g = Generator();
  std::lock_guard lk(g.mu);
  g.Seed(s);
}

uint32_t Rand() {
  Pcg32& g = Generator();
  std::lock_guard lk(g.mu);
  return g.Next();
}

uint8_t KeyByte(int32_t keyIndex, int64_t position) {
  auto p = static_cast<uint64_t>(position);
  // Position 10 is block 1, byte 2, so the word is shifted right by 16.
  return static_cast<uint8_t>(KeyWord(keyIndex, p >> 3) >> (8 * (p & 7)));
}

// Works in place when dest equals src, as each byte is read before its own slot is written. With
// startKeyIndex 5 and size 20, the head takes 3 bytes, two words take 16 and the tail takes 1.
void Transform(const uint8_t* src, uint8_t* dest, int32_t size, int32_t keyIndex, int32_t startKeyIndex) {
  if (!src || !dest || size <= 0) return;
  int64_t pos = startKeyIndex;
  int32_t i = 0;
  // Head up to a block boundary, then whole 8-byte key words.
  for (; i < size && (static_cast<uint64_t>(pos) & 7) != 0; ++i, ++pos) dest[i] = src[i] ^ KeyByte(keyIndex, pos);
  while (size - i >= 8) {
    uint64_t k = KeyWord(keyIndex, static_cast<uint64_t>(pos) >> 3);
    // Low byte first, matching KeyByte on any host byte order.
    for (int b = 0; b < 8; ++b) dest[i + b] = src[i + b] ^ static_cast<uint8_t>(k >> (8 * b));
    i += 8;
    pos += 8;
  }
  for (; i < size; ++i, ++pos) dest[i] = src[i] ^ KeyByte(keyIndex, pos);
}

}  // namespace gamenative
