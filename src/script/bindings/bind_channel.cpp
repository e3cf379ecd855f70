// Game-server channels: NetworkManager, NetEnums, NetLogEnums and the raw
// entry points of the socket service that take no host callback.
#include <string_view>
#include <cstring>

#include "net/channel/netio_api.h"
#include "net/channel/network_manager.h"
#include "script/bindings/bindings.h"
#include "storage/file_stream_native.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// An empty tag type. It holds no data and only gives Class<> a C++ type of its own to hang the
// LOG_ constants on, as no C++ enum supplies them here.
struct NetLogEnumsScope {};  // the script-side table of NetLogEnums

// Fills two tables of int32 constants. The first takes its numbers from NetEnums, so a changed
// value there follows on the next build, while a new enumerator needs a row of its own in the
// array.
void BindEnums(luabind::State& s) {
  using E = NetEnums;
  // Kept in a named variable because the loop below adds the constants row by row instead of in
  // one chained expression.
  Class<NetEnums> c(s, "Core.NetEnums");
  const std::pair<const char*, int32_t> values[] = {
      {"CM_CLIENT", E::CM_CLIENT}, {"CM_SERVER", E::CM_SERVER}, {"CM_TCP", E::CM_TCP}, {"CM_UDP", E::CM_UDP},
      {"CM_KCP", E::CM_KCP}, {"CM_SSL", E::CM_SSL}, {"CM_UDS", E::CM_UDS},
      {"CK_TCP_CLIENT", E::CK_TCP_CLIENT}, {"CK_TCP_SERVER", E::CK_TCP_SERVER}, {"CK_UDP_CLIENT", E::CK_UDP_CLIENT},
      {"CK_UDP_SERVER", E::CK_UDP_SERVER}, {"CK_KCP_CLIENT", E::CK_KCP_CLIENT}, {"CK_KCP_SERVER", E::CK_KCP_SERVER},
      {"CK_SSL_CLIENT", E::CK_SSL_CLIENT},
      {"EK_CONNECT_RESPONSE", E::EK_CONNECT_RESPONSE}, {"EK_CONNECTION_LOST", E::EK_CONNECTION_LOST},
      {"EK_PACKET", E::EK_PACKET},
      {"CF_REUSEADDR", E::CF_REUSEADDR}, {"CF_EXCLUSIVEADDRUSE", E::CF_EXCLUSIVEADDRUSE},
      {"OPT_S_DEFERRED_EVENT", E::OPT_S_DEFERRED_EVENT}, {"OPT_S_RESOLV_FN", E::OPT_S_RESOLV_FN},
      {"OPT_S_PRINT_FN", E::OPT_S_PRINT_FN}, {"OPT_S_PRINT_FN2", E::OPT_S_PRINT_FN2},
      {"OPT_S_EVENT_CB", E::OPT_S_EVENT_CB}, {"OPT_S_DEFER_EVENT_CB", E::OPT_S_DEFER_EVENT_CB},
      {"OPT_S_TCP_KEEPALIVE", E::OPT_S_TCP_KEEPALIVE}, {"OPT_S_NO_NEW_THREAD", E::OPT_S_NO_NEW_THREAD},
      {"OPT_S_SSL_CACERT", E::OPT_S_SSL_CACERT}, {"OPT_S_CONNECT_TIMEOUT", E::OPT_S_CONNECT_TIMEOUT},
      {"OPT_S_DNS_CACHE_TIMEOUT", E::OPT_S_DNS_CACHE_TIMEOUT}, {"OPT_S_DNS_QUERIES_TIMEOUT", E::OPT_S_DNS_QUERIES_TIMEOUT},
      {"OPT_S_DNS_QUERIES_TIMEOUTMS", E::OPT_S_DNS_QUERIES_TIMEOUTMS},
      {"OPT_S_DNS_QUERIES_TRIES", E::OPT_S_DNS_QUERIES_TRIES}, {"OPT_S_DNS_DIRTY", E::OPT_S_DNS_DIRTY},
      {"OPT_C_LFBFD_FN", E::OPT_C_LFBFD_FN}, {"OPT_C_UNPACK_PARAMS", E::OPT_C_UNPACK_PARAMS},
      {"OPT_C_LFBFD_PARAMS", E::OPT_C_LFBFD_PARAMS}, {"OPT_C_UNPACK_STRIP", E::OPT_C_UNPACK_STRIP},
      {"OPT_C_LFBFD_IBTS", E::OPT_C_LFBFD_IBTS}, {"OPT_C_REMOTE_HOST", E::OPT_C_REMOTE_HOST},
      {"OPT_C_REMOTE_PORT", E::OPT_C_REMOTE_PORT}, {"OPT_C_REMOTE_ENDPOINT", E::OPT_C_REMOTE_ENDPOINT},
      {"OPT_C_LOCAL_HOST", E::OPT_C_LOCAL_HOST}, {"OPT_C_LOCAL_PORT", E::OPT_C_LOCAL_PORT},
      {"OPT_C_LOCAL_ENDPOINT", E::OPT_C_LOCAL_ENDPOINT}, {"OPT_C_MOD_FLAGS", E::OPT_C_MOD_FLAGS},
      {"OPT_C_ENABLE_MCAST", E::OPT_C_ENABLE_MCAST}, {"OPT_C_DISABLE_MCAST", E::OPT_C_DISABLE_MCAST},
      {"OPT_C_KCP_CONV", E::OPT_C_KCP_CONV}, {"OPT_T_CONNECT", E::OPT_T_CONNECT},
      {"OPT_T_DISCONNECT", E::OPT_T_DISCONNECT}, {"OPT_B_SOCKOPT", E::OPT_B_SOCKOPT}};
  // The string of a row is the key that scripts look up, so changing one breaks the scripts that
  // spell it the old way.
  for (auto& [name, v] : values) c.Constant(name, v);
  // These levels are plain literals with no enumerator behind them; a renumbering elsewhere does
  // not reach them and has to be repeated here by hand.
  Class<NetLogEnumsScope>(s, "Core.NetLogEnums")
      .Constant("LOG_V", int32_t{0})
      .Constant("LOG_D", int32_t{1})
      .Constant("LOG_I", int32_t{2})
      .Constant("LOG_E", int32_t{3});
}

