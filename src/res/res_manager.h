// The resource manager: the registry of every content file from the
// dependency manifests, the naming and location rules of stored files,
// plain file reads, the sprite maps, synchronous loading of bundles with
// their dependencies, and instances of object templates.
//
// The asynchronous queue and the purge passes of the unused list build on
// the state kept here (the record states, the unused list, the queue hooks
// in Destroy).
#pragma once

#include <cstdint>
#include <functional>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/const_info.h"
#include "res/user_info.h"
#include "platform/content/async_ops.h"
#include "platform/engine/scene.h"
#include "res/name_table.h"
#include "res/referenced_resource.h"
#include "res/sprite_info.h"
#include "script/lua_delegate.h"

namespace Core {

using ResBytes = std::optional<std::vector<uint8_t>>;

class ResManager {
 public:
  static constexpr int32_t ASSET_BUFFER_SIZE = 8192;
  static const std::string& DependsFileName();      // "bundleresources.tavik3d"
  static const std::string& GameDependsFileName();  // "gamebundleresources.tavik3d"
  static constexpr bool UseStreamingAssets() { return ConstInfo::UseStreamingAssets(); }

  ResManager();
  ~ResManager();
  ResManager(const ResManager&) = delete;
  ResManager& operator=(const ResManager&) = delete;

  // The manager of this process (the newest one alive), or null.
  static ResManager* Current();

  bool ObbInited() const { return _ObbInited; }
  const std::string& Language() const { return _Language; }
  // Stores the code and rebuilds the language sprite map from it.
  void SetLanguage(std::string lan);

  // ---- naming ----
  static std::string GetFileNameMD5(const NullableString& name);
  static std::string FormatLanFilename(const std::string& filename, const NullableString& lan);
  std::string GetFullPath(const std::string& name, bool useRawName) const;

  // ---- lookup ----
  // The record listed for a path; the reference holds until the manifests
  // are read again (Init, Destroy): keep a copy to hold on to the record.
  const ResRef& GetResource(const std::string& path, const NullableString& lan) const;
  ResRef GetResource(int32_t index, bool isBase) const;
  std::shared_ptr<SpriteInfo> GetSpriteInfo(const NullableString& spriteName) const;

  // ---- plain reads ----
  int32_t LoadBinary(const std::string& path, ResBytes& data);
  ResBytes LoadBinary(const std::string& path);
  NullableString LoadText(const std::string& path);
  int32_t LoadBinaryFlatten(const std::string& filename, ResBytes& data);
  ResBytes LoadBinaryFlatten(const std::string& filename);
  NullableString LoadTextFlatten(const std::string& filename);
  int32_t LoadResourceBinary(const std::string& name, ResBytes& data);
  ResBytes LoadResourceBinary(const std::string& name);
  bool LoadResourceText(const std::string& name, NullableString& data);

  // ---- synchronous loading ----
  ResRef LoadResource(const std::string& name);
  ResRef LoadResource(const ResRef& res);
  engine::SceneObject* CreateFromPrefab(const std::string& path);
  engine::SceneObject* Copy(engine::SceneObject* obj);

  // ---- asynchronous loading ----
  using OnLoadDelegate = ReferencedResource::OnCompletedDelegate;
  using LuaOnLoadDelegate = LuaDelegate<int32_t, bool, ResRef>;
  using GroupLoadDelegate = std::function<void(int32_t total, int32_t failed)>;
  using GroupProgressDelegate = std::function<void(int32_t total, int32_t loaded, const ResRef& res)>;

  // Script form: the result goes to LuaOnLoad(asyncId, success, record).
  void LoadResource(const std::string& name, int32_t asyncId);
  void LoadResourceAsync(const std::string& name, OnLoadDelegate onLoad);
  void LoadResourceAsync(const ResRef& res, OnLoadDelegate onLoad);
  void LoadResourceGroupAsync(const std::vector<std::string>& resList, GroupLoadDelegate onLoad,
                              GroupProgressDelegate onProgress);
  const LuaOnLoadDelegate& LuaOnLoad() const { return _LuaOnLoad; }
  void SetLuaOnLoad(LuaOnLoadDelegate fn);
  int32_t MaxBatchLoadCount() const { return _MaxBatchLoadCount; }
  void SetMaxBatchLoadCount(int32_t n);

  // ---- the unused list ----
  void SetPurgeCacheOptions(int32_t cacheCapcity, float frameDestroySecond, float purgeCacheSecond);
  // One purge pass of the unused list.
  void Update();
  // Closes every bundle of the unused list that nobody holds.
  void OnLowMemory();

  // ---- reports ----
  std::string DumpResRefInfo();
  std::string DumpCacheHitInfo();

  // Hit counts of loads by record name; nothing in the core fills it.
  class ResCacheHitRate {
   public:
    struct HitInfo {
      std::string Name;
      int32_t GetCount = 0;
      int32_t HitCount = 0;
      float Rate = 0;
    };
    static void OnLoadRes(const ResRef& res);
    static void Clear();
    static std::map<std::string, HitInfo>& Infos();
  };

