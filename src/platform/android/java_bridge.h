// The bridge to the Android platform layer: classes with static methods,
// looked up by their Java name. On this host the platform layer registers
// its classes here; a call to a class or method that is not there fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace android {

// A Java value: nothing (void or null), boolean, int, long, double, string.
using JValue = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string>;
using StaticMethod = std::function<JValue(const std::vector<JValue>&)>;

class JavaException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaRegistry {
 public:
  static void RegisterStatic(const std::string& className, const std::string& method, StaticMethod fn);
  static void UnregisterClass(const std::string& className);
};

class AndroidJavaClass {
 public:
  // Throws JavaException when the class is unknown.
  explicit AndroidJavaClass(std::string className);

  JValue CallStaticRaw(const std::string& method, std::vector<JValue> args) const;
  template <class... A>
  void CallStatic(const std::string& method, A&&... args) const {
    CallStaticRaw(method, {JValue(std::forward<A>(args))...});
  }
  // Throws JavaException when the result is not of type R.
  template <class R, class... A>
  R CallStatic(const std::string& method, A&&... args) const {
    JValue v = CallStaticRaw(method, {JValue(std::forward<A>(args))...});
    if constexpr (std::is_same_v<R, std::optional<std::string>>) {
      if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
      if (auto* s = std::get_if<std::string>(&v)) return *s;
    } else if constexpr (std::is_same_v<R, int64_t>) {
      if (auto* l = std::get_if<int64_t>(&v)) return *l;
      if (auto* i = std::get_if<int32_t>(&v)) return *i;
    } else {
      if (auto* r = std::get_if<R>(&v)) return *r;
    }
    throw JavaException("method " + method + " of " + name_ + " returned an unexpected type");
  }

 private:
  std::string name_;
};

}  // namespace android
