/*
 * Turns the manifests into records found by listed name or by index, and opens and closes their
 * bundles as reference counts rise and fall. Init must run before InitGameInfo, because game
 * entries can be resolved to base records by name. A load counts one reference on the record; an
 * unload that brings the count to zero parks it, bundle still open, on the unused list, from which
 * a later load takes it back. Manifests and sprite indexes pass through the one buffer
 * _LoadBuffer, so its bytes hold only until the next such read. Destroy closes the records and
 * empties the tables before the watchers are told.
 */
#include "res/res_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "base/text_format.h"
#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "base/file_name_hash.h"
#include "res/manifest.h"
#include "res/res_components.h"
#include "res/rr_base.h"
#include "storage/asset_stream.h"
#include "storage/file_stream_native.h"

namespace Core {

namespace {
std::atomic<ResManager*> sCurrent{nullptr};
// Weak, so that a watch ends when its holder drops the token; kept outside the manager, so that
// watches carry over from one manager to the next.
std::vector<std::weak_ptr<ResManager::RecordsWatch>> sWatches;  // main thread

}  // namespace

const std::string& ResManager::DependsFileName() {
  static const std::string s = "bundleresources.tavik3d";
  return s;
}

const std::string& ResManager::GameDependsFileName() {
  static const std::string s = "gamebundleresources.tavik3d";
  return s;
}

ResManager::ResManager()
    : _CommonSpriteMap(std::make_shared<SpriteInfo::SpriteMap>()),
      _LanSpriteMap(std::make_shared<SpriteInfo::SpriteMap>()) {
  _Reader = content::BundleReader::Create(
      [](const std::string& path) -> std::shared_ptr<engine::Stream> { return std::make_shared<AssetStream>(path, true); },
      ASSET_BUFFER_SIZE);
  // The reads that the handlers of one batch start go to the workers
  // together, at the end of the batch: one wake-up of the pool, not one per
  // finished read.
  _Reader->SetReceiver([this](std::vector<content::BundleReader::Result>& done) {
    _HoldSubmits = true;
    try {
      // The tag must be the record the read was queued for: the cast is not checked.
      for (auto& r : done) OnBundleMade(std::static_pointer_cast<ReferencedResource>(r.tag), std::move(r.bundle));
    } catch (...) {
      // A throwing handler must not leave the hold on, and reads queued before the throw still
      // need their Submit.
      _HoldSubmits = false;
      _Reader->Submit();
      throw;
    }
    _HoldSubmits = false;
    _Reader->Submit();
  });
  RegisterResComponents();  // what the content it loads may name
  sCurrent.store(this);
}

ResManager::~ResManager() {
  // The receiver captures this, so it is taken away before anything else is torn down.
  _Reader->SetReceiver(nullptr);  // reads still running close what they made
  AbandonQueue();
  ResManager* self = this;
  // Clears the pointer only if it still names this manager; one that dies after a newer one was
  // made leaves the newer one current.
  sCurrent.compare_exchange_strong(self, nullptr);
}

ResManager* ResManager::Current() { return sCurrent.load(); }

// ------------------------------------------------------------------ naming

std::string ResManager::GetFileNameMD5(const NullableString& name) {
  if (!name) return std::string();
  return Core::GetFileNameMD5(*name);
}

// Null leaves the name alone, while an empty language still adds brackets: "a" with "cn" gives
// "[cn]a", with an empty language "[]a".
std::string ResManager::FormatLanFilename(const std::string& filename, const NullableString& lan) {
  if (!lan) return filename;
  return Format("[{0}]{1}", {*lan, filename});
}

// The first folder that holds the file wins, so the order of the tries is the override order: hot
// game version, hot update version, OBB, game package, base package. A version path that is null
// is skipped. An empty result means that none of them has the file.
std::string ResManager::GetFullPath(const std::string& name, bool useRawName) const {
  const std::string stored = useRawName ? name : GetFileNameMD5(name);
  auto tryIn = [&](const std::string& folder, std::string& out) {
    std::string candidate = Format("{0}/{1}", {folder, stored});
    if (!FileStreamNative::GamePathExists(candidate, static_cast<int32_t>(PathCheckType::File))) return false;
    out = std::move(candidate);
    return true;
  };
  std::string found;
  if (const auto& p = ConstInfo::HotGameVersionPath(); p && tryIn(*p, found)) return found;
  if (const auto& p = ConstInfo::HotUpdateVersionPath(); p && tryIn(*p, found)) return found;
  if (_ObbInited && tryIn(ConstInfo::ObbPath(), found)) return found;
  if (tryIn(ConstInfo::GamePackagePath(), found)) return found;
  if (tryIn(ConstInfo::BasePackagePath(), found)) return found;
  return std::string();
}

// ------------------------------------------------------------------ lookup

const ResRef* ResManager::Lookup(std::string_view name) const {
  // Game names hide base names. The pointer leads into the table itself and is good only until
  // that table is replaced or cleared.
  if (_GameResourceDict)
    if (const ResRef* r = _GameResourceDict->Find(name)) return r;
  return _ResourceDict.Find(name);
}

namespace {
// The listed name of a path: "[lan]" (when given), the path and ".ab"; on
// the stack when it fits.
class ListedName {
 public:
  // The length is counted first, then filled exactly: path "ui/a" with language "cn" takes 2 + 2 +
  // 4 + 3 = 11 characters, "[cn]ui/a.ab". The view points into this object's own storage, so it
  // must not outlive the object, and a copied object would still view the first one.
  ListedName(const std::string& path, const std::string* lan) {
    const size_t n = (lan ? lan->size() + 2 : 0) + path.size() + 3;
    char* p = n <= sizeof(local_) ? local_ : (heap_.resize(n), heap_.data());
    view_ = std::string_view(p, n);
    if (lan) {
      *p++ = '[';
      p = std::copy(lan->begin(), lan->end(), p);
      *p++ = ']';
    }
    p = std::copy(path.begin(), path.end(), p);
    std::memcpy(p, ".ab", 3);
  }
  std::string_view View() const { return view_; }

