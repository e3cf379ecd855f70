// An in-memory typed key-value store for scripts; never written to disk and
// kept across restarts of the Lua state.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Core {

// Keeps five separate maps, one per value type, behind thin typed methods that all go through the
// same four templates. One name can therefore hold an int and a string at once, and removing one
// leaves the other. Names are checked in Key() before a map is touched. No lock is taken, so use
// from several threads must be serialised by the caller.
class RuntimeStore {
 public:
  using NullableString = std::optional<std::string>;

  // A null name (absent) is an error for every operation.
  NullableString GetString(const NullableString& name, NullableString defaultValue) const { return Get(_StringStore, name, std::move(defaultValue)); }
  // Storing null keeps the entry: HasString then answers true and GetString returns null, not the
  // default. Use RemoveString to bring the default back.
  void SetString(const NullableString& name, NullableString value) { Set(_StringStore, name, std::move(value)); }
  bool HasString(const NullableString& name) const { return Has(_StringStore, name); }
  void RemoveString(const NullableString& name) { Remove(_StringStore, name); }

  int32_t GetInt(const NullableString& name, int32_t defaultValue) const { return Get(_IntStore, name, defaultValue); }
  void SetInt(const NullableString& name, int32_t value) { Set(_IntStore, name, value); }
  bool HasInt(const NullableString& name) const { return Has(_IntStore, name); }
  void RemoveInt(const NullableString& name) { Remove(_IntStore, name); }

  // Reads only the 64-bit map: after SetInt("a", 5), GetLong("a", 0) still returns 0.
  int64_t GetLong(const NullableString& name, int64_t defaultValue) const { return Get(_LongStore, name, defaultValue); }
  void SetLong(const NullableString& name, int64_t value) { Set(_LongStore, name, value); }
  bool HasLong(const NullableString& name) const { return Has(_LongStore, name); }
  void RemoveLong(const NullableString& name) { Remove(_LongStore, name); }

  float GetFloat(const NullableString& name, float defaultValue) const { return Get(_FloatStore, name, defaultValue); }
  void SetFloat(const NullableString& name, float value) { Set(_FloatStore, name, value); }
  bool HasFloat(const NullableString& name) const { return Has(_FloatStore, name); }
  void RemoveFloat(const NullableString& name) { Remove(_FloatStore, name); }

  double GetDouble(const NullableString& name, double defaultValue) const { return Get(_DoubleStore, name, defaultValue); }
  void SetDouble(const NullableString& name, double value) { Set(_DoubleStore, name, value); }
  bool HasDouble(const NullableString& name) const { return Has(_DoubleStore, name); }
  void RemoveDouble(const NullableString& name) { Remove(_DoubleStore, name); }

 private:
  template <class V>
  using Map = std::unordered_map<std::string, V>;

  // An empty name is a valid key; only null throws. The reference points into the caller's
  // optional, so it must not outlive it.
  static const std::string& Key(const NullableString& name) {
    if (!name) throw std::invalid_argument("RuntimeStore: name is null");
    return *name;
  }
  template <class V>
  static V Get(const Map<V>& m, const NullableString& name, V def) {
    // Uses find because operator[] would insert; a miss returns the default without storing it.
    auto it = m.find(Key(name));
    return it == m.end() ? def : it->second;
  }
  // Creates the entry or overwrites the old value.
  template <class V>
  static void Set(Map<V>& m, const NullableString& name, V v) { m[Key(name)] = std::move(v); }
  template <class V>
  static bool Has(const Map<V>& m, const NullableString& name) { return m.count(Key(name)) != 0; }
  // Erasing an absent name does nothing.
  template <class V>
  static void Remove(Map<V>& m, const NullableString& name) { m.erase(Key(name)); }

  Map<NullableString> _StringStore;
  Map<int32_t> _IntStore;
  Map<int64_t> _LongStore;
  Map<float> _FloatStore;
  Map<double> _DoubleStore;
};

}  // namespace Core
