// Script callbacks: calling shapes, release, errors; the VM's host services.
#include <gtest/gtest.h>

#include "lua_test_support.h"
#include "platform/lua/remote_debugger.h"
#include "script/lua_delegate.h"

namespace {

using Core::LuaDelegate;
using Core::LuaDelegateOp;
using Core::LuaDelegateR;

// Follows Lua functions held by C++ callbacks from lookup to release, then checks module loading
// and the debugger hook. A test typically defines a Lua global, fetches it with GetGlobal as a
// LuaDelegate or LuaDelegateR and calls it from C++. The release tests put the function in a weak
// table too, so that Collected can tell whether the callback still keeps it alive. A callback ends
// by an explicit Dispose, by going out of scope followed by the VM's Collect, or with the VM
// itself.
class DelegateTest : public scripttest::LuaTest {
 protected:
  // The test must first create the global table weak with weak values. Two full cycles run because
  // an object that a finalizer keeps through the first can be freed in the second.
  bool Collected(const char* name) {
    Run("collectgarbage(); collectgarbage()");
    return Eval<bool>(std::string("weak.") + name + " == nil");
  }
};

TEST_F(DelegateTest, GlobalsReadAsTypedCallbacks) {
  Run(R"lua(
    seen = {}
    function GlobalUpdate(dt) seen[#seen + 1] = dt end
    function GlobalNetMessage(op, seq, ch, bytes, head, len) seen.net = Engine.Bytes(bytes, head, len - head) .. op end
    function LuaErrorCatch(from) return from == 1 end
    function GlobalGetLanString(key) return "T:" .. key end
  )lua");
  // 0.25 is exact in both float and double, so the equality check below needs no tolerance.
  auto update = vm().GetGlobal<LuaDelegate<float>>("GlobalUpdate");
  update(0.25f);
  EXPECT_EQ(Eval<double>("seen[1]"), 0.25);
  // The header takes 8 bytes and the total is 12, so the script reads 12 - 8 = 4 bytes from offset
  // 8, "body", and appends the op 9. The length leaves out the literal's closing NUL.
  const char frame[] = "01234567body";
  vm().GetGlobal<LuaDelegate<int, int, int, const void*, int, int>>("GlobalNetMessage")(9, 1, 0, frame, 8, 12);
  EXPECT_EQ(Eval<std::string>("seen.net"), "body9");
  // In LuaDelegateR the last type argument is the result and those before it are the parameters:
  // int in, bool out.
  auto catcher = vm().GetGlobal<LuaDelegateR<int, bool>>("LuaErrorCatch");
  EXPECT_TRUE(catcher(1));
  EXPECT_FALSE(catcher(0));
  auto lan = vm().GetGlobal<LuaDelegateR<std::string, Core::NullableString>>("GlobalGetLanString");
  EXPECT_EQ(lan("k"), "T:k");
  // An undefined global reads as null; something else is an error.
  EXPECT_FALSE(vm().GetGlobal<LuaDelegate<>>("GlobalInit"));
  // A number under the name must not pass for an undefined callback, so the lookup throws instead
  // of giving null.
  Run("GlobalInit = 3");
  EXPECT_THROW(vm().GetGlobal<LuaDelegate<>>("GlobalInit"), luabind::LuaError);
}

TEST_F(DelegateTest, LuaErrorInsideTheCallbackFailsTheHostCall) {
  Run("function GlobalInit() local t = nil; return t.x end");
  auto init = vm().GetGlobal<LuaDelegate<>>("GlobalInit");
  try {
    init();
    FAIL() << "no failure";
  } catch (const luabind::LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("attempt to index a nil value"), std::string::npos) << e.what();
    EXPECT_NE(e.Stack().find("GlobalInit"), std::string::npos) << e.Stack();
  }
  // The VM stays usable and its stack balanced.
  int top = lua_gettop(vm().L());
  EXPECT_THROW(init(), luabind::LuaError);
  EXPECT_EQ(lua_gettop(vm().L()), top);
}

TEST_F(DelegateTest, DisposeReleasesTheFunction) {
  // f is local to the do block and the entry in weak does not count as a reference, so held is the
  // one strong reference until the callback takes its own.
  Run("weak = setmetatable({}, {__mode = 'v'}); do local f = function() end; weak.f = f; held = f end");
  auto d = vm().GetGlobal<LuaDelegate<>>("held");
  auto copy = d;
  Run("held = nil");
  EXPECT_FALSE(Collected("f"));  // the callback holds it
  // Disposing d releases the reference behind copy as well, so copy turns null although it was not
  // passed in. Calling it then throws instead of reaching a released function.
  LuaDelegateOp::Dispose(d);
  EXPECT_FALSE(d);
  EXPECT_FALSE(copy);  // copies share the one reference
  EXPECT_TRUE(Collected("f"));
  EXPECT_THROW(copy(), engine::NullReferenceError);
  LuaDelegateOp::Dispose(d);  // null: nothing happens
  EXPECT_FALSE(d);
}

TEST_F(DelegateTest, DroppedCallbacksAreReleasedByThePeriodicWork) {
  Run("weak = setmetatable({}, {__mode = 'v'}); do local f = function() end; weak.g = f; held = f end");
  {
    // held is cleared while d is alive, so from here on the callback alone keeps the function.
    // Leaving the block drops d.
    auto d = vm().GetGlobal<LuaDelegate<>>("held");
    Run("held = nil");
  }
  // Destroying the callback just queues its release. The function survives garbage collection
  // until Collect works off the queue, which returns 1 for the one reference released.
  EXPECT_EQ(vm().PendingReleases(), 1u);
  EXPECT_FALSE(Collected("g"));
  EXPECT_EQ(vm().Collect(), 1u);
  EXPECT_TRUE(Collected("g"));
}

TEST_F(DelegateTest, CallbacksOfADisposedVmReadAsNull) {
  Run("function f() end");
  auto d = vm().GetGlobal<LuaDelegate<>>("f");
  vm().Dispose();
  EXPECT_FALSE(d);
  EXPECT_THROW(d(), engine::NullReferenceError);
}

TEST_F(DelegateTest, ModuleLoaderAndChunkNames) {
  // The loader hands out a pointer into this string, so it must stay alive and unchanged while
  // modules are loaded.
  std::string mainSrc = "return { answer = 42 } -- the stale tail is not part of the module";
  vm().AddLoader([&](const std::string& name) -> std::optional<luabind::State::Chunk> {
    // 22 is the length of "return { answer = 42 }"; the text after it must not be read.
    if (name == "Main") return luabind::State::Chunk{mainSrc.data(), 22};
    // A chunk of length 0 runs and returns nothing, for which require yields true.
    if (name == "Empty") return luabind::State::Chunk{mainSrc.data(), 0};
    if (name == "Broken") return luabind::State::Chunk{"x = = 1", 7};
    return std::nullopt;
  });
  Run("assert(require('Main').answer == 42)");
  Run("assert(require('Empty') == true)");
  Run("assert(require('string') == string)");  // the VM's own loaders still answer
  EXPECT_NE(ErrorOf("require('Missing')").find("no module 'Missing' in the host's packages"), std::string::npos);
  EXPECT_NE(ErrorOf("require('Broken')").find("Broken:1:"), std::string::npos);
  EXPECT_NE(ErrorOf("error('boom')").find("[string \"test\"]:1: boom"), std::string::npos);
  // Precompiled chunks are refused.
  std::string bin = Eval<std::string>("string.dump(function() end)");
  EXPECT_THROW(vm().DoString(bin, "bin"), luabind::LuaError);
}

// The debugger hook: nothing without an installed debugger; with one, the
// VM's life, its chunks under their names, the errors of host calls on the
// erroring stack, and printed lines only while a client is attached.
TEST_F(DelegateTest, DebuggerHookFollowsTheAttachedVm) {
  // Events are stored as text in order of arrival, so one comparison at the end covers content,
  // sequence and the absence of extra events. SourcesKnown records nothing and would go unnoticed.
  struct Sink : luabind::DebugSink {
    std::vector<std::string> seen;
    void VmAttached(luabind::State&) override { seen.push_back("attached"); }
    void VmClosing(luabind::State&) override { seen.push_back("closing"); }
    void SourcesKnown(const std::string&, const std::vector<std::string>&) override {}
    void ChunkLoaded(luabind::State&, std::string_view name, std::string_view text) override {
      seen.push_back("chunk " + std::string(name) + " " + std::string(text));
    }
    // Runs while the failing function is still on the stack, which is why level 1 can give its
    // source and line. The message is read from stack index 1.
    void HostCallError(lua_State* L) override {
      lua_Debug ar;
      lua_getstack(L, 1, &ar);  // level 0 is the message handler
      lua_getinfo(L, "Sl", &ar);
      seen.push_back(std::string("error ") + lua_tostring(L, 1) + " at " + ar.short_src + ":" + std::to_string(ar.currentline));
    }
    void Output(std::string_view line, std::string_view category) override {
      seen.push_back(std::string(category) + " " + std::string(line));
    }
  } sink;
  vm().AttachDebugger();  // none installed
  EXPECT_FALSE(vm().Debugged());
  // The sink lives on this test's stack and is installed by pointer, so it must be uninstalled
  // before the test returns.
  luabind::RemoteDebugger::Install(&sink);
  {
    // The inner block destroys this VM while the sink is still installed; otherwise "closing"
    // would be missing from the list.
    luabind::State other;
    other.AttachDebugger();
    other.AddLoader([](const std::string& name) -> std::optional<luabind::State::Chunk> {
      // 8 is the length of "return 1". For the module m the name becomes @lua/m.lua, and its chunk
      // event follows that of main, because require runs while main executes.
      return luabind::State::Chunk{"return 1", 8, "@lua/" + name + ".lua"};
    });
    other.DoString("local m = require('m')", "=main");
    EXPECT_THROW(other.DoString("local x = nil\nreturn x.y", "@boom.lua"), luabind::LuaError);
    luabind::RemoteDebugger::Print("dropped: no client");
    luabind::RemoteDebugger::SetAttached(true);
    luabind::RemoteDebugger::Print("a line");
  }
  luabind::RemoteDebugger::Install(nullptr);
  // SetAttached(true) was not undone by hand; uninstalling the sink must clear the attached state
  // too.
  EXPECT_FALSE(luabind::RemoteDebugger::IsAttached());
  EXPECT_EQ(sink.seen, (std::vector<std::string>{
                           "attached", "chunk =main local m = require('m')", "chunk @lua/m.lua return 1",
                           "chunk @boom.lua local x = nil\nreturn x.y",
                           "error boom.lua:2: attempt to index a nil value (local 'x') at boom.lua:2",
                           "console a line", "closing"}));
}

}  // namespace
