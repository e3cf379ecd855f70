// The protocol's requests and events, and the host's calls.
#include <pthread.h>

#include <cstdio>
#include <filesystem>

#include "platform/dap/impl.h"

namespace dap {

void InstallPauseSignal();
void RemovePauseSignal();
// PauseTick and PauseAsked run on the server's socket thread, through the hooks the Impl
// constructor passes, so what they touch in d is shared with the main thread.
void PauseTick(Debugger::Impl& d, pthread_t main);
void PauseAsked(Debugger::Impl& d);

namespace {

// The filter ids "error" and "caught" are the ones setExceptionBreakpoints accepts in Dispatch,
// and their defaults repeat what ClearBreakpoints sets, so a change here needs the same change
// there.
json Capabilities() {
  return {
      {"supportsConfigurationDoneRequest", true},
      {"supportsFunctionBreakpoints", true},
      {"supportsConditionalBreakpoints", true},
      {"supportsHitConditionalBreakpoints", true},
      {"supportsLogPoints", true},
      {"supportsEvaluateForHovers", true},
      {"supportsSetVariable", true},
      {"supportsLoadedSourcesRequest", true},
      {"supportsTerminateRequest", true},
      {"supportTerminateDebuggee", true},
      {"supportsExceptionInfoRequest", true},
      {"supportsDelayedStackTraceLoading", true},
      {"supportsStepBack", false},
      {"supportsRestartRequest", false},
      {"exceptionBreakpointFilters",
       json::array({{{"filter", "error"},
                     {"label", "Errors that reach the host"},
                     {"description", "Every Lua error of a call from the host, before the error page or a restart"},
                     {"default", true}},
                    {{"filter", "caught"},
                     {"label", "Errors caught by pcall"},
                     {"description", "Errors that a script's pcall or xpcall catches"},
                     {"default", false}}})},
  };
}

// Answers a shared null when args is no object or lacks the key, so lookups can be chained and the
// type tested once at the end. The reference points into args and must not outlive it.
const json& Arg(const json& args, const char* key) {
  static const json kNull;
  if (!args.is_object()) return kNull;
  auto it = args.find(key);
  return it == args.end() ? kNull : *it;
}

// Non-empty lines of a chunk's text: a breakpoint on a blank or comment line
// moves to the next line with code.
int CodeLineFrom(const std::string& text, int line, int& lines) {
  std::vector<std::string_view> all;
  // Runs once more at text.size(), so "a\n" counts as 2 lines and an empty text as 1.
  for (size_t at = 0; at <= text.size();) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size();
    all.emplace_back(text.data() + at, eol - at);
    at = eol + 1;
  }
  lines = static_cast<int>(all.size());
  for (int l = line; l >= 1 && l <= lines && l < line + 100; ++l) {
    std::string_view s = all[l - 1];
    size_t i = s.find_first_not_of(" \t\r");
    if (i == std::string_view::npos) continue;
    if (s.substr(i, 2) == "--" && s.substr(i, 3) != "--[") continue;
    return l;
  }
  return line;
}

}  // namespace

Debugger::Impl::Impl(DebuggerOptions o) : opt_(std::move(o)) {
  // Taken here because the tick hook runs on the socket thread, where pthread_self() would name
  // that thread instead.
  pthread_t main = pthread_self();
  server_ = std::make_unique<Server>(opt_.port, Server::Hooks{[this] { PauseAsked(*this); },
                                                             [this, main] { PauseTick(*this, main); }});
  gDebugger = this;
  InstallPauseSignal();
  luabind::RemoteDebugger::Install(this);
}

// The closing events are only queued by Event, so CloseClient gets up to a second to write them
// before the server goes. The server is reset while the other members still exist, since its hooks
// hold this.
Debugger::Impl::~Impl() {
  luabind::RemoteDebugger::Install(nullptr);
  RemovePauseSignal();
  if (connected_) {
    Event("exited", {{"exitCode", 0}});
    Event("terminated", json::object());
    server_->CloseClient(std::chrono::milliseconds(1000));
  }
  server_.reset();
  gDebugger = nullptr;
}

void Debugger::Impl::Output(std::string_view line, std::string_view category) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  server_->Send({{"type", "event"}, {"event", "output"}, {"body", {{"category", category}, {"output", text}}}});
}

void Debugger::Impl::Event(const std::string& event, json body) {
  server_->Send({{"type", "event"}, {"event", event}, {"body", std::move(body)}});
}

// A null body is left out of a successful response, which is how Dispatch's nullptr results go
// out. The request must hold "seq" and "command", which are read without a check.
void Debugger::Impl::Respond(const json& request, bool ok, json body, const std::string& message) {
  json r{{"type", "response"}, {"request_seq", request["seq"]}, {"command", request["command"]}, {"success", ok}};
  if (!ok) {
    r["message"] = message;
    r["body"] = {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}};
  } else if (!body.is_null()) {
    r["body"] = std::move(body);
  }
  server_->Send(std::move(r));
}

