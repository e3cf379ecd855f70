// Asset bundles: named, typed content objects read from a seekable stream.
//
// Opening (LoadFromStream) only reads and checks the file and touches no
// engine state, so it may run on a worker thread; the objects are made on
// the main thread by LoadAllAssets. Closing (Unload) with its objects
// destroys them: handles on them read null afterwards.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/content/bundle_format.h"
#include "platform/engine/scene.h"
#include "platform/engine/stream.h"

namespace content {

class AssetBundle final : public engine::Object {
 public:
  static constexpr const char* kTypeName = "AssetBundle";
  std::string TypeName() const override { return kTypeName; }
  ~AssetBundle() override;

  // Null when the stream does not hold a well-formed bundle (the reason goes
  // to *error when given). The file carries no checksum.
  static std::shared_ptr<AssetBundle> LoadFromStream(engine::Stream& stream, int readBufferSize = kReadBufferSize,
                                                     std::string* error = nullptr);
  // The open bundle with that name (the newest when opened twice), or null.
  static std::shared_ptr<AssetBundle> FindLoaded(const std::string& name);
  // Every open bundle, oldest first.
  static std::vector<std::shared_ptr<AssetBundle>> AllLoaded();

  const std::string& BundleName() const { return desc_.name; }
  bool IsSceneBundle() const;
  const std::vector<std::string>& Dependencies() const { return desc_.dependencies; }
  // Names of the objects, in file order.
  std::vector<std::string> GetAllAssetNames() const;

  // Makes the objects on first use (main thread) and answers them in file
  // order; the same objects on every later call. Empty once unloaded.
  std::vector<engine::Object*> LoadAllAssets();
  // The first object of that name (and type name, when given), or null.
  engine::Object* LoadAsset(const std::string& name, const std::string& typeName = {});
  // The object listed under that name in the bundle (a template is listed
  // under its own name, its root node may be named otherwise), or null.
  engine::Object* LoadListedAsset(const std::string& listedName);

  // Closes the bundle; with `unloadAllLoadedObjects` its objects are
  // destroyed too. Closing twice does nothing.
  void Unload(bool unloadAllLoadedObjects);
  bool IsUnloaded() const { return unloaded_; }

  // Diagnostics: told of every bundle made (on the thread that made it), of
  // its closing, and of a bundle dropped while still open. One observer at
  // a time; null for none. It must be thread-safe.
  enum class Event { Made, Closed, DroppedOpen };
  using Observer = std::function<void(const AssetBundle&, Event)>;
  static void SetObserver(Observer observer);

 private:
  explicit AssetBundle(BundleDesc desc);
  void MakeObjects();
  std::shared_ptr<engine::Object> MakeTemplate(const ObjectDesc& o);
  engine::Object* ResolveAsset(const std::string& ref);

  BundleDesc desc_;
  int64_t heldBytes_ = 0;  // the file as read, counted as the bundles' memory
  bool made_ = false;
  bool unloaded_ = false;
  std::vector<std::shared_ptr<engine::Object>> objects_;
};

// Marks the root of an object template: templates wait inactive, so that
// their components do not run; an instance takes the authored state.
class TemplateRoot final : public engine::Component {
 public:
  static constexpr const char* kTypeName = "TemplateRoot";
  explicit TemplateRoot(bool active) : active_(active) {}
  std::string TypeName() const override { return kTypeName; }
  bool AuthoredActive() const { return active_; }

 private:
  bool active_;
};

// Copies a scene-object tree (an object template or any instance) under
// `parent`: components are cloned, references between nodes of the tree are
// moved to the copy, and a template's copy takes the template's authored
// active state. Null for a null or destroyed original.
engine::SceneObject* Instantiate(const engine::SceneObject* original, engine::Transform* parent = nullptr);

}  // namespace content
