// The socket service behind the recorder (netio_replay.cpp).
#pragma once

#include "net/channel/netio_api.h"

namespace Core {

// Puts the recorder between the channel manager and the socket service.
// Under a recording every event handed to the manager, every line the
// service prints on the main thread and every reading of it is kept, and
// every call out (open, close, options, the bytes written) is kept as its
// length and hash. Under a replay no socket is opened: the calls out are
// compared with the recording and not made, and each dispatch hands out
// the recorded events of that dispatch.
void InterposeRecorder(NetIoApi& api);

}  // namespace Core
