/*
 * Asks the current runtime on each call; nothing is cached here.
 */
#include "base/clock.h"

#include "platform/engine/runtime.h"

namespace Core {

float RealTimeNow() {
  engine::Runtime* rt = engine::Runtime::Current();
  return rt ? rt->RealTime() : 0.0f;
}

}  // namespace Core
