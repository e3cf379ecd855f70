// Map files (grid fog maps, quadtree maps) are read as text through one
// loader, so that the content packages can be plugged in without touching the
// map code. The default loader reads a plain file.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace Core {

// A map file whose text is not a map record of the expected shape.
class MapFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A map file that could not be read.
class MapFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index outside the array it addresses (block ranges, box points).
class IndexOutOfRangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class MapFileText {
 public:
  // The text of a map file; nullopt when it cannot be read.
  using Loader = std::function<std::optional<std::string>(const std::string& filename)>;

  static std::optional<std::string> Load(const std::string& filename);
  // Replaces the loader; an empty function restores the default.
  static void SetLoader(Loader loader);
  static std::optional<std::string> LoadPlainFile(const std::string& filename);
};

}  // namespace Core
