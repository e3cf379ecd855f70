// The VM: loaders, chunks, the debugger hook, pending releases, the API listing.
#include "platform/lua/luabind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/engine/memory_stats.h"
#include "platform/lua/remote_debugger.h"
#include "platform/lua/internal.h"
#include "platform/lua/replay_doors.h"
#include "platform/replay/replay.h"

namespace luabind {

using detail::kIdentityKey;

namespace {

// Module searcher over a host loader (upvalue 1). Returns the loaded chunk
// and its name, or a message why it is not there.
int Searcher(lua_State* L) {
  auto* loader = static_cast<State::Loader*>(lua_touserdata(L, lua_upvalueindex(1)));
  size_t len;
  const char* nm = luaL_checklstring(L, 1, &len);
  int status = 0;  // 0 found, 1 not found, 2 host failure, 3 syntax error
  {
    // This inner scope destroys name, err and the chunk before lua_error below, which can leave by
    // longjmp and would then skip their destructors; only the status number and values on the Lua
    // stack outlive it.
    std::string name(nm, len);
    std::string err;
    try {
      std::optional<State::Chunk> c = (*loader)(name);
      if (!c) {
        status = 1;
      } else {
        size_t n = c->count > 0 && c->data ? static_cast<size_t>(c->count) : 0;
        std::string chunkName = c->name.empty() ? "@" + name : c->name;
        const char* text = n ? static_cast<const char*>(c->data) : "";
        // Mode "t" refuses precompiled chunks. On failure the message stays on top of the stack,
        // where lua_error picks it up for status 3.
        if (luaL_loadbufferx(L, text, n, chunkName.c_str(), "t") != LUA_OK)
          status = 3;
        else
          State::From(L)->ChunkLoaded(chunkName, std::string_view(text, n));
      }
    } catch (const std::exception& e) {
      err = e.what();
      status = 2;
    } catch (...) {
      err = "host failure";
      status = 2;
    }
    if (status == 2) lua_pushfstring(L, "error loading module '%s': %s", name.c_str(), err.c_str());
  }
  if (status == 1) {
    // A returned string is not an error: require adds it to its final message and tries the next
    // searcher.
    lua_pushfstring(L, "no module '%s' in the host's packages", nm);
    return 1;
  }
  if (status >= 2) return lua_error(L);
  // The compiled chunk lies just below; the module name goes with it as the extra value that
  // require hands to the chunk.
  lua_pushvalue(L, 1);
  return 2;
}

}  // namespace

// ---- the VM ---------------------------------------------------------------------

void* State::CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* h = static_cast<HeapCount*>(ud);
  // Shrinking a block from 100 to 40 bytes counts -60, and freeing it then counts -40.
  void* p = h->alloc(h->ud, ptr, osize, nsize);
  // Without a block, osize names the kind of object; a failed resize changes nothing.
  if (p || nsize == 0)
    engine::MemoryStats::Add(engine::MemoryArea::LuaHeap,
                             static_cast<int64_t>(nsize) - (ptr ? static_cast<int64_t>(osize) : 0));
  return p;
}

State::State() : core_(std::make_shared<VmCore>()) {
  L_ = replay::On() ? detail::NewRecordedState() : luaL_newstate();
  if (!L_) throw std::runtime_error("cannot create a Lua state");
  // The blocks the state was made with are freed through the counting
  // allocator too: they count from here.
  heap_.alloc = lua_getallocf(L_, &heap_.ud);
  // The VM keeps the address of heap_ from here on, so this State must stay where it is until
  // lua_close.
  lua_setallocf(L_, &State::CountingAlloc, &heap_);
  // The count comes as whole KiB plus a remainder: 22 and 500 give 22 * 1024 + 500 = 23028 bytes.
  engine::MemoryStats::Add(engine::MemoryArea::LuaHeap,
                           static_cast<int64_t>(lua_gc(L_, LUA_GCCOUNT)) * 1024 + lua_gc(L_, LUA_GCCOUNTB));
  *static_cast<State**>(lua_getextraspace(L_)) = this;
  core_->L = L_;
  luaL_openlibs(L_);
  if (replay::On()) detail::InstallRecordedDoors(L_);
  lua_newtable(L_);
  // This second table is the metatable: weak values let an object be collected although the
  // identity table still lists it.
  lua_newtable(L_);
  lua_pushliteral(L_, "v");
  lua_setfield(L_, -2, "__mode");
  lua_setmetatable(L_, -2);
  lua_rawsetp(L_, LUA_REGISTRYINDEX, &kIdentityKey);
}

