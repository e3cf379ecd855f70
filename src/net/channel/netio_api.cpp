/*
 * Fills one shared table of function pointers by looking up each exported name in the native
 * library, and hands the same table to every caller.
 */
#include "net/channel/netio_api.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "net/channel/netio_replay.h"
#include "platform/engine/debug.h"
#include "platform/replay/replay.h"
#include "storage/file_stream_native.h"

namespace Core {

const NetIoApi& NetIo() {
  static NetIoApi api;
  static std::once_flag once;
  static std::string failure;
  // The error is kept as text instead of leaving the lambda, because call_once would run the
  // binding again after an exception. This way later calls throw the same message.
  std::call_once(once, [] {
    try {
      void* lib = FileStreamNative::LibraryHandle();
      auto bind = [&](const char* name, auto& slot) {
        void* sym = dlsym(lib, name);
        if (!sym) throw engine::TracedError(std::string("native library ") + FileStreamNative::LIBNAME + " lacks " + name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(sym);
      };
      bind("netio_init_globals", api.init_globals);
      bind("netio_start", api.start);
      bind("netio_set_print_fn", api.set_print_fn);
      bind("netio_set_option", api.set_option);
      bind("netio_open", api.open);
      bind("netio_close", api.close);
      bind("netio_write", api.write);
      bind("netio_write2", api.write2);
      bind("netio_tcp_rtt", api.tcp_rtt);
      bind("netio_dispatch", api.dispatch);
      bind("netio_stop", api.stop);
      bind("netio_memcpy", api.memcpy);
      bind("netio_close_handle", api.close_handle);
      bind("netio_set_resolv_fn", api.set_resolv_fn);
      bind("netio_highp_time", api.highp_time);
      // Comes last because the recorder copies the table as the real functions before it puts its
      // own in their place.
      if (replay::On()) InterposeRecorder(api);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!failure.empty()) throw engine::TracedError(failure);
  return api;
}

}  // namespace Core
