// A VM for a recorded or replayed run: one that behaves the same in every
// run of the same input, with the readings a script can make of the outside
// world going through the recorder.
//
// Three things of a stock VM differ from run to run without any input: the
// seed of its string hashes (taken from addresses and the time), which
// decides the order in which `pairs` walks string keys; the addresses of its
// objects, which decide that order for table, function and userdata keys and
// what tostring shows; and the seed of math.random. The VM made here takes
// its memory from a region at a fixed address, handed out in the same order
// every run, and its string hashes are redone with a fixed seed right after
// the VM is made, before anything but the VM's own fixed strings exists.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/lua/luabind.h"
#include "platform/lua/replay_doors.h"
#include "platform/replay/replay.h"

namespace luabind::detail {

namespace {

// ---------------------------------------------------------------- memory

// Blocks in size classes (16-byte steps up to 1 KiB, then four steps per
// power of two), each class with its free list; new blocks are cut from
// the region in order. Lua tells the size of every block it gives back, so
// blocks carry no header. One thread (the one that runs the VMs).
class Arena {
 public:
  static Arena* Get() {
    static Arena* a = Make();
    return a;
  }

  void* Allocate(size_t n) {
    const unsigned c = Class(n);
    if (c >= kClasses) return nullptr;
    if (void* p = free_[c]) {
      free_[c] = *static_cast<void**>(p);
      return p;
    }
    const size_t size = ClassSize(c);
    if (size > end_ - next_) return nullptr;
    void* p = reinterpret_cast<void*>(next_);
    next_ += size;
    return p;
  }

  void Free(void* p, size_t n) {
    const unsigned c = Class(n);
    if (ClassSize(c) >= (1u << 20)) madvise(p, ClassSize(c), MADV_DONTNEED);  // its pages back; the range stays
    *static_cast<void**>(p) = free_[c];
    free_[c] = p;
  }

  bool SameBlock(size_t a, size_t b) const { return Class(a) == Class(b); }

 private:
  static constexpr uintptr_t kBase = 0x300000000000ull;  // clear of the sanitizers' shadow memory
  static constexpr size_t kSize = 64ull << 30;           // reserved, not committed
  static constexpr unsigned kSmall = 64;                  // 16 .. 1024
  static constexpr unsigned kClasses = kSmall + 4 * 30;

