// HTTP and downloads: Http, DownloadUnit, DownloadMgr, HotfixDownManager,
// DownItem, and the request handle scripts get back from Http.
#include <string_view>

#include "net/http/download_mgr.h"
#include "net/http/download_unit.h"
#include "net/http/hotfix_down_manager.h"
#include "net/http/http.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// A Lua table of strings as a map (nil is null), in the table's own order.
std::optional<StrDict> ToDict(const luabind::Value& v) {
  // nullopt is kept apart from an empty table: {} passes on as a dictionary with no entries, while
  // nil reaches the callee as a null pointer through Ptr.
  if (v.IsNil()) return std::nullopt;
  if (v.Type() != LUA_TTABLE) throw std::invalid_argument("a table of strings expected");
  StrDict out;
  lua_State* L = v.L;
  // The nil key asks lua_next for the first entry. From here on the stack grows, so v.index has to
  // be an absolute index; a relative one would slide off the table as keys and values are pushed.
  lua_pushnil(L);
  while (lua_next(L, v.index) != 0) {
    lua_pushvalue(L, -2);  // tostring on a copy keeps the key intact for lua_next
    const char* k = lua_tostring(L, -1);
    // The stack now holds key, value, key copy, so -2 is the value. A number is converted in
    // place, but only in this stack slot; the table keeps its number.
    const char* val = lua_tostring(L, -2);
    // lua_tostring answers null for anything but a string or a number. {[1] = 2.5} therefore comes
    // out as "1" and "2.5", while {a = true} is refused.
    if (!k || !val) {
      // Key, value and key copy all come off before the throw, which leaves the stack at the
      // height it had on entry.
      lua_pop(L, 3);
      throw std::invalid_argument("a table of strings expected");
    }
    // The entry is built before the pop, because the pointers from lua_tostring are good only
    // while their strings stay on the stack.
    out.emplace_back(k, val);
    // Drops the key copy and the value but leaves the original key, which the next lua_next takes
    // to find its place.
    lua_pop(L, 2);
  }
  return out;
}

// The pointer looks into the optional and lives no longer than it does. The callers below keep
// each converted dictionary in a named local until the Http call has returned.
const StrDict* Ptr(const std::optional<StrDict>& d) { return d ? &*d : nullptr; }

// No constructor is bound, so a script can't make a request through this class, only use one it
// was given. Apart from Abort there are only getters, and the two static_casts fix the integer
// type handed to Lua at int64_t whatever the getters return.
void BindRequest(luabind::State& s) {
  using R = web::Request;
  Class<R>(s, "Core.HttpRequest")
      .Method("Abort", [](R& r) { r.Abort(); })
      .Property("isDone", [](const R& r) { return r.IsDone(); })
      .Property("responseCode", [](const R& r) { return static_cast<int64_t>(r.ResponseCode()); })
      .Property("error", [](const R& r) { return r.Error(); })
      .Property("downloadProgress", [](const R& r) { return r.DownloadProgress(); })
      .Property("downloadedBytes", [](const R& r) { return static_cast<int64_t>(r.DownloadedBytes()); });
}

// Everything here is static, so scripts need no instance. Setting HttpCallback goes through
// SetHttpCallback and not straight into a variable; keep that route if the property changes.
void BindHttpClass(luabind::State& s) {
  Class<Http>(s, "Core.Http")
      .Constant("Version", Http::Version)
      .Static("LuaGet",
              [](const std::string& url, const luabind::Value& q, int id, const luabind::Value& h) {
                // Both tables are converted before the call, so a bad query or header table throws
                // before Http::LuaGet runs. Either one may be nil and then goes on as null.
                auto qd = ToDict(q), hd = ToDict(h);
                return Http::LuaGet(url, Ptr(qd), id, Ptr(hd));
              })
      .Static("LuaGetBinary",
              [](const std::string& url, const luabind::Value& q, int id, const luabind::Value& h) {
                auto qd = ToDict(q), hd = ToDict(h);
                return Http::LuaGetBinary(url, Ptr(qd), id, Ptr(hd));
              })
      .Static("LuaPost",
              [](const std::string& url, const luabind::Value& data, int id, const luabind::Value& h) {
                // Headers are converted ahead of the body, so a bad header table is reported first
                // when both arguments are wrong.
                auto hd = ToDict(h);
                // The body's Lua type picks the overload: a table goes on as a dictionary,
                // everything else is tried as text.
                if (data.Type() == LUA_TTABLE) {
                  auto dd = ToDict(data);
                  return Http::LuaPost(url, Ptr(dd), id, Ptr(hd));
                }
                // Numbers pass as text too, so 42 is posted as "42". Nil yields null here and is
                // refused below, unlike the nil query that LuaGet accepts.
                const char* text = lua_tostring(data.L, data.index);
                if (!text) throw std::invalid_argument("LuaPost: a string or a table of strings expected");
                return Http::LuaPost(url, std::string(text), id, Ptr(hd));
              })
      .Static("SimpleDicToJson",
              [](const luabind::Value& dic) {
                // A nil argument isn't an error at this point; SimpleDicToJson gets a null pointer
                // and decides the result itself.
                auto d = ToDict(dic);
                return Http::SimpleDicToJson(Ptr(d));
              })
      .StaticProperty("HttpCallback", &Http::HttpCallback,
                      [](Http::HttpCallbackDelegate cb) { Http::SetHttpCallback(std::move(cb)); });
}

