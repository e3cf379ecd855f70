// The OpenGL ES 3 backend: a context through EGL without a surface (Mesa's
// surfaceless platform, which runs on the software rasteriser when there is
// no GPU), drawing into a framebuffer object of the frame's size.
#pragma once

#include <memory>

#include "platform/engine/render/renderer.h"

namespace engine::render {

// Throws RenderError saying what was missing (EGL display, ES 3 config,
// context, framebuffer, a shader that did not compile).
std::unique_ptr<RenderBackend> CreateGlBackend();

}  // namespace engine::render
