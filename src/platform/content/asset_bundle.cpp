/*
 * Turns a bundle description into engine objects and tracks which bundles are open. A stream is
 * first decoded into the description; the objects are made from it on the first load call,
 * textures before the assets that use them and templates last, in a list that runs parallel to the
 * description. References to other bundles are resolved by name through a shared table of weak
 * pointers, which keeps no bundle alive. Unloading takes the bundle out of that table and gives
 * its objects up. Instantiating a template copies its node tree and points the copied components
 * at the copied nodes.
 */
#include "platform/content/asset_bundle.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "platform/engine/debug.h"
#include "platform/engine/memory_stats.h"
#include "platform/engine/runtime.h"

namespace content {

namespace {

// Several open bundles may share a name, hence the multimap. The mutex guards the table only, not
// the bundles in it.
struct OpenBundles {
  std::mutex mu;
  std::unordered_multimap<std::string, std::weak_ptr<AssetBundle>> byName;
};
OpenBundles& Open() {
  static OpenBundles o;
  return o;
}

// Removes one entry of that name. When the destructor calls this, the bundle's own weak pointer
// has already expired and cannot be compared with b, so an expired entry counts as a match as
// well.
void Forget(const std::string& name, const AssetBundle* b) {
  auto& o = Open();
  std::lock_guard lk(o.mu);
  auto [lo, hi] = o.byName.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    auto s = it->second.lock();
    if (!s || s.get() == b) {
      o.byName.erase(it);
      return;
    }
  }
}

std::mutex gObserverMu;
AssetBundle::Observer gObserver;

void Notify(const AssetBundle& b, AssetBundle::Event e) {
  AssetBundle::Observer o;
  {
    std::lock_guard lk(gObserverMu);
    // Copied so that the observer runs without the lock and may itself call SetObserver.
    o = gObserver;
  }
  if (o) o(b, e);
}

}  // namespace

void AssetBundle::SetObserver(Observer observer) {
  std::lock_guard lk(gObserverMu);
  gObserver = std::move(observer);
}

// ------------------------------------------------------------------ bundle

AssetBundle::AssetBundle(BundleDesc desc) : Object(desc.name), desc_(std::move(desc)) {}

// Gives back the bytes counted at load. A bundle that was unloaded has already left the table and
// reported Closed, so DroppedOpen is reported only for one released without Unload.
AssetBundle::~AssetBundle() {
  engine::MemoryStats::Add(engine::MemoryArea::Bundles, -heldBytes_);
  if (!unloaded_) {
    Forget(desc_.name, this);
    Notify(*this, Event::DroppedOpen);
  }
}

