/*
 * Works out the client version in use and fills ConstInfo with it and its paths. Init resets the
 * values, reads the base package's record, lets the active-version record choose a downloaded
 * version, and finally checks that this version's folder exists. The order matters, since each
 * step compares with or overrides what the ones before it stored. Downloads that no longer fit the
 * base package are removed by ClearDownloadedVersions.
 */
#include "res/user_info.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <vector>

#include "base/const_info.h"
#include "base/text_format.h"
#include "script/lua_util.h"
#include "storage/file_stream_native.h"

namespace Core {

namespace {

using nlohmann::json;

// Parsing runs with exceptions off, so bad text comes back as a discarded value and the error can
// name the record. Arrays and plain numbers are valid JSON too, hence the second check.
json ParseObject(const std::string& text, const std::string& what) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) throw std::invalid_argument(what + " is not valid JSON");
  if (!j.is_object()) throw std::invalid_argument(what + " is not a JSON object");
  return j;
}

// A string member that is present and not empty; anything else is absent.
std::optional<std::string> Member(const json& j, const char* name, const std::string& what) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return std::nullopt;
  // An unquoted number is an error rather than absent: "SvnNo": 12 throws, while "SvnNo": null
  // does not.
  if (!it->is_string()) throw std::invalid_argument(what + ": member " + name + " is not a string");
  std::string v = it->get<std::string>();
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

PackageInfo PackageInfo::Parse(const std::string& text, const std::string& what) {
  json j = ParseObject(text, what);
  PackageInfo p;
  p.Version = Member(j, "Version", what);
  p.ObbName = Member(j, "ObbName", what);
  p.CrashReportAppID = Member(j, "CrashReportAppID", what);
  p.SvnNo = Member(j, "SvnNo", what);
  p.Branch = Member(j, "Branch", what);
  p.Platform = Member(j, "Platform", what);
  p.Server = Member(j, "Server", what);
  return p;
}

Info Info::Parse(const std::string& text, const std::string& what) {
  json j = ParseObject(text, what);
  Info i;
  i.RawVersion = Member(j, "RawVersion", what);
  i.Version = Member(j, "Version", what);
  return i;
}

// Deletes the versions folder as a whole, so its loose files are first moved to a parking folder
// beside it and moved back once the folder is made anew. A folder that cannot be listed counts as
// having no loose files.
void UserInfo::ClearDownloadedVersions() {
  const std::string parking = Format("{0}/TempVersions", std::vector<std::string>{ConstInfo::WritablePath()});
  const std::string& versions = ConstInfo::HotUpdatePath();
  if (FileStreamNative::DirExist(parking)) FileStreamNative::DeleteDir(parking, true);
  FileStreamNative::MakeDir(parking);
  std::vector<std::string> files = FileStreamNative::GetFiles(versions, "*", SearchOpt::TopDirectoryOnly).value_or(std::vector<std::string>{});
  std::vector<std::pair<std::string, std::string>> moved;
  for (const std::string& f : files) {
    // For "a/b/list.txt" the last slash is at 3, so the name starts at 4; without a slash, npos +
    // 1 wraps to 0 and the whole string is kept.
    std::string name = f.substr(f.find_last_of('/') + 1);
    std::string parked = parking + "/" + name;
    // Stops before the versions folder is deleted, so a file that could not be moved is not lost
    // with it.
    if (!FileStreamNative::RenameFile(f, parked, true)) throw std::runtime_error("cannot move " + f + " to " + parked);
    moved.emplace_back(parked, f);
  }
  if (FileStreamNative::DirExist(versions)) FileStreamNative::DeleteDir(versions, true);
  FileStreamNative::MakeDir(versions);
  for (auto& [parked, original] : moved)
    if (!FileStreamNative::RenameFile(parked, original, true))
      throw std::runtime_error("cannot move " + parked + " back to " + original);
  FileStreamNative::DeleteDir(parking, true);
}

