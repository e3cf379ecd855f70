// A VM with every binding, on a running engine runtime.
#pragma once

#include <memory>
#include <string>

#include "app/bind_game_main.h"
#include "support/test_env.h"

namespace scripttest {

class LuaTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    vm_ = std::make_unique<luabind::State>();
    Core::Bindings::BindScriptApi(*vm_);
  }
  void TearDown() override {
    vm_.reset();
    EngineTest::TearDown();
  }
  luabind::State& vm() { return *vm_; }
  void Run(const std::string& code) { vm_->DoString(code, "test"); }
  // The message of the Lua error the code raises ("" when it runs).
  std::string ErrorOf(const std::string& code) {
    try {
      Run(code);
    } catch (const luabind::LuaError& e) {
      return e.what();
    }
    return "";
  }
  template <class T>
  T Eval(const std::string& expr) {
    Run("__result = " + expr);
    return vm_->GetGlobal<T>("__result");
  }

  std::unique_ptr<luabind::State> vm_;
};

}  // namespace scripttest
