// Values passed to the native socket service.
#pragma once

#include <cstdint>

namespace Core {

// Gives names to the integers exchanged with the native socket service: log levels, channel kinds,
// event kinds and option numbers. NetworkManager passes the kinds and options to the service and
// compares incoming events and log levels with them, so the values must stay equal to the
// service's own.
enum class NetLogEnums : int32_t { LOG_V = 0, LOG_D = 1, LOG_I = 2, LOG_E = 3 };

// A channel kind is the sum of its masks: CK_TCP_CLIENT is 1 + 4 = 5, CK_KCP_CLIENT is 1 + 8 + 16
// = 25 and CK_SSL_CLIENT is 1 + 4 + 32 = 37. Some options have two names for one number, such as
// OPT_C_UNPACK_PARAMS and OPT_C_LFBFD_PARAMS, both 102, so the two cannot be separate cases in one
// switch.
struct NetEnums {
  // Channel masks
  static constexpr int32_t CM_CLIENT = 1, CM_SERVER = 2, CM_TCP = 4, CM_UDP = 8, CM_KCP = 16, CM_SSL = 32, CM_UDS = 64;
  // Channel kinds
  static constexpr int32_t CK_TCP_CLIENT = 5, CK_TCP_SERVER = 6, CK_UDP_CLIENT = 9, CK_UDP_SERVER = 10,
                           CK_KCP_CLIENT = 25, CK_KCP_SERVER = 26, CK_SSL_CLIENT = 37;
  // Event kinds
  static constexpr int32_t EK_CONNECT_RESPONSE = 1, EK_CONNECTION_LOST = 2, EK_PACKET = 3;
  // Channel flags
  static constexpr int32_t CF_REUSEADDR = 512, CF_EXCLUSIVEADDRUSE = 1024;
  // Service options
  static constexpr int32_t OPT_S_DEFERRED_EVENT = 1, OPT_S_RESOLV_FN = 2, OPT_S_PRINT_FN = 3, OPT_S_PRINT_FN2 = 4,
                           OPT_S_EVENT_CB = 5, OPT_S_DEFER_EVENT_CB = 6, OPT_S_TCP_KEEPALIVE = 7,
                           OPT_S_NO_NEW_THREAD = 8, OPT_S_SSL_CACERT = 9, OPT_S_CONNECT_TIMEOUT = 10,
                           OPT_S_DNS_CACHE_TIMEOUT = 11, OPT_S_DNS_QUERIES_TIMEOUT = 12,
                           OPT_S_DNS_QUERIES_TIMEOUTMS = 13, OPT_S_DNS_QUERIES_TRIES = 14, OPT_S_DNS_DIRTY = 15;
  // Channel options
  static constexpr int32_t OPT_C_LFBFD_FN = 101, OPT_C_UNPACK_PARAMS = 102, OPT_C_LFBFD_PARAMS = 102,
                           OPT_C_UNPACK_STRIP = 103, OPT_C_LFBFD_IBTS = 103, OPT_C_REMOTE_HOST = 104,
                           OPT_C_REMOTE_PORT = 105, OPT_C_REMOTE_ENDPOINT = 106, OPT_C_LOCAL_HOST = 107,
                           OPT_C_LOCAL_PORT = 108, OPT_C_LOCAL_ENDPOINT = 109, OPT_C_MOD_FLAGS = 110,
                           OPT_C_ENABLE_MCAST = 111, OPT_C_DISABLE_MCAST = 112, OPT_C_KCP_CONV = 113;
  // Transport and socket options
  static constexpr int32_t OPT_T_CONNECT = 114, OPT_T_DISCONNECT = 115, OPT_B_SOCKOPT = 201;
};

}  // namespace Core