  static Arena* Make() {
    void* p = mmap(reinterpret_cast<void*>(kBase), kSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (p != reinterpret_cast<void*>(kBase)) {  // a kernel without MAP_FIXED_NOREPLACE
      munmap(p, kSize);
      return nullptr;
    }
    return new Arena(reinterpret_cast<uintptr_t>(p));
  }
  explicit Arena(uintptr_t base) : next_(base), end_(base + kSize) {}

  static unsigned Class(size_t n) {
    if (n <= 16 * kSmall) return n == 0 ? 0 : static_cast<unsigned>((n - 1) / 16);
    // Above 1 KiB: 2^k * (1 + q/4), q = 1..4.
    unsigned k = 63 - static_cast<unsigned>(__builtin_clzll(n - 1));  // 2^k < n <= 2^(k+1)
    const size_t step = (size_t{1} << k) / 4;
    const unsigned q = static_cast<unsigned>((n - 1 - (size_t{1} << k)) / step);  // 0..3
    return kSmall + (k - 10) * 4 + q;
  }
  static size_t ClassSize(unsigned c) {
    if (c < kSmall) return 16 * (c + 1);
    const unsigned k = 10 + (c - kSmall) / 4, q = (c - kSmall) % 4;
    return (size_t{1} << k) + (q + 1) * ((size_t{1} << k) / 4);
  }

  uintptr_t next_, end_;
  void* free_[kClasses] = {};
};

void* ArenaAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  Arena* a = static_cast<Arena*>(ud);
  if (nsize == 0) {
    if (ptr) a->Free(ptr, osize);
    return nullptr;
  }
  if (!ptr) return a->Allocate(nsize);
  if (a->SameBlock(osize, nsize)) return ptr;
  void* n = a->Allocate(nsize);
  if (!n) return nullptr;
  std::memcpy(n, ptr, osize < nsize ? osize : nsize);
  a->Free(ptr, osize);
  return n;
}

// ---------------------------------------------------------------- string hashes

// The VM's own layout (Lua 5.4.4); every assumption is checked against what
// the VM holds before anything is changed.
static_assert(LUA_VERSION_NUM == 504, "the string-hash reseeding knows Lua 5.4 only");

struct TStringHead {  // TString
  void* next;
  unsigned char tt, marked, extra, shrlen;
  unsigned int hash;
  TStringHead* hnext;
  char contents[1];
};
constexpr size_t kGlobalOfState = 24;   // lua_State.l_G
constexpr size_t kStrtOfGlobal = 48;    // global_State.strt
constexpr size_t kSeedOfGlobal = 96;    // global_State.seed
constexpr unsigned char kShortString = 4;  // LUA_VSHRSTR
constexpr unsigned int kFixedSeed = 0x5eed1234u;

struct StringTable {
  TStringHead** hash;
  int nuse, size;
};

unsigned int HashString(const char* s, size_t l, unsigned int seed) {
  unsigned int h = seed ^ static_cast<unsigned int>(l);
  for (; l > 0; l--) h ^= ((h << 5) + (h >> 2) + static_cast<unsigned char>(s[l - 1]));
  return h;
}

// True when the string hashes were redone with the fixed seed.
bool Reseed(lua_State* L) {
  char* g = *reinterpret_cast<char**>(reinterpret_cast<char*>(L) + kGlobalOfState);
  void* ud = nullptr;
  lua_Alloc f = lua_getallocf(L, &ud);
  if (!g || *reinterpret_cast<lua_Alloc*>(g) != f || *reinterpret_cast<void**>(g + sizeof(void*)) != ud) return false;
  auto* strt = reinterpret_cast<StringTable*>(g + kStrtOfGlobal);
  unsigned int& seed = *reinterpret_cast<unsigned int*>(g + kSeedOfGlobal);
  if (strt->size <= 0 || strt->size > (1 << 20) || (strt->size & (strt->size - 1)) || strt->nuse <= 0 ||
      strt->nuse > 4096)
    return false;
  std::vector<TStringHead*> all;
  for (int i = 0; i < strt->size; ++i) {
    for (TStringHead* ts = strt->hash[i]; ts; ts = ts->hnext) {
      if (all.size() > static_cast<size_t>(strt->nuse) || ts->tt != kShortString || ts->shrlen > 40 ||
          ts->contents[ts->shrlen] != 0 || ts->hash != HashString(ts->contents, ts->shrlen, seed) ||
          static_cast<int>(ts->hash & static_cast<unsigned>(strt->size - 1)) != i)
        return false;
      all.push_back(ts);
    }
  }
  if (all.size() != static_cast<size_t>(strt->nuse)) return false;
  // The layout holds: every string again, under the fixed seed, in the order
  // they were found.
  seed = kFixedSeed;
  for (int i = 0; i < strt->size; ++i) strt->hash[i] = nullptr;
  for (TStringHead* ts : all) {
    ts->hash = HashString(ts->contents, ts->shrlen, seed);
    TStringHead*& head = strt->hash[ts->hash & static_cast<unsigned>(strt->size - 1)];
    ts->hnext = head;
    head = ts;
  }
  return true;
}

int Panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "error object is not a string");
  std::fflush(stderr);
  return 0;  // the VM aborts
}

