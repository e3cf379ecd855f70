/*
 * Keeps a process-wide table of callables by class and method name, which AndroidJavaClass
 * searches anew on each call.
 */
#include "platform/android/java_bridge.h"

#include <map>
#include <mutex>

namespace android {

namespace {
struct Classes {
  std::mutex mu;
  std::map<std::string, std::map<std::string, StaticMethod>> classes;
};
Classes& C() {
  // Created on first use, so static initialisers elsewhere can register classes in any order.
  static Classes c;
  return c;
}
}  // namespace

void JavaRegistry::RegisterStatic(const std::string& className, const std::string& method, StaticMethod fn) {
  // Registering the same method again replaces it.
  std::lock_guard lk(C().mu);
  C().classes[className][method] = std::move(fn);
}

void JavaRegistry::UnregisterClass(const std::string& className) {
  std::lock_guard lk(C().mu);
  // Objects already made for this class stay, but their calls then throw.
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
    // Copied so that it runs without the lock: it may then use the registry itself, and survives
    // being unregistered meanwhile.
    fn = m->second;
  }
  return fn(args);
}

}  // namespace android
