// The socket service's entry points as the native plug-in library exports
// them, bound by name from the loaded library.
#pragma once

#include "platform/netio/netio.h"

namespace Core {

struct NetIoApi {
  decltype(&netio_init_globals) init_globals;
  decltype(&netio_start) start;
  decltype(&netio_set_print_fn) set_print_fn;
  decltype(&netio_set_option) set_option;
  decltype(&netio_open) open;
  decltype(&netio_close) close;
  decltype(&netio_write) write;
  decltype(&netio_write2) write2;
  decltype(&netio_tcp_rtt) tcp_rtt;
  decltype(&netio_dispatch) dispatch;
  decltype(&netio_stop) stop;
  decltype(&netio_memcpy) memcpy;
  decltype(&netio_close_handle) close_handle;
  decltype(&netio_set_resolv_fn) set_resolv_fn;
  decltype(&netio_highp_time) highp_time;
};

// Binds once, on first use; throws when the library or an entry point is missing.
const NetIoApi& NetIo();

}  // namespace Core
