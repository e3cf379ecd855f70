// The fatal-error page: a page from the content packages, put under the root
// scene node's "mFatalErrorNode" when the scripts cannot run, whose button
// ("mButton") asks the Lua host to close it and restart the scripts. The Lua
// host creates one in ShowFatalErrorPage and destroys it in
// CloseFatalErrorPage; it does not depend on script.
#pragma once

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "res/rr_base.h"

namespace Core {

// The content lacks what the page needs (the template, or the button node
// with a button). Nothing of the page is left in the scene.
class FatalErrorPageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FatalErrorPage {
 public:
  static constexpr const char* kPrefabName = "FatalErrorPage.prefab";
  static constexpr const char* kButtonName = "mButton";
  static constexpr const char* kAnchorName = "mFatalErrorNode";

  // Builds the page under FatalErrorNode and wires its button; the page is
  // visible on return. Throws FatalErrorPageError on a content error.
  FatalErrorPage();
  ~FatalErrorPage() = default;
  FatalErrorPage(const FatalErrorPage&) = delete;
  FatalErrorPage& operator=(const FatalErrorPage&) = delete;

  // The node named "mFatalErrorNode" among the named nodes of the RRPrefab
  // on the root scene node (the first in list order); null when there is no
  // root, no RRPrefab or no such name.
  static engine::SceneObject* FatalErrorNode();

  // Removes the page (the instance is destroyed, not pooled); nothing when
  // there is none.
  void Destroy();

  // The page instance, null after Destroy; a named node of it.
  RRPrefab* Prefab() const { return _Prefab.Get(); }
  engine::SceneObject* Variable(const std::string& name) const;

 private:
  void CreatePage();
  void Init();
  // The one listener of every page's button.
  static void OnButtonClick();

  engine::Handle<RRPrefab> _Prefab;
  std::unordered_map<std::string, engine::Handle<engine::SceneObject>> _Variables;
};

}  // namespace Core
