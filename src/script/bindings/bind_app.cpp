// The application shell: ConstInfo, Log, RuntimeStore, MicroDefine, UserInfo (the root binds GameMain: app/bind_game_main.cpp).
#include <string_view>

#include "base/const_info.h"
#include "base/log.h"
#include "base/micro_define.h"
#include "base/runtime_store.h"
#include "res/user_info.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Each entry ties a script name to a getter and, where scripts may write, a setter: WritablePath
// has a getter alone, Version has both. The compiler does not check the string against the
// accessors, so in a copied line the name, the getter and the setter have to be changed together,
// which is easily missed between pairs such as RawVersion and Version. Every name here also has a
// line in kApiDocs, to be added or removed by hand.
void BindConstInfo(luabind::State& s) {
  using C = ConstInfo;
  // Four entries, UseStreamingAssets, IsDebugMode, IsShippingBuild and MultiGameSupport, go
  // through lambdas, which need only that the member can be called without arguments. Their lines
  // in kApiDocs state the value itself, such as false for IsDebugMode, so a change of one of these
  // constants has to be repeated there. No constructor is bound: scripts use the class through its
  // static properties.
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

// Scripts get the functions that take a finished message. The formatting calls that C++ code uses,
// such as Log::ErrorLog with its {0} places, are not bound here, so a script puts its text
// together before the call.
void BindLog(luabind::State& s) {
  // sMaxBufferSize is handed over as a value, while the entries of ConstInfo hand over functions
  // to ask.
  Class<Log>(s, "Core.Log")
      .Constant("sMaxBufferSize", Log::sMaxBufferSize)
      .Static("Update", &Log::Update)
      .Static("CrashReport", [](const std::string& title, const std::string& msg, const std::string& stack) {
        // The lambda spells out three string parameters and returns nothing, so the script side
        // has one fixed form, title, message and stack in this order, and whatever CrashReport
        // itself may return goes no further.
        Log::CrashReport(title, msg, stack);
      })
      .Static("GetExtraInfo", &Log::GetExtraInfo)
      .Static("DebugLogInternal", &Log::DebugLogInternal)
      .Static("ReleaseLogInternal", &Log::ReleaseLogInternal)
      .Static("ErrorLogInternal", &Log::ErrorLogInternal)
      .Static("GetTimeTag", &Log::GetTimeTag);
}


// The accessors form a grid: five kinds, String, Int, Long, Float and Double, each with Get, Set,
// Has and Remove, which makes twenty methods. A new kind needs its four lines here and its name in
// the list of the loop below, because the documentation is built from that list and not from the
// bindings.
void BindStore(luabind::State& s) {
  using R = RuntimeStore;
  // With a constructor bound, scripts can make stores of their own, and the methods work on the
  // store they are called on.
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
  // Builds the twenty lines that kApiDocs leaves out, as it covers only the class and its
  // constructor. For the kind Int the first line begins Core.RuntimeStore.GetInt(key,
  // defaultValue). A kind has to be spelled as in the bound method names, since it is pasted into
  // them.
  for (const char* kind : {"String", "Int", "Long", "Float", "Double"}) {
    // A std::string and not a bare literal, since the chain of + below needs a string object on
    // its left: two character pointers cannot be added.
    const std::string m = std::string("Core.RuntimeStore.");
    // Each line has the form used in kApiDocs, name, two dashes, text, and ends in a line break;
    // without the break the next entry would run into it. One call hands over the four lines of a
    // kind.
    s.Document(m + "Get" + kind + "(key, defaultValue) -- the value of a key, or defaultValue\n" + m + "Set" + kind +
               "(key, value) -- stores a value under a key\n" + m + "Has" + kind +
               "(key) -- whether the key holds a value of the kind\n" + m + "Remove" + kind +
               "(key) -- forgets the key's value of the kind\n");
  }
}

// The properties come from the table MicroDefine::All(), so a flag added there is bound without a
// change here. Its description is not: kApiDocs lists the flags one by one, and a new or renamed
// flag needs its line there.
void BindMicroDefine(luabind::State& s) {
  Class<MicroDefine> c(s, "Core.MicroDefine");
  c.Ctor<>();
  for (const MicroDefine::Flag& f : MicroDefine::All()) {
    // A copy for the getter to capture. Capturing f by reference would tie the getter, which may
    // be called after the loop is over, to the table entry; with the copy each property keeps its
    // own value as it was at binding time.
    bool v = f.value;
    // With a getter and no setter given, the property offers scripts nothing to write through.
    c.StaticProperty(std::string(f.name), [v] { return v; });
  }
}

// Init and Destroy are instance methods, so a script first makes a UserInfo and then calls Init on
// it. Init settles the versions and hot-update paths that BindConstInfo exposes, which means that
// values a script read from Core.ConstInfo before the call may be out of date after it.
// ClearDownloadedVersions is not among the names bound here.
void BindUserInfo(luabind::State& s) {
  Class<UserInfo>(s, "Core.UserInfo").Ctor<>().Method("Init", &UserInfo::Init).Method("Destroy", &UserInfo::Destroy);
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.ConstInfo -- paths, versions and build constants of the process
Core.ConstInfo.BasePackagePath -- the base content's folder in the package, Resources/Base
Core.ConstInfo.Branch -- the build branch of the version in use
Core.ConstInfo.CrashReportAppID -- the crash-report application id
Core.ConstInfo.CrashReportMixInfo -- a text the scripts add to every crash report
Core.ConstInfo.GameName -- the selected sub-game ("" for none); setting it sets the game's paths
Core.ConstInfo.GamePackageInfo -- the stored name of a game's package info
Core.ConstInfo.GamePackagePath -- the selected game's folder in the package ("" for none)
Core.ConstInfo.GamePkgPath -- the folder of downloaded game packages
Core.ConstInfo.GameSvnNo -- the build revision of the game version in use
Core.ConstInfo.GameUserDefault -- the name of a game's active-version record
Core.ConstInfo.GameUserDefaultPath -- the selected game's active-version record
Core.ConstInfo.GameVersion -- the game version in use
Core.ConstInfo.HotGamePath -- the folder of downloaded game versions
Core.ConstInfo.HotGameVersionPath -- the folder of the game version in use, nil when packaged
Core.ConstInfo.HotPkgPath -- the folder of downloaded packages
Core.ConstInfo.HotPlayingGamePath -- the downloaded versions of the selected game
Core.ConstInfo.HotUpdatePath -- the folder of downloaded client versions (WritablePath/Versions)
Core.ConstInfo.HotUpdateVersionPath -- the folder of the client version in use, nil when packaged
Core.ConstInfo.IsDebugMode -- false
Core.ConstInfo.IsShippingBuild -- true
Core.ConstInfo.LogNetHex -- whether packets are logged in hexadecimal
Core.ConstInfo.MultiGameSupport -- true: sub-games are selected by the scripts
Core.ConstInfo.ObbDir -- the expansion files' folder
Core.ConstInfo.ObbFilePath -- the expansion file, nil without ObbName
Core.ConstInfo.ObbName -- the expansion file's name, from the package info
Core.ConstInfo.ObbPath -- the path prefix of expansion-file content
Core.ConstInfo.PackageInfo -- the stored name of the package info
Core.ConstInfo.PackagePath -- the package's folder of content, Resources
Core.ConstInfo.Platform -- the build platform of the version in use
Core.ConstInfo.RawBranch -- the build branch of the installed package
Core.ConstInfo.RawGamePackageInfo -- a game package info's listed name
Core.ConstInfo.RawGamePackageInfoPath -- the selected game's packaged package info
Core.ConstInfo.RawGameSvnNo -- the build revision of the installed game package
Core.ConstInfo.RawGameVersion -- the installed game package's version
Core.ConstInfo.RawPackageInfo -- the package info's listed name
Core.ConstInfo.RawPackageInfoPath -- the installed package's package info
Core.ConstInfo.RawPlatform -- the build platform of the installed package
Core.ConstInfo.RawSvnNo -- the build revision of the installed package
Core.ConstInfo.RawVersion -- the installed package's version
Core.ConstInfo.ServerIP -- the server address from the package info
Core.ConstInfo.SvnNo -- the build revision of the version in use
Core.ConstInfo.UseStreamingAssets -- true
Core.ConstInfo.UserDefault -- the active-version record's name
Core.ConstInfo.UserDefaultPath -- the active-version record (its Version is the downloaded version in use)
Core.ConstInfo.Version -- the client version in use (downloaded or installed)
Core.ConstInfo.VersionGamePackageInfoPath -- the package info of the game version in use
Core.ConstInfo.VersionPackageInfoPath -- the package info of the client version in use
Core.ConstInfo.WritablePath -- the application's writable folder (the data directory's VDXFiles), where Game.log is
Core.Log -- the game log, DATA/VDXFiles/Game.log
Core.Log.CrashReport(title, msg, stackTrace) -- sends a report to the crash-reporting service
Core.Log.DebugLogInternal(msg, consolePrint) -- writes nothing in this build
Core.Log.ErrorLogInternal(msg, consolePrint, crashReport) -- writes an error line at once (and reports it when crashReport)
Core.Log.GetExtraInfo() -- the versions summary sent with crash reports
Core.Log.GetTimeTag() -- the time as the log writes it
Core.Log.ReleaseLogInternal(msg, consolePrint) -- writes a line
Core.Log.Update(deltaTime) -- advances the log's flush timer
Core.Log.sMaxBufferSize -- the log buffer's size in UTF-16 units
Core.MicroDefine -- the build's define flags: this build is for Android, none of the others
Core.MicroDefine() -- an instance (every member is static)
Core.MicroDefine.sENABLE_INPUT_SYSTEM -- input back-end flag
Core.MicroDefine.sENABLE_LEGACY_INPUT_MANAGER -- input back-end flag
Core.MicroDefine.sENABLE_PRECOMP -- the ahead-of-time compiled runtime
Core.MicroDefine.sENABLE_SCRIPT -- the just-in-time script runtime
Core.MicroDefine.sENABLE_WINMD_SUPPORT -- Windows metadata support
Core.MicroDefine.sHOST_7_3_OR_NEWER -- host language version flag
Core.MicroDefine.sNET_2_0 -- class-library profile flag
Core.MicroDefine.sNET_2_0_SUBSET -- class-library profile flag
Core.MicroDefine.sNET_4_6 -- class-library profile flag
Core.MicroDefine.sNET_LEGACY -- class-library profile flag
Core.MicroDefine.sNET_STANDARD_2_0 -- class-library profile flag
Core.MicroDefine.sSIMULATE_TEST -- the game's own test switch
Core.MicroDefine.sTAVIK_5 -- engine generation flag
Core.MicroDefine.sTAVIK_5_0 -- engine generation flag
Core.MicroDefine.sTAVIK_5_0_1 -- engine generation flag
Core.MicroDefine.sTAVIK_64 -- 64-bit build
Core.MicroDefine.sTAVIK_ANALYTICS -- engine analytics
Core.MicroDefine.sTAVIK_ANDROID -- the Android target (true)
Core.MicroDefine.sTAVIK_ASSERTIONS -- engine assertions
Core.MicroDefine.sTAVIK_EDITOR -- the editor
Core.MicroDefine.sTAVIK_EDITOR_LINUX -- the editor on Linux
Core.MicroDefine.sTAVIK_EDITOR_OSX -- the editor on macOS
Core.MicroDefine.sTAVIK_EDITOR_WIN -- the editor on Windows
Core.MicroDefine.sTAVIK_FACEBOOK -- device target flag
Core.MicroDefine.sTAVIK_IOS -- device target flag
Core.MicroDefine.sTAVIK_LUMIN -- device target flag
Core.MicroDefine.sTAVIK_PS4 -- device target flag
Core.MicroDefine.sTAVIK_STANDALONE -- desktop player
Core.MicroDefine.sTAVIK_STANDALONE_LINUX -- desktop player on Linux
Core.MicroDefine.sTAVIK_STANDALONE_OSX -- desktop player on macOS
Core.MicroDefine.sTAVIK_STANDALONE_WIN -- desktop player on Windows
Core.MicroDefine.sTAVIK_TIZEN -- device target flag
Core.MicroDefine.sTAVIK_TVOS -- device target flag
Core.MicroDefine.sTAVIK_WEBGL -- device target flag
Core.MicroDefine.sTAVIK_WII -- device target flag
Core.MicroDefine.sTAVIK_WINRT -- device target flag
Core.MicroDefine.sTAVIK_WINRT_10_0 -- device target flag
Core.MicroDefine.sTAVIK_WSA -- device target flag
Core.MicroDefine.sTAVIK_WSA_10_0 -- device target flag
Core.MicroDefine.sTAVIK_XBOXONE -- device target flag
Core.RuntimeStore -- typed values by key that live for the process, across restarts of the scripts
Core.RuntimeStore() -- a store of its own (the game's is GameMain.RuntimeStore)
Core.UserInfo -- settles the versions and hot-update paths from the package info and the active-version record
Core.UserInfo() -- a reader
Core.UserInfo.Destroy() -- does nothing
Core.UserInfo.Init() -- reads the package info and the active-version record into Core.ConstInfo
)doc";

}  // namespace

// The one way into the helpers above, which are local to this file; BindAll calls it for the state
// it fills. Each helper registers its own class and refers to no class of another, so none needs
// another to have run first. A new class needs a helper, a call here and its lines in kApiDocs.
void BindApp(luabind::State& s) {
  // kApiDocs views a string literal, which lives as long as the program, so no lifetime has to be
  // watched here. Its entries refer to members by name alone, and nothing here checks that each
  // one has its binding.
  s.Document(kApiDocs);
  BindConstInfo(s);
  BindLog(s);
  BindStore(s);
  BindMicroDefine(s);
  BindUserInfo(s);
}

}  // namespace Core::Bindings