State::~State() { Dispose(); }

// Lua copies the main thread's extra space into each new coroutine, so the pointer stored by the
// constructor is found from there too.
State* State::From(lua_State* L) { return *static_cast<State**>(lua_getextraspace(L)); }

// Does its work once; a later call, such as the destructor's after an explicit Dispose, returns at
// the null L_.
void State::Dispose() {
  if (!L_) return;
  lua_State* L = L_;
  if (debugged_) {
    debugged_ = false;
    if (DebugSink* sink = RemoteDebugger::Sink()) sink->VmClosing(*this);
  }
  {
    std::lock_guard lk(core_->mu);
    core_->dropped.clear();
  }
  // Closing runs the remaining finalizers, which may drop further references, hence the second
  // clearing below. callables_ is still intact at this point.
  lua_close(L);
  core_->L = nullptr;
  L_ = nullptr;
  std::lock_guard lk(core_->mu);
  core_->dropped.clear();
}

void State::AddLoader(Loader loader) {
  // The closure holds a raw pointer to the loader, so each one gets its own allocation that stays
  // put when the vector grows.
  loaders_.push_back(std::make_unique<Loader>(std::move(loader)));
  lua_getglobal(L_, "package");
  lua_getfield(L_, -1, "searchers");
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L_, -1));
  // Runs downwards so that no entry is overwritten before it has moved: with n = 4, 4 goes to 5, 3
  // to 4, 2 to 3. The loader added last is therefore asked first.
  for (lua_Integer i = n; i >= 2; --i) {  // make room at 2, after the preload searcher
    lua_rawgeti(L_, -1, i);
    lua_rawseti(L_, -2, i + 1);
  }
  lua_pushlightuserdata(L_, loaders_.back().get());
  lua_pushcclosure(L_, &Searcher, 1);
  lua_rawseti(L_, -2, 2);
  lua_pop(L_, 2);
}

void State::DoString(std::string_view code, const std::string& chunkName) {
  int top = lua_gettop(L_);
  // The handler sits at top + 1, below the chunk, which is the index lua_pcall receives.
  lua_pushcfunction(L_, &Traceback);
  int status = luaL_loadbufferx(L_, code.data(), code.size(), chunkName.c_str(), "t");
  if (status == LUA_OK) {
    ChunkLoaded(chunkName, code);
    status = lua_pcall(L_, 0, 0, top + 1);
  }
  if (status != LUA_OK) ThrowPcallError(L_, top, status);
  lua_settop(L_, top);
}


size_t State::PendingReleases() const {
  std::lock_guard lk(core_->mu);
  return core_->dropped.size();
}

void State::AttachDebugger() {
  DebugSink* sink = RemoteDebugger::Sink();
  if (!L_ || !sink || debugged_) return;
  // Set before the call, so that chunks compiled during VmAttached are already reported.
  debugged_ = true;
  sink->VmAttached(*this);
}

void State::ChunkLoaded(const std::string& chunkName, std::string_view text) {
  if (!debugged_) return;
  if (DebugSink* sink = RemoteDebugger::Sink()) sink->ChunkLoaded(*this, chunkName, text);
}

Callable* State::Own(std::unique_ptr<Callable> c) {
  callables_.push_back(std::move(c));
  return callables_.back().get();
}

// Binding a class again empties its record in place, so pointers from FindRecord stay valid but
// see the new contents.
ClassRecord& State::Record(const ClassInfo* cls) {
  auto it = byClass_.find(cls);
  if (it != byClass_.end()) {
    *it->second = ClassRecord{};
    it->second->cls = cls;
    return *it->second;
  }
  records_.push_back(std::make_unique<ClassRecord>());
  records_.back()->cls = cls;
  byClass_[cls] = records_.back().get();
  return *records_.back();
}

const ClassRecord* State::FindRecord(const ClassInfo* cls) const {
  auto it = byClass_.find(cls);
  return it == byClass_.end() ? nullptr : it->second;
}

}  // namespace luabind
