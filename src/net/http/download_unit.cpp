/*
 * Runs one download from request to completion callback, with the body going to a temporary file
 * or, without a save path, to memory. Start goes straight to a GET, or for a resumable download
 * first sends a HEAD whose ETag and length decide whether the bytes on disk can be continued.
 * ReceiveData checks and writes each chunk, then OnGetDone ends in OnDownloadSuccess or
 * OnDownloadFailed, which give up the unit's claims before calling back. _ResumePos is both the
 * write position and the count of bytes held. The ETag store and the maps of running units and
 * claimed files are shared by all units.
 */
#include "net/http/download_unit.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/text_format.h"
#include "platform/engine/debug.h"
#include "platform/prefs/prefs.h"
#include "storage/file_helper.h"

namespace fs = std::filesystem;

namespace Core {

namespace {

// A plain std::exception carries no stack, so for those the trace is taken here, where the error
// was caught.
std::string StackOf(const std::exception& e) {
  if (auto* t = dynamic_cast<const engine::TracedError*>(&e)) return t->Stack();
  return engine::CaptureStackTrace(1);
}

// "bytes first-last/total"; total is -1 for "*".
struct ContentRange {
  int64_t first = 0, last = 0, total = -1;
};

// Takes the header apart from the front, each helper cutting off what it matched. "bytes
// 300-999/1000" gives 300, 999 and 1000. Since last is inclusive, "bytes 300-1000/1000" is
// rejected, as are a last below first and anything left after the total.
std::optional<ContentRange> ParseContentRange(std::string_view v) {
  auto number = [&v](int64_t& out) {
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    if (r.ec != std::errc() || out < 0) return false;
    v.remove_prefix(static_cast<size_t>(r.ptr - v.data()));
    return true;
  };
  auto expect = [&v](char c) {
    if (v.empty() || v.front() != c) return false;
    v.remove_prefix(1);
    return true;
  };
  // The size is tested first because a string_view need not end in a null that would stop the
  // comparison.
  if (v.size() < 6 || strncasecmp(v.data(), "bytes ", 6) != 0) return std::nullopt;
  v.remove_prefix(6);
  ContentRange cr;
  if (!number(cr.first) || !expect('-') || !number(cr.last) || !expect('/') || cr.last < cr.first)
    return std::nullopt;
  if (v == "*") return cr;
  if (!number(cr.total) || !v.empty() || cr.last >= cr.total) return std::nullopt;
  return cr;
}


// ------------------------------------------------------------------ ETag DB

// Insertion-ordered, like the persisted list.
struct ETagMap {
  std::vector<std::pair<std::string, std::string>> items;
  // Position of each key in items; every change to items has to keep the two in step.
  std::unordered_map<std::string, size_t> index;
  bool loaded = false;
  std::string prefsFile;  // the preference file the entries came from

