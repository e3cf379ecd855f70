// Channels to the game servers over the native socket service: framing of
// outgoing messages, the service's events turned into script callbacks, and
// per channel the live session and the receive sequence number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/channel/net_enums.h"
#include "platform/netio/netio.h"
#include "script/lua_delegate.h"

namespace Core {

class NetworkManager {
 public:
  static constexpr int32_t PROTO_HEADER_SIZE = 8;
  static constexpr int32_t kMaxFrame = 10485760;

  using OnConnectSuccessDelegate = LuaDelegate<int32_t>;
  using OnConnectFailedDelegate = LuaDelegate<int32_t, int32_t>;
  using OnConnectLostDelegate = LuaDelegate<int32_t, int32_t>;

  NetworkManager() = default;
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  void Start(int32_t maxChannels);
  void Stop();
  void Dispose() { Stop(); }
  void SetOption(int32_t opt, const std::string& strParam);
  void Connect(const std::string& address, uint16_t port, int32_t channel);
  void Connect(int32_t channel);
  void DisConnect(int32_t channel);
  bool IsConnect(int32_t channel);
  uint32_t GetRTT(int32_t channel);
  void OnUpdate(int32_t dispatchCount);
  // A `len` of 0 sends the whole of msgbuf; a `len` outside the array is an error.
  void SendSerializedMsg(int32_t opcode, const std::vector<uint8_t>& msgbuf, int32_t len, int32_t channel);
  void SendRaw(const uint8_t* buffer, int32_t length, int32_t channel);

  const OnConnectSuccessDelegate& OnConnectSuccess() const { return _OnConnectSuccess; }
  void SetOnConnectSuccess(OnConnectSuccessDelegate cb) { SetCallback(_OnConnectSuccess, std::move(cb)); }
  const OnConnectFailedDelegate& OnConnectFailed() const { return _OnConnectFailed; }
  void SetOnConnectFailed(OnConnectFailedDelegate cb) { SetCallback(_OnConnectFailed, std::move(cb)); }
  const OnConnectLostDelegate& OnConnectLost() const { return _OnConnectLost; }
  void SetOnConnectLost(OnConnectLostDelegate cb) { SetCallback(_OnConnectLost, std::move(cb)); }

  // The manager the socket service's events go to: the root names its own at
  // start-up and null at tear-down; events with none are logged and dropped.
  static void SetEventTarget(NetworkManager* target);

  static constexpr int32_t Version() { return 3; }
  static std::string ComputeMD5(const std::string& msg);
  static std::string ComputeMD5(const std::vector<uint8_t>& data);
  static int32_t ComputeCrc32(const std::optional<std::string>& msg);
  static int32_t ComputeCrc32(const std::vector<uint8_t>* bytes);
  static int32_t ComputeCrc32(const std::vector<uint8_t>* bytes, int32_t offset, int32_t length);
  static int32_t ComputeCrc32(const uint8_t* bytes, int32_t offset, int32_t length);

  bool ServiceStarted() const { return _ServiceStarted; }
  int32_t ChannelCount() const { return static_cast<int32_t>(_Sessions.size()); }
  int32_t SequenceNumber(int32_t channel) const { return _MsgRevSeqNo.at(static_cast<size_t>(channel)); }

  // Called by the service inside netio_dispatch.
  static void HandleNativeConsolePrint(int32_t level, const char* msg);
  static void HandleNativeNetworkIoEvent(uint32_t emask, int32_t channel, netio_session_t sid, const uint8_t* bytes,
                                         int32_t len);

 private:
  template <class D>
  static void SetCallback(D& field, D value) {
    if (value)
      field = std::move(value);
    else
      LuaDelegateOp::Dispose(field);
  }
  void CheckStarted(const char* what) const;
  void HandlePacket(const uint8_t* bytes, int32_t len, int32_t channel);
  void UpdateSession(int32_t channel, netio_session_t sid);
  // The live session of `channel`, or 0 (logged) when it has none.
  netio_session_t SessionFor(int32_t channel) const;

  std::vector<int32_t> _MsgRevSeqNo;
  std::vector<netio_session_t> _Sessions;
  OnConnectSuccessDelegate _OnConnectSuccess;
  OnConnectFailedDelegate _OnConnectFailed;
  OnConnectLostDelegate _OnConnectLost;
  bool _ServiceStarted = false;
};

}  // namespace Core
