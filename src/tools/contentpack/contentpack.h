// The content packer: builds a content package (hashed file names, the
// dependency manifest, sprite indexes, bundles) from a source folder, and
// checks a built package.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace contentpack {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  bool zip = false;
  // Progress lines (large inputs only); none when empty.
  std::function<void(const std::string&)> progress;
};

// Builds OUT (a folder, or with zip one ZIP archive) from SRC. On any error
// throws PackError naming the file, and leaves OUT as it was.
void Pack(const std::string& src, const std::string& out, const Options& opt = {});

// Checks a package folder or archive: the manifests read, every listed file
// is present, every bundle opens and names itself as listed, every stored
// file's name is the hash of a listed name; where the folder has its content
// list, every stored file has the size and MD5 packed and every Lua source
// compiles. Throws PackError on the first fault.
void Verify(const std::string& out);

}  // namespace contentpack
