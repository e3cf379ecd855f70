/*
 * Stands between the socket service and its callers so that a session can be recorded and played
 * back. Outgoing calls pass through Out, which says whether the real function is to be called.
 * Results, events and printed lines pass through replay::Value or replay::Int. Under replay,
 * Dispatch feeds recorded events to the caller's callback instead of polling the service, so the
 * order of records must match the order of calls.
 */
#include "net/channel/netio_replay.h"

#include <string>

#include "platform/replay/replay.h"

namespace Core {

namespace {

using replay::Door;

NetIoApi gReal;
netio_event_fn gOnEvent = nullptr;
netio_print_fn gOnPrint = nullptr;

std::string Call(const char* what, std::initializer_list<int64_t> numbers, const char* text = nullptr) {
  std::string b = what;
  for (int64_t n : numbers) {
    b += ' ';
    b += std::to_string(n);
  }
  if (text) {
    b += ' ';
    b += text;
  }
  return b;
}

// Only lines printed on the main thread are recorded, as "level text"; lines from other threads go
// straight to the callback, since they have no fixed place in the order of records.
void Print(int32_t level, const char* msg) {
  if (replay::IsRecording() && replay::OnMainThread())
    replay::Value(Door::NetPrint, [&] { return std::to_string(level) + " " + (msg ? msg : ""); });
  if (gOnPrint) gOnPrint(level, msg);
}

// Replay: the lines the service printed during the call just compared.
void ReplayPrints() {
  while (replay::Next() == Door::NetPrint) {
    const std::string line = replay::Value(Door::NetPrint, [] { return std::string(); });
    // Splits at the first space, so "2 link up" gives level 2 and the text "link up".
    const size_t sp = line.find(' ');
    const int32_t level = sp == std::string::npos ? 0 : std::stoi(line.substr(0, sp));
    if (gOnPrint) gOnPrint(level, sp == std::string::npos ? "" : line.c_str() + sp + 1);
  }
}

// True when the call is to be made (not under replay).
bool Out(Door door, const std::string& bytes) {
  const bool send = replay::Outgoing(door, bytes);
  if (!send) ReplayPrints();
  return send;
}

void OnEvent(uint32_t emask, int32_t cidx, netio_session_t sid, const uint8_t* bytes, int32_t len) {
  // Recorded before the callback runs, so that calls made by the callback come after their event
  // in the record.
  replay::Value(Door::NetEvent, [&] {
    std::string b;
    replay::PutVarint(b, emask);
    // The cast keeps a negative index to 32 bits: -1 is stored as 4294967295, and Dispatch casts
    // it back to -1.
    replay::PutVarint(b, static_cast<uint32_t>(cidx));
    replay::PutU64(b, sid);
    replay::PutBytes(b, std::string_view(reinterpret_cast<const char*>(bytes), len > 0 ? static_cast<size_t>(len) : 0));
    return b;
  });
  if (gOnEvent) gOnEvent(emask, cidx, sid, bytes, len);
}

void InitGlobals(netio_print_fn print) {
  gOnPrint = print;
  gReal.init_globals(&Print);
}

void SetPrintFn(netio_print_fn print) {
  gOnPrint = print;
  gReal.set_print_fn(&Print);
}

void Start(int32_t count, netio_event_fn on) {
  // Stored before the call is compared, because under replay the real start is skipped and
  // Dispatch still needs the callback.
  gOnEvent = on;
  if (Out(Door::NetCall, Call("start", {count}))) gReal.start(count, &OnEvent);
}

void SetOption(int32_t opt, const char* s) {
  if (Out(Door::NetCall, Call("option", {opt}, s ? s : ""))) gReal.set_option(opt, s);
}

void Open(int32_t c, int32_t mask) {
  if (Out(Door::NetCall, Call("open", {c, mask}))) gReal.open(c, mask);
}

void Close(int32_t c) {
  if (Out(Door::NetCall, Call("close", {c}))) gReal.close(c);
}

void CloseHandle(netio_session_t sid) {
  if (Out(Door::NetCall, Call("close-handle", {static_cast<int64_t>(sid)}))) gReal.close_handle(sid);
}

void Stop() {
  if (Out(Door::NetCall, "stop")) gReal.stop();
}

std::string_view View(const uint8_t* p, int32_t n) {
  return {reinterpret_cast<const char*>(p), p && n > 0 ? static_cast<size_t>(n) : 0};
}

void Write(netio_session_t sid, const uint8_t* bytes, int32_t len) {
  if (Out(Door::NetFrame, std::string(View(bytes, len)))) gReal.write(sid, bytes, len);
}

void Write2(netio_session_t sid, const uint8_t* head, int32_t hlen, const uint8_t* body, int32_t blen) {
  // Head and body are joined into one record: a 4-byte head and a 10-byte body are compared as one
  // frame of 14 bytes.
  std::string whole(View(head, hlen));
  whole += View(body, blen);
  if (Out(Door::NetFrame, whole)) gReal.write2(sid, head, hlen, body, blen);
}

uint32_t Rtt(netio_session_t sid) {
  return static_cast<uint32_t>(replay::Int(Door::NetRtt, [&] { return static_cast<int64_t>(gReal.tcp_rtt(sid)); }));
}

int64_t HighpTime() { return replay::Int(Door::NetClock, [] { return gReal.highp_time(); }); }

void Dispatch(int32_t count) {
  if (!replay::IsReplaying()) {
    gReal.dispatch(count);
  } else {
    // The next record is looked up afresh each round, because a callback may itself make calls
    // that consume records. The loop stops at the first record of another kind.
    for (Door d; (d = replay::Next()) == Door::NetEvent || d == Door::NetPrint;) {
      if (d == Door::NetPrint) {
        ReplayPrints();
        continue;
      }
      const std::string e = replay::Value(Door::NetEvent, [] { return std::string(); });
      replay::Cursor c(e);
      uint64_t emask = 0, cidx = 0, sid = 0;
      std::string_view bytes;
      if (!c.Varint(emask) || !c.Varint(cidx) || !c.U64(sid) || !c.Bytes(bytes) || !c.AtEnd())
        replay::Diverge("a recorded channel event does not decode");
      if (gOnEvent)
        gOnEvent(static_cast<uint32_t>(emask), static_cast<int32_t>(static_cast<uint32_t>(cidx)), sid,
                 reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    }
  }
  // Marks the end of this dispatch, so replay knows which events belong to it.
  replay::Value(Door::NetEnd, [] { return std::string(); });
}

}  // namespace

void InterposeRecorder(NetIoApi& api) {
  // The copy must be taken before the slots are replaced, or the wrappers would call themselves.
  // The slots not assigned below, memcpy and set_resolv_fn, keep the real functions.
  gReal = api;
  api.init_globals = &InitGlobals;
  api.set_print_fn = &SetPrintFn;
  api.start = &Start;
  api.set_option = &SetOption;
  api.open = &Open;
  api.close = &Close;
  api.close_handle = &CloseHandle;
  api.stop = &Stop;
  api.write = &Write;
  api.write2 = &Write2;
  api.tcp_rtt = &Rtt;
  api.highp_time = &HighpTime;
  api.dispatch = &Dispatch;
}

}  // namespace Core