// Returns null when decoding throws, with the reason in error if the caller passed one. No objects
// are made here. The byte count is the stream's length, with a negative length taken as 0, and
// stays counted until the bundle is destroyed, not merely unloaded.
std::shared_ptr<AssetBundle> AssetBundle::LoadFromStream(engine::Stream& stream, int readBufferSize,
                                                         std::string* error) {
  std::shared_ptr<AssetBundle> b;
  try {
    b.reset(new AssetBundle(DecodeBundle(stream, readBufferSize)));
    b->heldBytes_ = std::max<int64_t>(stream.Length(), 0);
    engine::MemoryStats::Add(engine::MemoryArea::Bundles, b->heldBytes_);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  {
    auto& o = Open();
    std::lock_guard lk(o.mu);
    o.byName.emplace(b->desc_.name, b);
  }
  // Sent after the table's lock is released, so the observer can already find the bundle by name.
  Notify(*b, Event::Made);
  return b;
}

// Among open bundles of the same name the one with the highest instance id wins: with ids 12 and
// 30 the result is 30. Null when none is open.
std::shared_ptr<AssetBundle> AssetBundle::FindLoaded(const std::string& name) {
  auto& o = Open();
  std::lock_guard lk(o.mu);
  std::shared_ptr<AssetBundle> best;
  auto [lo, hi] = o.byName.equal_range(name);
  for (auto it = lo; it != hi; ++it)
    if (auto s = it->second.lock(); s && !s->unloaded_ && (!best || s->InstanceId() > best->InstanceId())) best = s;
  return best;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::AllLoaded() {
  std::vector<std::shared_ptr<AssetBundle>> out;
  {
    auto& o = Open();
    std::lock_guard lk(o.mu);
    for (auto& [name, w] : o.byName)
      if (auto s = w.lock(); s && !s->unloaded_) out.push_back(std::move(s));
  }
  // The table has no useful order of its own; sorting by instance id makes the result repeatable.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->InstanceId() < b->InstanceId(); });
  return out;
}

// Either the flag or the name decides: "city_tavik.ab" counts without the flag, "tavik.ab.bak"
// does not. The size is compared first because the subtraction would wrap around for a shorter
// name.
bool AssetBundle::IsSceneBundle() const {
  const std::string& n = desc_.name;
  static const std::string kSuffix = "tavik.ab";
  return (desc_.flags & kFlagSceneBundle) != 0 ||
         (n.size() >= kSuffix.size() && n.compare(n.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

// Read from the description, so the names are available before any object is made.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (auto& o : desc_.objects) out.push_back(o.name);
  return out;
}

// The first call makes the objects. Slots left empty and objects destroyed since are skipped, so
// positions here need not match the description. The pointers stay owned by the bundle; after
// Unload the list is empty.
std::vector<engine::Object*> AssetBundle::LoadAllAssets() {
  std::vector<engine::Object*> out;
  if (unloaded_) return out;
  if (!made_) MakeObjects();
  for (auto& o : objects_)
    if (o && !o->IsDestroyed()) out.push_back(o.get());
  return out;
}

engine::Object* AssetBundle::LoadAsset(const std::string& name, const std::string& typeName) {
  for (engine::Object* o : LoadAllAssets())
    if (o->Name() == name && (typeName.empty() || o->TypeName() == typeName)) return o;
  return nullptr;
}

// Compares the name in the description rather than the object's current name, so an object renamed
// after loading is still found. Both lists share their indices.
engine::Object* AssetBundle::LoadListedAsset(const std::string& listedName) {
  if (unloaded_) return nullptr;
  if (!made_) MakeObjects();
  for (size_t i = 0; i < desc_.objects.size() && i < objects_.size(); ++i)
    if (desc_.objects[i].name == listedName && objects_[i] && !objects_[i]->IsDestroyed()) return objects_[i].get();
  return nullptr;
}

// "bundle:name[:Type]"; an empty bundle part is this bundle.
engine::Object* AssetBundle::ResolveAsset(const std::string& ref) {
  // "ui:icon:Sprite" has its colons at 2 and 7 and splits into bundle "ui", name "icon" and type
  // "Sprite"; ":icon" means any type in this bundle. Text without a colon refers to nothing.
  size_t c1 = ref.find(':');
  if (c1 == std::string::npos) return nullptr;
  size_t c2 = ref.find(':', c1 + 1);
  std::string bundle = ref.substr(0, c1);
  std::string name = ref.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  std::string type = c2 == std::string::npos ? std::string() : ref.substr(c2 + 1);
  // Reads the slots as they stand, because this runs while MakeObjects is still filling them; an
  // object not made yet is not found.
  if (bundle.empty() || bundle == desc_.name) {
    for (auto& o : objects_)
      if (o && o->Name() == name && (type.empty() || o->TypeName() == type)) return o.get();
    return nullptr;
  }
  auto other = FindLoaded(bundle);
  return other ? other->LoadAsset(name, type) : nullptr;
}

void AssetBundle::MakeObjects() {
  // Set before any work: resolving a reference can load another bundle that refers back to this
  // one, and that inner call must see the partial list instead of starting over.
  made_ = true;
  objects_.assign(desc_.objects.size(), nullptr);
  // Textures first, so that sprites and materials of the same bundle find them.
  auto findTexture = [&](const std::string& name) -> std::shared_ptr<engine::Texture2D> {
    for (size_t i = 0; i < desc_.objects.size(); ++i)
      if (desc_.objects[i].kind == ObjectKind::Texture && desc_.objects[i].name == name)
        return std::static_pointer_cast<engine::Texture2D>(objects_[i]);
    return nullptr;
  };
  for (size_t i = 0; i < desc_.objects.size(); ++i) {
    const ObjectDesc& d = desc_.objects[i];
    if (d.kind != ObjectKind::Texture) continue;
    // Sizes are capped at 16384 before the cast, so a stated width of 100000 becomes 16384 and no
    // value turns negative as an int. A texture whose image fails to decode still takes its slot.
    auto t = engine::Texture2D::Create(static_cast<int>(std::min<uint32_t>(d.texture.width, 1u << 14)),
                                       static_cast<int>(std::min<uint32_t>(d.texture.height, 1u << 14)), d.name);
    if (!t->LoadImage(d.texture.data))
      engine::Debug::LogWarning("Texture " + d.name + " of bundle " + desc_.name + " could not be decoded");
    objects_[i] = t;
  }
  for (size_t i = 0; i < desc_.objects.size(); ++i) {
    const ObjectDesc& d = desc_.objects[i];
    switch (d.kind) {
      case ObjectKind::Texture:
        break;
      case ObjectKind::Sprite: {
        const SpriteDesc& s = d.sprite;
        objects_[i] = std::make_shared<Sprite>(d.name, findTexture(s.texture),
                                               engine::Rect(s.rect[0], s.rect[1], s.rect[2], s.rect[3]),
                                               engine::Vector2(s.pivot[0], s.pivot[1]), s.pixelsPerUnit);
        break;
      }
      case ObjectKind::Material: {
        auto m = std::make_shared<Material>(d.name, d.material.shader);
        // A texture property ends up null when its reference is not found or names an object of
        // another type.
        for (const MaterialProperty& p : d.material.properties) {
          if (p.kind == MaterialProperty::Kind::Float)
            m->SetFloat(p.name, p.value[0]);
          else if (p.kind == MaterialProperty::Kind::Vector)
            m->SetColor(p.name, engine::Color(p.value[0], p.value[1], p.value[2], p.value[3]));
          else
            m->SetTexture(p.name, dynamic_cast<engine::Texture2D*>(ResolveAsset(p.texture)));
        }
        objects_[i] = m;
        break;
      }
      case ObjectKind::Text:
        objects_[i] = std::make_shared<TextAsset>(d.name, d.bytes);
        break;
      case ObjectKind::Font:
        objects_[i] = std::make_shared<Font>(d.name, d.bytes);
        break;
      case ObjectKind::Audio:
        // A clip that does not decode is left out; the rest of the bundle loads.
        try {
          objects_[i] = AudioClip::Decode(d.name, d.audio.data);
        } catch (const engine::AudioDecodeError& e) {
          engine::Debug::LogError(std::string(e.what()) + " (bundle " + desc_.name + ")");
        }
        break;
      case ObjectKind::Template:
        break;  // after every asset of the bundle exists
    }
  }
  // In list order, so a template can refer to an earlier template of this bundle but finds nothing
  // for a later one.
  for (size_t i = 0; i < desc_.objects.size(); ++i)
    if (desc_.objects[i].kind == ObjectKind::Template) objects_[i] = MakeTemplate(desc_.objects[i]);
}

// Builds the whole node tree before adding components, so that a component's fields can refer to
// any node by index. The description must have at least one node, and each parent must come before
// its children, since a parent is looked up among the nodes already made.
std::shared_ptr<engine::Object> AssetBundle::MakeTemplate(const ObjectDesc& o) {
  std::vector<engine::SceneObject*> nodes;
  nodes.reserve(o.nodes.size());
  for (size_t i = 0; i < o.nodes.size(); ++i) {
    const NodeDesc& n = o.nodes[i];
    engine::SceneObject* so = engine::SceneObject::Create(n.name);
    // The root waits inactive so that nothing in the template runs.
    so->SetActive(i == 0 ? false : n.active);
    engine::Transform* t = so->GetTransform();
    if (i > 0) t->SetParent(nodes[static_cast<size_t>(n.parent)]->GetTransform(), false);
    t->SetLocalPosition({n.position[0], n.position[1], n.position[2]});
    t->SetLocalRotation({n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
    t->SetLocalScale({n.scale[0], n.scale[1], n.scale[2]});
    nodes.push_back(so);
  }
  // Keeps the root's authored active flag, which was overridden above; Instantiate applies it to
  // the copy.
  nodes[0]->AddComponent<TemplateRoot>(o.nodes[0].active);
  auto nodeAt = [&](int i) -> engine::SceneObject* {
    return i >= 0 && static_cast<size_t>(i) < nodes.size() ? nodes[static_cast<size_t>(i)] : nullptr;
  };
  auto asset = [&](const std::string& ref) { return ResolveAsset(ref); };
  for (size_t i = 0; i < o.nodes.size(); ++i) {
    for (const ComponentDesc& c : o.nodes[i].components) {
      engine::Component* comp = nodes[i]->AddComponentByName(c.type);
      if (!comp) {
        engine::Debug::LogWarning("The component type " + c.type + " on " + o.nodes[i].name + " of template " +
                                  o.name + " is unknown; it is left out");
        continue;
      }
      comp->SetEnabled(c.enabled);
      if (auto* r = dynamic_cast<RestorableComponent*>(comp)) {
        // Checked as a JSON object when the bundle was read.
        nlohmann::json fields = nlohmann::json::parse(c.fieldsJson, nullptr, false);
        r->RestoreFields(SerializedFields(fields, nodeAt, asset));
      }
    }
  }
  return std::static_pointer_cast<engine::Object>(nodes[0]->shared_from_this());
}

// The flag and the table entry go first, so lookups stop finding the bundle and a second call does
// nothing. With false the objects are not destroyed, but the bundle drops its own references
// either way.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
  if (unloaded_) return;
  unloaded_ = true;
  Forget(desc_.name, this);
  Notify(*this, Event::Closed);
  if (unloadAllLoadedObjects)
    for (auto& o : objects_)
      if (o) engine::Object::Destroy(o.get());
  // Destroyed objects stay in memory until the next frame, as every engine
  // object does, so that a pointer taken this frame does not dangle.
  engine::Runtime::PostToMain([gone = std::move(objects_)] {});
  objects_.clear();
  engine::Object::Destroy(this);
}

// ------------------------------------------------------------------ instances

engine::SceneObject* Instantiate(const engine::SceneObject* original, engine::Transform* parent) {
  if (engine::IsNull(original)) return nullptr;
  engine::SceneObject* copy = engine::SceneObject::Instantiate(original, parent);
  std::unordered_map<const engine::SceneObject*, engine::SceneObject*> map;
  // Walks both trees in step and matches children by position, which relies on the copy keeping
  // the child order.
  std::function<void(const engine::SceneObject*, engine::SceneObject*)> pair = [&](const engine::SceneObject* a,
                                                                                 engine::SceneObject* b) {
    map[a] = b;
    const auto& ca = a->GetTransform()->Children();
    const auto& cb = b->GetTransform()->Children();
    for (size_t i = 0; i < ca.size() && i < cb.size(); ++i) pair(ca[i]->GetSceneObject(), cb[i]->GetSceneObject());
  };
  pair(original, copy);
  // A node outside the copied tree is returned unchanged, so references leading out of the
  // template survive.
  auto remap = [&](engine::SceneObject* n) -> engine::SceneObject* {
    auto it = map.find(n);
    return it == map.end() ? n : it->second;
  };
  for (auto& [from, to] : map)
    for (engine::Component* c : to->Components())
      if (auto* r = dynamic_cast<RestorableComponent*>(c)) r->RemapNodes(remap);
  // Comes after the remapping, so that a root activated here already refers to its own nodes.
  if (auto* root = original->GetComponent<TemplateRoot>()) copy->SetActive(root->AuthoredActive());
  return copy;
}

}  // namespace content
