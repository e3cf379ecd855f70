/*
 * Keeps a running game in step with a source folder. The constructor packs the folder and sets
 * inotify watches; after that AtFrameBoundary, called between frames, drains the events and hands
 * over to Take, which asks the packer what changed. Take then either swaps the changed modules
 * into the live VM or posts a restart of the scripts. Events serve as a bare signal that something
 * happened; the packer's list decides what is done.
 */
#include "host/dev_host.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <lua.hpp>

#include "app/game_main.h"
#include "luahost/lua_state.h"
#include "platform/engine/runtime.h"
#include "platform/lua/function.h"
#include "platform/lua/state.h"
#include "tools/contentpack/contentpack.h"

namespace fs = std::filesystem;

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The module a source file holds: lua/a/b.lua of the base, of a game
// (games/G/) or of a language layer (lang/L/) is "a.b"; empty for any other
// file.
std::string ModuleOf(const std::string& rel) {
  // The games and lang prefixes are skipped in that order, so games/G/lang/L/lua/a/b.lua also
  // gives a.b. From lua/a/b.lua, 11 characters long, the 8 of lua/ and .lua are cut, leaving a/b,
  // whose slash becomes a dot.
  std::string r = rel;
  auto skip = [&r](const std::string& dir) {
    if (r.rfind(dir, 0) != 0) return;
    size_t slash = r.find('/', dir.size());
    if (slash != std::string::npos) r = r.substr(slash + 1);
  };
  skip("games/");
  skip("lang/");
  if (r.rfind("lua/", 0) != 0 || r.size() <= 8 || r.compare(r.size() - 4, 4, ".lua") != 0) return {};
  std::string mod = r.substr(4, r.size() - 8);
  std::replace(mod.begin(), mod.end(), '/', '.');
  return mod;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return s;
}

std::string Describe(const contentpack::SourceChanges& c) {
  std::string s;
  auto part = [&s](const char* what, const std::vector<std::string>& v) {
    if (!v.empty()) s += (s.empty() ? "" : "; ") + std::string(what) + " " + Join(v);
  };
  part("changed", c.changed);
  part("added", c.added);
  part("removed", c.removed);
  return s.empty() ? "nothing changed" : s;
}

}  // namespace

DevHost::DevHost(const std::string& src, const std::string& data) {
  if (!fs::is_directory(src)) throw std::runtime_error(src + ": no such source folder");
  // Made absolute, so a later change of working directory does not matter; trailing slashes are
  // dropped below, but a lone / stays.
  src_ = fs::absolute(src).lexically_normal().string();
  while (src_.size() > 1 && src_.back() == '/') src_.pop_back();
  content_ = (fs::absolute(data) / "DevContent").lexically_normal().string();
  fs::create_directories(data);
  const auto t0 = Clock::now();
  try {
    contentpack::SourceChanges c = contentpack::PackIfChanged(src_, content_);
    std::fprintf(stderr, "gamehost: dev: %s from %s (%lld ms)\n", c.Empty() ? "cached package" : "packed",
                 src_.c_str(), MsSince(t0));
  } catch (const contentpack::PackError& e) {
    throw std::runtime_error(std::string("cannot pack ") + src_ + ": " + e.what());
  }
  // Non-blocking, because Drain reads until nothing is left; a blocking descriptor would hang the
  // frame loop on the last read.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot watch " + src_ + " (inotify)");
  Rewatch();
}

DevHost::~DevHost() {
  if (fd_ >= 0) close(fd_);
}

// Every folder of the source is watched; folders made since are added on
// each change (a watch already there is kept).
void DevHost::Rewatch() {
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  // An inotify watch covers one directory and not the folders below it, hence the walk that
  // follows. The error_code overloads keep a folder that vanishes during the walk from throwing.
  inotify_add_watch(fd_, src_.c_str(), kMask);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(src_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) inotify_add_watch(fd_, it->path().c_str(), kMask);
}

// Reads the events there are, waiting up to timeoutMs for the first; true
// when there was any.
bool DevHost::Drain(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  bool any = false;
  alignas(inotify_event) char buf[16384];
  // The events' contents are not looked at. The read fails once the queue is empty, which ends the
  // loop.
  for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) any = true;
  return any;
}

void DevHost::AtFrameBoundary() {
  bool restart = restartAsked_;
  restartAsked_ = false;
  if (Drain(0)) {
    // A burst of saves is one change: wait for the folder to go quiet.
    const auto start = Clock::now();
    // Each wait that sees an event is followed by another of kQuietMs, so saves 20 ms apart are
    // gathered into one change. The 5000 ms limit lets the game go on when the folder does not go
    // quiet.
    while (Drain(kQuietMs) && MsSince(start) < 5000) {
    }
    Rewatch();
  } else if (!restart) {
    return;
  }
  Take(restart);
}

