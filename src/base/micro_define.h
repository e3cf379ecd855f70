// The build's compile-time switches, for scripts that branch on the target.
// The values are those of the Android build; another target sets them here.
#pragma once

#include <array>
#include <string_view>

namespace Core {

// Answers yes-or-no questions about the build as constexpr functions, and offers the same answers
// as name and value pairs through All(). Each pair calls its function, so a value is changed in
// one place, while the name text is typed by hand and must match. A new flag needs a function, an
// entry in All() and a larger array size. Every function is static and no state is held, so the
// answers are the same throughout the run.
class MicroDefine {
 public:
  // Allows an object to be created, though the static functions need none.
  MicroDefine() = default;
  static constexpr bool sTAVIK_EDITOR() { return false; }
  static constexpr bool sTAVIK_EDITOR_WIN() { return false; }
  static constexpr bool sTAVIK_EDITOR_OSX() { return false; }
  static constexpr bool sTAVIK_EDITOR_LINUX() { return false; }
  static constexpr bool sTAVIK_STANDALONE_OSX() { return false; }
  static constexpr bool sTAVIK_STANDALONE_WIN() { return false; }
  static constexpr bool sTAVIK_STANDALONE_LINUX() { return false; }
  // A constant of its own, not computed from the three flags above; turning one of those on leaves
  // this false until it is edited too.
  static constexpr bool sTAVIK_STANDALONE() { return false; }
  static constexpr bool sTAVIK_WII() { return false; }
  static constexpr bool sTAVIK_IOS() { return false; }
  // The one platform flag that is true. Retargeting means clearing it and setting another, and no
  // check here enforces that exactly one is on.
  static constexpr bool sTAVIK_ANDROID() { return true; }
  static constexpr bool sTAVIK_PS4() { return false; }
  static constexpr bool sTAVIK_XBOXONE() { return false; }
  static constexpr bool sTAVIK_LUMIN() { return false; }
  static constexpr bool sTAVIK_TIZEN() { return false; }
  static constexpr bool sTAVIK_TVOS() { return false; }
  static constexpr bool sTAVIK_WSA() { return false; }
  static constexpr bool sTAVIK_WSA_10_0() { return false; }
  static constexpr bool sTAVIK_WINRT() { return false; }
  static constexpr bool sTAVIK_WINRT_10_0() { return false; }
  static constexpr bool sTAVIK_WEBGL() { return false; }
  static constexpr bool sTAVIK_FACEBOOK() { return false; }
  static constexpr bool sTAVIK_ANALYTICS() { return false; }
  static constexpr bool sTAVIK_ASSERTIONS() { return false; }
  // Fixed, not derived from the pointer size of the compile, so it must not be used to choose
  // between 32-bit and 64-bit layouts.
  static constexpr bool sTAVIK_64() { return false; }
  static constexpr bool sTAVIK_5() { return false; }
  static constexpr bool sTAVIK_5_0() { return false; }
  static constexpr bool sTAVIK_5_0_1() { return false; }
  static constexpr bool sHOST_7_3_OR_NEWER() { return true; }
  static constexpr bool sENABLE_SCRIPT() { return false; }
  static constexpr bool sENABLE_PRECOMP() { return true; }
  static constexpr bool sNET_2_0() { return false; }
  static constexpr bool sNET_2_0_SUBSET() { return false; }
  static constexpr bool sNET_LEGACY() { return false; }
  static constexpr bool sNET_4_6() { return false; }
  // The only true flag of the sNET_ group; the others have to stay false if scripts are to find a
  // single match.
  static constexpr bool sNET_STANDARD_2_0() { return true; }
  static constexpr bool sENABLE_WINMD_SUPPORT() { return false; }
  static constexpr bool sENABLE_INPUT_SYSTEM() { return false; }
  // Independent of sENABLE_INPUT_SYSTEM: changing one does not flip the other.
  static constexpr bool sENABLE_LEGACY_INPUT_MANAGER() { return true; }
  static constexpr bool sSIMULATE_TEST() { return false; }

