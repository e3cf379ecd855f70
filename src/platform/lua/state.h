// The Lua binding layer, part five: one Lua VM with the host's services.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lua/callable.h"

namespace luabind {

// What a bound class exposes, per VM; kept for derived classes and the API listing.
struct ClassRecord {
  const ClassInfo* cls = nullptr;
  std::string name;
  std::vector<const ClassInfo*> bases;
  std::map<std::string, Callable*> methods, statics, metas, getters, setters, staticGetters, staticSetters;
  Callable* ctor = nullptr;
  std::map<std::string, std::vector<std::pair<std::string, long long>>> enums;
  std::map<std::string, std::string> constants;  // name -> type name
};

// One entry of the API listing: a class or one of its members, a free
// function or an enumeration, with the names and types of its parameters
// and its description.
struct ApiEntry {
  enum class Kind { Class, Ctor, Static, StaticProperty, Constant, Enum, Method, Property, Operator, Function, FreeEnum };
  Kind kind = Kind::Class;
  std::string owner;  // the class; empty for free functions and enumerations
  std::string name;   // the member's name; the path of a free one; the class's own name
  std::vector<std::string> bases;                           // a class's
  std::vector<std::pair<std::string, std::string>> params;  // name (empty when not given), type
  std::string type;      // a callable's result ("a, b" for several), a property's or constant's type
  bool writable = false;  // a property with a setter
  std::vector<std::pair<std::string, long long>> values;  // an enumeration's
  std::string text;       // the description; empty when there is none
};

class State {
 public:
  // A chunk answered by a module loader: the first `count` bytes of `data`
  // (a count of 0 or less is an empty chunk), compiled under the chunk name
  // `name` ("@" and the module name when empty).
  struct Chunk {
    const void* data = nullptr;
    long long count = 0;
    std::string name = {};
  };
  // Receives a module name; no answer lets the VM go on with its other loaders.
  using Loader = std::function<std::optional<Chunk>(const std::string& name)>;

  // A new VM with the standard libraries.
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  lua_State* L() const { return L_; }
  // The State of a VM (or of one of its coroutines).
  static State* From(lua_State* L);

  // Adds a loader to the VM's module searchers, after the preloaded ones.
  void AddLoader(Loader loader);
  // Compiles and runs source text; a Lua error becomes a LuaError.
  void DoString(std::string_view code, const std::string& chunkName);

  // A global converted to T; a global that is not defined reads as nil.
  template <class T>
  T GetGlobal(const std::string& name) {
    lua_getglobal(L_, name.c_str());
    int top = lua_gettop(L_);
    struct Pop {
      lua_State* L;
      ~Pop() { lua_pop(L, 1); }
    } pop{L_};
    try {
      return Stack<T>::Get(L_, top);
    } catch (const Mismatch& m) {
      throw LuaError("global '" + name + "' is " + TypeOf(L_, top) + ", expected " + m.expected, "");
    }
  }
  template <class T>
  void SetGlobal(const std::string& name, const T& v) {
    Stack<T>::Push(L_, v);
    lua_setglobal(L_, name.c_str());
  }

  // The periodic work: lets go of the references the host has dropped.
  // Returns how many were released.
  size_t Collect() { return core_->ReleaseDropped(); }
  // References dropped by the host and not yet released.
  size_t PendingReleases() const;

  // The remote-debugging hook: does nothing unless the host installed a
  // debugger (RemoteDebugger::Install), which then follows this VM: its
  // chunks, its errors, its close.
  void AttachDebugger();
  bool Debugged() const { return debugged_; }
  // Reports a chunk compiled in this VM to the debugger following it.
  void ChunkLoaded(const std::string& chunkName, std::string_view text);

  // Disposes of the VM; every Function of it reads as released afterwards.
  void Dispose();
  bool Disposed() const { return L_ == nullptr; }

  // For the class builder.
  Callable* Own(std::unique_ptr<Callable> c);
  ClassRecord& Record(const ClassInfo* cls);
  const ClassRecord* FindRecord(const ClassInfo* cls) const;
  const std::shared_ptr<VmCore>& Core() const { return core_; }

  // Every bound class with its members, one per line, each with its
  // parameters' names and its description where Document gave them.
  std::vector<std::string> ApiLines() const;
  // The same, as entries in the listing's order (for type definitions and
  // the generated reference).
  std::vector<ApiEntry> Api() const { return Listing(nullptr); }
  // Descriptions for the listing: a table of lines kept beside a binding,
  //   Core.AABB -- one line on the class (or a free function or enumeration)
  //   Core.AABB(x, y, width, height) -- the constructor of that many arguments
  //   Core.AABB.Left -- a property, constant or enumeration of the class
  //   Core.AABB.IsContain(point) -- the overload with that many arguments
  // Overloads of one count take the lines of that count in the order bound.
  // A line starting with a space goes on with the text of the one before;
  // empty lines and lines starting with '#' are skipped. A member inherited
  // from a base class takes the base's line.
  void Document(std::string_view table);
  // What is wrong with the descriptions: lines of the listing without one,
  // a callable with parameters that has no names for them, described names
  // the listing does not have, malformed table lines. Empty when all is well.
  std::vector<std::string> DocProblems() const;
  // Free functions and enumerations bound at a path (for the listing).
  std::vector<std::pair<std::string, Callable*>> freeFunctions;
  std::map<std::string, std::vector<std::pair<std::string, long long>>> freeEnums;

 private:
  // The VM's allocator, counting the Lua heap (platform/engine/memory_stats.h).
  struct HeapCount {
    void* (*alloc)(void*, void*, size_t, size_t);
    void* ud;
  };
  static void* CountingAlloc(void* ud, void* ptr, size_t osize, size_t nsize);

  HeapCount heap_{};
  lua_State* L_ = nullptr;
  bool debugged_ = false;
  std::shared_ptr<VmCore> core_;
  std::vector<std::unique_ptr<Callable>> callables_;
  std::vector<std::unique_ptr<Loader>> loaders_;
  std::vector<std::unique_ptr<ClassRecord>> records_;
  std::map<const ClassInfo*, ClassRecord*> byClass_;

  struct Doc {
    bool named = false;  // the line gave the parameters' names
    std::vector<std::string> params;
    std::string text;
  };
  std::map<std::string, std::vector<Doc>> docs_;
  std::vector<std::string> docErrors_;
  std::vector<ApiEntry> Listing(std::vector<std::string>* problems) const;
};

}  // namespace luabind