// _Url and _ProgressFun are bound as plain fields, so a script's write lands in the member
// directly. Aborted and _CompleteFun are read directly but written through SetAborted and
// SetCompleteFun; binding them as fields would bypass those setters.
void BindDownloadUnit(luabind::State& s) {
  using U = DownloadUnit;
  Class<U>(s, "Core.DownloadUnit")
      // A null save path (a memory download) or MD5 (no check) is empty.
      .Ctor([](const std::string& url, const std::optional<std::string>& savePath, int32_t timeOut, bool resume,
               const std::optional<std::string>& md5, int64_t size, U::CompleteDelegate cb) {
        // The unit is created under a shared_ptr, the form in which a script can hold it together
        // with C++ owners.
        return std::make_shared<U>(url, savePath.value_or(""), timeOut, resume, md5.value_or(""), size, std::move(cb));
      })
      .Method("Start", [](U& u) { u.Start(); })
      .Method("Abort", [](U& u) { u.Abort(); })
      .Method("Dispose", [](U& u) { u.Dispose(); })
      .Method("GetDownSize", [](const U& u) { return u.GetDownSize(); })
      .Method("GetProgress", [](U& u) { return u.GetProgress(); })
      .Method("GetData", [](U& u) { return u.GetData(); })
      .Method("GetText", [](U& u) { return u.GetText(); })
      .Property("Aborted", [](const U& u) { return u.Aborted(); }, [](U& u, bool v) { u.SetAborted(v); })
      .Property("IsSuccess", [](const U& u) { return u.IsSuccess(); })
      .Property("ByteDatas", [](const U& u) { return u.ByteDatas(); })
      .Property("ResponseCode", [](const U& u) { return u.ResponseCode(); })
      .Property("Error", [](const U& u) { return u.Error(); })
      .Field("_Url", &U::_Url)
      .Property("_CompleteFun", [](const U& u) { return u._CompleteFun; },
                [](U& u, U::CompleteDelegate f) { u.SetCompleteFun(std::move(f)); })
      .Field("_ProgressFun", &U::_ProgressFun);
}

// The DownloadFile calls need a save path, whereas Download takes an optional one and turns null
// into an empty string. DownloadFileResumeVertify does the same for a null MD5. AbortDownload
// expects the shared unit pointer itself, not the id given at the start.
void BindDownloadMgr(luabind::State& s) {
  using M = DownloadMgr;
  Class<M>(s, "Core.DownloadMgr")
      .Constant("Version", M::Version)
      .Method("Init", [](M& m) { m.Init(); })
      .Method("DownloadFile", [](M& m, int id, const std::string& url, const std::string& save) {
        return m.DownloadFile(id, url, save);
      })
      .Method("DownloadFileResume", [](M& m, int id, const std::string& url, const std::string& save) {
        return m.DownloadFileResume(id, url, save);
      })
      .Method("DownloadFileResumeVertify",
              [](M& m, int id, const std::string& url, const std::string& save, const std::optional<std::string>& md5,
                 int64_t size) { return m.DownloadFileResumeVertify(id, url, save, md5.value_or(""), size); })
      .Method("DownloadMemory", [](M& m, int id, const std::string& url) { return m.DownloadMemory(id, url); })
      .Method("Download",
              [](M& m, int id, const std::string& url, const std::optional<std::string>& save, int32_t timeOut, bool resume,
                 const std::optional<std::string>& md5, int64_t size) {
                return m.Download(id, url, save.value_or(""), timeOut, resume, md5.value_or(""), size);
              })
      .Method("AbortDownload", [](M& m, const M::UnitPtr& u) { m.AbortDownload(u); })
      .Method("AbortAll", [](M& m) { m.AbortAll(); })
      .Method("Destroy", [](M& m) { m.Destroy(); })
      .Property("CompleteCallback", [](const M& m) { return m.CompleteCallback(); },
                [](M& m, M::CompleteDelegate cb) { m.SetCompleteCallback(std::move(cb)); });
}

