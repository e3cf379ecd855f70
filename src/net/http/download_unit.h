// One download into memory or into a file. A file download goes to a
// temporary file beside the target and is moved into place only when
// complete, optionally checked against an MD5. A resumable one keeps its
// temporary file across failures and continues with a Range request while
// the server's ETag stays the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/web_request.h"
#include "script/lua_delegate.h"

namespace Core {

// The ETags of resumable downloads by target path, persisted as one
// preference string.
class DownloadDB {
 public:
  static constexpr const char* __ETagKey = "__Downloader_ETagKey";

  static std::string GetETag(const std::string& savePath);
  static void SetETag(const std::string& savePath, const std::string& eTag);
  static void DelETag(const std::string& savePath);
  static void ClearAll();
  static void SaveDB();
  // The persisted form of the current entries.
  static std::string ToJson();
  // Drops what was loaded, so the next use reads the preference again.
  static void Reload();

 private:
  static void EnsureLoaded();
};

class DownloadUnit : public web::DownloadReceiver, public std::enable_shared_from_this<DownloadUnit> {
 public:
  using CompleteDelegate = LuaDelegate<std::shared_ptr<DownloadUnit>>;
  using ProgressDelegate = LuaDelegate<std::shared_ptr<DownloadUnit>, int64_t, int64_t>;
  // A completion of the host's own (the download manager's).
  using HostComplete = std::function<void(DownloadUnit&)>;

  DownloadUnit(std::string url, std::string savePath, int32_t timeOut, bool resumeDownload, std::string md5,
               int64_t size, CompleteDelegate completeCallBack);
  DownloadUnit(std::string url, std::string savePath, int32_t timeOut, bool resumeDownload, std::string md5,
               int64_t size, HostComplete completeCallBack);
  ~DownloadUnit() override;

  // Must be owned by a shared_ptr.
  void Start();
  // Disposes of every unit still running (the scripts that started them are
  // going): nothing is called any more and every temporary stream is closed.
  static void DisposeAll();
  void Abort();
  void Dispose();
  int64_t GetDownSize() const;

  bool Aborted() const { return _Aborted; }
  void SetAborted(bool v) { _Aborted = v; }
  bool IsSuccess() const { return _Success; }
  const std::optional<std::vector<uint8_t>>& ByteDatas() const { return _ByteDatas; }
  int64_t ResponseCode() const { return _ResponseCode; }
  const std::string& Error() const { return _Error; }

  // A script setting the completion replaces the host's one as well.
  void SetCompleteFun(CompleteDelegate f) {
    _CompleteFun = std::move(f);
    _HostComplete = nullptr;
  }

  // --- the receiver ---
  void CompleteContent() override {}
  float GetProgress() override;
  std::optional<std::vector<uint8_t>> GetData() override;
  std::string GetText() override;
  void ReceiveContentLengthHeader(uint64_t contentLength) override;
  bool ReceiveData(const uint8_t* data, int64_t dataLength) override;

  // --- header readers ---
  static std::string GetETag(const web::HeaderList& headers);
  static int64_t GetContentLength(const web::HeaderList& headers);
  static bool IsAcceptRange(int64_t responseCode, const web::HeaderList& headers);
  // The temporary file of a target: the target up to the last "." of its
  // file name and ".zyqtmp", or the whole target and ".zyqtmp" when its file
  // name has no ".".
  static std::string TempPathOf(const std::string& savePath);

  // For the host and tests.
  const std::string& SavePath() const { return _SavePath; }
  const std::string& TempPath() const { return _TempPath; }
  int64_t Size() const { return _Size; }
  int64_t ResumePos() const { return _ResumePos; }
  bool IsExist() const { return _IsExist; }
  const std::shared_ptr<web::Request>& HeadRequest() const { return _HeadRequest; }
  const std::shared_ptr<web::Request>& ContentRequest() const { return _ContentRequest; }

  std::string _Url;
  CompleteDelegate _CompleteFun;
  ProgressDelegate _ProgressFun;

  class Stream;

 private:
  void Open(bool truncate);
  void SendHead();
  void SendGet();
  void OnHeadDone(web::Request& r);
  void OnGetDone(web::Request& r);
  void OnDownloadSuccess();
  void OnDownloadFailed();
  void InvokeComplete();
  void Fail(int64_t code, std::string error);
  // Checks the first chunk of a ranged answer; false refuses the answer.
  bool CheckRangedAnswer();
  bool Refuse(std::string why);
  // Claims the temporary file for this unit; false when a running one holds it.
  bool HoldTemp();
  // Leaves the running units and gives the temporary file up.
  void LeaveRunning();

  std::string _SavePath, _TempPath, _MD5;
  int32_t _TimeOut = 0;
  bool _ResumeDownload = false;
  bool _Aborted = false;
  std::unique_ptr<Stream> _Stream;
  int64_t _ResumePos = 0, _ParamSize = 0, _Size = 0;
  bool _Success = false, _IsExist = false;
  bool _RangeChecked = true;  // false while a ranged GET has not shown its status
  // Why the received data was refused; the bytes on disk are then not kept.
  std::string _Refusal;
  bool _DiscardTemp = false;
  std::string _HeldTemp;  // the claimed temporary file, as a normal absolute path
  std::optional<std::vector<uint8_t>> _ByteDatas;
  std::shared_ptr<web::Request> _HeadRequest, _ContentRequest;
  HostComplete _HostComplete;
  int64_t _ResponseCode = 0;
  std::string _Error;
};

}  // namespace Core
