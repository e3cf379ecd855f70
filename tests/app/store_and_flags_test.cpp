/*
 * Checks two small parts of the base layer that share no state: a store of named values, created
 * afresh in each of its tests, and the list of build flags. The store keeps a separate set of
 * names for each value type, so a name written as an int is unknown to the long and string
 * queries. The flags are fixed at compile time, and the test goes through them by name.
 */
#include <gtest/gtest.h>

#include "base/micro_define.h"
#include "base/runtime_store.h"

using Core::MicroDefine;
using Core::RuntimeStore;

TEST(RuntimeStoreTest, GetSetHasRemovePerTypeAndCase) {
  RuntimeStore s;
  EXPECT_EQ(s.GetInt("k", 7), 7);
  s.SetInt("k", 1);
  EXPECT_EQ(s.GetInt("k", 7), 1);
  EXPECT_FALSE(s.HasLong("k"));
  EXPECT_FALSE(s.HasString("k"));
  EXPECT_FALSE(s.HasInt("K")) << "names are case-sensitive";
  s.RemoveInt("k");
  EXPECT_EQ(s.GetInt("k", 7), 7);
  s.RemoveInt("never there");

  s.SetString("s", std::nullopt);
  EXPECT_TRUE(s.HasString("s"));
  EXPECT_EQ(s.GetString("s", std::string("def")), std::nullopt) << "a stored null is not the default";
  s.SetLong("big", INT64_MIN);
  s.SetFloat("f", 1.5f);
  s.SetDouble("d", 0.1);
  EXPECT_EQ(s.GetLong("big", 0), INT64_MIN);
  EXPECT_EQ(s.GetFloat("f", 0), 1.5f);
  // Compared exactly: 0.1 kept as a float would come back as about 0.10000000149.
  EXPECT_EQ(s.GetDouble("d", 0), 0.1);
}

TEST(RuntimeStoreTest, NullNameIsAnError) {
  RuntimeStore s;
  EXPECT_THROW(s.GetInt(std::nullopt, 0), std::invalid_argument);
  EXPECT_THROW(s.SetString(std::nullopt, std::string("v")), std::invalid_argument);
  EXPECT_THROW(s.HasDouble(std::nullopt), std::invalid_argument);
  EXPECT_THROW(s.RemoveLong(std::nullopt), std::invalid_argument);
}

TEST(MicroDefineTest, OnlyTheAndroidTargetIsSet) {
  constexpr auto all = MicroDefine::All();
  static_assert(all.size() == 40);
  const char* targets[] = {"sTAVIK_WII",   "sTAVIK_IOS",  "sTAVIK_ANDROID", "sTAVIK_PS4",   "sTAVIK_XBOXONE",
                           "sTAVIK_LUMIN", "sTAVIK_TIZEN", "sTAVIK_TVOS",   "sTAVIK_WSA",   "sTAVIK_WSA_10_0",
                           "sTAVIK_WINRT", "sTAVIK_WINRT_10_0", "sTAVIK_WEBGL", "sTAVIK_FACEBOOK"};
  int trueTargets = 0;
  for (auto& f : all) {
    std::string n(f.name);
    // rfind with position 0 tries the start of the name alone, so this is a prefix test.
    if (n.rfind("sTAVIK_EDITOR", 0) == 0 || n.rfind("sTAVIK_STANDALONE", 0) == 0) {
      EXPECT_FALSE(f.value) << n;
    }
    for (auto* t : targets)
      if (n == t && f.value) ++trueTargets;
  }
  EXPECT_EQ(trueTargets, 1);
  EXPECT_TRUE(MicroDefine::sTAVIK_ANDROID());
  EXPECT_TRUE(MicroDefine::sNET_STANDARD_2_0());
  EXPECT_FALSE(MicroDefine::sSIMULATE_TEST());
}