void BindHotfix(luabind::State& s) {
  using I = DownItem;
  Class<I>(s, "Core.DownItem")
      .Ctor([](HotfixDownManager* manager, const std::string& url, const std::optional<std::string>& outPath,
               const std::optional<std::string>& serverMD5, uint64_t serverSize, I::CompleteDelegate onComplete) {
        // outPath and serverMD5 go on as optionals, so null and "" remain different values here,
        // unlike in the DownloadUnit constructor. The manager is a plain pointer: this binding
        // takes no share in its lifetime.
        return std::make_shared<I>(manager, url, outPath, serverMD5, serverSize, std::move(onComplete));
      })
      .Method("Down", [](I& i) { i.Down(); })
      .Method("GetDownSize", [](const I& i) { return i.GetDownSize(); })
      .Method("Destroy", [](I& i) { i.Destroy(); })
      .Property("IsSuccess", [](const I& i) { return i.IsSuccess(); })
      .Property("ByteDatas", [](const I& i) { return i.ByteDatas(); })
      .Property("OnComplete", [](const I& i) { return i.OnComplete(); },
                [](I& i, I::CompleteDelegate cb) { i.SetOnComplete(std::move(cb)); })
      .Field("_ServerSize", &I::_ServerSize)
      .Field("_DownCompleteSize", &I::_DownCompleteSize);
  using H = HotfixDownManager;
  // DownFileVerify is the form that carries an MD5 and a size; DownFile and DownMemory have
  // neither parameter. The callback is moved along in each, so the lambda's copy is spent after
  // the call.
  Class<H>(s, "Core.HotfixDownManager")
      .Method("Init", [](H& h) { h.Init(); })
      .Method("DownFileVerify",
              [](H& h, const std::string& url, const std::optional<std::string>& out,
                 const std::optional<std::string>& md5, uint64_t size, I::CompleteDelegate cb) {
                return h.DownFileVerify(url, out, md5, size, std::move(cb));
              })
      .Method("DownFile", [](H& h, const std::string& url, const std::optional<std::string>& out,
                             I::CompleteDelegate cb) { return h.DownFile(url, out, std::move(cb)); })
      .Method("DownMemory",
              [](H& h, const std::string& url, I::CompleteDelegate cb) { return h.DownMemory(url, std::move(cb)); })
      .Method("Destroy", [](H& h) { h.Destroy(); })
      // A live list; assigning nil leaves an empty one, never a missing one.
      .Property("_DownItems", [](const H& h) { return h._DownItems; },
                [](H& h, std::shared_ptr<std::vector<HotfixDownManager::ItemPtr>> items) {
                  // Assignment swaps the shared pointer and doesn't touch the old vector. A script
                  // that kept the list from an earlier read goes on holding the old one and has to
                  // read _DownItems again.
                  h._DownItems = items ? std::move(items) : std::make_shared<std::vector<HotfixDownManager::ItemPtr>>();
                });
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.DownItem -- one hot-update fetch: a file or memory download with an MD5 check
Core.DownItem(manager, url, outPath, md5, serverSize, onComplete) -- an item; Down starts it (the manager's DownFile and others make
  and start one)
Core.DownItem.Destroy() -- releases its completion function; a fetch under way then tells nobody
Core.DownItem.Down() -- starts the fetch, or completes at once when the file is already there with its MD5
Core.DownItem.GetDownSize() -- the bytes received so far, or of the finished fetch
Core.DownItem.ByteDatas -- the body received
Core.DownItem.IsSuccess -- whether the fetch succeeded
Core.DownItem.OnComplete -- function(item) called when it finishes
Core.DownItem._DownCompleteSize -- the bytes the finished fetch received
Core.DownItem._ServerSize -- the size given, kept when the file was already there
Core.DownloadMgr -- numbered downloads with one completion callback
Core.DownloadMgr.Version -- the download interface's version (1)
Core.DownloadMgr.AbortAll() -- aborts every running download
Core.DownloadMgr.AbortDownload(unit) -- aborts one download
Core.DownloadMgr.Destroy() -- disposes of every download without calling anyone
Core.DownloadMgr.Download(id, url, savePath, timeOut, resumeDownload, md5, size) -- starts a download: to savePath (nil: into
  memory), with a time-out in seconds, resumed when asked, checked against an MD5 (nil: none)
Core.DownloadMgr.DownloadFile(id, url, savePath) -- downloads a file
Core.DownloadMgr.DownloadFileResume(id, url, savePath) -- downloads a file, resuming a partial one
Core.DownloadMgr.DownloadFileResumeVertify(id, url, savePath, md5, size) -- the same, checked against an MD5
Core.DownloadMgr.DownloadMemory(id, url) -- downloads into memory
Core.DownloadMgr.Init() -- forgets the downloads made before
Core.DownloadMgr.CompleteCallback -- function(id, unit) called when a download finishes
Core.DownloadUnit -- one download over HTTP: into a file (resumable, with an MD5 check) or into memory
Core.DownloadUnit(url, savePath, timeOut, resumeDownload, md5, size, onComplete) -- a download; Start begins it
Core.DownloadUnit.Abort() -- aborts it; it completes with "Request aborted"
Core.DownloadUnit.Dispose() -- aborts it and releases its functions; nobody is called
Core.DownloadUnit.GetData() -- the body of a finished memory download, or nil
Core.DownloadUnit.GetDownSize() -- the bytes received so far
Core.DownloadUnit.GetProgress() -- the share received, 0 to 1
Core.DownloadUnit.GetText() -- the body of a finished memory download as text, or ""
Core.DownloadUnit.Start() -- begins the download
Core.DownloadUnit.Aborted -- whether it has been aborted
Core.DownloadUnit.ByteDatas -- the body of a successful memory download
Core.DownloadUnit.Error -- why it failed
Core.DownloadUnit.IsSuccess -- whether it succeeded
Core.DownloadUnit.ResponseCode -- the HTTP status of a failed request (-1 or 0 for local failures)
Core.DownloadUnit._CompleteFun -- function(unit) called when it finishes
Core.DownloadUnit._ProgressFun -- function(unit, received, size) called after each chunk
Core.DownloadUnit._Url -- the URL fetched
Core.HotfixDownManager -- the hot-update fetches
Core.HotfixDownManager.Destroy() -- destroys every item
Core.HotfixDownManager.DownFile(url, outPath, onComplete) -- fetches a file
Core.HotfixDownManager.DownFileVerify(url, outPath, md5, serverSize, onComplete) -- fetches a file unless it is there with its MD5
Core.HotfixDownManager.DownMemory(url, onComplete) -- fetches into memory
Core.HotfixDownManager.Init() -- forgets the items made before
Core.HotfixDownManager._DownItems -- the items made since Init
Core.Http -- HTTP requests for scripts; results go to HttpCallback
Core.Http.LuaGet(url, query, id, headers) -- a GET with query parameters (a table) and request headers (a table);
  HttpCallback(id, success, text)
Core.Http.LuaGetBinary(url, query, id, headers) -- the same, the body as bytes: HttpCallback(id, success, msg, data)
Core.Http.LuaPost(url, postData, id, headers) -- a POST of a text, or of a table written as JSON; HttpCallback(id, success, text)
Core.Http.SimpleDicToJson(dic) -- a string table as a JSON object
Core.Http.HttpCallback -- function(id, success, msg, data) told of each request
Core.Http.Version -- the HTTP interface's version (3)
Core.HttpRequest -- a request under way
Core.HttpRequest.Abort() -- aborts it
Core.HttpRequest.downloadProgress -- the share received, 0 to 1
Core.HttpRequest.downloadedBytes -- the bytes received
Core.HttpRequest.error -- why it failed
Core.HttpRequest.isDone -- whether it has finished
Core.HttpRequest.responseCode -- the HTTP status
)doc";

}  // namespace

void BindHttp(luabind::State& s) {
  s.Document(kApiDocs);
  BindRequest(s);
  BindHttpClass(s);
  BindDownloadUnit(s);
  BindDownloadMgr(s);
  BindHotfix(s);
}

}  // namespace Core::Bindings
