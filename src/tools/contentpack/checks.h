// What the packer checks in a game's sources before it packs them, so that a
// mistake fails the pack with the file, the place and the fix instead of
// turning up at run time: Lua sources that do not compile, JSON that does not
// parse, templates naming component types, fields or objects that do not
// exist.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/content/bundle_format.h"

namespace contentpack {

// Compiles a Lua source without running it; a syntax error fails the pack
// as "<shown>:<line>: <what Lua says>".
void CheckLuaSource(const std::vector<uint8_t>& source, const std::string& shown);

// The JSON text of a file; one that does not parse fails the pack as
// "<file>:<line>:<column>: <what was found and what was expected>".
nlohmann::json ParseJsonFile(const std::vector<uint8_t>& bytes, const std::string& file);

// Checks one component of a template against the component types the game
// registers: the type must be known and (for a type that declares its fields)
// every field one it restores. Answers the fields with enumeration members
// given by name turned into their numbers. A fault fails the pack with `at`,
// the type, the field and the closest known name.
nlohmann::json CheckComponent(const std::string& type, const nlohmann::json& fields, const std::string& at);

// The `$asset` references of one pack, checked once every bundle they may
// name is known: each must name an object its bundle holds.
class AssetRefChecks {
 public:
  AssetRefChecks();   // the checks of the pack under way, until destroyed
  ~AssetRefChecks();
  AssetRefChecks(const AssetRefChecks&) = delete;
  AssetRefChecks& operator=(const AssetRefChecks&) = delete;

  // The objects of a bundle built (by its listed name).
  static void Holds(const content::BundleDesc& bundle);
  // A reference made at `at` to `name` (of `type`, when not empty) in the
  // bundle listed as `bundle`.
  static void Refers(const std::string& at, const std::string& bundle, const std::string& name, const std::string& type);
  // Fails the pack on the first reference to an object its bundle lacks.
  void Check() const;

 private:
  struct Ref {
    std::string at, bundle, name, type;
  };
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> bundles_;  // objects (name, type)
  std::vector<Ref> refs_;
  AssetRefChecks* outer_;
};

}  // namespace contentpack
