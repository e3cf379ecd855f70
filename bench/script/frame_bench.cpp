// Frames per second of the host with an empty GlobalUpdate (the engine's
// frame, the root, the Lua host and its periodic release), against a bare
// loop of lua_pcall of the same function; and the same frame with 10,000
// idle scene objects, against the frame without them.
#include <lua.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "base/const_info.h"
#include "app/game_main.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "tools/contentpack/contentpack.h"

namespace {

const char* kMain = "function GlobalInit() end\nfunction GlobalUpdate(dt) end\n";

// An object with a component that has no frame phase, as most content has.
struct Idle : engine::Component {
  void OnEnable() override {}
};

// The host frame; with state.range(0) idle scene objects beside the root
// (every other one a child of the one before).
void HostFrame(benchmark::State& state, int idle) {
  benchsupport::ScratchRuntime scratch("gc-framebench", "pkg");
  const std::filesystem::path& dir = scratch.Dir();
  std::filesystem::create_directories(dir / "src/lua");
  std::ofstream(dir / "src/lua/Main.lua") << kMain;
  std::ofstream(dir / "src/package.json") << "{\"Version\":\"1.0.0.0\"}";
  contentpack::Pack((dir / "src").string(), (dir / "pkg").string());
  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  std::vector<engine::SceneObject*> objs;
  for (int i = 0; i < idle; ++i) {
    engine::SceneObject* o = engine::SceneObject::Create("idle");
    o->AddComponent<Idle>();
    if (i % 2) o->GetTransform()->SetParent(objs.back()->GetTransform());
    objs.push_back(o);
  }
  scratch.Rt().RunFrame(1.0 / 30);
  for (auto _ : state) scratch.Rt().RunFrame(1.0 / 30);
  state.SetItemsProcessed(state.iterations());
  for (engine::SceneObject* o : objs) engine::Object::Destroy(o);
  engine::Object::Destroy(root);
}

void BM_HostFrame(benchmark::State& state) { HostFrame(state, 0); }
void BM_HostFrameIdle10k(benchmark::State& state) { HostFrame(state, 10000); }

void BM_BarePcall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kMain);
  for (auto _ : state) {
    lua_getglobal(L, "GlobalUpdate");
    lua_pushnumber(L, 1.0 / 30);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations());
  lua_close(L);
}

BENCHMARK(BM_HostFrame);
BENCHMARK(BM_BarePcall);
BENCHMARK(BM_HostFrameIdle10k);

}  // namespace

// The idle row: the frame with 10,000 idle objects over the frame without.
GC_BENCH_RATIOS({{"BM_HostFrame", "BM_BarePcall", "items_per_second"},
                 {"BM_HostFrameIdle10k", "BM_HostFrame", "real_time"}})