 private:
  char local_[240];
  std::string heap_;
  std::string_view view_;
};
}  // namespace

// Null, empty and named languages differ. With _Language "cn" and path "a", null tries "[cn]a.ab"
// and then "a.ab"; an empty language tries only "a.ab"; "en" tries only "[en]a.ab", with no
// fallback. The static kNone gives a miss something lasting to refer to.
const ResRef& ResManager::GetResource(const std::string& path, const NullableString& lan) const {
  static const ResRef kNone;
  if (!lan) {
    if (const ResRef* r = Lookup(ListedName(path, &_Language).View()); r && *r) return *r;
  } else if (!lan->empty()) {
    const ResRef* r = Lookup(ListedName(path, &*lan).View());
    return r ? *r : kNone;
  }
  const ResRef* r = Lookup(ListedName(path, nullptr).View());
  return r ? *r : kNone;
}

// Game indexes give null until the game manifest has been read. A game slot may hold a base
// record, see ReadManifest.
ResRef ResManager::GetResource(int32_t index, bool isBase) const {
  if (index < 0) return nullptr;
  const std::vector<ResRef>* list = isBase ? &_ResourceList : (_GameResourceList ? &*_GameResourceList : nullptr);
  if (!list || static_cast<size_t>(index) >= list->size()) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

std::shared_ptr<SpriteInfo> ResManager::GetSpriteInfo(const NullableString& spriteName) const {
  if (!spriteName) return nullptr;
  if (auto it = _LanSpriteMap->find(*spriteName); it != _LanSpriteMap->end()) return it->second;
  if (auto it = _CommonSpriteMap->find(*spriteName); it != _CommonSpriteMap->end()) return it->second;
  return nullptr;
}

// ------------------------------------------------------------------ plain reads

int32_t ResManager::LoadBinary(const std::string& path, ResBytes& data) { return FileStreamNative::ReadFileData(path, data); }

ResBytes ResManager::LoadBinary(const std::string& path) { return FileStreamNative::ReadFileData(path); }

NullableString ResManager::LoadText(const std::string& path) {
  ResBytes b = LoadBinary(path);
  if (!b) return std::nullopt;
  return std::string(b->begin(), b->end());
}

int32_t ResManager::LoadBinaryFlatten(const std::string& filename, ResBytes& data) {
  ResRef r = GetResource(filename, std::nullopt);
  if (!r) return 0;
  return LoadBinary(r->Path(), data);
}

ResBytes ResManager::LoadBinaryFlatten(const std::string& filename) {
  ResRef r = GetResource(filename, std::nullopt);
  if (!r) return std::nullopt;
  return LoadBinary(r->Path());
}

NullableString ResManager::LoadTextFlatten(const std::string& filename) {
  ResRef r = GetResource(filename, std::nullopt);
  if (!r) return std::nullopt;
  return LoadText(r->Path());
}

// Returns 0 for an unlisted name and -1 for a bundle or editor resource, in both cases without
// touching data; otherwise the result of the read.
int32_t ResManager::LoadResourceBinary(const std::string& name, ResBytes& data) {
  ResRef r = GetResource(name, std::nullopt);
  if (!r) return 0;
  if (r->ResType() == GameResType::Bundle || r->ResType() == GameResType::EditorRes) return -1;
  return LoadBinary(r->Path(), data);
}

ResBytes ResManager::LoadResourceBinary(const std::string& name) {
  ResRef r = GetResource(name, std::nullopt);
  if (!r) return std::nullopt;
  if (r->ResType() == GameResType::Bundle || r->ResType() == GameResType::EditorRes) return std::nullopt;
  return LoadBinary(r->Path());
}

bool ResManager::LoadResourceText(const std::string& name, NullableString& data) {
  ResBytes b = LoadResourceBinary(name);
  if (!b) return false;
  data = std::string(b->begin(), b->end());
  return true;
}

// ------------------------------------------------------------------ synchronous loading

ResRef ResManager::LoadResource(const std::string& name) { return LoadResource(GetResource(name, std::nullopt)); }

// The reference is counted before the state is looked at, so a load of an open record counts too.
// Dependencies are counted only when the record is opened or revived, to match UnloadResource,
// which lets go of them only at zero. Two loads give the record a count of 2 but each dependency
// one reference; the second unload gives that one back.
ResRef ResManager::LoadResource(const ResRef& res) {
  if (!res) return nullptr;
  res->AddRef();
  switch (res->State()) {
    case ResState::Loading:
    case ResState::Reuse:
      Log::ReleaseLog("<color=#ff0000ff>Load a loading Res in state {0} !!!</color> {1}", ResStateName(res->State()),
                      res->Path());
      return res;
    case ResState::Loaded:
    case ResState::Failed:
      return res;
    case ResState::Unloading:
      // A parked record with nothing open although its file exists leaves the list and goes
      // through the full load below.
      if (NeedsReopen(res)) {
        TakeOffUnusedList(res);
        break;
      }
      TakeOffUnusedList(res);
      // The bundle is still open, so only the dependencies, released when the record was parked,
      // have to be taken again.
      res->SetState(ResState::Reuse);
      LoadDependencies(res);
      res->SetState(ResState::Loaded);
      return res;
    default:
      break;
  }
  // Set before the dependencies are loaded: if one of them leads back to this record, the inner
  // call finds it Loading and returns instead of recursing without end.
  res->SetState(ResState::Loading);
  LoadDependencies(res);
  try {
    OpenBundle(res);
  } catch (const std::exception& e) {
    const auto* traced = dynamic_cast<const engine::TracedError*>(&e);
    Log::ErrorLog("Load Asset Stream Failed. ErrMsg: {0}\nErrStack: {1}", e.what(),
                  traced ? traced->Stack() : engine::CaptureStackTrace());
    res->SetState(ResState::Failed);
    return nullptr;
  }
  res->SetState(ResState::Loaded);
  return res;
}

// The indexes count in the list the record came from, hence BaseRes. An index outside that list is
// skipped.
void ResManager::LoadDependencies(const ResRef& res) {
  if (!res->Depends()) return;
  // A copy: a dependency's load never changes this list, but scripts may.
  const std::vector<int32_t> deps = *res->Depends();
  for (int32_t i : deps)
    if (ResRef d = GetResource(i, res->BaseRes())) LoadResource(d);
}

void ResManager::OpenBundle(const ResRef& res) {
  const std::string& path = res->Path();
  if (path.empty()) return;  // the file exists nowhere: loaded, with nothing in it
  if (!res->Bundle()) {
    AssetStream stream(path, false);
    // Closes the stream on each way out, a throw included. It is declared after the stream and so
    // is destroyed first, while the stream still exists.
    struct Closer {
      AssetStream& s;
      ~Closer() { s.Close(); }
    } closer{stream};
    std::string why;
    auto bundle = content::AssetBundle::LoadFromStream(stream, ASSET_BUFFER_SIZE, &why);
    // An unreadable bundle is only warned about, and LoadResource still marks the record Loaded,
    // with no bundle. Failed is reserved for exceptions.
    if (!bundle) {
      engine::Debug::LogWarning("Failed to read the asset bundle " + path + ": " + why);
      return;
    }
    res->SetBundle(std::move(bundle));
  }
  const auto& bundle = res->Bundle();
  // For these names the bundle itself is the main object, and its assets are not loaded here.
  if (res->Name().value_or("").ends_with("tavik.ab")) {
    res->SetMainAndAllObjects(nullptr, std::nullopt);
    res->SetMainObject(bundle.get());
    return;
  }
  std::vector<engine::Object*> all = bundle->LoadAllAssets();
  if (all.empty())
    res->SetMainAndAllObjects(nullptr, std::nullopt);
  else {
    // Taken before the call: written as an argument beside the move, front() might run on a vector
    // already emptied.
    engine::Object* main = all.front();
    res->SetMainAndAllObjects(main, std::move(all));
  }
}

// The reference added by the load stays for the new instance, whose RRPrefab receives the record.
// When no instance can be made, it is given back at once.
engine::SceneObject* ResManager::CreateFromPrefab(const std::string& path) {
  ResRef res = LoadResource(GetResource(path, std::nullopt));
  if (!res) return nullptr;
  // A template is listed in its bundle under the record's pure name; its
  // root node may be named otherwise.
  engine::SceneObject* tmpl = nullptr;
  if (res->PureName()) {
    if (const auto& bundle = res->Bundle())
      tmpl = dynamic_cast<engine::SceneObject*>(bundle->LoadListedAsset(*res->PureName()));
    if (!tmpl) tmpl = res->GetObject<engine::SceneObject>(*res->PureName());
  }
  engine::SceneObject* inst = tmpl ? content::Instantiate(tmpl) : nullptr;
  if (!inst) {
    UnloadResource(res, false);
    return nullptr;
  }
  RRPrefab* prefab = inst->GetComponent<RRPrefab>();
  if (!prefab) prefab = inst->AddComponent<RRPrefab>();
  prefab->SetResource(res);
  prefab->SetPrefabName(res->Name().value_or(""));
  return inst;
}

engine::SceneObject* ResManager::Copy(engine::SceneObject* obj) {
  if (engine::IsNull(obj)) return nullptr;
  engine::SceneObject* clone = content::Instantiate(obj);
  if (!clone) return nullptr;
  clone->GetTransform()->SetPosition(obj->GetTransform()->Position());
  clone->GetTransform()->SetRotation(obj->GetTransform()->Rotation());
  RRPrefab* src = obj->GetComponent<RRPrefab>();
  if (!src) throw engine::NullReferenceError("ResManager.Copy: the object has no RRPrefab component");
  ResRef res = src->Resource();
  // A plain AddRef is enough for the clone: dependencies are counted once per open record, not
  // once per reference.
  if (res) res->AddRef();
  RRPrefab* dst = clone->GetComponent<RRPrefab>();
  if (!dst) dst = clone->AddComponent<RRPrefab>();
  dst->SetResource(res);
  return clone;
}

// ------------------------------------------------------------------ unloading

void ResManager::UnloadResource(const ResRef& res, bool forceRelease) {
  // Destroy makes its records inactive, so a holder that gives one back afterwards changes
  // nothing.
  if (!res || !res->Active()) return;
  if (forceRelease) {
    // A load still under way ends here: its handlers learn of it, so that a
    // bundle waiting for this one as a dependency is not left waiting.
    std::vector<ReferencedResource::OnCompletedDelegate> waiting;
    // Swapped out first, because the forced DestroyResource clears the record's handlers. They are
    // called last, when the record is already Unloaded, so a handler that asks for it again starts
    // a fresh load. Force disregards the count and is passed down to the dependencies as well.
    waiting.swap(res->Completed());
    if (!waiting.empty()) res->SetErrMsg(std::string("Res is unloaded"));
    DestroyResource(res, true);
    UnloadDependencies(res, true);
    for (auto& h : waiting)
      if (h) h(false, res);
    return;
  }
  res->Release();
  if (res->RefCount() > 0) return;
  // Parked ahead of its dependencies, so in the oldest-first list it stands before those that this
  // call parks in turn.
  PutOnUnusedList(res);
  UnloadDependencies(res, false);
}

void ResManager::UnloadResource(const std::string& resName, bool forceRelease, const NullableString& lan) {
  UnloadResource(GetResource(resName, lan), forceRelease);
}

void ResManager::UnloadDependencies(const ResRef& res, bool forceRelease) {
  if (!res->Depends()) return;
  const std::vector<int32_t> deps = *res->Depends();
  for (int32_t i : deps)
    if (ResRef d = GetResource(i, res->BaseRes()); d && d != res) UnloadResource(d, forceRelease);
}

// The object pointers are cleared along with the bundle, since its objects go with it. Back in
// Unloaded, the record is read from its file again by the next LoadResource. Waiting handlers are
// dropped only when forced.
void ResManager::DestroyResource(const ResRef& res, bool forceRelease) {
  if (!res) return;
  if (res->Bundle()) res->Bundle()->Unload(true);
  res->SetBundle(nullptr);
  res->SetMainAndAllObjects(nullptr, std::nullopt);
  res->SetState(ResState::Unloaded);
  res->SetDependsLoadingCount(0);
  if (forceRelease) res->ClearComplatedDelegate();
}

void ResManager::PutOnUnusedList(const ResRef& res) {
  // With the default 60 seconds, a record parked at 100 times out at 160. Parking it again renews
  // the time but leaves its place in the list.
  res->SetTimeout(RealTimeNow() + _PurgeCacheSecond);
  const std::string name = res->Name().value_or("");
  if (!_UnusedCacheDict.count(name)) {
    _UnusedResLinkedList.push_back(res);
    _UnusedCacheDict[name] = std::prev(_UnusedResLinkedList.end());
  } else if (res->State() == ResState::Unloading) {
    Log::ReleaseLog("Res {0} has been released to much times !!!", name);
  }
  // Set last: the test above needs the former state to notice a record that is released again
  // while already parked.
  res->SetState(ResState::Unloading);
}

void ResManager::TakeOffUnusedList(const ResRef& res) {
  auto it = _UnusedCacheDict.find(res->Name().value_or(""));
  // A game record may share its name with a base record: only its own node goes.
  if (it == _UnusedCacheDict.end() || *it->second != res) return;
  // The node goes first, while the map entry still holds its iterator. Erasing from a std::list
  // leaves the iterators stored for other records valid.
  _UnusedResLinkedList.erase(it->second);
  _UnusedCacheDict.erase(it);
}

bool ResManager::IsOnUnusedList(const ResRef& res) const {
  return res && _UnusedCacheDict.count(res->Name().value_or("")) != 0;
}


// ------------------------------------------------------------------ manifests and sprite maps

void ResManager::ReadManifest(std::span<const uint8_t> data, bool baseRes) {
  // Parsed whole before anything is installed: a damaged manifest leaves no
  // half-filled list behind.
  std::vector<ManifestEntry> entries;
  try {
    entries = ParseManifest(data);
  } catch (...) {
    // A manifest that cannot be parsed also drops what an earlier read installed for its side, so
    // no outdated records are found; the other side is untouched.
    if (baseRes) {
      _ResourceList.clear();
      _ResourceDict.clear();
    } else {
      _GameResourceList.reset();
      _GameResourceDict.reset();
    }
    throw;
  }
  std::vector<ResRef> list(entries.size());
  // Names are held as views, so the parsed names must stay in place until the table is built.
  std::vector<std::pair<std::string_view, ResRef>> named;
  named.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    ManifestEntry& e = entries[i];
    auto rec = std::make_shared<ReferencedResource>();
    rec->SetActive(true);
    rec->SetBaseRes(baseRes);
    rec->SetName(e.name);
    rec->SetResType(static_cast<GameResType>(e.type));
    ResRef at = rec;
    // A game entry of another type than 2 or 3 that the base also lists shares the base record,
    // and with it one count and one bundle. The record just made is then discarded with its
    // dependency list, and the base record keeps its own, whose indexes count in the base list.
    if (!baseRes && e.type != 2 && e.type != 3)
      if (const ResRef* base = _ResourceDict.Find(e.name)) at = *base;
    if (HasDependencyList(e.type)) rec->SetDepends(std::move(e.depends));
    // Each entry keeps its manifest position, even when a base record stands in for it, because
    // dependencies are given as positions.
    list[i] = at;
    named.emplace_back(e.name, at);
  }
  NameTable dict(named);
  if (baseRes) {
    _ResourceList = std::move(list);
    _ResourceDict = std::move(dict);
  } else {
    _GameResourceList = std::move(list);
    _GameResourceDict = std::move(dict);
  }
}

void ResManager::MergeSprites(const std::string& name, const NullableString& lan,
                              std::shared_ptr<SpriteInfo::SpriteMap>& map) {
  ResRef r = GetResource(name, lan);
  if (!r) return;
  int32_t n = LoadBinary(r->Path(), _LoadBuffer);
  if (n <= 0 || !_LoadBuffer) return;
  // The length comes from the result of the read, not from the size of the shared buffer. The
  // present map is passed in and replaced by the result, so successive calls build on one another.
  map = SpriteInfo::LoadSpritesFromBinary(std::span<const uint8_t>(_LoadBuffer->data(), static_cast<size_t>(n)), map);
}

void ResManager::RebuildLanSpriteMap() {
  // Starts from an empty map, so that no sprite of the former language remains.
  _LanSpriteMap = std::make_shared<SpriteInfo::SpriteMap>();
  MergeSprites("Sprites.spinfo", _Language, _LanSpriteMap);
  MergeSprites("GameSprites.spinfo", _Language, _LanSpriteMap);
}

void ResManager::SetLanguage(std::string lan) {
  _Language = std::move(lan);
  RebuildLanSpriteMap();
}

// ------------------------------------------------------------------ lifecycle

void ResManager::Init() {
  _UserInfo.Init();
  int32_t n = LoadBinary(GetFullPath(DependsFileName(), false), _LoadBuffer);
  // The base manifest is required. It also has to be read before the sprite indexes, which are
  // found through its records.
  if (n <= 0 || !_LoadBuffer) throw engine::TracedError(Format("Load {0} failed !!!", {DependsFileName()}));
  ReadManifest(std::span<const uint8_t>(_LoadBuffer->data(), static_cast<size_t>(n)), true);
  _CommonSpriteMap = std::make_shared<SpriteInfo::SpriteMap>();
  // The language is empty, not null: null would prefer the index of the current language, which
  // belongs in the other map.
  MergeSprites("Sprites.spinfo", std::string(), _CommonSpriteMap);
  RebuildLanSpriteMap();
  Tell(&RecordsWatch::started);
}

void ResManager::InitGameInfo() {
  // Does nothing once a game manifest is installed, until Destroy resets the list. A missing game
  // manifest is no error and leaves the list unset, so a later call tries again.
  if (_GameResourceList) return;
  int32_t n = LoadBinary(GetFullPath(GameDependsFileName(), false), _LoadBuffer);
  if (n > 0 && _LoadBuffer)
    ReadManifest(std::span<const uint8_t>(_LoadBuffer->data(), static_cast<size_t>(n)), false);
  MergeSprites("GameSprites.spinfo", std::string(), _CommonSpriteMap);
  // RebuildLanSpriteMap may have run in Init before the game manifest listed this index, so it is
  // merged here too.
  MergeSprites("GameSprites.spinfo", _Language, _LanSpriteMap);
}

void ResManager::Destroy() {
  _CommonSpriteMap = std::make_shared<SpriteInfo::SpriteMap>();
  _LanSpriteMap = std::make_shared<SpriteInfo::SpriteMap>();
  _UnusedResLinkedList.clear();
  _UnusedCacheDict.clear();
  AbandonQueue();
  if (_GameResourceList) {
    _GameResourceDict.reset();
    for (const ResRef& r : *_GameResourceList) {
      // Base records shared by the game list are left to the loop over the base list, which closes
      // them once.
      if (!r || r->BaseRes()) continue;
      r->SetActive(false);
      DestroyResource(r, true);
    }
    _GameResourceList.reset();
  }
  _ResourceDict.clear();
  for (const ResRef& r : _ResourceList) {
    if (!r) continue;
    // Inactive before closing, so that an UnloadResource arriving from here on cannot park the
    // record again.
    r->SetActive(false);
    DestroyResource(r, true);
  }
  _ResourceList.clear();
  // Told last, when lookups already find nothing.
  Tell(&RecordsWatch::emptied);
}

std::shared_ptr<ResManager::RecordsWatch> ResManager::Watch(RecordsWatch watch) {
  auto token = std::make_shared<RecordsWatch>(std::move(watch));
  // Ended watches are swept out here, so the list does not grow with dead entries.
  std::erase_if(sWatches, [](const auto& w) { return w.expired(); });
  sWatches.push_back(token);
  return token;
}

void ResManager::Tell(std::function<void()> RecordsWatch::*event) {
  // A watcher may start or end watches while it is told.
  const std::vector<std::weak_ptr<RecordsWatch>> watches = sWatches;
  // The lock keeps a watch alive while its function runs, even if that function drops the token. A
  // watch ended earlier in the round is passed over, and one started during it waits for the next
  // event.
  for (const auto& w : watches)
    if (auto s = w.lock(); s && (*s).*event) ((*s).*event)();
}

}  // namespace Core
