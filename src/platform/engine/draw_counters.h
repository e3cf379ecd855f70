// The counters of the last frame drawn, published by whatever draws the
// scene (the host's renderer) for scripts and tools to read; all zero while
// nothing draws.
#pragma once

#include <cstdint>

namespace engine {

struct DrawCounters {
  int64_t frame = 0;  // the runtime frame drawn
  int drawCalls = 0;
  int triangles = 0;
};

class DrawStats {
 public:
  static const DrawCounters& Last() { return Slot(); }
  static void Publish(const DrawCounters& c) { Slot() = c; }

 private:
  static DrawCounters& Slot() {
    static DrawCounters c;
    return c;
  }
};

}  // namespace engine
