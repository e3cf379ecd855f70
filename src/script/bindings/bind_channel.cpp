// Game-server channels: NetworkManager, NetEnums, NetLogEnums and the raw
// entry points of the socket service that take no host callback.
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

// Entry point for the channel classes; the two steps do not call each other, and both register
// into the same state.
void BindChannel(luabind::State& s) {
  BindEnums(s);
  BindManager(s);
}

}  // namespace Core::Bindings