// Warnings as the standard library handles them: off until "@on".
struct Warn {
  bool on = false, cont = false;
};
void WarnF(void* ud, const char* msg, int tocont) {
  Warn& w = *static_cast<Warn*>(ud);
  if (!w.cont && !tocont && msg[0] == '@') {
    if (std::strcmp(msg, "@on") == 0) w.on = true;
    if (std::strcmp(msg, "@off") == 0) w.on = false;
    return;
  }
  if (w.on) {
    if (!w.cont) std::fputs("Lua warning: ", stderr);
    std::fputs(msg, stderr);
    if (!tocont) std::fputs("\n", stderr);
    std::fflush(stderr);
  }
  w.cont = tocont != 0;
}

// ---------------------------------------------------------------- readings

using replay::Door;

std::string ToText(lua_State* L, int i) {
  size_t n = 0;
  const char* s = luaL_tolstring(L, i, &n);
  std::string out(s, n);
  lua_pop(L, 1);
  return out;
}

// The script's print, with the line going into the frame's digest.
int Print(lua_State* L) {
  const int n = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) line += '\t';
    line += ToText(L, i);
  }
  replay::Produced(replay::Stream::Prints, line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// Calls the original library function (upvalue 1) with the arguments and
// keeps its results: nil, booleans, numbers and strings, and tables of
// those (os.date("*t")).
void Encode(lua_State* L, int i, std::string& out) {
  switch (lua_type(L, i)) {
    case LUA_TNIL: out += 'n'; return;
    case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? 't' : 'f'; return;
    case LUA_TNUMBER:
      if (lua_isinteger(L, i)) {
        out += 'i';
        replay::PutU64(out, static_cast<uint64_t>(lua_tointeger(L, i)));
      } else {
        out += 'd';
        replay::PutF64(out, lua_tonumber(L, i));
      }
      return;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, i, &n);
      out += 's';
      replay::PutBytes(out, std::string_view(s, n));
      return;
    }
    case LUA_TTABLE: {
      out += 'T';
      std::string fields;
      uint64_t count = 0;
      i = lua_absindex(L, i);
      // Sorted by key text, so that the recording is the same whatever
      // order the table holds them in.
      std::vector<std::pair<std::string, std::string>> kv;
      lua_pushnil(L);
      while (lua_next(L, i)) {
        std::string k, v;
        Encode(L, -2, k);
        Encode(L, -1, v);
        kv.emplace_back(std::move(k), std::move(v));
        lua_pop(L, 1);
      }
      std::sort(kv.begin(), kv.end());
      for (auto& [k, v] : kv) {
        fields += k;
        fields += v;
        ++count;
      }
      replay::PutVarint(out, count);
      out += fields;
      return;
    }
    default: out += 'n'; return;  // nothing else comes from these functions
  }
}

bool Decode(lua_State* L, replay::Cursor& c) {
  uint8_t t = 0;
  if (!c.U8(t)) return false;
  uint64_t u = 0;
  double d = 0;
  std::string s;
  switch (t) {
    case 'n': lua_pushnil(L); return true;
    case 't': lua_pushboolean(L, 1); return true;
    case 'f': lua_pushboolean(L, 0); return true;
    case 'i':
      if (!c.U64(u)) return false;
      lua_pushinteger(L, static_cast<lua_Integer>(u));
      return true;
    case 'd':
      if (!c.F64(d)) return false;
      lua_pushnumber(L, d);
      return true;
    case 's':
      if (!c.Bytes(s)) return false;
      lua_pushlstring(L, s.data(), s.size());
      return true;
    case 'T': {
      if (!c.Varint(u) || u > 4096) return false;
      lua_createtable(L, 0, static_cast<int>(u));
      for (uint64_t k = 0; k < u; ++k) {
        if (!Decode(L, c) || !Decode(L, c)) return false;
        lua_rawset(L, -3);
      }
      return true;
    }
    default: return false;
  }
}

