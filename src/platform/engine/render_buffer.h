// A render buffer of a render target: colour or depth, identified by the
// graphics API's native buffer pointer.
#pragma once

namespace engine {

struct RenderBuffer {
  void* nativeBuffer = nullptr;
  void* GetNativeRenderBufferPtr() const { return nativeBuffer; }
};

}  // namespace engine
