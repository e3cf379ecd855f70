// Requests under a recording or a replay: each response as the core saw it,
// delivery by delivery, and every reading of one before it completed. Under
// a replay nothing is sent: the recording serves each request's deliveries
// and completion at the frames and in the order they came.
#include <map>
#include <memory>

#include "platform/replay/replay.h"
#include "platform/web/web_request.h"

namespace web {

namespace {

using replay::Cursor;
using replay::Door;

// Replay: the requests waiting for the recording, by number.
std::map<uint64_t, std::shared_ptr<Request>>& Served() {
  static std::map<uint64_t, std::shared_ptr<Request>> m;
  return m;
}

void PutHeaders(std::string& b, const HeaderList& h) {
  replay::PutVarint(b, h.size());
  for (auto& [k, v] : h) {
    replay::PutBytes(b, k);
    replay::PutBytes(b, v);
  }
}

bool GetHeaders(Cursor& c, HeaderList& h) {
  uint64_t n = 0;
  if (!c.Varint(n) || n > (1u << 20)) return false;
  h.resize(n);
  for (auto& [k, v] : h)
    if (!c.Bytes(k) || !c.Bytes(v)) return false;
  return true;
}

[[noreturn]] void Undecodable(Door d) { replay::Diverge(std::string("a recorded ") + replay::DoorName(d) + " does not decode"); }

}  // namespace

bool Request::Reads() const { return !done_ && replayId_ != 0 && replay::On(); }

std::string Request::RecordRead(const std::function<std::string()>& read) const {
  return replay::Value(Door::WebRead, read);
}

void Request::RecordEvents(std::vector<Event>& events) {
  const std::string b = replay::Value(Door::WebEvents, [&] {
    std::string o;
    replay::PutVarint(o, events.size());
    for (const Event& e : events) {
      o += e.isLength ? 'L' : 'D';
      if (e.isLength) replay::PutU64(o, e.length);
      else replay::PutBytes(o, std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size()));
    }
    return o;
  });
  if (!replay::IsReplaying()) return;
  Cursor c(b);
  uint64_t n = 0;
  if (!c.Varint(n) || n > b.size()) Undecodable(Door::WebEvents);
  events.assign(n, Event{});
  for (Event& e : events) {
    uint8_t kind = 0;
    std::string_view data;
    if (!c.U8(kind)) Undecodable(Door::WebEvents);
    e.isLength = kind == 'L';
    if (e.isLength ? !c.U64(e.length) : (kind != 'D' || !c.Bytes(data))) Undecodable(Door::WebEvents);
    e.data.assign(data.begin(), data.end());
  }
  if (!c.AtEnd()) Undecodable(Door::WebEvents);
}

void Request::RecordFinal() {
  std::lock_guard lk(mu_);
  const std::string b = replay::Value(Door::WebFinal, [&] {
    std::string o;
    replay::PutVarint(o, static_cast<uint64_t>(result_));
    replay::PutU64(o, static_cast<uint64_t>(code_));
    replay::PutBytes(o, error_);
    replay::PutBytes(o, statusLine_);
    PutHeaders(o, responseHeaders_);
    o += announced_ ? '1' : '0';
    replay::PutU64(o, announced_.value_or(0));
    replay::PutU64(o, downloaded_.load());
    replay::PutBytes(o, std::string_view(reinterpret_cast<const char*>(body_in_.data()), body_in_.size()));
    return o;
  });
  if (!replay::IsReplaying()) return;
  Cursor c(b);
  uint64_t result = 0, code = 0, announced = 0, downloaded = 0;
  uint8_t has = 0;
  std::string_view body;
  if (!c.Varint(result) || result > static_cast<uint64_t>(Result::DataProcessingError) || !c.U64(code) ||
      !c.Bytes(error_) || !c.Bytes(statusLine_) || !GetHeaders(c, responseHeaders_) || !c.U8(has) ||
      !c.U64(announced) || !c.U64(downloaded) || !c.Bytes(body) || !c.AtEnd())
    Undecodable(Door::WebFinal);
  result_ = static_cast<Result>(result);
  code_ = static_cast<long>(code);
  announced_ = has == '1' ? std::optional<uint64_t>(announced) : std::nullopt;
  downloaded_ = downloaded;
  body_in_.assign(body.begin(), body.end());
}

void Request::ServeFromRecording() {
  static const bool installed = [] {
    auto serve = [](bool final) {
      return [final](uint64_t id) {
        auto it = Served().find(id);
        if (it == Served().end())
          replay::Diverge("the recording delivers HTTP request " + std::to_string(id) + ", which the run did not send");
        std::shared_ptr<Request> r = it->second;
        if (final) {
          Served().erase(it);
          r->Complete();
        } else {
          r->Deliver();
        }
      };
    };
    replay::SetServer(Door::WebEvents, serve(false));
    replay::SetServer(Door::WebFinal, serve(true));
    return true;
  }();
  (void)installed;
  Served()[replayId_] = shared_from_this();
}

}  // namespace web
