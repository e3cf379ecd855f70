/*
 * Keeps one session id and one receive counter per channel and moves messages between the scripts
 * and the native socket service. Start sizes both tables and registers the static callbacks;
 * Connect asks for a connection, and its response event stores the session id that the send
 * methods look up. The callbacks carry no object, so events go to the manager set through
 * SetEventTarget. Received packets leave through ScriptHooks with their opcode and sequence
 * number.
 */
#include "net/channel/network_manager.h"

#include "net/channel/netio_api.h"

#include <stdexcept>

#include "base/script_hooks.h"
#include "base/log.h"
#include "base/file_name_hash.h"

namespace Core {

namespace {

// Writes the highest byte first, whatever the machine's byte order: 258 becomes 0, 0, 1, 2.
// HandlePacket reads the opcode back in the same order.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

NetworkManager* sLive = nullptr;

}  // namespace

NetworkManager::~NetworkManager() {
  // Stops while sLive may still point here, so an event raised during the stop still finds its
  // manager.
  Stop();
  // Another manager may have become the target meanwhile; it must keep its events.
  if (sLive == this) sLive = nullptr;
}

void NetworkManager::SetEventTarget(NetworkManager* target) { sLive = target; }

void NetworkManager::Start(int32_t maxChannels) {
  if (_ServiceStarted) return;
  if (maxChannels < 0) throw std::invalid_argument("NetworkManager.Start: negative channel count");
  // Both tables get their size before the service starts, because the event callback checks
  // channels against them. Zero in _Sessions means no session.
  _Sessions.assign(static_cast<size_t>(maxChannels), 0);
  _MsgRevSeqNo.assign(static_cast<size_t>(maxChannels), 0);
  NetIo().init_globals(&HandleNativeConsolePrint);
  NetIo().start(maxChannels, &HandleNativeNetworkIoEvent);
  NetIo().set_print_fn(&HandleNativeConsolePrint);
  NetIo().set_option(NetEnums::OPT_C_LFBFD_PARAMS, "0;10485760;4;4;8");
  _ServiceStarted = true;
}

void NetworkManager::Stop() {
  if (!_ServiceStarted) return;
  NetIo().stop();
  _ServiceStarted = false;
}

void NetworkManager::SetOption(int32_t opt, const std::string& strParam) { NetIo().set_option(opt, strParam.c_str()); }

// Channel 2, address "host" and port 7000 give the option text "2;host;7000". The endpoint has to
// be set before the channel is opened.
void NetworkManager::Connect(const std::string& address, uint16_t port, int32_t channel) {
  std::string text = Format("{0};{1};{2}", {ToText(channel), address, ToText(port)});
  NetIo().set_option(NetEnums::OPT_C_REMOTE_ENDPOINT, text.c_str());
  NetIo().open(channel, NetEnums::CK_TCP_CLIENT);
}

// Sets no endpoint itself, so it relies on one given to the service earlier.
void NetworkManager::Connect(int32_t channel) { NetIo().open(channel, NetEnums::CK_TCP_CLIENT); }

void NetworkManager::DisConnect(int32_t channel) { NetIo().close(channel); }

// Stop keeps the tables, so after a Start with at least one channel this passes even when the
// service has stopped. After Start(0) it passes too, and the callers' index checks turn every
// channel away.
void NetworkManager::CheckStarted(const char* what) const {
  if (_Sessions.empty() && !_ServiceStarted)
    throw std::logic_error(std::string("NetworkManager.") + what + ": the channels do not exist before Start");
}

uint32_t NetworkManager::GetRTT(int32_t channel) {
  CheckStarted("GetRTT");
  if (channel < 0 || channel >= ChannelCount()) return 0;
  return NetIo().tcp_rtt(_Sessions[static_cast<size_t>(channel)]);
}

// A round-trip time of 0 counts as not connected, which covers a channel outside the table as
// well.
bool NetworkManager::IsConnect(int32_t channel) { return GetRTT(channel) != 0; }

void NetworkManager::OnUpdate(int32_t dispatchCount) {
  if (_ServiceStarted) NetIo().dispatch(dispatchCount);
}

void NetworkManager::SendSerializedMsg(int32_t opcode, const std::vector<uint8_t>& msgbuf, int32_t len, int32_t channel) {
  CheckStarted("SendSerializedMsg");
  // Zero stands for the whole buffer, so a caller cannot use it to ask for an empty body out of a
  // filled one.
  if (len == 0) len = static_cast<int32_t>(msgbuf.size());
  // A length outside the message is the script's mistake: logged, nothing sent.
  if (len < 0 || static_cast<size_t>(len) > msgbuf.size()) {
    Log::ErrorLog("Can't send message to the channel: {0}, the length {1} is outside the message of {2} bytes",
                  channel, len, msgbuf.size());
    return;
  }
  netio_session_t sid = SessionFor(channel);
  if (sid == 0) return;
  // The header is built on the stack; the service copies header and body
  // straight into the connection's send buffer.
  uint8_t head[PROTO_HEADER_SIZE];
  // The opcode takes bytes 0 to 3 and the body length bytes 4 to 7; the length does not count the
  // header.
  Put32(head, static_cast<uint32_t>(opcode));
  Put32(head + 4, static_cast<uint32_t>(len));
  NetIo().write2(sid, head, PROTO_HEADER_SIZE, msgbuf.data(), len);
}

// Returns 0 both for a channel outside the table and for one without a session. Each case is
// logged here, so the callers just send nothing.
netio_session_t NetworkManager::SessionFor(int32_t channel) const {
  if (channel < 0 || channel >= ChannelCount()) {
    Log::ReleaseLog("Can't send message to the channel: {0}, the index is overflow, max allow value is:{1}", channel,
                    ChannelCount());
    return 0;
  }
  netio_session_t sid = _Sessions[static_cast<size_t>(channel)];
  if (sid == 0) Log::ReleaseLog("Can't send message to the channel: {0}, the session not ok!", channel);
  return sid;
}

void NetworkManager::SendRaw(const uint8_t* buffer, int32_t length, int32_t channel) {
  CheckStarted("SendRaw");
  if (netio_session_t sid = SessionFor(channel)) NetIo().write(sid, buffer, length);
}

std::string NetworkManager::ComputeMD5(const std::string& msg) { return Md5Hex(msg); }

std::string NetworkManager::ComputeMD5(const std::vector<uint8_t>& data) {
  // The view covers the bytes in place, and its explicit length keeps zero bytes inside the data
  // from ending it early.
  return Md5Hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

int32_t NetworkManager::ComputeCrc32(const std::optional<std::string>& msg) {
  if (!msg) throw std::invalid_argument("ComputeCrc32: the text is null");
  return 0;
}

int32_t NetworkManager::ComputeCrc32(const std::vector<uint8_t>* bytes) {
  if (!bytes) throw std::invalid_argument("ComputeCrc32: the array is null");
  return 0;
}

int32_t NetworkManager::ComputeCrc32(const std::vector<uint8_t>* bytes, int32_t, int32_t) {
  if (!bytes) throw std::invalid_argument("ComputeCrc32: the array is null");
  return 0;
}

int32_t NetworkManager::ComputeCrc32(const uint8_t*, int32_t, int32_t) { return 0; }

void NetworkManager::HandleNativeConsolePrint(int32_t level, const char* msg) {
  // Passes on levels above LOG_D, so LOG_I (2) and LOG_E (3) are logged while LOG_V (0) and LOG_D
  // (1) are dropped.
  if (level > static_cast<int32_t>(NetLogEnums::LOG_D)) Log::ReleaseLog(msg ? msg : "");
}

void NetworkManager::UpdateSession(int32_t channel, netio_session_t sid) {
  if (channel >= 0 && channel < ChannelCount()) _Sessions[static_cast<size_t>(channel)] = sid;
}

void NetworkManager::HandleNativeNetworkIoEvent(uint32_t emask, int32_t channel, netio_session_t sid,
                                                const uint8_t* bytes, int32_t len) {
  NetworkManager* m = sLive;
  if (!m) {
    Log::ErrorLog("GameMain.NetworkManager is null");
    return;
  }
  // The high 16 bits are the event kind and the low 16 bits a signed error code. 0x0001FFFF gives
  // kind 1, EK_CONNECT_RESPONSE, and ec -1; without the int16_t cast the code would read 65535.
  int32_t kind = static_cast<int32_t>(emask >> 16);
  int32_t ec = static_cast<int16_t>(emask & 0xFFFF);
  bool inTable = channel >= 0 && channel < m->ChannelCount();
  switch (kind) {
    case NetEnums::EK_CONNECT_RESPONSE:
      // Counting starts over with each response, failed or not, so the first packet on a new
      // connection gets sequence number 1.
      if (inTable) m->_MsgRevSeqNo[static_cast<size_t>(channel)] = 0;
      if (ec != 0) {
        if (m->_OnConnectFailed) m->_OnConnectFailed(ec, channel);
        Log::ReleaseLog("[channel:#{0}] Connect server failed, ec={1}!", channel, ec);
      } else {
        // Stored before the success callback, so that the callback can already send on this
        // channel.
        m->UpdateSession(channel, sid);
        if (m->_OnConnectSuccess) m->_OnConnectSuccess(channel);
        Log::ReleaseLog("[channel:#{0}] Connect server succeed, ec={1}!", channel, 0);
      }
      break;
    case NetEnums::EK_CONNECTION_LOST:
      if (m->_OnConnectLost) m->_OnConnectLost(ec, channel);
      Log::ReleaseLog("[channel:#{0}] Connection of session #{1} is lost, ec={2}!", channel,
                      static_cast<uint64_t>(sid), ec);
      break;
    case NetEnums::EK_PACKET:
      m->HandlePacket(bytes, len, channel);
      break;
    default:
      break;
  }
}

void NetworkManager::HandlePacket(const uint8_t* bytes, int32_t len, int32_t channel) {
  if (!bytes || len < PROTO_HEADER_SIZE) return;  // the framing never hands out less than a header
  int32_t opcode = static_cast<int32_t>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                                        (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]});
  // Stays 0 for a channel outside the table; the packet is still delivered.
  int32_t seq = 0;
  if (channel >= 0 && channel < ChannelCount()) {
    // Wraps like the signed 32-bit counter it is.
    auto& s = _MsgRevSeqNo[static_cast<size_t>(channel)];
    // The sum is done unsigned because signed overflow is undefined in C++; 2147483647 is followed
    // by -2147483648.
    s = static_cast<int32_t>(static_cast<uint32_t>(s) + 1u);
    seq = s;
  }
  // The receiver gets the whole packet with 8 as the header size: for a len of 20 the body is the
  // 12 bytes from offset 8. Without an installed hook the packet is dropped, though it has been
  // counted.
  if (const auto& deliver = ScriptHooks::Current().netMessage) deliver(opcode, seq, channel, bytes, 8, len);
}

}  // namespace Core