void Debugger::Impl::Serve(std::chrono::milliseconds wait) {
  Server::Incoming in;
  if (server_->Take(in, wait)) {
    Handle(in);
    return;
  }
  // Only a call that waited and got nothing asks idle; a zero wait is a plain poll.
  if (wait.count() > 0 && opt_.idle && !opt_.idle()) {
    // The host is going away: the game runs on, as if the client had left.
    ClearBreakpoints();
    configured_ = true;
    Resume();
  }
}

void Debugger::Impl::Handle(const Server::Incoming& in) {
  if (in.kind == Server::Incoming::Kind::Connected) {
    connected_ = true;
    // A new client starts the handshake afresh, so a configured_ left true by an earlier one does
    // not count for it.
    initialized_ = configured_ = false;
    return;
  }
  if (in.kind == Server::Incoming::Kind::Disconnected) {
    ClientGone();
    return;
  }
  const json& req = in.request;
  const std::string command = req["command"].get<std::string>();
  // A RequestError is a refusal whose text goes out as it is. Other exceptions, such as a json
  // type error from a wrongly typed argument, are answered as bad arguments.
  try {
    json body = Dispatch(command, Arg(req, "arguments"));
    Respond(req, true, std::move(body));
  } catch (const RequestError& e) {
    Respond(req, false, nullptr, e.message);
  } catch (const std::exception& e) {
    Respond(req, false, nullptr, std::string("bad arguments: ") + e.what());
  }
  // Both steps must follow the response: the protocol puts the initialized event after it, and
  // CloseClient writes out what is queued, so the client can still read the answer to its
  // disconnect.
  if (command == "initialize") Event("initialized", json::object());
  if (command == "disconnect") server_->CloseClient(std::chrono::milliseconds(500));
}

// The check makes a repeated call do nothing. Breakpoints go before Resume, so the game does not
// run into one whose client has left.
void Debugger::Impl::ClientGone() {
  if (!connected_) return;
  connected_ = initialized_ = false;
  configured_ = true;  // a --debug-wait start goes on
  luabind::RemoteDebugger::SetAttached(false);
  ClearBreakpoints();
  Resume();
}

void Debugger::Impl::ClearBreakpoints() {
  breakpoints_.clear();
  pending_.clear();
  functionBreakpoints_.clear();
  stopOnErrors_ = true;
  stopOnCaught_ = false;
  step_ = StepMode::None;
  pause_ = false;
  pauseAsked_.store(false);
  // Comes last because it has to work from the cleared state.
  Recompute();
}

void Debugger::Impl::Resume() {
  // Raised while the game runs, the flag would stay set and be there at the next stop.
  if (stopped_) resume_ = true;
}

