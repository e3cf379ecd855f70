/*
 * Keeps the program's paths, versions and package names in one State, built on first use and
 * reached through generated accessors. Compute derives the folders from the runtime's data path
 * and identifier, while SetObbName and SetGameName also rebuild the paths that depend on them. The
 * getters return references into the shared State and no lock guards it after creation, so a
 * setter must not overlap with use on another thread.
 */
#include "base/const_info.h"

#include <mutex>
#include <vector>

#include "platform/engine/runtime.h"
#include "base/file_name_hash.h"

namespace Core {

namespace {

// Defaults given here survive Compute unless it assigns the field. A NullableString tells "not
// set" apart from an empty string.
struct State {
  std::string writablePath;
  std::string rawVersion, version, rawSvnNo, svnNo, rawGameVersion, gameVersion, rawGameSvnNo, gameSvnNo;
  std::string rawBranch, branch, rawPlatform, platform, serverIP;
  std::string hotPkgPath, hotUpdatePath;
  NullableString hotUpdateVersionPath;
  std::string gamePkgPath, hotGamePath, hotPlayingGamePath;
  NullableString hotGameVersionPath;
  std::string obbDir;
  NullableString obbName, obbFilePath;
  std::string obbPath = "ObbResource";
  std::string gameName;
  std::string packagePath = "Resources";
  std::string basePackagePath, gamePackagePath;
  std::string userDefault = "UserDefault.json", userDefaultPath;
  std::string gameUserDefault = "GameUserDefault.json", gameUserDefaultPath;
  std::string rawPackageInfo = "PackageInfo.json", packageInfo, rawPackageInfoPath;
  NullableString versionPackageInfoPath;
  std::string rawGamePackageInfo = "GamePackageInfo.json", gamePackageInfo;
  NullableString rawGamePackageInfoPath, versionGamePackageInfoPath;
  bool logNetHex = false;
  std::string crashReportAppID, crashReportMixInfo;
};

// Never freed, so references from the getters stay valid until the process ends, though setters
// can change the text behind them.
State* gState = nullptr;
std::once_flag gOnce;

void Compute(State& s) {
  std::string dataDir, appId;
  // Without a runtime both strings stay empty and the paths start at "/VDXFiles"; Reinitialise can
  // compute them again later.
  if (engine::Runtime* rt = engine::Runtime::Current()) {
    dataDir = rt->PersistentDataPath();
    appId = rt->Identifier();
  }
  // Puts every field back to its default, including versions and names stored through the setters.
  s = State{};
  s.writablePath = dataDir + "/VDXFiles";
  s.hotPkgPath = s.writablePath + "/HotPkgs";
  s.hotUpdatePath = s.writablePath + "/Versions";
  s.gamePkgPath = s.writablePath + "/GamePkgs";
  s.hotGamePath = s.writablePath + "/Games";
  // With data path "/s/Android/data/app/files" and identifier "app", the three ".." steps drop
  // files, app and data, which gives "/s/Android/obb/app".
  s.obbDir = NormalizePath(dataDir + "/../../../obb/" + appId);
  s.basePackagePath = s.packagePath + "/Base";
  s.userDefaultPath = s.hotUpdatePath + "/" + s.userDefault;
  // Must come before the path built from it on the next line.
  s.packageInfo = GetFileNameMD5(s.rawPackageInfo + ".ab");
  s.rawPackageInfoPath = s.basePackagePath + "/" + s.packageInfo;
  s.gamePackageInfo = GetFileNameMD5(s.rawGamePackageInfo + ".ab");
}

// Threads that arrive during the first call wait until Compute is done. Nothing that Compute calls
// may use a ConstInfo accessor, as that would enter the same call_once again.
State& Paths() {
  std::call_once(gOnce, [] {
    gState = new State();
    Compute(*gState);
  });
  return *gState;
}

}  // namespace

// Works on the text alone and does not touch the file system, so links are not followed. Repeated
// and trailing slashes vanish: "/a//./b/../c/" becomes "/a/c".
std::string NormalizePath(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound includes the end so that an empty last part is also handled; i then becomes size + 1
  // and the loop stops.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      // A relative path keeps the steps that climb above its start, so "a/../../b" gives "../b".
      // An absolute path cannot climb above the root, so "/../b" gives "/b".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Only a relative path can end up empty: "a/.." gives ".", while "/.." gives "/".
  return out.empty() ? std::string(1, '.') : out;
}

// Writes into the same State, so references handed out earlier show the new values.
void ConstInfo::Reinitialise() { Compute(Paths()); }

// A generated setter changes its one field and recomputes nothing. A field that others are derived
// from therefore needs a setter written by hand.
#define GC_GET(Type, Name, field) \
  const Type& ConstInfo::Name() { return Paths().field; }
#define GC_GETSET(Type, Name, field) \
  GC_GET(Type, Name, field)          \
  void ConstInfo::Set##Name(Type v) { Paths().field = std::move(v); }

GC_GET(std::string, WritablePath, writablePath)
GC_GETSET(std::string, RawVersion, rawVersion)
GC_GETSET(std::string, Version, version)
GC_GETSET(std::string, RawSvnNo, rawSvnNo)
GC_GETSET(std::string, SvnNo, svnNo)
GC_GETSET(std::string, RawGameVersion, rawGameVersion)
GC_GETSET(std::string, GameVersion, gameVersion)
GC_GETSET(std::string, RawGameSvnNo, rawGameSvnNo)
GC_GETSET(std::string, GameSvnNo, gameSvnNo)
GC_GETSET(std::string, RawBranch, rawBranch)
GC_GETSET(std::string, Branch, branch)
GC_GETSET(std::string, RawPlatform, rawPlatform)
GC_GETSET(std::string, Platform, platform)
GC_GETSET(std::string, ServerIP, serverIP)
GC_GET(std::string, HotPkgPath, hotPkgPath)
GC_GET(std::string, HotUpdatePath, hotUpdatePath)
GC_GETSET(NullableString, HotUpdateVersionPath, hotUpdateVersionPath)
GC_GET(std::string, GamePkgPath, gamePkgPath)
GC_GET(std::string, HotGamePath, hotGamePath)
GC_GET(std::string, HotPlayingGamePath, hotPlayingGamePath)
GC_GETSET(NullableString, HotGameVersionPath, hotGameVersionPath)
GC_GET(std::string, ObbDir, obbDir)
GC_GET(NullableString, ObbName, obbName)
GC_GET(NullableString, ObbFilePath, obbFilePath)
GC_GET(std::string, ObbPath, obbPath)
GC_GET(std::string, GameName, gameName)
GC_GET(std::string, PackagePath, packagePath)
GC_GET(std::string, BasePackagePath, basePackagePath)
GC_GET(std::string, GamePackagePath, gamePackagePath)
GC_GET(std::string, UserDefault, userDefault)
GC_GET(std::string, UserDefaultPath, userDefaultPath)
GC_GET(std::string, GameUserDefault, gameUserDefault)
GC_GETSET(std::string, GameUserDefaultPath, gameUserDefaultPath)
GC_GET(std::string, RawPackageInfo, rawPackageInfo)
GC_GET(std::string, PackageInfo, packageInfo)
GC_GET(std::string, RawPackageInfoPath, rawPackageInfoPath)
GC_GETSET(NullableString, VersionPackageInfoPath, versionPackageInfoPath)
GC_GET(std::string, RawGamePackageInfo, rawGamePackageInfo)
GC_GET(std::string, GamePackageInfo, gamePackageInfo)
GC_GET(NullableString, RawGamePackageInfoPath, rawGamePackageInfoPath)
GC_GETSET(NullableString, VersionGamePackageInfoPath, versionGamePackageInfoPath)
GC_GETSET(std::string, CrashReportAppID, crashReportAppID)
GC_GETSET(std::string, CrashReportMixInfo, crashReportMixInfo)

#undef GC_GET
#undef GC_GETSET

bool ConstInfo::LogNetHex() { return Paths().logNetHex; }
void ConstInfo::SetLogNetHex(bool v) { Paths().logNetHex = v; }

// The file path follows the name: "main.obb" gives obbDir plus "/main.obb", and null clears both.
void ConstInfo::SetObbName(NullableString v) {
  State& s = Paths();
  s.obbName = std::move(v);
  if (s.obbName)
    s.obbFilePath = s.obbDir + "/" + *s.obbName;
  else
    s.obbFilePath.reset();
}

// Null and the empty string both mean no game, and clear the three paths that depend on the name.
void ConstInfo::SetGameName(NullableString v) {
  State& s = Paths();
  s.gameName = v.value_or(std::string());
  if (s.gameName.empty()) {
    s.gamePackagePath.clear();
    // Becomes an empty string here, not null, which it is only before the first call or after
    // Reinitialise.
    s.rawGamePackageInfoPath = std::string();
    s.hotPlayingGamePath.clear();
    return;
  }
  // For "chess" the package path is "Resources/Games/chess", and the info path adds the hashed
  // file name from Compute.
  s.gamePackagePath = s.packagePath + "/Games/" + s.gameName;
  s.rawGamePackageInfoPath = s.gamePackagePath + "/" + s.gamePackageInfo;
  s.hotPlayingGamePath = s.hotGamePath + "/" + s.gameName;
}

}  // namespace Core
