// Hot-update fetches: one file in one piece (no resume, no temporary file),
// optionally written to a path and checked against an MD5, each reported to
// a callback of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/web_request.h"
#include "script/lua_delegate.h"

namespace Core {

class HotfixDownManager;

class DownItem : public std::enable_shared_from_this<DownItem> {
 public:
  using CompleteDelegate = LuaDelegate<std::shared_ptr<DownItem>>;
  // A host-side completion, used instead of the script one when set.
  using HostComplete = std::function<void(DownItem&)>;

  DownItem(HotfixDownManager* downManager, std::string url, std::optional<std::string> outPath,
           std::optional<std::string> serverMD5, uint64_t serverSize, CompleteDelegate onComplete);

  // Must be owned by a shared_ptr.
  void Down();
  int64_t GetDownSize() const;
  void Destroy();
  // Destroy, and the request in flight dropped as well (the host's tear-down).
  void Cancel();

  bool IsSuccess() const { return _IsSuccess; }
  const std::optional<std::vector<uint8_t>>& ByteDatas() const { return _ByteDatas; }
  const CompleteDelegate& OnComplete() const { return _OnComplete; }
  void SetOnComplete(CompleteDelegate cb) { _OnComplete = std::move(cb); }
  void SetHostComplete(HostComplete cb) { _HostComplete = std::move(cb); }

  const std::string& Url() const { return _Url; }
  bool IsExist() const { return _IsExist; }
  const std::shared_ptr<web::Request>& Request() const { return _Request; }
  HotfixDownManager* Manager() const { return _HotfixDownManager; }

  uint64_t _ServerSize = 0;
  uint64_t _DownCompleteSize = 0;

 private:
  void OnDone(web::Request& r);
  void InvokeComplete();

  HotfixDownManager* _HotfixDownManager;
  std::optional<std::string> _ServerMD5;
  std::string _Url;
  std::optional<std::string> _OutPath;
  bool _IsSuccess = false;
  std::optional<std::vector<uint8_t>> _ByteDatas;
  bool _IsExist = false;
  std::shared_ptr<web::Request> _Request;
  CompleteDelegate _OnComplete;
  HostComplete _HostComplete;
};

class HotfixDownManager {
 public:
  using ItemPtr = std::shared_ptr<DownItem>;

  HotfixDownManager() = default;
  ~HotfixDownManager();
  HotfixDownManager(const HotfixDownManager&) = delete;
  HotfixDownManager& operator=(const HotfixDownManager&) = delete;

  void Init();
  ItemPtr DownFileVerify(const std::string& url, const std::optional<std::string>& outPath,
                         const std::optional<std::string>& md5, uint64_t serverSize,
                         DownItem::CompleteDelegate onComplete);
  ItemPtr DownFile(const std::string& url, const std::optional<std::string>& outPath,
                   DownItem::CompleteDelegate onComplete);
  ItemPtr DownMemory(const std::string& url, DownItem::CompleteDelegate onComplete);
  void Destroy();

  std::shared_ptr<std::vector<ItemPtr>> _DownItems = std::make_shared<std::vector<ItemPtr>>();
};

}  // namespace Core
