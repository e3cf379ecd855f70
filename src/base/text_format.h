// Composite formatting: "{0} of {1}" with numbered placeholders.
#pragma once

#include <charconv>
#include <concepts>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Core {

// Substitutes {n} (and {n:fmt}/{n,align}, whose extras are ignored) by the
// n-th argument; "{{" and "}}" stand for braces. A placeholder with no
// matching argument, or a malformed one, is kept as written.
std::string Format(std::string_view fmt, std::span<const std::string> args);
inline std::string Format(std::string_view fmt, const std::vector<std::string>& args) {
  return Format(fmt, std::span<const std::string>(args));
}
inline std::string Format(std::string_view fmt, std::initializer_list<std::string> args) {
  return Format(fmt, std::span<const std::string>(args.begin(), args.size()));
}
// The same, appended to `out`.
void FormatTo(std::string& out, std::string_view fmt, std::span<const std::string> args);

inline std::string ToText(const std::string& s) { return s; }
inline std::string ToText(std::string_view s) { return std::string(s); }
inline std::string ToText(const char* s) { return s ? std::string(s) : std::string(); }
inline std::string ToText(bool b) { return b ? "True" : "False"; }
inline std::string ToText(const std::optional<std::string>& s) { return s.value_or(std::string()); }
inline std::string ToText(const std::exception& e) { return e.what(); }
template <class T>
  requires(std::is_arithmetic_v<T> && !std::same_as<T, bool>)
std::string ToText(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace Core
