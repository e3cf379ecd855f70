// gamehost --api-defs: Lua type definitions of everything gamehost --api lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <lua.hpp>

#include "support/test_env.h"

namespace {

// Runs the gamehost binary to get its plain API listing and its Lua definitions, then checks the
// second against the first as text. SetUp produces both files in a temporary folder and loads them
// into two strings, which the fixture's tests only read. One test walks the listing and derives
// the stub or annotation each entry needs; another looks for fixed samples.
class ApiDefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // `/` binds tighter than `+`, so the path is complete before it joins the command. The shell
    // redirects the listing, while --api-defs gets its path as an argument.
    ASSERT_EQ(std::system((std::string(GAMEHOST_PATH) + " --api > " + dir_ / "api.txt").c_str()), 0);
    ASSERT_EQ(std::system((std::string(GAMEHOST_PATH) + " --api-defs " + dir_ / "defs.lua").c_str()), 0);
    listing_ = testenv::ReadFile(dir_ / "api.txt");
    defs_ = testenv::ReadFile(dir_ / "defs.lua");
  }
  // Plain substring search, so callers end the text with a delimiter: "Left " cannot match a
  // longer name that starts with Left.
  bool Has(const std::string& s) const { return defs_.find(s) != std::string::npos; }

  testenv::TempDir dir_;
  std::string listing_, defs_;
};

// The file is Lua that compiles, and each class, member and free function of
// the listing has its annotation or stub.
TEST_F(ApiDefs, CompileAndCoverEveryListedClassAndMember) {
  lua_State* L = luaL_newstate();
  // This compiles the chunk without running it. The message sits on the Lua stack, so it must be
  // read before lua_close.
  const int loaded = luaL_loadbuffer(L, defs_.data(), defs_.size(), "=defs");
  EXPECT_EQ(loaded, LUA_OK) << lua_tostring(L, -1);
  lua_close(L);

  std::set<std::string> listed, defined;
  std::istringstream api(listing_), defs(defs_);
  size_t members = 0;
  for (std::string line; std::getline(api, line);) {
    std::istringstream w(line.substr(0, line.find("  -- ")));
    std::string owner, kind, name;
    w >> owner >> kind >> name;
    if (owner == "class") {
      listed.insert(kind);
      continue;
    }
    if (owner == "function") {  // the path and its signature
      EXPECT_TRUE(Has("function " + kind.substr(0, kind.find('(')) + "(")) << line;
      continue;
    }
    if (owner == "enum") {
      EXPECT_TRUE(Has("---@enum " + kind + "\n" + kind + " = {")) << line;
      continue;
    }
    // This kind is two words, so the real name is one token further on.
    if (kind == "static" && name == "property") {
      kind = "static property";
      w >> name;
    }
    name = name.substr(0, name.find_first_of("(:"));
    std::string want;
    if (kind == "method") want = "function " + owner + ":" + name + "(";
    else if (kind == "static") want = "function " + owner + "." + name + "(";
    else if (kind == "property" || kind == "constant" || kind == "static property") want = "---@field " + name + " ";
    else if (kind == "enum") want = "---@enum " + owner + "." + name + "\n";
    else if (kind == "ctor") want = "): " + owner + "\n";
    else continue;  // operators: annotated where the language server has a form for them
    EXPECT_TRUE(Has(want)) << line;
    ++members;
  }
  // 10 is the length of "---@class "; the name ends at the next space, dropping any ": Base" part.
  for (std::string line; std::getline(defs, line);)
    if (line.rfind("---@class ", 0) == 0) defined.insert(line.substr(10, line.find(' ', 10) - 10));
  // Without these minimums, an empty listing and empty definitions would compare equal and pass.
  EXPECT_GT(listed.size(), 100u);
  EXPECT_GT(members, 1000u);
  EXPECT_EQ(defined, listed);
}

// Parameters keep their described names and take the language server's
// spelling of their types; descriptions travel with them.
TEST_F(ApiDefs, SpellParametersTypesAndDescriptions) {
  for (const char* s : {
           "---@class Core.AssetStream : Engine.Stream\n",
           "---@overload fun(x: number, y: number, width: number, height: number): Core.AABB\n",
           "---@field Left number the left edge, x\n",
           "---@field Right number the right edge, x + width (read only)\n",
           "---@param point Engine.Vector2\n---@return boolean\nfunction Core.AABB:IsContain(point) end\n",
           "---@param ptr lightuserdata\n---@param offset integer\n---@param length integer\n",
           "---@operator add(Engine.Vector2): Engine.Vector2\n",
           "---@param delay boolean\nfunction Core.LuaState:ReinitLuaState(delay) end\n",
           "---@enum Engine.Canvas.RenderMode\nEngine.Canvas.RenderMode = { ScreenSpaceOverlay = 0, WorldSpace = 1 }\n",
       })
    EXPECT_TRUE(Has(s)) << s;
}

// Has its own suite name because googletest does not allow TEST and TEST_F in one suite.
TEST(ApiDefsFile, AFileThatCannotBeWrittenFails) {
  testenv::TempDir dir;
  EXPECT_NE(std::system((std::string(GAMEHOST_PATH) + " --api-defs " + dir / "no/such/dir/defs.lua 2>/dev/null").c_str()), 0);
}

}  // namespace
