/*
 * Every public download call ends in Download, which builds a unit, starts it and files it in two
 * lists. One list keeps units, finished or not, until Init or Destroy empties it; the other is
 * trimmed as units complete or are aborted. A finished unit comes back through a host callback
 * carrying the script's id, and OnUnitComplete passes it to the one script delegate. The callback
 * reaches the manager only through a weak pointer, so a unit may outlive it.
 */
#include "net/http/download_mgr.h"

#include <algorithm>

#include "base/log.h"

namespace Core {

// Nulling the pointer before Destroy makes a completion raised during the disposal find no
// manager, instead of calling into one being destroyed.
DownloadMgr::~DownloadMgr() {
  *_Self = nullptr;
  Destroy();  // units in flight would otherwise outlive everything with their requests
}

void DownloadMgr::Init() { _Downloads.clear(); }

DownloadMgr::UnitPtr DownloadMgr::DownloadFile(int id, const std::string& url, const std::string& savePath) {
  return Download(id, url, savePath, -1, false, "", -1);
}

DownloadMgr::UnitPtr DownloadMgr::DownloadFileResume(int id, const std::string& url, const std::string& savePath) {
  return Download(id, url, savePath, -1, true, "", -1);
}

DownloadMgr::UnitPtr DownloadMgr::DownloadFileResumeVertify(int id, const std::string& url,
                                                            const std::string& savePath, const std::string& md5,
                                                            int64_t size) {
  return Download(id, url, savePath, -1, true, md5, size);
}

DownloadMgr::UnitPtr DownloadMgr::DownloadMemory(int id, const std::string& url) {
  // The empty save path is what makes the unit collect into memory.
  return Download(id, url, "", -1, false, "", -1);
}

DownloadMgr::UnitPtr DownloadMgr::Download(int id, const std::string& url, const std::string& savePath,
                                           int32_t timeOut, bool resumeDownload, const std::string& md5,
                                           int64_t size) {
  std::weak_ptr<DownloadMgr*> self = _Self;
  auto unit = std::make_shared<DownloadUnit>(url, savePath, timeOut, resumeDownload, md5, size,
                                             DownloadUnit::HostComplete([self, id](DownloadUnit& u) {
                                               auto mgr = self.lock();
                                               if (mgr && *mgr) (*mgr)->OnUnitComplete(id, u);
                                             }));
  unit->Start();
  _Downloads.push_back(unit);
  _DownloadingUnits.push_back(unit);
  return unit;
}

void DownloadMgr::OnUnitComplete(int id, DownloadUnit& unit) {
  UnitPtr keep = unit.shared_from_this();
  // Runs on every exit, so the unit leaves the list even when the script callback throws.
  struct Leave {
    DownloadMgr& m;
    DownloadUnit* u;
    ~Leave() {
      auto it = std::find_if(m._DownloadingUnits.begin(), m._DownloadingUnits.end(),
                             [this](const UnitPtr& p) { return p.get() == u; });
      if (it != m._DownloadingUnits.end()) m._DownloadingUnits.erase(it);
    }
  } leave{*this, &unit};
  // Called through a copy, since the script may set another callback while this one runs.
  const CompleteDelegate cb = _CompleteCallback;
  if (cb) cb(id, keep);
}

void DownloadMgr::AbortDownload(const UnitPtr& downloadUnit) {
  if (!downloadUnit) return;
  auto it = std::find(_DownloadingUnits.begin(), _DownloadingUnits.end(), downloadUnit);
  if (it != _DownloadingUnits.end()) {
    downloadUnit->Abort();
    // Searched again because an abort that completes the unit at once has already erased it
    // through OnUnitComplete, leaving the first iterator invalid.
    it = std::find(_DownloadingUnits.begin(), _DownloadingUnits.end(), downloadUnit);
    if (it != _DownloadingUnits.end()) _DownloadingUnits.erase(it);
    Log::ReleaseLog("终止下载 " + downloadUnit->_Url);
  } else {
    Log::ReleaseLog("当前下载状态不是下载中 " + downloadUnit->_Url);
  }
}

void DownloadMgr::AbortAll() {
  // A copy, as completions during the loop erase from the member list.
  std::vector<UnitPtr> running = _DownloadingUnits;
  for (auto& u : running) u->Abort();
  _DownloadingUnits.clear();
  Log::ReleaseLog("终止全部下载");
}

void DownloadMgr::Destroy() {
  std::vector<UnitPtr> all = std::move(_Downloads);
  for (auto& u : all) u->Dispose();
  _Downloads.clear();
  _DownloadingUnits.clear();
}

}  // namespace Core
