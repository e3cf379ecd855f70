/*
 * Keeps one process-wide table of static methods by class name and method name, and routes calls
 * to them through the replay layer. Registration fills the table; a call copies the function out
 * under the lock and runs it after the lock is released. With replay off the result goes straight
 * back. Otherwise the answer passes through a one-letter text encoding, so that a recorded value
 * or a recorded failure can be handed out again.
 */
#include "platform/android/java_bridge.h"

#include <map>
#include <mutex>
#include <cstdio>

#include "platform/replay/replay.h"

namespace android {

namespace {
struct Classes {
  std::mutex mu;
  std::map<std::string, std::map<std::string, StaticMethod>> classes;
};
Classes& C() {
  static Classes c;
  return c;
}
// Marks an answer that holds an exception's text. Encode must not use this letter for a value, or
// Decode would throw where it should return.
constexpr char kThrown = 'x';

// A value as one type letter and its text.
std::string Encode(const JValue& v) {
  struct {
    std::string operator()(std::monostate) { return "n"; }
    std::string operator()(bool b) { return b ? "b1" : "b0"; }
    std::string operator()(int32_t i) { return "i" + std::to_string(i); }
    std::string operator()(int64_t l) { return "l" + std::to_string(l); }
    std::string operator()(double d) {
      char buf[40];
      // Seventeen significant digits bring a finite double back unchanged: 0.1 becomes
      // d0.10000000000000001.
      std::snprintf(buf, sizeof buf, "d%.17g", d);
      return buf;
    }
    std::string operator()(const std::string& s) { return "s" + s; }
  } enc;
  return std::visit(enc, v);
}

// Reverses Encode: "i42" gives the int 42. A kThrown answer breaks out of the switch and is thrown
// below, outside the try. The number parsers report malformed or out-of-range text with exceptions
// derived from std::logic_error, which count as a divergence.
JValue Decode(const std::string& e) {
  const std::string rest = e.empty() ? std::string() : e.substr(1);
  try {
    switch (e.empty() ? '?' : e[0]) {
      case 'n': return JValue{};
      case 'b': return JValue{rest == "1"};
      case 'i': return JValue{static_cast<int32_t>(std::stol(rest))};
      case 'l': return JValue{static_cast<int64_t>(std::stoll(rest))};
      case 'd': return JValue{std::stod(rest)};
      case 's': return JValue{rest};
      case kThrown: break;
      default: replay::Diverge("a recorded platform answer does not decode");
    }
  } catch (const std::logic_error&) {
    replay::Diverge("a recorded platform answer does not decode");
  }
  throw JavaException(rest);
}

}  // namespace

void JavaRegistry::RegisterStatic(const std::string& className, const std::string& method, StaticMethod fn) {
  std::lock_guard lk(C().mu);
  C().classes[className][method] = std::move(fn);
}

void JavaRegistry::UnregisterClass(const std::string& className) {
  std::lock_guard lk(C().mu);
  C().classes.erase(className);
}

AndroidJavaClass::AndroidJavaClass(std::string className) : name_(std::move(className)) {
  std::lock_guard lk(C().mu);
  if (!C().classes.count(name_)) throw JavaException("java.lang.ClassNotFoundException: " + name_);
}

JValue AndroidJavaClass::CallStaticRaw(const std::string& method, std::vector<JValue> args) const {
  StaticMethod fn;
  {
    std::lock_guard lk(C().mu);
    auto c = C().classes.find(name_);
    if (c == C().classes.end()) throw JavaException("java.lang.ClassNotFoundException: " + name_);
    auto m = c->second.find(method);
    if (m == c->second.end()) throw JavaException("java.lang.NoSuchMethodError: " + name_ + "." + method);
    // Copied because the mutex is not recursive: a method that registers or removes a class would
    // otherwise deadlock.
    fn = m->second;
  }
  if (!replay::On()) return fn(args);
  // Every answer of the platform layer comes from outside: kept under a
  // recording, and the recorded one under a replay. The call itself is
  // still made (it is how messages reach the platform), and what it was
  // asked goes into the frame's digest.
  std::string asked = name_ + "." + method;
  for (const JValue& a : args) asked += "\x1f" + Encode(a);
  replay::Produced(replay::Stream::Platform, asked);
  std::string answer = replay::Value(replay::Door::Platform, [&] {
    // A failure becomes text too, so the caller gets a JavaException from Decode whatever type was
    // thrown here.
    try {
      return Encode(fn(args));
    } catch (const std::exception& e) {
      return std::string(1, kThrown) + e.what();
    }
  });
  if (replay::IsReplaying()) {
    try {
      fn(args);
    } catch (...) {
      // the recorded answer stands
    }
  }
  return Decode(answer);
}

}  // namespace android