  // A known key keeps its place in the list and only its value changes.
  void Set(const std::string& k, const std::string& v) {
    auto it = index.find(k);
    if (it != index.end()) {
      items[it->second].second = v;
    } else {
      index[k] = items.size();
      items.emplace_back(k, v);
    }
  }
  bool Erase(const std::string& k) {
    auto it = index.find(k);
    if (it == index.end()) return false;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Entries behind the erased one have moved down by one, so the positions are rebuilt: erasing
    // b from a, b, c turns c from 2 into 1.
    index.clear();
    for (size_t i = 0; i < items.size(); ++i) index[items[i].first] = i;
    return true;
  }
  void Clear() {
    items.clear();
    index.clear();
  }
};

ETagMap& ETagStore() {
  static ETagMap m;
  return m;
}

}  // namespace

// Reads the store once per preference file; when the file path changes, the entries of the old one
// are dropped and the new one is read.
void DownloadDB::EnsureLoaded() {
  ETagMap& db = ETagStore();
  std::string file = prefs::Prefs::FilePath();
  if (db.loaded && db.prefsFile == file) return;
  db.Clear();
  // Set before parsing, so an unreadable store is tried and warned about once, not on each access.
  db.loaded = true;
  db.prefsFile = file;
  std::string text = prefs::Prefs::GetString(__ETagKey);
  if (text.empty()) return;
  try {
    nlohmann::json j = nlohmann::json::parse(text);
    for (const auto& item : j.at("eTagItems"))
      db.Set(item.at("Name").get<std::string>(), item.at("ETag").get<std::string>());
  } catch (const std::exception& e) {
    // An unreadable store only costs the resumption of unfinished downloads.
    engine::Debug::LogWarning(std::string("ETag store unreadable, starting empty: ") + e.what());
    // Drops the entries that were read before the faulty one as well.
    db.Clear();
  }
}

// Only forgets the cached entries; the next access reads the preferences again.
void DownloadDB::Reload() {
  ETagStore().Clear();
  ETagStore().loaded = false;
}

std::string DownloadDB::GetETag(const std::string& savePath) {
  EnsureLoaded();
  auto& db = ETagStore();
  auto it = db.index.find(savePath);
  return it == db.index.end() ? std::string() : db.items[it->second].second;
}

void DownloadDB::SetETag(const std::string& savePath, const std::string& eTag) {
  EnsureLoaded();
  ETagStore().Set(savePath, eTag);
  SaveDB();
}

void DownloadDB::DelETag(const std::string& savePath) {
  EnsureLoaded();
  ETagStore().Erase(savePath);
  SaveDB();
}

void DownloadDB::ClearAll() {
  EnsureLoaded();
  ETagStore().Clear();
  SaveDB();
}

// Gives {"eTagItems":[{"Name":path,"ETag":tag}]} in insertion order, the shape EnsureLoaded reads
// back.
std::string DownloadDB::ToJson() {
  EnsureLoaded();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto& [name, tag] : ETagStore().items) {
    nlohmann::ordered_json item;
    item["Name"] = name;
    item["ETag"] = tag;
    list.push_back(std::move(item));
  }
  nlohmann::ordered_json root;
  root["eTagItems"] = std::move(list);
  // File paths may hold bytes that are not UTF-8, on which dump throws by default; here they are
  // replaced instead.
  return root.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void DownloadDB::SaveDB() {
  EnsureLoaded();
  // An empty store removes the key rather than saving an empty list; EnsureLoaded treats a missing
  // text as no entries.
  if (ETagStore().items.empty()) prefs::Prefs::DeleteKey(__ETagKey);
  else prefs::Prefs::SetString(__ETagKey, ToJson());
}

// ------------------------------------------------------------------ output

class DownloadUnit::Stream {
 public:
  virtual ~Stream() = default;
  virtual void Write(const uint8_t* p, size_t n) = 0;
  virtual void Seek(int64_t pos) = 0;
  virtual void Truncate() = 0;
  virtual int64_t Length() = 0;
  virtual void Close() = 0;
  // Null for streams whose bytes are not in memory; GetData and GetText depend on it.
  virtual const std::vector<uint8_t>* Buffer() const { return nullptr; }
};

namespace {

class FileStream : public DownloadUnit::Stream {
 public:
  FileStream(const std::string& path, bool truncate) : path_(path) {
    // Without truncation the old bytes stay, but the write position still starts at 0, so a
    // resumed download must Seek before it writes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
    if (fd_ < 0) throw engine::TracedError("cannot open " + path + ": " + std::strerror(errno));
  }
  ~FileStream() override { Close(); }
  void Write(const uint8_t* p, size_t n) override {
    if (fd_ < 0) throw engine::TracedError("write to a closed file: " + path_);
    // write may take only part of the bytes, so the loop goes on with the rest; an interruption by
    // a signal is simply retried.
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw engine::TracedError("cannot write " + path_ + ": " + std::strerror(errno));
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  void Seek(int64_t pos) override {
    if (fd_ < 0 || ::lseek(fd_, pos, SEEK_SET) < 0) throw engine::TracedError("cannot seek in " + path_);
  }
  void Truncate() override {
    // ftruncate leaves the file position where it was; without the lseek the next write would
    // leave a gap of zeros at the front.
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0)
      throw engine::TracedError("cannot truncate " + path_);
  }
  int64_t Length() override {
    struct stat st {};
    // A failed query counts as an empty file, which makes a resume begin at 0.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
  }
  void Close() override {
    // May be called repeatedly: the descriptor is set to -1 after the first close, and later
    // writes then throw.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class MemoryStream : public DownloadUnit::Stream {
 public:
  void Write(const uint8_t* p, size_t n) override {
    // Grows only when the write reaches past the end, so a write after seeking back overwrites in
    // place.
    if (pos_ + n > buf_.size()) buf_.resize(pos_ + n);
    std::memcpy(buf_.data() + pos_, p, n);
    pos_ += n;
  }
  void Seek(int64_t pos) override { pos_ = static_cast<size_t>(pos < 0 ? 0 : pos); }
  void Truncate() override {
    buf_.clear();
    pos_ = 0;
  }
  int64_t Length() override { return static_cast<int64_t>(buf_.size()); }
  // Keeps the bytes, which are still read after the download has ended.
  void Close() override {}
  const std::vector<uint8_t>* Buffer() const override { return &buf_; }

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

}  // namespace

// -------------------------------------------------------------------- unit

std::string DownloadUnit::TempPathOf(const std::string& savePath) {
  // The extension is replaced, not appended: "a/b.zip" gives "a/b.zyqtmp". In "a.b/c" the dot
  // belongs to a directory, so the suffix is added to the whole path. "b.zip" and "b.txt" in one
  // directory therefore share a temporary file, which HoldTemp guards against.
  size_t dot = savePath.rfind('.');
  size_t slash = savePath.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return savePath + ".zyqtmp";
  return savePath.substr(0, dot) + ".zyqtmp";
}

namespace {
// The temporary files claimed by running downloads (main thread only).
std::unordered_map<std::string, DownloadUnit*>& HeldTemps() {
  // Raw pointers suffice because the destructor calls LeaveRunning, which removes the unit's own
  // entry.
  static std::unordered_map<std::string, DownloadUnit*> held;
  return held;
}
// The units between their start and their end: a unit and its request hold
// each other until then, so nothing else may be left holding them.
std::unordered_map<DownloadUnit*, std::weak_ptr<DownloadUnit>>& Running() {
  static std::unordered_map<DownloadUnit*, std::weak_ptr<DownloadUnit>> running;
  return running;
}
}  // namespace

void DownloadUnit::DisposeAll() {
  // Strong references are collected first: Dispose erases from Running, which would upset the loop
  // over it, and it may drop the last other reference to a unit.
  std::vector<std::shared_ptr<DownloadUnit>> units;
  for (auto& [raw, weak] : Running())
    if (auto u = weak.lock()) units.push_back(std::move(u));
  Running().clear();
  for (auto& u : units) u->Dispose();
}

// Claims the temporary file for this unit; false means another unit has it. Claiming again is
// harmless and gives true.
bool DownloadUnit::HoldTemp() {
  if (!_HeldTemp.empty()) return true;
  std::error_code ec;
  fs::path abs = fs::absolute(_TempPath, ec);
  // The key is absolute and normalized, so "x/../f" and "f" count as the same file.
  std::string key = (ec ? fs::path(_TempPath) : abs).lexically_normal().string();
  auto [it, fresh] = HeldTemps().emplace(key, this);
  if (!fresh && it->second != this) return false;
  _HeldTemp = key;
  return true;
}

// Gives up the unit's place among the running and its temporary file. Success, failure, Dispose
// and the destructor all come here, so it must bear repeated calls.
void DownloadUnit::LeaveRunning() {
  Running().erase(this);
  if (_HeldTemp.empty()) return;
  auto it = HeldTemps().find(_HeldTemp);
  // Erases the claim only if it is this unit's own.
  if (it != HeldTemps().end() && it->second == this) HeldTemps().erase(it);
  _HeldTemp.clear();
}

DownloadUnit::DownloadUnit(std::string url, std::string savePath, int32_t timeOut, bool resumeDownload, std::string md5,
                           int64_t size, CompleteDelegate completeCallBack)
    : _Url(std::move(url)),
      _SavePath(std::move(savePath)),
      _MD5(std::move(md5)),
      _TimeOut(timeOut),
      _ResumeDownload(resumeDownload),
      _ParamSize(size) {
  if (completeCallBack) _CompleteFun = std::move(completeCallBack);
  // Bytes in memory do not outlast the unit, so there would be nothing to resume from.
  if (_SavePath.empty()) _ResumeDownload = false;
  else _TempPath = TempPathOf(_SavePath);
}

DownloadUnit::DownloadUnit(std::string url, std::string savePath, int32_t timeOut, bool resumeDownload, std::string md5,
                           int64_t size, HostComplete completeCallBack)
    : DownloadUnit(std::move(url), std::move(savePath), timeOut, resumeDownload, std::move(md5), size,
                   CompleteDelegate()) {
  _HostComplete = std::move(completeCallBack);
}

DownloadUnit::~DownloadUnit() { LeaveRunning(); }

void DownloadUnit::Fail(int64_t code, std::string error) {
  _ResponseCode = code;
  _Error = std::move(error);
  OnDownloadFailed();
}

// The host callback takes precedence; the script delegate is called only when there is none.
void DownloadUnit::InvokeComplete() {
  if (_HostComplete) {
    HostComplete f = _HostComplete;  // the callback may replace it
    f(*this);
  } else if (_CompleteFun) {
    _CompleteFun(shared_from_this());
  }
}

// A memory stream always starts empty, whatever truncate says.
void DownloadUnit::Open(bool truncate) {
  if (_SavePath.empty()) {
    _Stream = std::make_unique<MemoryStream>();
    return;
  }
  FileHelper::CreatFilePath(_TempPath);
  _Stream = std::make_unique<FileStream>(_TempPath, truncate);
}

// The unit must already be owned by a shared_ptr, since shared_from_this throws otherwise. The
// local reference also keeps it alive if a callback made from here drops the others.
void DownloadUnit::Start() {
  auto self = shared_from_this();
  _Refusal.clear();
  _DiscardTemp = false;
  // A file already in place with the expected hash ends the download without a request and before
  // anything is claimed. The hashes are compared as text, so letter case counts.
  if (!_MD5.empty() && !_SavePath.empty() && FileHelper::FileExists(_SavePath)) {
    std::string have;
    try {
      have = FileHelper::MD5File(_SavePath);
    } catch (const std::exception&) {
      have.clear();  // unreadable: fetched again
    }
    if (have == _MD5) {
      _Success = true;
      _IsExist = true;
      InvokeComplete();
      return;
    }
  }
  // From here on every end has to pass through LeaveRunning.
  Running()[this] = self;
  if (!_SavePath.empty() && !HoldTemp()) {
    // Another download writes this temporary file; touching it would spoil both.
    Fail(-1, Format("The temporary file {0} is in use by another download", {_TempPath}));
    return;
  }
  try {
    Open(!_ResumeDownload);
  } catch (const std::exception& e) {
    Fail(-1, Format("Create Stream failed. ErrMsg: {0}\nErrStack: {1}", {e.what(), StackOf(e)}));
    return;
  }
  if (_ResumeDownload) {
    // The size of the temporary file is where the last attempt stopped: 300 bytes on disk mean
    // going on at offset 300, if the HEAD answer allows it.
    _ResumePos = _Stream->Length();
    SendHead();
  } else {
    // 0 stands for a size not yet known, until the Content-Length arrives.
    _Size = 0;
    _ResumePos = 0;
    SendGet();
  }
}

void DownloadUnit::SendHead() {
  auto self = shared_from_this();
  _HeadRequest = web::Request::Head(_Url);
  if (_TimeOut > 0) _HeadRequest->SetTimeout(_TimeOut);
  try {
    // The captured reference keeps the unit alive while its request is under way.
    _HeadRequest->Send([self](web::Request& r) { self->OnHeadDone(r); });
  } catch (const std::exception& e) {
    Fail(-1, e.what());
  }
}

// Chooses between three ways on: finish at once, continue with a Range, or throw the old bytes
// away and fetch from the start.
void DownloadUnit::OnHeadDone(web::Request& r) {
  if (_Aborted) return Fail(-1, "Request aborted");
  if (_HeadRequest.get() != &r) return Fail(-1, "Request disposed");
  if (r.GetResult() != web::Result::Success) return Fail(r.ResponseCode(), r.Error());
  const web::HeaderList headers = r.ResponseHeaders();
  std::string stored = DownloadDB::GetETag(_SavePath);
  std::string eTag = GetETag(headers);
  int64_t length = GetContentLength(headers);
  bool ranges = IsAcceptRange(r.ResponseCode(), headers);
  // Continuing needs a server that serves ranges, the same tag as stored with the old bytes, and a
  // known length. With a length of 1000, a file of 300 bytes is continued, one of 1000 is finished
  // and one of 1200 is started over.
  if (ranges && eTag == stored && length > 0) {
    _Size = length;
    if (_ResumePos == _Size) {
      // Everything is already here (the last attempt ended after its final
      // chunk): a Range past the end would be refused for good.
      OnDownloadSuccess();
      return;
    }
    if (_ResumePos < _Size) {
      SendGet();
      return;
    }
    // More bytes than the content has: not ours to continue.
  } else if (ranges && eTag == stored) {
    // Only warns; control then falls through to the restart below, as for a changed tag.
    engine::Debug::LogWarning(Format("Request Head [{0}], But the Content-Length is 0", {_Url}));
  }
  // The restart closes the stream before deleting its file and opens a new, empty one.
  try {
    _ResumePos = 0;
    _Size = length;
    _Stream->Close();
    std::error_code ec;
    fs::remove(_TempPath, ec);
    if (ec) throw engine::TracedError("cannot delete " + _TempPath + ": " + ec.message());
    Open(true);
    // Stored only once the old file is gone and before new bytes arrive, so the tag describes what
    // the temporary file will hold if this attempt breaks off. If the deletion fails, the old tag
    // stays with the old file.
    DownloadDB::SetETag(_SavePath, eTag);
  } catch (const std::exception& e) {
    return Fail(-1, Format("Delete temp file failed. ErrMsg: {0}\nErrStack: {1}", {e.what(), StackOf(e)}));
  }
  SendGet();
}

void DownloadUnit::SendGet() {
  auto self = shared_from_this();
  try {
    // A reopened file is positioned at 0; without this the continued bytes would overwrite the
    // beginning.
    _Stream->Seek(_ResumePos);
    _ContentRequest = web::Request::Get(_Url);
    if (_TimeOut > 0) _ContentRequest->SetTimeout(_TimeOut);
    _ContentRequest->SetDownloadReceiver(self);
    // Without a Range header there is nothing to check in the answer, so the first chunk is
    // written directly.
    _RangeChecked = _ResumePos <= 0;
    // Open-ended, from the first missing byte: 300 bytes held give "bytes=300-".
    if (_ResumePos > 0) _ContentRequest->SetRequestHeader("Range", "bytes=" + std::to_string(_ResumePos) + "-");
    _ContentRequest->Send([self](web::Request& r) { self->OnGetDone(r); });
  } catch (const std::exception& e) {
    Fail(-1, e.what());
  }
}

void DownloadUnit::OnGetDone(web::Request& r) {
  if (_Aborted) return Fail(-1, "Request aborted");
  if (_ContentRequest.get() != &r) return Fail(-1, "Request disposed");
  bool ok = false;
  try {
    // Tested before the request's result, so the specific reason for refusing the data is reported
    // rather than the request's own error.
    if (!_Refusal.empty()) {
      _ResponseCode = -1;
      _Error = _Refusal;
    } else if (r.GetResult() != web::Result::Success) {
      _ResponseCode = r.ResponseCode();
      _Error = r.Error();
    } else if (_Size > 0 && _ResumePos != _Size) {
      // The request succeeded but the count is off, e.g. 900 bytes of 1000. The file is marked for
      // deletion even when resumable. With a _Size of 0 this test is skipped and the length
      // received is accepted.
      _ResponseCode = -1;
      _Error = Format("Received {0} bytes, but {1} were announced", {ToText(_ResumePos), ToText(_Size)});
      _DiscardTemp = true;
    } else {
      if (_ResumeDownload) {
        // Only resumable downloads use the store; the tag of the answer that delivered the bytes
        // replaces the one from the HEAD.
        std::string eTag = GetETag(r.ResponseHeaders());
        if (!eTag.empty()) DownloadDB::SetETag(_SavePath, eTag);
      }
      ok = true;
    }
  } catch (const std::exception&) {
    _ResponseCode = -1;
    _Error = "Request disposed";
    ok = false;
  }
  // The completion callback runs once, outside the guard: a script failure
  // inside it is its own, not the download's.
  if (ok) OnDownloadSuccess();
  else OnDownloadFailed();
}

// Moves the temporary file to its final path and verifies it there, or copies the memory buffer.
// Also reached straight from OnHeadDone when the file was already complete.
void DownloadUnit::OnDownloadSuccess() {
  _Success = true;
  if (!_SavePath.empty()) {
    bool md5Failed = false;
    try {
      _Stream->Close();
      if (fs::is_directory(_SavePath)) {
        _Success = false;
        _Error = "SavePath not file path:" + _SavePath;
      } else {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link with a missing target is found and
        // removed too.
        if (fs::exists(fs::symlink_status(_SavePath))) fs::remove(_SavePath);
        FileHelper::CreatFilePath(_SavePath);
        if (!fs::exists(_TempPath)) throw engine::TracedError(Format("Temp file is not exist: {0}", {_TempPath}));
        fs::rename(_TempPath, _SavePath);
        // The hash is taken of the file in its final place, so a mismatch has to delete that file;
        // the temporary one no longer exists by then.
        if (!_MD5.empty() && FileHelper::MD5File(_SavePath) != _MD5) {
          engine::Debug::Log("MD5不一致");
          _ResponseCode = -1;
          _Error = "MD5校验失败";
          fs::remove(_SavePath, ec);
          md5Failed = true;
        }
      }
    } catch (const std::exception& e) {
      _ResponseCode = 0;
      _Success = false;
      _Error = Format("Rename temp file failed. TempFile: {0}, SavePath: {1}\nErrMsg: {2}\nErrStack:{3}",
                   {_TempPath, _SavePath, e.what(), StackOf(e)});
    }
    // Left until after the try block, so an exception from the completion callback is not reported
    // as a failed rename.
    if (md5Failed) return OnDownloadFailed();
  } else {
    _ByteDatas = GetData();
  }
  // The claim is released before the callback, which may then start another download to the same
  // temporary file.
  LeaveRunning();
  InvokeComplete();
}

void DownloadUnit::OnDownloadFailed() {
  _Success = false;
  if (_SavePath.empty() || _HeldTemp.empty()) {
    // Nothing of ours on disk: a refused unit leaves another's file alone.
  } else if (_ResumeDownload && !_DiscardTemp) {
    // The partial file stays on disk for the next attempt to continue; only the stream is let go.
    if (_Stream) _Stream->Close();
    _Stream.reset();
  } else {
    // A file that cannot be resumed, or whose content was refused, is deleted. Errors are
    // swallowed because the completion callback below must still run.
    try {
      if (_Stream) _Stream->Close();
      _Stream.reset();
      std::error_code ec;
      fs::remove(_TempPath, ec);
      engine::Debug::Log("删除临时文件");
    } catch (...) {
    }
  }
  LeaveRunning();
  InvokeComplete();
}

// Does not call back itself: the request handlers see _Aborted when they run and end the unit as
// failed. ReceiveData also answers false from now on.
void DownloadUnit::Abort() {
  _Aborted = true;
  if (_HeadRequest) _HeadRequest->Abort();
  if (_ContentRequest) _ContentRequest->Abort();
}

// Lets go of requests, stream and callbacks, which breaks the cycle between the unit and its
// requests. Does not itself delete the temporary file. _Aborted is set first, so a request ending
// during its own disposal is taken as aborted.
void DownloadUnit::Dispose() {
  _Aborted = true;
  if (_HeadRequest) _HeadRequest->Dispose();
  if (_ContentRequest) _ContentRequest->Dispose();
  _HeadRequest.reset();
  _ContentRequest.reset();
  if (_Stream) _Stream->Close();
  _Stream.reset();
  LeaveRunning();
  _ResumePos = 0;
  LuaDelegateOp::Dispose(_CompleteFun);
  LuaDelegateOp::Dispose(_ProgressFun);
  _HostComplete = nullptr;
}

// When the file was already in place nothing was received, so the size given by the caller is
// reported.
int64_t DownloadUnit::GetDownSize() const { return _IsExist ? _ParamSize : _ResumePos; }

float DownloadUnit::GetProgress() {
  // An unknown size gives 0 and avoids the division; otherwise 250 of 1000 bytes give 0.25,
  // clamped to the range 0 to 1.
  if (_Size == 0) return 0;
  double p = static_cast<double>(_ResumePos) / static_cast<double>(_Size);
  return static_cast<float>(p < 0 ? 0 : p > 1 ? 1 : p);
}

// Returns a copy of the bytes of a successful memory download. It needs the finished request, so
// after Dispose it returns nothing.
std::optional<std::vector<uint8_t>> DownloadUnit::GetData() {
  if (!_ContentRequest || !_ContentRequest->IsDone() || _ContentRequest->GetResult() != web::Result::Success)
    return std::nullopt;
  if (!_SavePath.empty()) {
    engine::Debug::LogError("下载文件形式无法获取Data");
    return std::nullopt;
  }
  try {
    const std::vector<uint8_t>* buf = _Stream ? _Stream->Buffer() : nullptr;
    if (!buf) throw engine::TracedError("no buffer");
    return *buf;
  } catch (const std::exception& e) {
    engine::Debug::LogError(Format("GetData failed. ErrMsg: {0}\nErrStack: {1}", {e.what(), StackOf(e)}));
    return std::nullopt;
  }
}

std::string DownloadUnit::GetText() {
  if (!_ContentRequest || !_ContentRequest->IsDone() || _ContentRequest->GetResult() != web::Result::Success)
    return std::string();
  if (!_SavePath.empty()) {
    engine::Debug::LogError("下载文件形式无法获取Text");
    return std::string();
  }
  try {
    const std::vector<uint8_t>* buf = _Stream ? _Stream->Buffer() : nullptr;
    if (!buf) throw engine::TracedError("no buffer");
    std::string s(buf->begin(), buf->end());
    // Drops a leading UTF-8 byte order mark; the remaining bytes are returned unconverted.
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    return s;
  } catch (const std::exception& e) {
    engine::Debug::LogError(Format("GetText failed. ErrMsg: {0}\nErrStack: {1}", {e.what(), StackOf(e)}));
    return std::string();
  }
}

void DownloadUnit::ReceiveContentLengthHeader(uint64_t contentLength) {
  // The length of a partial answer covers only the rest: resuming at 300 of 1000 announces 700.
  // For a ranged request the length is therefore taken only from a 200, which carries the whole
  // body; otherwise the HEAD's length stands.
  if (!_ResumeDownload) _Size = static_cast<int64_t>(contentLength);
  else if (!_RangeChecked && _ContentRequest && _ContentRequest->ResponseCode() == 200)
    _Size = static_cast<int64_t>(contentLength);
}

// Records why the data is rejected, for OnGetDone to report, and has the temporary file deleted
// even if resumable. Returns false so that callers can pass it on as their own answer.
bool DownloadUnit::Refuse(std::string why) {
  _Refusal = std::move(why);
  _DiscardTemp = true;
  return false;
}

// Runs once, before the first chunk of a ranged request is written, and makes the stream and
// _ResumePos agree with what the server really sends.
bool DownloadUnit::CheckRangedAnswer() {
  _RangeChecked = true;
  if (!_ContentRequest) return true;
  if (_ContentRequest->ResponseCode() != 206) {
    // The server ignored the Range and sends the whole body: start over
    // rather than append it to the bytes already here.
    _Stream->Truncate();
    _ResumePos = 0;
    return true;
  }
  std::string header = _ContentRequest->GetResponseHeader("Content-Range").value_or("");
  std::optional<ContentRange> cr = ParseContentRange(header);
  if (!cr) return Refuse(Format("A partial answer without a usable Content-Range: \"{0}\"", {header}));
  // A total of "*" arrives as -1 and cannot be compared. Any other total that differs from the
  // HEAD's length means the content is not the one the old bytes came from.
  if (cr->total >= 0 && _Size > 0 && cr->total != _Size)
    return Refuse(Format("Content-Range \"{0}\" does not match the {1} bytes announced", {header, ToText(_Size)}));
  if (cr->first == 0) {
    // The whole content after all: start over.
    _Stream->Truncate();
    _ResumePos = 0;
    if (cr->total >= 0) _Size = cr->total;
    return true;
  }
  // Holding 300 bytes, only an answer starting at 300 fits; one starting at 301 would lose a byte
  // and one at 299 would repeat one.
  if (cr->first != _ResumePos)
    return Refuse(Format("Content-Range \"{0}\" does not start at the resume position {1}",
                         {header, ToText(_ResumePos)}));
  return true;
}

// Takes one chunk; false turns it down. The range check comes before the size check because it may
// reset _ResumePos and _Size.
bool DownloadUnit::ReceiveData(const uint8_t* data, int64_t dataLength) {
  if (!_Stream || !_Refusal.empty()) return false;
  if (!_RangeChecked && !CheckRangedAnswer()) return false;
  // With 900 of 1000 bytes held, a chunk of 101 exceeds the 100 left and is refused before any of
  // it is written. A _Size of 0 means no limit is known.
  if (_Size > 0 && dataLength > _Size - _ResumePos)
    return Refuse(Format("Received more than the {0} bytes announced", {ToText(_Size)}));
  _Stream->Write(data, static_cast<size_t>(dataLength));
  _ResumePos += dataLength;
  if (_ProgressFun) {
    // A failing progress callback is logged and the download goes on.
    try {
      _ProgressFun(shared_from_this(), _ResumePos, _Size);
    } catch (const std::exception& e) {
      engine::Debug::LogError(
          Format("Invoke OnDownloadProgress failed. ErrMsg: {0}\nErrStack: {1}", {e.what(), StackOf(e)}));
    }
  }
  // Looked at after the callback, so an Abort called from within it takes effect with this chunk.
  return !_Aborted;
}

std::string DownloadUnit::GetETag(const web::HeaderList& headers) { return web::FindHeader(headers, "ETag").value_or(""); }

int64_t DownloadUnit::GetContentLength(const web::HeaderList& headers) {
  auto v = web::FindHeader(headers, "Content-Length");
  if (!v) return 0;
  int64_t n = 0;
  auto r = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value must be a number: "12a", an overflowing value and a missing header all give 0,
  // which callers treat as unknown.
  return r.ec == std::errc() && r.ptr == v->data() + v->size() ? n : 0;
}

bool DownloadUnit::IsAcceptRange(int64_t responseCode, const web::HeaderList& headers) {
  if (responseCode == 206 || responseCode == 1) return true;
  auto v = web::FindHeader(headers, "Accept-Ranges");
  // Compared exactly; "none" or a missing header sends a resumable download back to the start.
  return v && *v == "bytes";
}

}  // namespace Core
