// The application shell: ConstInfo, Log, RuntimeStore, MicroDefine, UserInfo (the root binds GameMain: app/bind_game_main.cpp).
#include "base/const_info.h"
#include "base/log.h"
#include "base/micro_define.h"
#include "base/runtime_store.h"
#include "res/user_info.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Exposes ConstInfo to scripts as static properties. An entry with one function can only be read,
// such as HotUpdatePath; one with a getter and a setter, such as Version, can also be assigned.
// UserInfo::Init writes through the same setters, so running it again replaces what scripts
// assigned, except for GameUserDefaultPath, LogNetHex and CrashReportMixInfo, which it does not
// set. The quoted names are what scripts use: the compiler does not notice when one is changed and
// a script still asks for the old one.
void BindConstInfo(luabind::State& s) {
  using C = ConstInfo;
  Class<C>(s, "Core.ConstInfo")
      .StaticProperty("WritablePath", &C::WritablePath)
      .StaticProperty("RawVersion", &C::RawVersion, &C::SetRawVersion)
      .StaticProperty("Version", &C::Version, &C::SetVersion)
      .StaticProperty("RawSvnNo", &C::RawSvnNo, &C::SetRawSvnNo)
      .StaticProperty("SvnNo", &C::SvnNo, &C::SetSvnNo)
      .StaticProperty("RawGameVersion", &C::RawGameVersion, &C::SetRawGameVersion)
      .StaticProperty("GameVersion", &C::GameVersion, &C::SetGameVersion)
      .StaticProperty("RawGameSvnNo", &C::RawGameSvnNo, &C::SetRawGameSvnNo)
      .StaticProperty("GameSvnNo", &C::GameSvnNo, &C::SetGameSvnNo)
      .StaticProperty("RawBranch", &C::RawBranch, &C::SetRawBranch)
      .StaticProperty("Branch", &C::Branch, &C::SetBranch)
      .StaticProperty("RawPlatform", &C::RawPlatform, &C::SetRawPlatform)
      .StaticProperty("Platform", &C::Platform, &C::SetPlatform)
      .StaticProperty("ServerIP", &C::ServerIP, &C::SetServerIP)
      .StaticProperty("HotPkgPath", &C::HotPkgPath)
      .StaticProperty("HotUpdatePath", &C::HotUpdatePath)
      .StaticProperty("HotUpdateVersionPath", &C::HotUpdateVersionPath, &C::SetHotUpdateVersionPath)
      .StaticProperty("GamePkgPath", &C::GamePkgPath)
      .StaticProperty("HotGamePath", &C::HotGamePath)
      .StaticProperty("HotPlayingGamePath", &C::HotPlayingGamePath)
      .StaticProperty("HotGameVersionPath", &C::HotGameVersionPath, &C::SetHotGameVersionPath)
      .StaticProperty("ObbDir", &C::ObbDir)
      .StaticProperty("ObbName", &C::ObbName, &C::SetObbName)
      .StaticProperty("ObbFilePath", &C::ObbFilePath)
      .StaticProperty("ObbPath", &C::ObbPath)
      .StaticProperty("UseStreamingAssets", [] { return C::UseStreamingAssets(); })
      .StaticProperty("GameName", &C::GameName, &C::SetGameName)
      .StaticProperty("PackagePath", &C::PackagePath)
      .StaticProperty("BasePackagePath", &C::BasePackagePath)
      .StaticProperty("GamePackagePath", &C::GamePackagePath)
      .StaticProperty("UserDefault", &C::UserDefault)
      .StaticProperty("UserDefaultPath", &C::UserDefaultPath)
      .StaticProperty("GameUserDefault", &C::GameUserDefault)
      .StaticProperty("GameUserDefaultPath", &C::GameUserDefaultPath, &C::SetGameUserDefaultPath)
      .StaticProperty("RawPackageInfo", &C::RawPackageInfo)
      .StaticProperty("PackageInfo", &C::PackageInfo)
      .StaticProperty("RawPackageInfoPath", &C::RawPackageInfoPath)
      .StaticProperty("VersionPackageInfoPath", &C::VersionPackageInfoPath, &C::SetVersionPackageInfoPath)
      .StaticProperty("RawGamePackageInfo", &C::RawGamePackageInfo)
      .StaticProperty("GamePackageInfo", &C::GamePackageInfo)
      .StaticProperty("RawGamePackageInfoPath", &C::RawGamePackageInfoPath)
      .StaticProperty("VersionGamePackageInfoPath", &C::VersionGamePackageInfoPath, &C::SetVersionGamePackageInfoPath)
      .StaticProperty("IsDebugMode", [] { return C::IsDebugMode(); })
      .StaticProperty("IsShippingBuild", [] { return C::IsShippingBuild(); })
      .StaticProperty("LogNetHex", &C::LogNetHex, &C::SetLogNetHex)
      .StaticProperty("CrashReportAppID", &C::CrashReportAppID, &C::SetCrashReportAppID)
      .StaticProperty("CrashReportMixInfo", &C::CrashReportMixInfo, &C::SetCrashReportMixInfo)
      .StaticProperty("MultiGameSupport", [] { return C::MultiGameSupport(); });
}

