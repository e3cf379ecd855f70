// The process-wide table of paths, versions and build constants.
#pragma once

#include <optional>
#include <string>

namespace Core {

// A string that may be null (distinct from empty).
using NullableString = std::optional<std::string>;

// Declares one process-wide set of strings and switches that is reached through static functions,
// so no object is ever passed around. Getters hand out const references, while setters take their
// argument by value. Entries typed NullableString can be absent as well as empty. Reinitialise()
// recomputes the whole table, so a value placed by a setter has to be set again afterwards. Log
// takes its file location and its extra crash text from here.
class ConstInfo {
 public:
  ConstInfo() = delete;

  // Log::InitLog creates this directory and opens Game.log in it. An open log keeps its
  // descriptor, so a changed path reaches it only at the next InitLog.
  static const std::string& WritablePath();
  // Raw and plain forms have separate setters, and Log::GetExtraInfo prints both.
  static const std::string& RawVersion();
  static void SetRawVersion(std::string v);
  static const std::string& Version();
  static void SetVersion(std::string v);
  static const std::string& RawSvnNo();
  static void SetRawSvnNo(std::string v);
  static const std::string& SvnNo();
  static void SetSvnNo(std::string v);
  static const std::string& RawGameVersion();
  static void SetRawGameVersion(std::string v);
  static const std::string& GameVersion();
  static void SetGameVersion(std::string v);
  static const std::string& RawGameSvnNo();
  static void SetRawGameSvnNo(std::string v);
  static const std::string& GameSvnNo();
  static void SetGameSvnNo(std::string v);
  static const std::string& RawBranch();
  static void SetRawBranch(std::string v);
  static const std::string& Branch();
  static void SetBranch(std::string v);
  static const std::string& RawPlatform();
  static void SetRawPlatform(std::string v);
  static const std::string& Platform();
  static void SetPlatform(std::string v);
  static const std::string& ServerIP();
  static void SetServerIP(std::string v);
  static const std::string& HotPkgPath();
  static const std::string& HotUpdatePath();
  // Test for a value before dereferencing; an empty string still counts as present.
  static const NullableString& HotUpdateVersionPath();
  static void SetHotUpdateVersionPath(NullableString v);
  static const std::string& GamePkgPath();
  static const std::string& HotGamePath();
  static const std::string& HotPlayingGamePath();
  static const NullableString& HotGameVersionPath();
  static void SetHotGameVersionPath(NullableString v);
  static const std::string& ObbDir();
  static const NullableString& ObbName();
  static void SetObbName(NullableString v);
  static const NullableString& ObbFilePath();
  static const std::string& ObbPath();
  // Being constexpr, this can steer `if constexpr`, and changing it means recompiling every
  // includer.
  static constexpr bool UseStreamingAssets() { return true; }
  static const std::string& GameName();
  // Accepts null although GameName() returns a plain string, so a reader cannot tell from the
  // getter that null was passed.
  static void SetGameName(NullableString v);
  static const std::string& PackagePath();
  static const std::string& BasePackagePath();
  static const std::string& GamePackagePath();
  static const std::string& UserDefault();
  static const std::string& UserDefaultPath();
  static const std::string& GameUserDefault();
  static const std::string& GameUserDefaultPath();
  static void SetGameUserDefaultPath(std::string v);
  static const std::string& RawPackageInfo();
  static const std::string& PackageInfo();
  static const std::string& RawPackageInfoPath();
  static const NullableString& VersionPackageInfoPath();
  static void SetVersionPackageInfoPath(NullableString v);
  static const std::string& RawGamePackageInfo();
  static const std::string& GamePackageInfo();
  // Nullable, unlike RawPackageInfoPath(), so the two cannot be handled alike.
  static const NullableString& RawGamePackageInfoPath();
  static const NullableString& VersionGamePackageInfoPath();
  static void SetVersionGamePackageInfoPath(NullableString v);
  static constexpr bool IsDebugMode() { return false; }
  static constexpr bool IsShippingBuild() { return true; }
  // Switchable at run time, unlike the constexpr switches above.
  static bool LogNetHex();
  static void SetLogNetHex(bool v);
  static const std::string& CrashReportAppID();
  static void SetCrashReportAppID(std::string v);
  // Goes last into Log::GetExtraInfo as a format argument, so braces inside it are not expanded.
  static const std::string& CrashReportMixInfo();
  static void SetCrashReportMixInfo(std::string v);
  static constexpr bool MultiGameSupport() { return true; }

  // Computes every value afresh from the engine's persistent data directory
  // and application identifier. Runs by itself at first use; hosts and tests
  // call it again after they change those inputs.
  static void Reinitialise();
};

// Collapses "." and ".." steps of an absolute or relative path; keeps a
// leading "/". "a/b/../../../c" keeps the surplus ".." of a relative path.
std::string NormalizePath(const std::string& path);

}  // namespace Core
