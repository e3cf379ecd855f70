// Meshes the rendering tests draw.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/mesh.h"

namespace rendertest {

// A cube of half size s about the origin.
inline std::shared_ptr<engine::Mesh> Cube(float s) {
  auto m = engine::Mesh::Create();
  std::vector<engine::Vector3> v;
  for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s});
  m->SetVertices(v);
  m->SetTriangles({0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
  return m;
}

}  // namespace rendertest