void UserInfo::Init() {
  // 1. Every value from scratch.
  ConstInfo::SetRawVersion("1.0.0.0");
  ConstInfo::SetVersion("1.0.0.0");
  ConstInfo::SetObbName(std::nullopt);
  ConstInfo::SetHotUpdateVersionPath(std::nullopt);
  ConstInfo::SetVersionPackageInfoPath(std::nullopt);
  ConstInfo::SetHotGameVersionPath(std::nullopt);
  ConstInfo::SetVersionGamePackageInfoPath(std::nullopt);
  ConstInfo::SetCrashReportAppID("");
  ConstInfo::SetGameName(std::string());
  // The braced list needs setters of one and the same type; a setter with another signature has to
  // be called on its own.
  for (auto set : {&ConstInfo::SetRawGameVersion, &ConstInfo::SetGameVersion, &ConstInfo::SetRawGameSvnNo,
                   &ConstInfo::SetGameSvnNo, &ConstInfo::SetRawSvnNo, &ConstInfo::SetRawBranch,
                   &ConstInfo::SetRawPlatform, &ConstInfo::SetSvnNo, &ConstInfo::SetBranch, &ConstInfo::SetPlatform,
                   &ConstInfo::SetServerIP})
    set("");

  // 2. The base package's own record.
  std::string raw = FileStreamNative::ReadFileDataAsString(ConstInfo::RawPackageInfoPath());
  if (!raw.empty()) {
    PackageInfo p = PackageInfo::Parse(raw, "the package info " + ConstInfo::RawPackageInfoPath());
    if (p.Version) {
      // The active version starts out equal to the base version; only the version record below can
      // choose another.
      ConstInfo::SetRawVersion(*p.Version);
      ConstInfo::SetVersion(*p.Version);
    }
    if (p.ObbName) ConstInfo::SetObbName(p.ObbName);
    if (p.CrashReportAppID) ConstInfo::SetCrashReportAppID(*p.CrashReportAppID);
    if (p.SvnNo) ConstInfo::SetRawSvnNo(*p.SvnNo);
    if (p.Branch) ConstInfo::SetRawBranch(*p.Branch);
    if (p.Platform) ConstInfo::SetRawPlatform(*p.Platform);
    if (p.Server) ConstInfo::SetServerIP(*p.Server);
  }

  // 3. The active-version record.
  const std::string& recordPath = ConstInfo::UserDefaultPath();
  if (FileStreamNative::FileExist(recordPath)) {
    Info info = Info::Parse(FileStreamNative::ReadFileDataAsString(recordPath), "the version record " + recordPath);
    if (info.Version) {
      if (LuaUtil::CompareVersion(info.Version, ConstInfo::Version()) < 0) ClearDownloadedVersions();
      else ConstInfo::SetVersion(*info.Version);
    }
    if (!info.RawVersion || LuaUtil::CompareVersion(info.RawVersion, ConstInfo::RawVersion()) != 0) {
      ClearDownloadedVersions();
      ConstInfo::SetVersion(ConstInfo::RawVersion());
    }
  }

  // 4. The active version's folder and its package info.
  std::string folder = Format("{0}/{1}", std::vector<std::string>{ConstInfo::HotUpdatePath(), ConstInfo::Version()});
  if (FileStreamNative::DirExist(folder)) {
    ConstInfo::SetHotUpdateVersionPath(folder);
    std::string infoPath = Format("{0}/{1}", std::vector<std::string>{folder, ConstInfo::PackageInfo()});
    ConstInfo::SetVersionPackageInfoPath(infoPath);
    std::string text = FileStreamNative::ReadFileDataAsString(infoPath);
    if (!text.empty()) {
      PackageInfo p = PackageInfo::Parse(text, "the package info " + infoPath);
      // Only these four values are taken from the downloaded version; the server and ObbName still
      // come from the base package. The crash report ID replaces the base one, while the other
      // three sit beside their Raw counterparts.
      if (p.CrashReportAppID) ConstInfo::SetCrashReportAppID(*p.CrashReportAppID);
      if (p.SvnNo) ConstInfo::SetSvnNo(*p.SvnNo);
      if (p.Branch) ConstInfo::SetBranch(*p.Branch);
      if (p.Platform) ConstInfo::SetPlatform(*p.Platform);
    }
  } else {
    // A recorded version whose folder is gone cannot be used, so the base version becomes active
    // again and the hot-update path stays unset from step 1.
    ConstInfo::SetVersion(ConstInfo::RawVersion());
  }
}

}  // namespace Core
