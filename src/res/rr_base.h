// Components that hold one reference on a content record each, given back
// to the resource manager when replaced or when their scene object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "res/referenced_resource.h"

namespace Core {

class RRBase : public engine::Component {
 public:
  std::string TypeName() const override { return "RRBase"; }
  const ResRef& Resource() const { return _Resource; }
  // Takes over one reference; the one held before is released.
  void SetResource(ResRef res);

 protected:
  void OnEngineDestroy() override;
  ResRef _Resource;
};

// A named node of an object template, for scripts.
struct PrefabVar {
  std::string Name;
  engine::Handle<engine::SceneObject> Node;
};

class RRPrefab : public RRBase, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "RRPrefab";
  std::string TypeName() const override { return kTypeName; }

  const std::string& PrefabName() const { return _PrefabName; }
  void SetPrefabName(std::string n) { _PrefabName = std::move(n); }
  std::vector<PrefabVar>& Variables() { return _Variables; }
  const std::vector<PrefabVar>& Variables() const { return _Variables; }

  // Copies the name and the variables; never the held reference.
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 private:
  std::string _PrefabName;
  std::vector<PrefabVar> _Variables;
};

}  // namespace Core
