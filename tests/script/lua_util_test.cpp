// Core.LuaUtil, host side and from Lua.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "lua_test_support.h"
#include "base/log.h"
#include "script/lua_util.h"

namespace {

using Core::LuaUtil;
using engine::Vector2;

TEST(LuaUtilTest, CompareVersion) {
  struct Case {
    Core::NullableString a, b;
    int want;
  };
  // Parts are compared as numbers, so 1.10 is above 1.9. When all shared parts are equal, the
  // longer version is higher, even if the extra part is 0. Text that is no number reads as 0,
  // while blanks and signs are accepted: " 2 .+3" equals 2.3, and 1.-1 is below 1.0. Null and the
  // empty string are equal, and both are below 1.
  const Case cases[] = {
      {"1.2.3", "1.2.3", 0}, {"1.2", "1.2.0", -1},  {"1.2.0", "1.2", 1},     {"1.a", "1.0", 0},
      {std::nullopt, std::nullopt, 0}, {"", "1", -1}, {"1", std::nullopt, 1}, {"", std::nullopt, 0},
      {"1.10", "1.9", 1},    {"1.9", "1.10", -1},   {" 2 .+3", "2.3", 0},   {"1.-1", "1.0", -1},
      {"1.99999999999", "1.0", 0},  // does not fit 32 bits: reads as 0
      {"1.3.0", "1.2.5", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LuaUtil::CompareVersion(c.a, c.b), c.want) << c.a.value_or("null") << " vs " << c.b.value_or("null");
}

TEST(LuaUtilTest, LineSegmentsIntersection) {
  // Starts at a point none of the cases can produce, so a result left unwritten would show.
  Vector2 at{7, 7};
  EXPECT_TRUE(LuaUtil::LineSegmentsIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0}, at));
  EXPECT_EQ(at, Vector2(1, 1));
  // Touching at an end point counts.
  EXPECT_TRUE(LuaUtil::LineSegmentsIntersection({0, 0}, {1, 0}, {1, 0}, {1, 5}, at));
  EXPECT_EQ(at, Vector2(1, 0));
  // Parallel, even overlapping, never; the result is reset to zero.
  at = {7, 7};
  EXPECT_FALSE(LuaUtil::LineSegmentsIntersection({0, 0}, {2, 0}, {1, 0}, {3, 0}, at));
  EXPECT_EQ(at, Vector2(0, 0));
  // Not parallel: the two lines meet at (3, 3), but the first segment ends at (1, 1).
  EXPECT_FALSE(LuaUtil::LineSegmentsIntersection({0, 0}, {1, 1}, {3, 0}, {3, 5}, at));
}

TEST(LuaUtilTest, TimeStampRoundsToNearestMillisecondTiesToEven) {
  EXPECT_EQ(LuaUtil::RoundNanosToMillis(1'499'999), 1);
  // Both this and the next case lie exactly halfway and go to the even neighbour, 2. One
  // nanosecond past the half, the last case goes up to 3.
  EXPECT_EQ(LuaUtil::RoundNanosToMillis(1'500'000), 2);
  EXPECT_EQ(LuaUtil::RoundNanosToMillis(2'500'000), 2);
  EXPECT_EQ(LuaUtil::RoundNanosToMillis(2'500'001), 3);
  int64_t a = LuaUtil::GetTimeStampMS(), b = LuaUtil::GetTimeStampMS();
  // Two readings may fall in the same millisecond, so equality is allowed.
  EXPECT_LE(a, b);
  // The bound is a time in 2020 as Unix milliseconds; a value in seconds would fall far below it.
  EXPECT_GT(a, 1'600'000'000'000);
}

TEST(LuaUtilTest, GuidsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  // 32 lower-case hex digits and 4 hyphens, which makes the length of 36 that the Lua test
  // expects.
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  for (int i = 0; i < 100; ++i) {
    std::string g = LuaUtil::GetGuid();
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

class LuaUtilScriptTest : public scripttest::LuaTest {};

// The helpers take an object or its transform alike. With the parent at (1, 2, 3) and the child at
// local (1, 0, 0), the child's world position is (2, 2, 3). The parent is turned after that, since
// turning it first would move the child elsewhere.
TEST_F(LuaUtilScriptTest, TransformAccessFromLua) {
  Run(R"lua(
    local go = Engine.SceneObject("a")
    local child = Engine.SceneObject("b")
    child.Transform:SetParent(go.Transform, false)
    Core.LuaUtil.SetPos(go, 1, 2, 3)
    Core.LuaUtil.SetLocalPos(child.Transform, 1, 0, 0)
    local x, y, z = Core.LuaUtil.GetPos(child)
    assert(x == 2 and y == 2 and z == 3)
    x, y, z = Core.LuaUtil.GetLocalPos(child.Transform)
    assert(x == 1 and y == 0 and z == 0)
    Core.LuaUtil.SetForward(go.Transform, 1, 0, 0)
    local f = go.Transform:TransformDirection(Engine.Vector3(0, 0, 1))
    assert(math.abs(f.x - 1) < 1e-5 and math.abs(f.z) < 1e-5)
    local c = go.Transform
    Core.LuaUtil.SetEnable(c, false)
    assert(not c.Enabled)
    assert(Core.LuaUtil.CompareVersion("1.10", "1.9") == 1 and Core.LuaUtil.CompareVersion(nil, nil) == 0)
    assert(Core.LuaUtil.CheckPointOnGameObject(Engine.Vector2(0, 0), go) == false)
    assert(#Core.LuaUtil.GetGuid() == 36 and math.type(Core.LuaUtil.GetTimeStampMS()) == "integer")
  )lua");
  EXPECT_NE(ErrorOf("Core.LuaUtil.SetPos('x', 1, 2, 3)").find("bad arguments to 'Core.LuaUtil.SetPos'"), std::string::npos);
}

TEST_F(LuaUtilScriptTest, ErrorHooks) {
  // From Lua the host's exception arrives as an ordinary script error with its message; called
  // directly, the same function throws the C++ type.
  std::string err = ErrorOf("Core.LuaUtil.TestHostCrash()");
  EXPECT_NE(err.find("Object reference not set"), std::string::npos) << err;
  EXPECT_THROW(LuaUtil::TestHostCrash(), engine::NullReferenceError);
  Core::Log::InitLog();
  Run("Core.LuaUtil.TestHostErrorLog(nil); Core.LuaUtil.TestHostErrorLog('custom {0}')");
  // The log is closed before its file is read, so that both entries are on disk. A nil message
  // gets the default text, and {0} stays as written because there is no argument to fill it.
  Core::Log::UninitLog();
  std::string log = testenv::ReadFile(Core::Log::FilePath());
  EXPECT_NE(log.find("[Host ] Test host error log\n"), std::string::npos);
  EXPECT_NE(log.find("[Host ] custom {0}\n"), std::string::npos);
}

}  // namespace
