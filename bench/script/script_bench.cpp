// The cost of the binding layer against the same calls written by hand on
// the raw Lua C API, side by side in one run:
//   - a bound instance method called from Lua (obj:Add(1) in a Lua loop);
//   - a LuaDelegate<float> called from C++ (the per-frame update shape).
#include <memory>

#include "platform/lua/luabind.h"
#include "script/lua_delegate.h"
#include "support/ratio_main.h"

namespace {

struct Counter {
  int64_t n = 0;
  int64_t Add(int v) { return n += v; }
};

constexpr int kInner = 1000;  // calls per benchmark iteration, looped in Lua

const char* kLoop = R"(
  return function(obj, n)
    local r = 0
    for i = 1, n do r = obj:Add(1) end
    return r
  end)";

// ---- hand-written on the raw C API ----
int RawAdd(lua_State* L) {
  auto* c = static_cast<Counter*>(luaL_checkudata(L, 1, "RawCounter"));
  lua_Integer v = luaL_checkinteger(L, 2);
  if (v < INT32_MIN || v > INT32_MAX) return luaL_argerror(L, 2, "out of range");
  lua_pushinteger(L, c->Add(static_cast<int>(v)));
  return 1;
}

int RawTraceback(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

void LoadLoop(lua_State* L) {
  luaL_loadstring(L, kLoop);
  lua_call(L, 0, 1);
}

void BM_BoundMethod(benchmark::State& state) {
  luabind::State vm;
  luabind::Class<Counter>(vm, "Bench.Counter").Ctor<>().Method("Add", &Counter::Add);
  lua_State* L = vm.L();
  LoadLoop(L);
  luaL_loadstring(L, "return Bench.Counter()");
  lua_call(L, 0, 1);
  for (auto _ : state) {
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_pushinteger(L, kInner);
    lua_call(L, 2, 1);
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kInner);
}

void BM_RawMethod(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_newmetatable(L, "RawCounter");
  lua_newtable(L);
  lua_pushcfunction(L, &RawAdd);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  LoadLoop(L);
  new (lua_newuserdatauv(L, sizeof(Counter), 0)) Counter();
  luaL_setmetatable(L, "RawCounter");
  for (auto _ : state) {
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_pushinteger(L, kInner);
    lua_call(L, 2, 1);
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kInner);
  lua_close(L);
}

void BM_Delegate(benchmark::State& state) {
  luabind::State vm;
  vm.DoString("acc = 0; function GlobalUpdate(dt) acc = acc + dt end", "bench");
  auto update = vm.GetGlobal<Core::LuaDelegate<float>>("GlobalUpdate");
  for (auto _ : state) update(0.016f);
  state.SetItemsProcessed(state.iterations());
}

void BM_RawDelegate(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, "acc = 0; function GlobalUpdate(dt) acc = acc + dt end");
  lua_getglobal(L, "GlobalUpdate");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    int top = lua_gettop(L);
    lua_pushcfunction(L, &RawTraceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, 0.016f);
    if (lua_pcall(L, 1, 0, top + 1) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    lua_settop(L, top);
  }
  state.SetItemsProcessed(state.iterations());
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
  lua_close(L);
}

BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_RawMethod);
BENCHMARK(BM_Delegate);
BENCHMARK(BM_RawDelegate);

}  // namespace

// Cost of ours over the raw calls (real time per iteration); the goal is at most 1.3.
GC_BENCH_RATIOS({{"BM_BoundMethod", "BM_RawMethod", "real_time"}, {"BM_Delegate", "BM_RawDelegate", "real_time"}})