// Pushes the results of a library function whose results are outside
// readings (upvalue 1 is the original, upvalue 2 its door) and answers their
// number, or pushes the error it raised and answers -1.
int PushRecorded(lua_State* L) {
  const int args = lua_gettop(L);
  const auto door = static_cast<Door>(lua_tointeger(L, lua_upvalueindex(2)));
  const std::string kept = replay::Value(door, [&] {
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= args; ++i) lua_pushvalue(L, i);
    std::string out;
    if (lua_pcall(L, args, LUA_MULTRET, 0) != LUA_OK) {
      out += 'e';
      replay::PutBytes(out, ToText(L, -1));
      lua_settop(L, args);
      return out;
    }
    const int results = lua_gettop(L) - args;
    out += 'r';
    replay::PutVarint(out, static_cast<uint64_t>(results));
    for (int i = 1; i <= results; ++i) Encode(L, args + i, out);
    lua_settop(L, args);
    return out;
  });
  lua_settop(L, args);
  const std::string bad = std::string("a recorded ") + replay::DoorName(door) + " does not decode";
  replay::Cursor c(kept);
  uint8_t how = 0;
  uint64_t results = 0;
  std::string error;
  if (!c.U8(how)) replay::Diverge(bad);
  if (how == 'e') {
    if (!c.Bytes(error)) replay::Diverge(bad);
    lua_pushlstring(L, error.data(), error.size());
    return -1;
  }
  if (how != 'r' || !c.Varint(results) || results > 64 || !lua_checkstack(L, static_cast<int>(results) + 4))
    replay::Diverge(bad);
  for (uint64_t i = 0; i < results; ++i)
    if (!Decode(L, c)) replay::Diverge(bad);
  return static_cast<int>(results);
}

int Recorded(lua_State* L) {
  const int n = PushRecorded(L);  // nothing of C++ is alive past here when the error is raised
  return n < 0 ? lua_error(L) : n;
}

void Wrap(lua_State* L, const char* lib, const char* name, Door door) {
  lua_getglobal(L, lib);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, name);
  lua_pushinteger(L, static_cast<lua_Integer>(door));
  lua_pushcclosure(L, &Recorded, 2);
  lua_setfield(L, -2, name);
  lua_pop(L, 1);
}

}  // namespace

lua_State* NewRecordedState() {
  Arena* a = Arena::Get();
  lua_State* L = a ? lua_newstate(&ArenaAlloc, a) : luaL_newstate();
  if (!L) return nullptr;
  if (a) {
    lua_atpanic(L, &Panic);
    static Warn warn;
    lua_setwarnf(L, &WarnF, &warn);
  }
  if (!Reseed(L))
    std::fprintf(stderr, "gamehost: this Lua's string hashes cannot be fixed; pairs() order may differ in a replay\n");
  if (!a) std::fprintf(stderr, "gamehost: no fixed memory region for Lua; pairs() order may differ in a replay\n");
  return L;
}

void InstallRecordedDoors(lua_State* L) {
  lua_pushcfunction(L, &Print);
  lua_setglobal(L, "print");
  Wrap(L, "os", "time", Door::OsTime);
  Wrap(L, "os", "clock", Door::OsClock);
  Wrap(L, "os", "date", Door::OsDate);
  Wrap(L, "os", "getenv", Door::OsGetenv);
  Wrap(L, "os", "tmpname", Door::OsGetenv);
  // math.random from a recorded seed.
  std::string seed = replay::Value(Door::LuaSeed, [] {
    std::random_device rd;
    std::string o;
    replay::PutU64(o, (static_cast<uint64_t>(rd()) << 32) ^ rd());
    replay::PutU64(o, (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
                          static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return o;
  });
  replay::Cursor c(seed);
  uint64_t a = 0, b = 0;
  if (!c.U64(a) || !c.U64(b)) replay::Diverge("the recorded Lua random seed does not decode");
  lua_getglobal(L, "math");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "randomseed");
    lua_pushinteger(L, static_cast<lua_Integer>(a));
    lua_pushinteger(L, static_cast<lua_Integer>(b));
    lua_call(L, 2, 0);
  }
  lua_pop(L, 1);
}

}  // namespace luabind::detail
