/*
 * Stores material properties under integer ids instead of names. Shader hands out the ids from one
 * process-wide table behind a mutex, while each Material keeps its own short list of properties,
 * searched by id. Setters go through Slot, which finds or adds the entry and sets its kind;
 * getters go through Find and fall back to zero or null. The list itself has no lock.
 */
#include <mutex>
#include <unordered_map>

#include "platform/content/assets.h"

namespace content {

namespace {

// The process-wide table of property names; materials may be made on
// loader threads, so it is guarded.
struct PropertyTable {
  std::mutex mu;
  std::unordered_map<std::string, int> ids;
  // The placeholder makes the first real name get id 1.
  std::vector<std::string> names{""};  // names[id]; id 0 is never handed out
};

PropertyTable& Table() {
  static PropertyTable t;
  return t;
}

}  // namespace

int Shader::PropertyToID(std::string_view name) {
  PropertyTable& t = Table();
  std::lock_guard lock(t.mu);
  // The size before the append is the next free id; for a known name try_emplace ignores it and
  // the old id is returned. Both containers must grow under the same lock to stay in step.
  auto [it, added] = t.ids.try_emplace(std::string(name), static_cast<int>(t.names.size()));
  if (added) t.names.emplace_back(name);
  return it->second;
}

std::string Shader::PropertyName(int id) {
  PropertyTable& t = Table();
  std::lock_guard lock(t.mu);
  // Returns a copy made under the lock, since another thread's append may move the strings.
  // Unknown ids give an empty string.
  return id > 0 && static_cast<size_t>(id) < t.names.size() ? t.names[static_cast<size_t>(id)] : std::string();
}

Material::Prop* Material::Find(int id) {
  for (auto& p : props_)
    if (p.id == id) return &p;
  return nullptr;
}
const Material::Prop* Material::Find(int id) const { return const_cast<Material*>(this)->Find(id); }

// The reference points into props_ and is good only until the next property is added, so setters
// use it at once.
Material::Prop& Material::Slot(int id, Kind kind) {
  Prop* p = Find(id);
  if (!p) {
    p = &props_.emplace_back();
    p->id = id;
  }
  p->kind = kind;
  // A property that turns into a number drops its old texture, so GetTexture no longer finds it.
  if (kind != Kind::Texture) p->texture.Reset();
  return *p;
}

float Material::GetFloat(int id) const {
  const Prop* p = Find(id);
  return p ? p->value.r : 0.0f;
}
// Clears the other channels: after SetFloat(id, 2), GetColor gives (2, 0, 0, 0).
void Material::SetFloat(int id, float v) { Slot(id, Kind::Float).value = {v, 0, 0, 0}; }

engine::Color Material::GetColor(int id) const {
  const Prop* p = Find(id);
  return p ? p->value : engine::Color(0, 0, 0, 0);
}
void Material::SetColor(int id, engine::Color c) { Slot(id, Kind::Vector).value = c; }

engine::Vector4 Material::GetVector(int id) const {
  engine::Color c = GetColor(id);
  return {c.r, c.g, c.b, c.a};
}
void Material::SetVector(int id, engine::Vector4 v) { SetColor(id, {v.x, v.y, v.z, v.w}); }

engine::Texture2D* Material::GetTexture(int id) const {
  const Prop* p = Find(id);
  return p ? p->texture.Get() : nullptr;
}
void Material::SetTexture(int id, engine::Texture2D* t) {
  Prop& p = Slot(id, Kind::Texture);
  // Leaves no old number behind for GetFloat or GetColor to return.
  p.value = {0, 0, 0, 0};
  p.texture = engine::Handle<engine::Texture2D>(t);
}

std::vector<std::string> Material::PropertyNames() const {
  std::vector<std::string> out;
  for (auto& p : props_) out.push_back(Shader::PropertyName(p.id));
  return out;
}

}  // namespace content
