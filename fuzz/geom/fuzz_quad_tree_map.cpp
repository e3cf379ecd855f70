// The quadtree map loader on arbitrary text, then a few queries on what loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geom/map_file.h"
#include "geom/quad_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The path is ignored, so "map.json" just stands for the input. The loader refers to the local
  // text and is therefore set anew on each call.
  Core::MapFileText::SetLoader([&text](const std::string&) { return std::optional<std::string>(text); });
  Core::QuadTree tree;
  // A rejected map does not end the run: the queries below also have to cope with whatever state
  // the failed load left.
  try {
    tree.InitFromFile("map.json");
  } catch (const Core::MapFormatError&) {
  } catch (const Core::MapFileError&) {
  } catch (const Core::IndexOutOfRangeError&) {
  }
  Core::PolyCircle c;
  c.SetCenter({1, 1});
  c.SetRadius(5);
  std::vector<Core::PolygonPtr> hits;
  tree.FindCollision(c, &hits);
  tree.IsBoxBlockPoint({1, 1});
  int n = 0;
  tree.Traverse([&n](auto*, auto*, auto&, int, int) { ++n; });
  return 0;
}
