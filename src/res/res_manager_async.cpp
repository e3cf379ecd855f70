// The resource manager's asynchronous side: the read queue, the unused list
// with its purge passes, and the diagnostic reports.
#include <algorithm>
#include <chrono>

#include "base/clock.h"
#include "base/log.h"
#include "base/text_format.h"
#include "platform/engine/runtime.h"
#include "platform/replay/replay.h"
#include "res/res_manager.h"
#include "storage/asset_stream.h"

namespace Core {

namespace {


// A null bundle is accepted, because a load that produced nothing comes here too.
void Close(const std::shared_ptr<content::AssetBundle>& b) {
  if (b) b->Unload(true);
}

}  // namespace

// ------------------------------------------------------------------ requests

void ResManager::LoadResource(const std::string& name, int32_t asyncId) {
  LoadResourceAsync(GetResource(name, std::nullopt), [this, asyncId](bool success, const ResRef& res) {
    // The delegate is looked at when the load ends, not when it is asked for, so a callback set or
    // cleared meanwhile decides who hears of it.
    if (_LuaOnLoad) _LuaOnLoad(asyncId, success, res);
  });
}

void ResManager::LoadResourceAsync(const std::string& name, OnLoadDelegate onLoad) {
  LoadResourceAsync(GetResource(name, std::nullopt), std::move(onLoad));
}

// Each non-null request takes one reference, one on a failed record included. The handler runs
// before the return when the record is null, Loaded or Failed; otherwise it is queued in
// Completed(), and may still run before the return when there is nothing to read.
void ResManager::LoadResourceAsync(const ResRef& res, OnLoadDelegate onLoad) {
  if (!res) {
    if (onLoad) onLoad(false, nullptr);
    return;
  }
  res->AddRef();
  switch (res->State()) {
    case ResState::Loaded:
      if (onLoad) onLoad(true, res);
      return;
    case ResState::Failed:
      if (onLoad) onLoad(false, res);
      return;
    case ResState::Loading:
    case ResState::Reuse:
      if (onLoad) res->Completed().push_back(std::move(onLoad));
      return;
    // The record is parked for purging, so it leaves the unused list before Update can destroy it.
    // With its bundle still there, or without a path, it goes to Reuse and Read opens nothing;
    // otherwise it is loaded afresh.
    case ResState::Unloading:
      TakeOffUnusedList(res);
      res->SetState(NeedsReopen(res) ? ResState::Loading : ResState::Reuse);
      break;
    default:
      res->SetState(ResState::Loading);
      break;
  }
  // The handler must be in place before the load starts: a record with no dependencies and an
  // empty path can complete inside the next call.
  if (onLoad) res->Completed().push_back(std::move(onLoad));
  LoadDependenciesAsync(res);
}

// The shared counters outlive this call through the handlers that hold them. With three names of
// which one fails, onProgress gets loaded 1, 2, 3 of 3 and onLoad then gets (3, 1). An empty list
// makes no request, so neither delegate runs.
void ResManager::LoadResourceGroupAsync(const std::vector<std::string>& resList, GroupLoadDelegate onLoad,
                                        GroupProgressDelegate onProgress) {
  struct Group {
    int32_t total = 0, failed = 0, loaded = 0;
    GroupLoadDelegate onLoad;
    GroupProgressDelegate onProgress;
  };
  auto g = std::make_shared<Group>();
  // Set before the loop because records already loaded answer inside it; a total counted up there
  // would make the first of three look like the end.
  g->total = static_cast<int32_t>(resList.size());
  g->onLoad = std::move(onLoad);
  g->onProgress = std::move(onProgress);
  for (const std::string& name : resList) {
    LoadResourceAsync(GetResource(name, std::nullopt), [g, name](bool success, const ResRef& res) {
      if (!success) {
        if (res)
          Log::ErrorLog("Load res [{0}] async failed: {1}", res->Name().value_or(""), res->ErrMsg().value_or(""));
        else
          Log::ErrorLog("Load res [{0}] async failed: {1}", name, "Res is null");
        ++g->failed;
      }
      ++g->loaded;
      g->onProgress(g->total, g->loaded, res);
      if (g->loaded >= g->total) g->onLoad(g->total, g->failed);
    });
  }
}

void ResManager::SetLuaOnLoad(LuaOnLoadDelegate fn) {
  if (fn == nullptr) _LuaOnLoad.Release();
  _LuaOnLoad = std::move(fn);
}

// A higher limit starts waiting reads at once. A lower one stops nothing: going from 8 to 2 with
// five reads running, the next starts only after four have ended.
void ResManager::SetMaxBatchLoadCount(int32_t n) {
  _MaxBatchLoadCount = n;
  StartReads();
}

bool ResManager::NeedsReopen(const ResRef& res) {
  return res->State() == ResState::Unloading && !res->Bundle() && !res->Path().empty();
}

void ResManager::LoadDependenciesAsync(const ResRef& res) {
  if (!res->Depends() || res->Depends()->empty()) {
    Enqueue(res);
    return;
  }
  // A copy, so that handlers run by the loop cannot disturb the iteration.
  const std::vector<int32_t> deps = *res->Depends();
  // Set in full before the first request, as a dependency may finish within the loop. With three
  // dependencies, one missing, one loaded and one pending, the count goes from 3 to 1 here and
  // reaches 0 later, when the pending one ends.
  res->SetDependsLoadingCount(static_cast<int32_t>(deps.size()));
  for (int32_t i : deps) {
    ResRef d = GetResource(i, res->BaseRes());
    if (!d) {
      DependencyDone(res);
      continue;
    }
    // Success is ignored: a failed dependency counts as done, and the record is still read.
    LoadResourceAsync(d, [this, res](bool, const ResRef&) { DependencyDone(res); });
  }
}

void ResManager::DependencyDone(const ResRef& res) {
  res->SetDependsLoadingCount(res->DependsLoadingCount() - 1);
  if (res->DependsLoadingCount() == 0) Enqueue(res);
}

// ------------------------------------------------------------------ reads

void ResManager::Enqueue(const ResRef& res) {
  _LoadingQueue.push_back(res);
  StartReads();
}

void ResManager::StartReads() {
  // A read that ends at once may start reads from inside its handlers; the
  // outer loop goes on instead, so that a long queue does not nest.
  if (_StartingReads) {
    _StartReadsAgain = true;
    return;
  }
  _StartingReads = true;
  // Clears the flag on every way out, exceptions included; left set, it would turn all later calls
  // away.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{_StartingReads};
  do {
    _StartReadsAgain = false;
    while (_LoadingCount < _MaxBatchLoadCount && !_LoadingQueue.empty()) {
      ResRef r = std::move(_LoadingQueue.front());
      _LoadingQueue.pop_front();
      // Counted before Read, which may end the read at once and needs the entry. The map holds a
      // number per record because the same one can be queued twice.
      ++_IOMap[r];
      ++_LoadingCount;
      Read(r);
    }
  } while (_StartReadsAgain);
  if (!_HoldSubmits) _Reader->Submit();
}

// Gives back one read slot. False means that no read is recorded, as after AbandonQueue, and
// _LoadingCount then stays untouched so that it cannot fall below zero. A record with two reads
// goes from 2 to 1 and keeps its entry; the next call erases it.
bool ResManager::EndRead(const ResRef& res) {
  auto it = _IOMap.find(res);
  if (it == _IOMap.end()) return false;
  if (--it->second <= 0) _IOMap.erase(it);
  --_LoadingCount;
  return true;
}

int32_t ResManager::ReadCount(const ResRef& res) const {
  auto it = _IOMap.find(res);
  return it == _IOMap.end() ? 0 : it->second;
}

// The read is over with the record's objects in place. A record whose last
// holder let go meanwhile stays parked on the unused list with what was
// loaded, and its handlers learn that it was unloaded.
void ResManager::ReadSucceeded(const ResRef& res) {
  if (res->State() == ResState::Unloading) {
    ReadFailed(res, "Res is unloaded");
    return;
  }
  if (!EndRead(res)) return;
  // Set before the handlers run, so one that asks for the same record again is answered directly.
  res->SetState(ResState::Loaded);
  res->OnLoadAsyncCompleted(true);
  StartReads();
}

// Leaves the state alone: the caller sets Failed where that applies, and an unloaded record keeps
// what it has. The message goes in first because handlers read it.
void ResManager::ReadFailed(const ResRef& res, const char* why) {
  res->SetErrMsg(std::string(why));
  EndRead(res);
  res->OnLoadAsyncCompleted(false);
  StartReads();
}

void ResManager::Read(const ResRef& res) {
  switch (res->State()) {
    case ResState::Loaded:
    case ResState::Reuse:
    case ResState::Failed:
      ReadSucceeded(res);
      return;
    case ResState::Unloading:
    case ResState::Unloaded:
      if (EndRead(res)) {
        res->SetErrMsg(std::string("Res is unloaded"));
        res->OnLoadAsyncCompleted(false);
        StartReads();
      }
      return;
    default:
      break;
  }
  const std::string& path = res->Path();
  if (path.empty()) {
    ReadSucceeded(res);
    return;
  }
  // Opened, read, decoded and closed on a worker; the round of StartReads
  // that started it submits it.
  _Reader->Add(path, res);
}

// A bundle the record does not take is closed here. The state is checked before SetBundle, so that
// an unloaded record does not receive one.
void ResManager::OnBundleMade(const ResRef& res, std::shared_ptr<content::AssetBundle> bundle) {
  // The queue was abandoned meanwhile: what was made goes, nobody is told.
  if (!Reading(res)) {
    Close(bundle);
    return;
  }
  if (!res->Active() || res->State() == ResState::Unloaded) {
    Close(bundle);
    ReadFailed(res, "Res is unloaded");
    return;
  }
  if (res->State() == ResState::Loaded) {
    if (bundle != res->Bundle()) Close(bundle);  // another read of the record was first
    ReadSucceeded(res);
    return;
  }
  if (!bundle) {
    res->SetState(ResState::Failed);
    ReadFailed(res, "Load asset bundle failed. Bundle is null.");
    return;
  }
  if (res->Bundle()) {
    // A second read of the record: the first one's bundle stays.
    Close(bundle);
    bundle = res->Bundle();
  } else {
    res->SetBundle(bundle);
  }
  if (res->Name().value_or("").ends_with("tavik.ab")) {
    res->SetMainAndAllObjects(nullptr, std::nullopt);
    res->SetMainObject(bundle.get());
    ReadSucceeded(res);
    return;
  }
  // The objects are made now, in the frame the read ends in; what they run
  // may unload the record meanwhile.
  std::vector<engine::Object*> all = bundle->LoadAllAssets();
  if (!Reading(res)) return;
  if (res->Active() && res->State() != ResState::Unloaded) {
    if (bundle != res->Bundle()) {  // closed and loaded again meanwhile: that newer read reports
      EndRead(res);
      StartReads();
      return;
    }
    engine::Object* main = all.empty() ? nullptr : all.front();
    if (all.empty())
      res->SetMainAndAllObjects(nullptr, std::nullopt);
    else
      res->SetMainAndAllObjects(main, std::move(all));
    ReadSucceeded(res);
    return;
  }
  if (res->Bundle()) {
    Close(res->Bundle());
    res->SetBundle(nullptr);
  }
  ReadFailed(res, "Res is unloaded");
}

// Drops the handlers without calling them. With the map empty, a result that still arrives finds
// no read recorded, and the count is reset along with it so that the two agree.
void ResManager::AbandonQueue() {
  for (const ResRef& r : _LoadingQueue) r->ClearComplatedDelegate();
  for (auto& [r, n] : _IOMap) r->ClearComplatedDelegate();
  _LoadingQueue.clear();
  _IOMap.clear();
  _LoadingCount = 0;
}

// ------------------------------------------------------------------ unused list

void ResManager::SetPurgeCacheOptions(int32_t cacheCapcity, float frameDestroySecond, float purgeCacheSecond) {
  _UnusedCacheCapcity = cacheCapcity;
  _MaxDestroySecPerFrame = frameDestroySecond;
  _PurgeCacheSecond = purgeCacheSecond;
}

void ResManager::Purge(const ResRef& res) {
  // A record still waiting for its dependencies is neither queued nor read:
  // nobody else would tell its handlers that it went.
  const bool waiting = res->DependsLoadingCount() > 0;
  DestroyResource(res, false);
  if (waiting && !res->Completed().empty()) {
    res->SetErrMsg(std::string("Res is unloaded"));
    res->OnLoadAsyncCompleted(false);
  }
}

// Works from the front while the head has timed out or the list is over capacity; a capacity below
// 1 sets no limit. With capacity 10 and 12 fresh records, two go and the third pass stops at 10,
// time permitting.
void ResManager::Update() {
  if (!(_PurgeCacheSecond > 0 || !_UnusedResLinkedList.empty())) return;
  const auto start = std::chrono::steady_clock::now();
  const float now = RealTimeNow();
  while (!_UnusedResLinkedList.empty()) {
    ResRef head = _UnusedResLinkedList.front();
    if (now < head->Timeout()) {
      const bool over = _UnusedCacheCapcity >= 1 && _UnusedResLinkedList.size() > static_cast<size_t>(_UnusedCacheCapcity);
      if (!over) break;
    }
    if (head->RefCount() == 0) Purge(head);
    TakeOffUnusedList(head);
    if (_UnusedResLinkedList.size() && _UnusedResLinkedList.front() == head) _UnusedResLinkedList.pop_front();
    auto read = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const double spent = replay::On() ? replay::Real(replay::Door::PurgeClock, read) : read();
    // Checked after the work, so even a budget of zero lets one record go per call.
    if (spent >= _MaxDestroySecPerFrame) break;
  }
}

void ResManager::OnLowMemory() {
  // Purge may run handlers that touch the list, so the walk uses a copy. Timeouts, capacity and
  // time budget play no part here.
  std::vector<ResRef> all(_UnusedResLinkedList.begin(), _UnusedResLinkedList.end());
  for (const ResRef& r : all)
    if (r->RefCount() == 0) Purge(r);
  _UnusedResLinkedList.clear();
  _UnusedCacheDict.clear();
}

// ------------------------------------------------------------------ reports

std::string ResManager::DumpResRefInfo() {
  std::string out = "--------------------------- 资源引用计数 ---------------------------";
  for (const ResRef& r : _ResourceList)
    if (r && r->RefCount() != 0)
      FormatTo(out, "资源 [{0}]: {1}", std::vector<std::string>{r->Name().value_or(""), ToText(r->RefCount())});
  if (_GameResourceList)
    for (const ResRef& r : *_GameResourceList)
      if (r && r->RefCount() != 0)
        FormatTo(out, "Game资源 [{0}]: {1}", std::vector<std::string>{r->Name().value_or(""), ToText(r->RefCount())});
  Log::DebugLog(out);
  return out;
}

std::map<std::string, ResManager::ResCacheHitRate::HitInfo>& ResManager::ResCacheHitRate::Infos() {
  static std::map<std::string, HitInfo> m;
  return m;
}

// Has to run before a load changes the state: only a record already Loaded counts as a hit, one in
// Reuse does not.
void ResManager::ResCacheHitRate::OnLoadRes(const ResRef& res) {
  if (!res) return;
  const std::string name = res->Name().value_or("");
  auto [it, added] = Infos().try_emplace(name);
  if (added) it->second.Name = name;
  ++it->second.GetCount;
  if (res->State() == ResState::Loaded) ++it->second.HitCount;
}

void ResManager::ResCacheHitRate::Clear() { Infos().clear(); }

std::string ResManager::DumpCacheHitInfo() {
  std::vector<ResCacheHitRate::HitInfo*> all;
  for (auto& [name, info] : ResCacheHitRate::Infos()) {
    info.Rate = info.GetCount == 0 ? 1.0f : static_cast<float>(info.HitCount) / static_cast<float>(info.GetCount);
    all.push_back(&info);
  }
  // Stable, so equal rates stay in the map's order, which is by name. Three hits in four requests
  // give 0.75.
  std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->Rate > b->Rate; });
  std::string out = "--------------------------- 资源命中率 ---------------------------";
  for (size_t i = 0; i < all.size() && i < 10; ++i)
    FormatTo(out, "资源 [{0}]: {1} ({2}/{3})",
             std::vector<std::string>{all[i]->Name, ToText(all[i]->Rate), ToText(all[i]->HitCount),
                                      ToText(all[i]->GetCount)});
  Log::DebugLog(out);
  return out;
}

}  // namespace Core
