// What the UI frame benchmarks share: the OpenGL ES renderer (the benchmark
// is skipped without one) and four small textures of different greys.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/engine/render/renderer.h"

namespace benchframe {

inline std::unique_ptr<engine::render::Renderer> GLOrSkip(benchmark::State& state, bool batching) {
  std::unique_ptr<engine::render::Renderer> r;
  try {
    r = engine::render::Renderer::CreateGL();
  } catch (const engine::render::RenderError& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
  r->SetBatching(batching);
  return r;
}

inline std::vector<std::shared_ptr<engine::Texture2D>> FourTextures() {
  std::vector<std::shared_ptr<engine::Texture2D>> textures;
  for (int i = 0; i < 4; ++i) {
    auto t = engine::Texture2D::Create(8, 8);
    t->SetPixels(8, 8, std::vector<uint8_t>(8 * 8 * 4, static_cast<uint8_t>(60 * i + 40)));
    textures.push_back(t);
  }
  return textures;
}

}  // namespace benchframe