// Gives the response body, null for none, and throws RequestError to refuse. Requests about a
// stop's frames call needStopped first; evaluate does not, so it reaches Evaluate while the game
// runs too.
json Debugger::Impl::Dispatch(const std::string& command, const json& args) {
  auto needStopped = [&] {
    if (!stopped_) throw RequestError{"the game is not stopped"};
  };
  if (command == "initialize") {
    initialized_ = true;
    luabind::RemoteDebugger::SetAttached(true);
    return Capabilities();
  }
  if (command == "attach" || command == "launch") return nullptr;
  if (command == "configurationDone") {
    configured_ = true;
    return nullptr;
  }
  if (command == "setBreakpoints") return SetBreakpoints(args);
  if (command == "setFunctionBreakpoints") return SetFunctionBreakpoints(args);
  if (command == "setExceptionBreakpoints") {
    // The request carries the full list, so a filter it does not name is off. A missing list reads
    // as null, which iterates as empty.
    stopOnErrors_ = stopOnCaught_ = false;
    for (const json& f : Arg(args, "filters")) {
      std::string name = f.get<std::string>();
      if (name == "error") stopOnErrors_ = true;
      else if (name == "caught") stopOnCaught_ = true;
      else throw RequestError{"no exception filter " + name};
    }
    return nullptr;
  }
  if (command == "threads") return {{"threads", json::array({{{"id", 1}, {"name", "main"}}})}};
  if (command == "stackTrace") return needStopped(), StackTrace(args);
  if (command == "scopes") return needStopped(), Scopes(args);
  if (command == "variables") return needStopped(), Variables(args);
  if (command == "setVariable") return needStopped(), SetVariable(args);
  if (command == "evaluate") return Evaluate(args);
  if (command == "exceptionInfo") return needStopped(), ExceptionInfo();
  if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
    needStopped();
    if (command == "next" || command == "stepOut") {
      step_ = command == "next" ? StepMode::Over : StepMode::Out;
      stepThread_ = stopThread_;
      // Over and Out keep the thread and the depth less the stop level: a depth of 5 at level 1
      // gives 4. stepIn sets only its mode.
      stepDepth_ = StackDepth(stopThread_) - stopLevel_;
    } else if (command == "stepIn") {
      step_ = StepMode::In;
    }
    Resume();
    return command == "continue" ? json{{"allThreadsContinued", true}} : json(nullptr);
  }
  if (command == "pause") {
    // A pause asked for during a stop is not kept, or it would still be pending once the game
    // resumes.
    if (!stopped_) pause_ = true;
    pauseAsked_.store(false);
    Recompute();
    return nullptr;
  }
  if (command == "loadedSources") {
    json list = json::array();
    for (size_t i = 0; i < chunks_.size(); ++i)
      if (loaded_.count(chunks_[i].name)) list.push_back(SourceOf(chunks_[i].name));
    return {{"sources", list}};
  }
  if (command == "source") {
    int ref = Arg(args, "sourceReference").is_number_integer() ? Arg(args, "sourceReference").get<int>() : 0;
    const json& src = Arg(args, "source");
    // The reference may stand at the top or inside the source object; a positive one at the top
    // wins. References count from 1, so 3 is chunks_[2], and one past the end is an error even
    // when a path is given.
    if (ref <= 0 && Arg(src, "sourceReference").is_number_integer()) ref = Arg(src, "sourceReference").get<int>();
    std::string chunk;
    if (ref > 0 && static_cast<size_t>(ref) <= chunks_.size()) chunk = chunks_[ref - 1].name;
    else if (ref <= 0 && Arg(src, "path").is_string()) chunk = ChunkOfPath(Arg(src, "path").get<std::string>());
    std::optional<std::string> text = chunk.empty() ? std::nullopt : TextOf(chunk);
    if (!text) throw RequestError{"no such source"};
    return {{"content", *text}, {"mimeType", "text/x-lua"}};
  }
  if (command == "disconnect" || command == "terminate") {
    bool end = command == "terminate" || Arg(args, "terminateDebuggee") == true;
    if (end && opt_.quit) opt_.quit();
    ClearBreakpoints();
    // Has to follow ClearBreakpoints, which switches stopping on errors back on.
    stopOnErrors_ = false;
    Resume();
    if (command == "disconnect") {
      luabind::RemoteDebugger::SetAttached(false);
      initialized_ = false;
    }
    return nullptr;
  }
  throw RequestError{"unknown request " + command};
}

json Debugger::Impl::SetBreakpoints(const json& args) {
  const json& src = Arg(args, "source");
  std::string chunk, path;
  if (Arg(src, "sourceReference").is_number_integer() && Arg(src, "sourceReference").get<int>() > 0) {
    size_t ref = Arg(src, "sourceReference").get<size_t>();
    if (ref > chunks_.size()) throw RequestError{"no source of reference " + std::to_string(ref)};
    chunk = chunks_[ref - 1].name;
  } else if (Arg(src, "path").is_string()) {
    path = Arg(src, "path").get<std::string>();
    chunk = ChunkOfPath(path);
  } else {
    throw RequestError{"the source has neither a path nor a reference"};
  }
  std::vector<json> asked;
  if (Arg(args, "breakpoints").is_array()) asked.assign(Arg(args, "breakpoints").begin(), Arg(args, "breakpoints").end());
  else if (Arg(args, "lines").is_array())
    for (const json& l : Arg(args, "lines")) asked.push_back({{"line", l}});
  // Ids stay with their lines from one setBreakpoints of a file to the next.
  std::map<int, int> ids;
  if (auto it = breakpoints_.find(chunk); !chunk.empty() && it != breakpoints_.end())
    for (auto& [line, bp] : it->second.byLine) ids[line] = bp.id;
  std::vector<WantedBreakpoint> wanted;
  for (json& b : asked) {
    // A missing or non-numeric line throws here, before a stored breakpoint is touched. The plain
    // int is written back for Place to read.
    int line = b.at("line").get<int>();
    b["line"] = line;
    wanted.push_back({ids.count(line) ? ids[line] : nextBreakpointId_++, std::move(b)});
  }
  // The new list replaces what waits under this path; left there, the old one would later be
  // placed over it by ResolvePending.
  if (!path.empty()) pending_.erase(path);
  if (chunk.empty()) {
    // Not one of the scripts known so far: kept for when the package says
    // where its scripts are, or the file is loaded.
    json out = json::array();
    for (const WantedBreakpoint& w : wanted)
      out.push_back({{"id", w.id}, {"line", w.asked["line"]}, {"verified", false},
                     {"message", known_.empty() && !mainL_ ? "the scripts are not loaded yet"
                                                           : "not a script of this game's package"}});
    if (!wanted.empty()) pending_[path] = std::move(wanted);
    return {{"breakpoints", out}};
  }
  return {{"breakpoints", Place(chunk, wanted)}};
}

