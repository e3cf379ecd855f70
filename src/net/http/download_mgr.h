// The scripts' front door to downloads: creates and starts units, tags each
// with a number the script chose, reports every finished one through one
// callback and remembers which are still running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http/download_unit.h"
#include "script/lua_delegate.h"

namespace Core {

class DownloadMgr {
 public:
  static constexpr int Version = 1;
  using UnitPtr = std::shared_ptr<DownloadUnit>;
  using CompleteDelegate = LuaDelegate<int, UnitPtr>;

  DownloadMgr() = default;
  ~DownloadMgr();
  DownloadMgr(const DownloadMgr&) = delete;
  DownloadMgr& operator=(const DownloadMgr&) = delete;

  void Init();
  UnitPtr DownloadFile(int id, const std::string& url, const std::string& savePath);
  UnitPtr DownloadFileResume(int id, const std::string& url, const std::string& savePath);
  UnitPtr DownloadFileResumeVertify(int id, const std::string& url, const std::string& savePath,
                                    const std::string& md5, int64_t size);
  UnitPtr DownloadMemory(int id, const std::string& url);
  UnitPtr Download(int id, const std::string& url, const std::string& savePath, int32_t timeOut,
                   bool resumeDownload, const std::string& md5, int64_t size);
  void AbortDownload(const UnitPtr& downloadUnit);
  void AbortAll();
  void Destroy();

  const CompleteDelegate& CompleteCallback() const { return _CompleteCallback; }
  void SetCompleteCallback(CompleteDelegate cb) { _CompleteCallback = std::move(cb); }

  const std::vector<UnitPtr>& Downloads() const { return _Downloads; }
  const std::vector<UnitPtr>& DownloadingUnits() const { return _DownloadingUnits; }

 private:
  void OnUnitComplete(int id, DownloadUnit& unit);

  std::vector<UnitPtr> _Downloads;
  std::vector<UnitPtr> _DownloadingUnits;
  CompleteDelegate _CompleteCallback;
  // Completions that arrive after the manager is gone find it expired.
  std::shared_ptr<DownloadMgr*> _Self = std::make_shared<DownloadMgr*>(this);
};

}  // namespace Core
