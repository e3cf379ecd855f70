// Script callbacks: calling shapes, release, errors; the VM's host services.
#include <gtest/gtest.h>

#include "lua_test_support.h"
#include "platform/lua/remote_debugger.h"
#include "script/lua_delegate.h"

namespace {

using Core::LuaDelegate;
using Core::LuaDelegateOp;
using Core::LuaDelegateR;

// Reads Lua functions into typed C++ callbacks and checks how they are called, how they fail and
// when they let go of the function, then covers module loading and the debugger's print hook. The
// release tests put a function in a weak table, move its one strong reference into a callback,
// drop that callback and ask Collected whether the function is gone. A test must create the global
// table weak before it calls Collected.
class DelegateTest : public scripttest::LuaTest {
 protected:
  bool Collected(const char* name) {
    // Runs two full cycles so that objects kept through the first one by finalizers are gone as
    // well.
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
  auto update = vm().GetGlobal<LuaDelegate<float>>("GlobalUpdate");
  update(0.25f);
  EXPECT_EQ(Eval<double>("seen[1]"), 0.25);
  const char frame[] = "01234567body";
  // The body starts at offset 8 and ends at 12, so Lua copies four bytes, "body", and appends the
  // op 9.
  vm().GetGlobal<LuaDelegate<int, int, int, const void*, int, int>>("GlobalNetMessage")(9, 1, 0, frame, 8, 12);
  EXPECT_EQ(Eval<std::string>("seen.net"), "body9");
  // The last type argument of LuaDelegateR is the result, so this callback takes an int and
  // returns a bool.
  auto catcher = vm().GetGlobal<LuaDelegateR<int, bool>>("LuaErrorCatch");
  EXPECT_TRUE(catcher(1));
  EXPECT_FALSE(catcher(0));
  auto lan = vm().GetGlobal<LuaDelegateR<std::string, Core::NullableString>>("GlobalGetLanString");
  EXPECT_EQ(lan("k"), "T:k");
  // An undefined global reads as null; something else is an error.
  EXPECT_FALSE(vm().GetGlobal<LuaDelegate<>>("GlobalInit"));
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
  // Weak values do not keep f alive, which leaves held as its one strong reference once the block
  // ends.
  Run("weak = setmetatable({}, {__mode = 'v'}); do local f = function() end; weak.f = f; held = f end");
  auto d = vm().GetGlobal<LuaDelegate<>>("held");
  auto copy = d;
  Run("held = nil");
  EXPECT_FALSE(Collected("f"));  // the callback holds it
  // Disposing through d also empties copy, because both look at the same shared reference.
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
    auto d = vm().GetGlobal<LuaDelegate<>>("held");
    Run("held = nil");
  }
  // Leaving the scope merely queues the release; the function survives garbage collection until
  // Collect works through the queue and returns the number released.
  EXPECT_EQ(vm().PendingReleases(), 1u);
  EXPECT_FALSE(Collected("g"));
  EXPECT_EQ(vm().Collect(), 1u);
  EXPECT_TRUE(Collected("g"));
}

TEST_F(DelegateTest, CallbacksOfADisposedVmReadAsNull) {
  Run("function f() end");
  auto d = vm().GetGlobal<LuaDelegate<>>("f");
  // Disposes the VM while d still exists, so testing or calling d afterwards must notice that its
  // VM is gone.
  vm().Dispose();
  EXPECT_FALSE(d);
  EXPECT_THROW(d(), engine::NullReferenceError);
}

TEST_F(DelegateTest, ModuleLoaderAndChunkNames) {
  std::string mainSrc = "return { answer = 42 } -- the stale tail is not part of the module";
  // Chunks point into mainSrc without copying it here, so the string must outlive the requires.
  // Returning nullopt passes the name on to the other loaders.
  vm().AddLoader([&](const std::string& name) -> std::optional<luabind::State::Chunk> {
    // The first 22 characters end at the closing brace, which leaves the trailing text out of the
    // module.
    if (name == "Main") return luabind::State::Chunk{mainSrc.data(), 22};
    if (name == "Empty") return luabind::State::Chunk{mainSrc.data(), 0};
    if (name == "Broken") return luabind::State::Chunk{"x = = 1", 7};
    return std::nullopt;
  });
  Run("assert(require('Main').answer == 42)");
  // An empty chunk returns nothing, and require then yields true for the module.
  Run("assert(require('Empty') == true)");
  Run("assert(require('string') == string)");  // the VM's own loaders still answer
  EXPECT_NE(ErrorOf("require('Missing')").find("no module 'Missing' in the host's packages"), std::string::npos);
  EXPECT_NE(ErrorOf("require('Broken')").find("Broken:1:"), std::string::npos);
  EXPECT_NE(ErrorOf("error('boom')").find("[string \"test\"]:1: boom"), std::string::npos);
  // Precompiled chunks are refused.
  std::string bin = Eval<std::string>("string.dump(function() end)");
  EXPECT_THROW(vm().DoString(bin, "bin"), luabind::LuaError);
}

TEST_F(DelegateTest, DebuggerHookRoutesPrint) {
  // With the debugger disabled, attaching must still leave a print function in place.
  luabind::RemoteDebugger::Enable(false);
  vm().AttachDebugger();
  Run("assert(print ~= nil)");
  luabind::RemoteDebugger::Enable(true);
  vm().AttachDebugger();
  testing::internal::CaptureStderr();
  Run("print('hello', 3)");
  std::string err = testing::internal::GetCapturedStderr();
  // The switch is static and not tied to one VM, so it is turned off again before later tests run.
  luabind::RemoteDebugger::Enable(false);
  EXPECT_NE(err.find("[debugger] hello\t3"), std::string::npos) << err;
}

}  // namespace