  // The name views a string literal, which lives as long as the program, so copies of a Flag stay
  // valid after the array is gone.
  struct Flag {
    std::string_view name;
    bool value;
  };
  // Every flag, in declaration order.
  static constexpr std::array<Flag, 40> All() {
    // The outer braces initialise std::array and the inner ones its elements. Too many entries for
    // the declared 40 fail to compile, but too few compile and leave trailing flags with an empty
    // name and false.
    return {{
        {"sTAVIK_EDITOR", sTAVIK_EDITOR()},
        {"sTAVIK_EDITOR_WIN", sTAVIK_EDITOR_WIN()},
        {"sTAVIK_EDITOR_OSX", sTAVIK_EDITOR_OSX()},
        {"sTAVIK_EDITOR_LINUX", sTAVIK_EDITOR_LINUX()},
        {"sTAVIK_STANDALONE_OSX", sTAVIK_STANDALONE_OSX()},
        {"sTAVIK_STANDALONE_WIN", sTAVIK_STANDALONE_WIN()},
        {"sTAVIK_STANDALONE_LINUX", sTAVIK_STANDALONE_LINUX()},
        {"sTAVIK_STANDALONE", sTAVIK_STANDALONE()},
        {"sTAVIK_WII", sTAVIK_WII()},
        {"sTAVIK_IOS", sTAVIK_IOS()},
        {"sTAVIK_ANDROID", sTAVIK_ANDROID()},
        {"sTAVIK_PS4", sTAVIK_PS4()},
        {"sTAVIK_XBOXONE", sTAVIK_XBOXONE()},
        {"sTAVIK_LUMIN", sTAVIK_LUMIN()},
        {"sTAVIK_TIZEN", sTAVIK_TIZEN()},
        {"sTAVIK_TVOS", sTAVIK_TVOS()},
        {"sTAVIK_WSA", sTAVIK_WSA()},
        {"sTAVIK_WSA_10_0", sTAVIK_WSA_10_0()},
        {"sTAVIK_WINRT", sTAVIK_WINRT()},
        {"sTAVIK_WINRT_10_0", sTAVIK_WINRT_10_0()},
        {"sTAVIK_WEBGL", sTAVIK_WEBGL()},
        {"sTAVIK_FACEBOOK", sTAVIK_FACEBOOK()},
        {"sTAVIK_ANALYTICS", sTAVIK_ANALYTICS()},
        {"sTAVIK_ASSERTIONS", sTAVIK_ASSERTIONS()},
        {"sTAVIK_64", sTAVIK_64()},
        {"sTAVIK_5", sTAVIK_5()},
        {"sTAVIK_5_0", sTAVIK_5_0()},
        {"sTAVIK_5_0_1", sTAVIK_5_0_1()},
        {"sHOST_7_3_OR_NEWER", sHOST_7_3_OR_NEWER()},
        {"sENABLE_SCRIPT", sENABLE_SCRIPT()},
        {"sENABLE_PRECOMP", sENABLE_PRECOMP()},
        {"sNET_2_0", sNET_2_0()},
        {"sNET_2_0_SUBSET", sNET_2_0_SUBSET()},
        {"sNET_LEGACY", sNET_LEGACY()},
        {"sNET_4_6", sNET_4_6()},
        {"sNET_STANDARD_2_0", sNET_STANDARD_2_0()},
        {"sENABLE_WINMD_SUPPORT", sENABLE_WINMD_SUPPORT()},
        {"sENABLE_INPUT_SYSTEM", sENABLE_INPUT_SYSTEM()},
        {"sENABLE_LEGACY_INPUT_MANAGER", sENABLE_LEGACY_INPUT_MANAGER()},
        {"sSIMULATE_TEST", sSIMULATE_TEST()},
    }};
  }
};

}  // namespace Core