json Debugger::Impl::Place(const std::string& chunk, const std::vector<WantedBreakpoint>& wanted) {
  std::optional<std::string> text = TextOf(chunk);
  ChunkBreakpoints& set = breakpoints_[chunk];
  std::unordered_map<int, LineBreakpoint> old = std::move(set.byLine);
  set.chunk = chunk;
  set.byLine.clear();
  json out = json::array();
  for (const WantedBreakpoint& w : wanted) {
    const json& b = w.asked;
    int line = b["line"].get<int>();
    json r{{"id", w.id}, {"line", line}};
    int lines = 0;
    if (text) line = CodeLineFrom(*text, line, lines);
    if (text && (line < 1 || line > lines)) {
      r["verified"] = false;
      r["message"] = "the file has " + std::to_string(lines) + " lines";
      out.push_back(r);
      continue;
    }
    LineBreakpoint bp;
    bp.id = w.id;
    auto was = old.find(line);
    // Hit counts carry over by the line a breakpoint landed on, so sending the list again does not
    // restart them.
    bp.hits = was != old.end() ? was->second.hits : 0;
    bp.line = line;
    if (b.contains("condition")) bp.condition = b["condition"].get<std::string>();
    if (b.contains("hitCondition")) bp.hitCondition = b["hitCondition"].get<std::string>();
    if (b.contains("logMessage")) bp.logMessage = b["logMessage"].get<std::string>();
    set.byLine[line] = bp;
    r["line"] = line;
    r["verified"] = true;
    r["source"] = SourceOf(chunk);
    out.push_back(r);
  }
  if (set.byLine.empty()) breakpoints_.erase(chunk);
  Recompute();
  return out;
}

// Paths that still match no chunk stay for the next try. For the others the client already holds
// the ids as unverified, so the outcome goes out as events that carry the same ids.
void Debugger::Impl::ResolvePending() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    std::string chunk = ChunkOfPath(it->first);
    if (chunk.empty()) {
      ++it;
      continue;
    }
    // Moved out first, since the erase destroys the entry.
    std::vector<WantedBreakpoint> wanted = std::move(it->second);
    it = pending_.erase(it);
    for (json& r : Place(chunk, wanted)) Event("breakpoint", {{"reason", "changed"}, {"breakpoint", r}});
  }
}

json Debugger::Impl::SetFunctionBreakpoints(const json& args) {
  functionBreakpoints_.clear();
  json out = json::array();
  for (const json& b : Arg(args, "breakpoints")) {
    FunctionBreakpoint fb;
    fb.id = nextBreakpointId_++;
    fb.name = b.at("name").get<std::string>();
    std::string part;
    // "Player:update" becomes "Player" and "update", with spaces dropped. "a..b" or a trailing dot
    // leaves an empty part, and such a name is answered as unverified and not kept.
    for (char c : fb.name) {
      if (c == '.' || c == ':') {
        fb.path.push_back(part);
        part.clear();
      } else if (c != ' ') {
        part += c;
      }
    }
    fb.path.push_back(part);
    bool ok = std::none_of(fb.path.begin(), fb.path.end(), [](auto& p) { return p.empty(); });
    json r{{"id", fb.id}, {"verified", ok}};
    if (ok) functionBreakpoints_.push_back(std::move(fb));
    else r["message"] = "not a function name";
    out.push_back(r);
  }
  Recompute();
  return {{"breakpoints", out}};
}

// ---- the host's side

Debugger::Debugger(DebuggerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Debugger::~Debugger() = default;
int Debugger::Port() const { return impl_->server_->Port(); }

// Polls in turns of 50 ms so that idle is asked in between. A client that leaves ends the wait
// too, as ClientGone sets configured_; with neither a client nor an idle callback it goes on
// without limit.
void Debugger::WaitForConfiguration() {
  while (!impl_->configured_) {
    Server::Incoming in;
    if (impl_->server_->Take(in, std::chrono::milliseconds(50))) impl_->Handle(in);
    else if (impl_->opt_.idle && !impl_->opt_.idle()) return;
  }
}

double Debugger::BeforeFrame() {
  Impl& d = *impl_;
  d.lastError_.clear();
  if (d.server_->HasIncoming()) {
    Server::Incoming in;
    while (d.server_->Take(in, std::chrono::milliseconds(0))) d.Handle(in);
  }
  // Read after the queued requests are handled, then zeroed, so a stretch of stopped time is
  // reported to the host once.
  double s = d.stoppedSeconds_;
  d.stoppedSeconds_ = 0;
  return s;
}

}  // namespace dap