void DevHost::Take(bool restart) {
  const auto t0 = Clock::now();
  contentpack::SourceChanges c;
  try {
    c = contentpack::PackIfChanged(src_, content_);
  } catch (const contentpack::PackError& e) {
    std::fprintf(stderr, "gamehost: dev: %s; the old code stays\n", e.what());
    return;
  }
  if (c.Empty() && !restart) return;
  std::vector<std::pair<std::string, std::string>> modules;  // name, file
  // One added or removed file, a changed Main or a changed file that is no module turns the whole
  // change into a restart, and the modules gathered beside it are then not swapped.
  bool needRestart = restart || !c.added.empty() || !c.removed.empty();
  for (const std::string& rel : c.changed) {
    std::string m = ModuleOf(rel);
    if (m.empty() || m == "Main") needRestart = true;
    else modules.emplace_back(m, rel);
  }
  const long long packMs = MsSince(t0);
  if (needRestart) {
    RestartScripts();
    std::fprintf(stderr, "gamehost: dev: %s: the scripts restart (packed in %lld ms)\n",
                 restart && c.Empty() ? "reload" : Describe(c).c_str(), packMs);
    return;
  }
  // The swap runs here, at the boundary, so that everything of the coming
  // frame sees the new code; a runtime error takes the route of an escaped one.
  engine::Runtime::Guard("Reload", [&] {
    Core::LuaState* ls = GameMain::LuaState();
    // With no live VM there is nothing to swap into, and a pending restart is going to replace
    // this one anyway.
    if (!ls || !ls->VM() || ls->VM()->Disposed() || ls->RestartPending()) return;
    lua_State* L = ls->VM()->L();
    std::vector<std::string> swapped, failed;
    for (const auto& [name, rel] : modules) {
      lua_getglobal(L, "package");
      lua_getfield(L, -1, "loaded");
      lua_getfield(L, -1, name.c_str());
      const bool loaded = !lua_isnil(L, -1);
      lua_pop(L, 3);
      if (!loaded) continue;  // never required: the package has it for when it is
      const fs::path file = fs::path(src_) / rel;
      std::string error;
      // A compile error comes back as false and the loop goes on with the next module. A runtime
      // error is thrown out of the lambda, so the modules after it are not swapped and
      // GlobalReload is not called.
      if (SwapModule(L, name, ReadText(file), "@" + rel,
                     error)) {
        swapped.push_back(name);
      } else {
        std::fprintf(stderr, "gamehost: dev: %s; the old code stays\n", error.c_str());
        failed.push_back(name);
      }
    }
    std::fprintf(stderr, "gamehost: dev: %s: %s%s (%lld ms)\n", Describe(c).c_str(),
                 swapped.empty() ? "no module swapped" : ("swapped " + Join(swapped)).c_str(),
                 failed.empty() ? "" : ("; kept " + Join(failed)).c_str(), MsSince(t0));
    if (swapped.empty()) return;
    const int top = lua_gettop(L);
    // The traceback handler sits at top + 1, the index given to lua_pcall below, so it has to be
    // pushed before the function and its argument.
    lua_pushcfunction(L, &luabind::Traceback);
    if (lua_getglobal(L, "GlobalReload") != LUA_TFUNCTION) {
      lua_settop(L, top);
      return;
    }
    lua_createtable(L, static_cast<int>(swapped.size()), 0);
    for (size_t i = 0; i < swapped.size(); ++i) {
      lua_pushstring(L, swapped[i].c_str());
      lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
    if (int status = lua_pcall(L, 1, 0, top + 1); status != LUA_OK) luabind::ThrowPcallError(L, top, status);
    lua_settop(L, top);
  });
}

void RestartScripts() {
  // The Lua host is looked up when the posted closure runs, not when it is posted; with no host by
  // then, nothing happens.
  engine::Runtime::PostToMain([] {
    if (Core::LuaState* ls = GameMain::LuaState()) ls->ReinitLuaState(true);
  });
}

bool SwapModule(lua_State* L, const std::string& name, const std::string& source, const std::string& chunkName,
                std::string& error) {
  const int top = lua_gettop(L);
  lua_pushcfunction(L, &luabind::Traceback);
  // Mode t accepts source text and refuses precompiled chunks. Nothing has run yet, so a failure
  // here leaves the loaded module as it was.
  if (luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    error = msg ? msg : "the module does not compile";
    lua_settop(L, top);
    return false;
  }
  if (luabind::State* s = luabind::State::From(L)) s->ChunkLoaded(chunkName, source);
  lua_pushstring(L, name.c_str());
  if (int status = lua_pcall(L, 1, 1, top + 1); status != LUA_OK) luabind::ThrowPcallError(L, top, status);
  if (lua_isnil(L, -1)) {  // as require does: a module that returns nothing is true
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  const int fresh = lua_gettop(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  const int loaded = lua_gettop(L);
  lua_getfield(L, loaded, name.c_str());
  const int old = lua_gettop(L);
  // Code that holds the old table reaches the new functions through it, while its other values
  // stay: an old table with count = 3 and f, met by a fresh one with count = 0 and a new f, ends
  // with count = 3 and the new f.
  if (lua_istable(L, old) && lua_istable(L, fresh) && !lua_rawequal(L, old, fresh)) {
    lua_pushnil(L);
    while (lua_next(L, fresh)) {
      if (lua_isfunction(L, -1)) {
        // After the first copy the key is on top, so index -2 names the value; lua_rawset then
        // consumes both copies. The original key has to stay on the stack for lua_next.
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, old);
      }
      lua_pop(L, 1);
    }
  }
  lua_pushvalue(L, fresh);
  lua_setfield(L, loaded, name.c_str());
  lua_settop(L, top);
  return true;
}

}  // namespace host