// Scripts get the Internal log functions, not the formatting ErrorLog that C++ code such as
// SceneManager calls with {0} placeholders. The functions are bound by address, so changing a
// parameter in Log also changes what scripts have to pass.
void BindLog(luabind::State& s) {
  Class<Log>(s, "Core.Log")
      .Constant("sMaxBufferSize", Log::sMaxBufferSize)
      .Static("Update", &Log::Update)
      .Static("CrashReport", [](const std::string& title, const std::string& msg, const std::string& stack) {
        // The lambda fixes the script signature at three strings, whatever other parameters or
        // overloads CrashReport may have.
        Log::CrashReport(title, msg, stack);
      })
      .Static("GetExtraInfo", &Log::GetExtraInfo)
      .Static("DebugLogInternal", &Log::DebugLogInternal)
      .Static("ReleaseLogInternal", &Log::ReleaseLogInternal)
      .Static("ErrorLogInternal", &Log::ErrorLogInternal)
      .Static("GetTimeTag", &Log::GetTimeTag);
}


// The constructor is bound and the accessors are instance methods, so a script creates a store and
// calls them on that object. Each of the five value types has the same four operations, Get, Set,
// Has and Remove; a new type needs all four here to match the others.
void BindStore(luabind::State& s) {
  using R = RuntimeStore;
  Class<R>(s, "Core.RuntimeStore")
      .Ctor<>()
      .Method("GetString", &R::GetString)
      .Method("SetString", &R::SetString)
      .Method("HasString", &R::HasString)
      .Method("RemoveString", &R::RemoveString)
      .Method("GetInt", &R::GetInt)
      .Method("SetInt", &R::SetInt)
      .Method("HasInt", &R::HasInt)
      .Method("RemoveInt", &R::RemoveInt)
      .Method("GetLong", &R::GetLong)
      .Method("SetLong", &R::SetLong)
      .Method("HasLong", &R::HasLong)
      .Method("RemoveLong", &R::RemoveLong)
      .Method("GetFloat", &R::GetFloat)
      .Method("SetFloat", &R::SetFloat)
      .Method("HasFloat", &R::HasFloat)
      .Method("RemoveFloat", &R::RemoveFloat)
      .Method("GetDouble", &R::GetDouble)
      .Method("SetDouble", &R::SetDouble)
      .Method("HasDouble", &R::HasDouble)
      .Method("RemoveDouble", &R::RemoveDouble);
}

// Turns each flag in MicroDefine::All() into a read-only property of the same name. A flag added
// to that list reaches scripts without a change here.
void BindMicroDefine(luabind::State& s) {
  Class<MicroDefine> c(s, "Core.MicroDefine");
  c.Ctor<>();
  for (const MicroDefine::Flag& f : MicroDefine::All()) {
    // Copied so that the closure holds the plain value and no reference to f; scripts therefore
    // see the flag as it was at binding time.
    bool v = f.value;
    c.StaticProperty(std::string(f.name), [v] { return v; });
  }
}

// ClearDownloadedVersions is not bound, so through this class scripts reach it only by way of
// Init. Calling Init from a script repeats the whole start-up: it resets ConstInfo, reads the
// records again and may delete downloaded versions. Destroy is an empty function and undoes none
// of this.
void BindUserInfo(luabind::State& s) {
  Class<UserInfo>(s, "Core.UserInfo").Ctor<>().Method("Init", &UserInfo::Init).Method("Destroy", &UserInfo::Destroy);
}

}  // namespace

// Called by BindAll with the state to fill. The functions above have internal linkage, so this is
// their only way in: a new one registers nothing until it is added to this list.
void BindApp(luabind::State& s) {
  BindConstInfo(s);
  BindLog(s);
  BindStore(s);
  BindMicroDefine(s);
  BindUserInfo(s);
}

}  // namespace Core::Bindings
