// Which client version is in use and where its files are: read at every
// start of the resource manager from the package-info records, the
// active-version record and the downloaded version's package info, into
// ConstInfo.
#pragma once

#include <optional>
#include <string>

namespace Core {

// A package-info record. A member that is missing, null or empty is absent.
struct PackageInfo {
  std::optional<std::string> Version, ObbName, CrashReportAppID, SvnNo, Branch, Platform, Server;
  // Throws std::invalid_argument naming `what` when the text is not a JSON object.
  static PackageInfo Parse(const std::string& json, const std::string& what);
};

// The active-version record ("UserDefault.json").
struct Info {
  std::optional<std::string> RawVersion, Version;
  static Info Parse(const std::string& json, const std::string& what);
};

class UserInfo {
 public:
  UserInfo() = default;
  // Settles the versions and hot-update paths of ConstInfo. Invalid JSON and
  // failed file moves are not caught.
  void Init();
  void Destroy() {}

  // Removes every downloaded version folder; loose files directly in the
  // versions folder survive.
  static void ClearDownloadedVersions();
};

}  // namespace Core