// Two layers share this script class. Methods and the OnConnect properties work on a
// NetworkManager instance, while the netio_ statics call NetIo() directly, go past any manager and
// take session ids and option numbers as plain integers. A lambda stands where an argument is
// checked or converted or where one overload has to be picked.
void BindManager(luabind::State& s) {
  using N = NetworkManager;
  // LIBNAME is the string that FileStreamNative defines, so both classes name the same library.
  Class<N>(s, "Core.NetworkManager")
      .Constant("PROTO_HEADER_SIZE", N::PROTO_HEADER_SIZE)
      .Constant("LIBNAME", std::string(FileStreamNative::LIBNAME))
      .StaticProperty("Version", [] { return N::Version(); })
      .Method("Start", &N::Start)
      .Method("Stop", &N::Stop)
      .Method("Dispose", &N::Dispose)
      .Method("SetOption", &N::SetOption)
      .Method("Connect", [](N& n, const std::string& address, int32_t port, int32_t channel) {
        // The port arrives as int32_t and is checked before the cast to uint16_t, which would wrap
        // without a word: 70000 would turn into port 4464 and -1 into 65535. Port 0 passes.
        if (port < 0 || port > 65535) throw std::out_of_range("Connect: port " + std::to_string(port) + " is not a port");
        n.Connect(address, static_cast<uint16_t>(port), channel);
      })
      .Method("Connect", [](N& n, int32_t channel) { n.Connect(channel); })
      .Method("DisConnect", &N::DisConnect)
      .Method("IsConnect", &N::IsConnect)
      .Method("OnUpdate", &N::OnUpdate)
      .Method("SendSerializedMsg", &N::SendSerializedMsg)
      .Method("SendRaw", [](N& n, const std::vector<uint8_t>& buffer, int32_t length, int32_t channel) {
        // The length may be shorter than the buffer, to send only its first bytes, but never
        // longer: with 8 bytes, 0 to 8 pass and 9 throws. Testing for a negative length first
        // keeps the size_t comparison to values that survive the cast.
        if (length < 0 || static_cast<size_t>(length) > buffer.size())
          throw std::out_of_range("SendRaw: length " + std::to_string(length) + " is outside the buffer");
        // Only a pointer and a length go on from here, so the check above is the last place that
        // knows the real size of the buffer.
        n.SendRaw(buffer.data(), length, channel);
      })
      .Property("OnConnectSuccess", &N::OnConnectSuccess, &N::SetOnConnectSuccess)
      .Property("OnConnectFailed", &N::OnConnectFailed, &N::SetOnConnectFailed)
      .Property("OnConnectLost", &N::OnConnectLost, &N::SetOnConnectLost)
      .Static("ComputeMD5", [](const std::vector<uint8_t>& data) { return N::ComputeMD5(data); })
      .Static("ComputeCrc32", [](const std::optional<std::string>& msg) { return N::ComputeCrc32(msg); })
      .Static("ComputeCrc32", [](const std::optional<std::string>& bytes, int32_t, int32_t) {
        return N::ComputeCrc32(bytes);
      })
      .Static("netio_set_option", [](int32_t opt, const std::string& p) { NetIo().set_option(opt, p.c_str()); })
      .Static("netio_open", [](int32_t c, int32_t m) { NetIo().open(c, m); })
      .Static("netio_close", [](int32_t c) { NetIo().close(c); })
      .Static("netio_write",
              [](uint64_t sid, const std::vector<uint8_t>& bytes, int32_t len) {
                // The same rule as in SendRaw: an empty array allows only len 0, and the check
                // comes before the raw pointer leaves the vector.
                if (len < 0 || static_cast<size_t>(len) > bytes.size())
                  throw std::out_of_range("netio_write: len is outside the array");
                NetIo().write(static_cast<netio_session_t>(sid), bytes.data(), len);
              })
      .Static("netio_tcp_rtt", [](uint64_t sid) { return NetIo().tcp_rtt(static_cast<netio_session_t>(sid)); })
      .Static("netio_dispatch", [](int32_t n) { NetIo().dispatch(n); })
      .Static("netio_stop", [] { NetIo().stop(); })
      .Static("netio_close_handle", [](uint64_t sid) { NetIo().close_handle(static_cast<netio_session_t>(sid)); })
      .Static("netio_highp_time", [] { return NetIo().highp_time(); });
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.NetEnums -- the socket service's numbers: channel masks (CM_), kinds (CK_), flags (CF_), events (EK_) and options (OPT_)
Core.NetEnums.CF_EXCLUSIVEADDRUSE -- channel flag: the address for this channel alone
Core.NetEnums.CF_REUSEADDR -- channel flag: the address may be reused
Core.NetEnums.CK_KCP_CLIENT -- channel kind: KCP client
Core.NetEnums.CK_KCP_SERVER -- channel kind: KCP server
Core.NetEnums.CK_SSL_CLIENT -- channel kind: TLS client
Core.NetEnums.CK_TCP_CLIENT -- channel kind: TCP client (what Connect opens)
Core.NetEnums.CK_TCP_SERVER -- channel kind: TCP server
Core.NetEnums.CK_UDP_CLIENT -- channel kind: UDP client
Core.NetEnums.CK_UDP_SERVER -- channel kind: UDP server
Core.NetEnums.CM_CLIENT -- channel mask bit: client
Core.NetEnums.CM_KCP -- channel mask bit: KCP
Core.NetEnums.CM_SERVER -- channel mask bit: server
Core.NetEnums.CM_SSL -- channel mask bit: TLS
Core.NetEnums.CM_TCP -- channel mask bit: TCP
Core.NetEnums.CM_UDP -- channel mask bit: UDP
Core.NetEnums.CM_UDS -- channel mask bit: Unix domain socket
Core.NetEnums.EK_CONNECTION_LOST -- event kind: an established connection ended
Core.NetEnums.EK_CONNECT_RESPONSE -- event kind: the outcome of a connect
Core.NetEnums.EK_PACKET -- event kind: a received frame
Core.NetEnums.OPT_B_SOCKOPT -- socket option of a channel
Core.NetEnums.OPT_C_DISABLE_MCAST -- channel option: leave a multicast group
Core.NetEnums.OPT_C_ENABLE_MCAST -- channel option: join a multicast group
Core.NetEnums.OPT_C_KCP_CONV -- channel option: the KCP conversation id
Core.NetEnums.OPT_C_LFBFD_FN -- channel option: the framing function
Core.NetEnums.OPT_C_LFBFD_IBTS -- channel option: the framing's bytes to strip (same number as OPT_C_UNPACK_STRIP)
Core.NetEnums.OPT_C_LFBFD_PARAMS -- channel option: "channel;max frame;length offset;length size;header size" framing
Core.NetEnums.OPT_C_LOCAL_ENDPOINT -- channel option: "channel;host;port" to bind to
Core.NetEnums.OPT_C_LOCAL_HOST -- channel option: the local host
Core.NetEnums.OPT_C_LOCAL_PORT -- channel option: the local port
Core.NetEnums.OPT_C_MOD_FLAGS -- channel option: set or clear channel flags
Core.NetEnums.OPT_C_REMOTE_ENDPOINT -- channel option: "channel;host;port" to connect to
Core.NetEnums.OPT_C_REMOTE_HOST -- channel option: the remote host
Core.NetEnums.OPT_C_REMOTE_PORT -- channel option: the remote port
Core.NetEnums.OPT_C_UNPACK_PARAMS -- channel option: the framing's parameters (same number as OPT_C_LFBFD_PARAMS)
Core.NetEnums.OPT_C_UNPACK_STRIP -- channel option: bytes stripped from each frame
Core.NetEnums.OPT_S_CONNECT_TIMEOUT -- service option: connect time-out
Core.NetEnums.OPT_S_DEFERRED_EVENT -- service option: events held for dispatch
Core.NetEnums.OPT_S_DEFER_EVENT_CB -- service option: the deferred-event callback
Core.NetEnums.OPT_S_DNS_CACHE_TIMEOUT -- service option: how long resolved names are kept
Core.NetEnums.OPT_S_DNS_DIRTY -- service option: forget resolved names
Core.NetEnums.OPT_S_DNS_QUERIES_TIMEOUT -- service option: name-query time-out in seconds
Core.NetEnums.OPT_S_DNS_QUERIES_TIMEOUTMS -- service option: name-query time-out in milliseconds
Core.NetEnums.OPT_S_DNS_QUERIES_TRIES -- service option: name-query tries
Core.NetEnums.OPT_S_EVENT_CB -- service option: the event callback
Core.NetEnums.OPT_S_NO_NEW_THREAD -- service option: run without a thread of its own
Core.NetEnums.OPT_S_PRINT_FN -- service option: the console-output callback
Core.NetEnums.OPT_S_PRINT_FN2 -- service option: the second console-output callback
Core.NetEnums.OPT_S_RESOLV_FN -- service option: the name-resolving callback
Core.NetEnums.OPT_S_SSL_CACERT -- service option: the trusted certificates for TLS
Core.NetEnums.OPT_S_TCP_KEEPALIVE -- service option: TCP keep-alive
Core.NetEnums.OPT_T_CONNECT -- transport option: connect
Core.NetEnums.OPT_T_DISCONNECT -- transport option: disconnect
Core.NetLogEnums -- levels of the socket service's console output (I and E reach the log)
Core.NetLogEnums.LOG_D -- debug
Core.NetLogEnums.LOG_E -- error
Core.NetLogEnums.LOG_I -- information
Core.NetLogEnums.LOG_V -- verbose
Core.NetworkManager -- numbered channels to game servers: connects, frames of an 8-byte header, connect and lost events
Core.NetworkManager.ComputeCrc32(data) -- 0: no checksum is computed
Core.NetworkManager.ComputeCrc32(data, offset, length) -- 0: no checksum is computed
Core.NetworkManager.ComputeMD5(data) -- the MD5 of the bytes in lowercase hexadecimal
Core.NetworkManager.netio_close(channel) -- closes a channel's connection
Core.NetworkManager.netio_close_handle(session) -- closes a session handle
Core.NetworkManager.netio_dispatch(count) -- delivers up to count pending events
Core.NetworkManager.netio_highp_time() -- a high-precision time stamp
Core.NetworkManager.netio_open(channel, kind) -- starts connecting a channel as a Core.NetEnums kind
Core.NetworkManager.netio_set_option(opt, params) -- sets a service option from fields separated by ;
Core.NetworkManager.netio_stop() -- stops the service
Core.NetworkManager.netio_tcp_rtt(session) -- a connection's round-trip time, 0 when it is not up
Core.NetworkManager.netio_write(session, data, length) -- queues the first length bytes for sending
Core.NetworkManager.Version -- the channel interface's version (3)
Core.NetworkManager.LIBNAME -- the name of the native library of the socket service
Core.NetworkManager.PROTO_HEADER_SIZE -- the frame header's size: opcode and body length, big-endian (8)
Core.NetworkManager.Connect(address, port, channel) -- sets a channel's endpoint and starts connecting it
Core.NetworkManager.Connect(channel) -- connects a channel again to the endpoint set before
Core.NetworkManager.DisConnect(channel) -- closes a channel's connection
Core.NetworkManager.Dispose() -- stops the service
Core.NetworkManager.IsConnect(channel) -- whether the channel's connection is up
Core.NetworkManager.OnUpdate(dispatchCount) -- delivers pending events (GlobalNetMessage, the callbacks); call it every frame
Core.NetworkManager.SendRaw(data, length, channel) -- sends the first length bytes as they are
Core.NetworkManager.SendSerializedMsg(opcode, data, length, channel) -- sends one framed message: the header, then length bytes
Core.NetworkManager.SetOption(opt, params) -- sets a Core.NetEnums option from fields separated by ;
Core.NetworkManager.Start(maxChannels) -- starts the socket service with that many channels (channel 0 framed)
Core.NetworkManager.Stop() -- stops the service; no event comes after it
Core.NetworkManager.OnConnectFailed -- function(ec, channel) for a connect that failed
Core.NetworkManager.OnConnectLost -- function(ec, channel) for a connection that ended
Core.NetworkManager.OnConnectSuccess -- function(channel) for a connect that succeeded
)doc";

}  // namespace

void BindChannel(luabind::State& s) {
  s.Document(kApiDocs);
  BindEnums(s);
  BindManager(s);
}

}  // namespace Core::Bindings
