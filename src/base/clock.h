// The frame clock's real time, for timeouts and purges.
#pragma once

namespace Core {
// Seconds of real time since the runtime started; 0 when there is none.
float RealTimeNow();
}  // namespace Core