  // ---- unloading ----
  void UnloadResource(const ResRef& res, bool forceRelease);
  void UnloadResource(const std::string& resName, bool forceRelease, const NullableString& lan);
  // Closes the record's bundle with its objects; the count stays.
  void DestroyResource(const ResRef& res, bool forceRelease);

  // ---- lifecycle ----
  void Init();
  void InitGameInfo();
  // Drops every record: each bundle is closed with its objects.
  void Destroy();

  // Managers that keep something made from records past one call (the emoji
  // material, parked template instances) hear when Init has read the
  // manifests and when Destroy has closed every bundle, so that they keep and
  // hand out nothing of a closed bundle. A watch lasts while its token lives.
  struct RecordsWatch {
    std::function<void()> started;  // after Init
    std::function<void()> emptied;  // after Destroy
  };
  [[nodiscard]] static std::shared_ptr<RecordsWatch> Watch(RecordsWatch watch);

  // ---- state, for diagnostics and the asynchronous side ----
  const std::vector<ResRef>& ResourceList() const { return _ResourceList; }
  const std::optional<std::vector<ResRef>>& GameResourceList() const { return _GameResourceList; }
  size_t UnusedCount() const { return _UnusedResLinkedList.size(); }
  bool IsOnUnusedList(const ResRef& res) const;
  float PurgeCacheSecond() const { return _PurgeCacheSecond; }
  int32_t UnusedCacheCapcity() const { return _UnusedCacheCapcity; }
  float MaxDestroySecPerFrame() const { return _MaxDestroySecPerFrame; }
  int32_t LoadingCount() const { return _LoadingCount; }
  size_t LoadingQueueCount() const { return _LoadingQueue.size(); }
  // How many reads of the record are running.
  int32_t ReadCount(const ResRef& res) const;
  const SpriteInfo::SpriteMap& CommonSpriteMap() const { return *_CommonSpriteMap; }
  const SpriteInfo::SpriteMap& LanSpriteMap() const { return *_LanSpriteMap; }

 private:
  const ResRef* Lookup(std::string_view name) const;
  void ReadManifest(std::span<const uint8_t> data, bool baseRes);
  void LoadDependencies(const ResRef& res);
  void OpenBundle(const ResRef& res);
  void UnloadDependencies(const ResRef& res, bool forceRelease);
  void PutOnUnusedList(const ResRef& res);
  void TakeOffUnusedList(const ResRef& res);
  // Reads the listed index file into `map`; nothing when unlisted or empty.
  void MergeSprites(const std::string& name, const NullableString& lan, std::shared_ptr<SpriteInfo::SpriteMap>& map);
  void RebuildLanSpriteMap();
  void AbandonQueue();
  // Reuse of a record waiting on the unused list, or a fresh load when it
  // waits there with nothing open although its file exists.
  bool NeedsReopen(const ResRef& res);
  void LoadDependenciesAsync(const ResRef& res);
  void DependencyDone(const ResRef& res);
  void Enqueue(const ResRef& res);
  void StartReads();
  void Read(const ResRef& res);
  bool EndRead(const ResRef& res);
  bool Reading(const ResRef& res) const { return _IOMap.count(res) != 0; }
  void ReadSucceeded(const ResRef& res);
  void ReadFailed(const ResRef& res, const char* why);
  void OnBundleMade(const ResRef& res, std::shared_ptr<content::AssetBundle> bundle);
  void Purge(const ResRef& res);
  static void Tell(std::function<void()> RecordsWatch::*event);

  std::vector<ResRef> _ResourceList;
  NameTable _ResourceDict;  // by listed name
  std::optional<std::vector<ResRef>> _GameResourceList;
  std::optional<NameTable> _GameResourceDict;
  bool _ObbInited = false;
  std::string _Language = "cn";
  UserInfo _UserInfo;
  std::shared_ptr<SpriteInfo::SpriteMap> _CommonSpriteMap;
  std::shared_ptr<SpriteInfo::SpriteMap> _LanSpriteMap;
  ResBytes _LoadBuffer;

  // The unused list: records nobody holds, oldest first, with their bundles open.
  std::list<ResRef> _UnusedResLinkedList;
  std::unordered_map<std::string, std::list<ResRef>::iterator> _UnusedCacheDict;
  float _PurgeCacheSecond = 60;
  float _MaxDestroySecPerFrame = 0.005f;
  int32_t _UnusedCacheCapcity = 0;

  // The asynchronous queue: records waiting for a read slot, and the reads
  // running, with how often each record's read was started.
  std::deque<ResRef> _LoadingQueue;
  std::unordered_map<ResRef, int32_t> _IOMap;
  int32_t _LoadingCount = 0;
  int32_t _MaxBatchLoadCount = 32;
  LuaOnLoadDelegate _LuaOnLoad;
  // Whole reads on the workers, submitted once per round of StartReads.
  std::shared_ptr<content::BundleReader> _Reader;
  bool _StartingReads = false;
  bool _HoldSubmits = false;  // while a batch of finished reads is handled
  bool _StartReadsAgain = false;
};

}  // namespace Core
