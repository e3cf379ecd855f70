// Frames per second of the host with an empty GlobalUpdate (the engine's
// frame, the root, the Lua host and its periodic release), against a bare
// loop of lua_pcall of the same function.
#include <lua.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/const_info.h"
#include "app/game_main.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "tools/contentpack/contentpack.h"

namespace {

const char* kMain = "function GlobalInit() end\nfunction GlobalUpdate(dt) end\n";

void BM_HostFrame(benchmark::State& state) {
  benchsupport::ScratchRuntime scratch("gc-framebench", "pkg");
  const std::filesystem::path& dir = scratch.Dir();
  std::filesystem::create_directories(dir / "src/lua");
  std::ofstream(dir / "src/lua/Main.lua") << kMain;
  std::ofstream(dir / "src/package.json") << "{\"Version\":\"1.0.0.0\"}";
  contentpack::Pack((dir / "src").string(), (dir / "pkg").string());
  engine::SceneObject* root = engine::SceneObject::Create("GameMain");
  root->AddComponent<GameMain>();
  scratch.Rt().RunFrame(1.0 / 30);
  for (auto _ : state) scratch.Rt().RunFrame(1.0 / 30);
  state.SetItemsProcessed(state.iterations());
  engine::Object::Destroy(root);
}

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

}  // namespace

GC_BENCH_RATIOS({{"BM_HostFrame", "BM_BarePcall", "items_per_second"}})
