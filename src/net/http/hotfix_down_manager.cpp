/*
 * Fetches files over HTTP into memory and, given a path, onto disk, and reports the end of each
 * item to its callback. The manager lists a new item and starts it. The item either finds its file
 * already matching the MD5 and finishes at once, or sends a request whose completion stores,
 * checks and reports the data. Finished items stay listed until the list is cleared.
 */
#include "net/http/hotfix_down_manager.h"

#include "platform/engine/debug.h"
#include "storage/file_helper.h"

namespace Core {

DownItem::DownItem(HotfixDownManager* downManager, std::string url, std::optional<std::string> outPath,
                   std::optional<std::string> serverMD5, uint64_t serverSize, CompleteDelegate onComplete)
    : _HotfixDownManager(downManager),
      _Url(std::move(url)),
      _OutPath(std::move(outPath)),
      _OnComplete(std::move(onComplete)) {
  if (serverMD5) {
    _ServerMD5 = std::move(serverMD5);
    if (_OutPath && FileHelper::FileExists(*_OutPath)) {
      std::string have;
      try {
        have = FileHelper::MD5File(*_OutPath);
      } catch (const std::exception&) {
        have.clear();  // unreadable: fetched again
      }
      if (have == *_ServerMD5) {
        _IsExist = true;
        // The size is kept only on a match, where it stands in for the bytes that are not fetched.
        _ServerSize = serverSize;
      }
    }
  }
}

// The callback runs from a copy, since it may replace or destroy the member it was called through.
void DownItem::InvokeComplete() {
  if (_HostComplete) {
    HostComplete f = _HostComplete;
    f(*this);
  } else if (_OnComplete) {
    const CompleteDelegate cb = _OnComplete;
    cb(shared_from_this());
  }
}

void DownItem::Down() {
  // This path completes inside Down, before the caller has the item back, and leaves ByteDatas
  // empty.
  if (_IsExist && (_OnComplete || _HostComplete)) {
    _IsSuccess = true;
    InvokeComplete();
    return;
  }
  // The captured pointer keeps the item alive until the request completes, even if the manager's
  // list drops it.
  auto self = shared_from_this();
  _Request = web::Request::Get(_Url);
  _Request->Send([self](web::Request& r) { self->OnDone(r); });
}

void DownItem::OnDone(web::Request& r) {
  _DownCompleteSize = r.DownloadedBytes();
  if (r.GetResult() != web::Result::Success) {
    engine::Debug::Log("下载失败:" + _Url);
    _IsSuccess = false;
  } else {
    _ByteDatas = r.Body();
    _IsSuccess = true;
    if (_OutPath && !FileHelper::WriteByteByFele(*_OutPath, *_ByteDatas)) {
      // Received but not stored (logged by the write): the item failed.
      engine::Debug::Log("下载失败:" + _Url);
      _IsSuccess = false;
    } else {
      engine::Debug::Log("下载成功:" + _Url);
    }
    // The hash is taken from the file just written, so it covers the stored bytes and not only the
    // received ones.
    if (_IsSuccess && _OutPath && _ServerMD5) {
      std::string have;
      try {
        have = FileHelper::MD5File(*_OutPath);
      } catch (const std::exception&) {
        have.clear();  // unreadable after the write: no match
      }
      if (have != *_ServerMD5) {
        engine::Debug::Log("MD5不一致");
        _IsSuccess = false;
      }
    }
  }
  // Released before the callback, so that GetDownSize reports the final count there and a new Down
  // from the callback keeps its own request. r must not be used after this.
  if (_Request.get() == &r) {
    _Request->Dispose();
    _Request.reset();
  }
  InvokeComplete();
}

// A request in flight comes first. Without one, a matched file given as 5000 bytes reports 5000,
// and a fetch that failed after 300 bytes reports 0.
int64_t DownItem::GetDownSize() const {
  if (_Request) return static_cast<int64_t>(_Request->DownloadedBytes());
  if (_IsExist) return static_cast<int64_t>(_ServerSize);
  if (_IsSuccess) return static_cast<int64_t>(_DownCompleteSize);
  return 0;
}

// Silences the item only: a request in flight goes on and still writes its file.
void DownItem::Destroy() {
  LuaDelegateOp::Dispose(_OnComplete);
  _HostComplete = nullptr;
}

void DownItem::Cancel() {
  Destroy();
  // The request holds the item through its completion: dropped together.
  if (_Request) _Request->Dispose();
  _Request.reset();
}

HotfixDownManager::~HotfixDownManager() {
  for (auto& i : *_DownItems) i->Cancel();
}

void HotfixDownManager::Init() { _DownItems->clear(); }

HotfixDownManager::ItemPtr HotfixDownManager::DownFileVerify(const std::string& url,
                                                             const std::optional<std::string>& outPath,
                                                             const std::optional<std::string>& md5,
                                                             uint64_t serverSize,
                                                             DownItem::CompleteDelegate onComplete) {
  auto item = std::make_shared<DownItem>(this, url, outPath, md5, serverSize, std::move(onComplete));
  // Listed before the start, because Down may call back at once.
  _DownItems->push_back(item);
  item->Down();
  return item;
}

HotfixDownManager::ItemPtr HotfixDownManager::DownFile(const std::string& url,
                                                       const std::optional<std::string>& outPath,
                                                       DownItem::CompleteDelegate onComplete) {
  return DownFileVerify(url, outPath, std::nullopt, 0, std::move(onComplete));
}

HotfixDownManager::ItemPtr HotfixDownManager::DownMemory(const std::string& url,
                                                         DownItem::CompleteDelegate onComplete) {
  return DownFileVerify(url, std::nullopt, std::nullopt, 0, std::move(onComplete));
}

void HotfixDownManager::Destroy() {
  // The list is moved out first, so that the loop is not disturbed if the list changes meanwhile.
  std::vector<ItemPtr> items = std::move(*_DownItems);
  for (auto& i : items) i->Destroy();
  _DownItems->clear();
}

}  // namespace Core
