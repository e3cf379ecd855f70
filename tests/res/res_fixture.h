// A source tree written by the test, packed with the content packer and
// served through the native package layer, and a resource manager over it.
#pragma once

#include <memory>
#include <string>

#include "platform/engine/texture.h"
#include "base/file_name_hash.h"
#include "res/res_manager.h"
#include "storage/file_stream_native.h"
#include "support/test_env.h"
#include "tools/contentpack/contentpack.h"

namespace restest {

inline std::string Png(int w, int h) {
  auto t = engine::Texture2D::Create(w, h);
  auto b = t->EncodeToPNG();
  return std::string(b.begin(), b.end());
}

class PackageTest : public testenv::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    src_ = dir_ / "src";
    pkg_ = dir_ / "pkg";
    Core::FileStreamNative::GameSetContentRoot("");
    Core::FileStreamNative::GameInitialize();
  }
  void TearDown() override {
    mgr_.reset();
    Core::ConstInfo::SetHotUpdateVersionPath(std::nullopt);
    Core::ConstInfo::SetHotGameVersionPath(std::nullopt);
    Core::ConstInfo::SetGameName("");
    Core::FileStreamNative::GameCleanup();
    Core::FileStreamNative::GameSetContentRoot("");
    EngineTest::TearDown();
  }
  void Src(const std::string& rel, const std::string& bytes) { testenv::WriteFile(src_ + "/" + rel, bytes); }
  // Packs the source tree and starts a manager over the package.
  Core::ResManager& Start(bool zip = false) {
    std::string out = zip ? pkg_ + ".zip" : pkg_;
    contentpack::Options opt;
    opt.zip = zip;
    contentpack::Pack(src_, out, opt);
    Core::FileStreamNative::GameSetContentRoot(out);
    mgr_ = std::make_unique<Core::ResManager>();
    mgr_->Init();
    return *mgr_;
  }
  std::string Stored(const std::string& folder, const std::string& name) const {
    return pkg_ + "/" + folder + "/" + Core::GetFileNameMD5(name);
  }

  std::string src_, pkg_;
  std::unique_ptr<Core::ResManager> mgr_;
};

}  // namespace restest
