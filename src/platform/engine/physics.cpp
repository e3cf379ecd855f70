/*
 * Keeps the enabled colliders of the current runtime, answers ray and overlap queries on them, and
 * reports when trigger overlaps begin and end. OnEnable lists a collider and installs
 * UpdateTriggers as a frame system; OnDisable takes it out and ends its overlaps. UpdateTriggers
 * compares the pairs overlapping now with those kept from its last run and sends the difference to
 * the handlers on both scene objects. Shapes are converted to world space afresh for each test.
 */
#include "platform/engine/physics.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/engine/runtime.h"

namespace engine {

namespace {

// Enabled colliders, in order of enabling, and the overlapping trigger pairs.
struct World {
  Runtime* owner = nullptr;
  std::vector<Collider*> colliders;
  std::vector<std::pair<Collider*, Collider*>> pairs;  // ordered by instance id within a pair
};
World& TheWorld() {
  static World w;
  Runtime* rt = Runtime::Current();
  // Another runtime starts with an empty world, since the raw pointers belong to the former one's
  // colliders.
  if (w.owner != rt) w = World{rt, {}, {}};
  return w;
}

// An oriented box in world space.
struct Obb {
  Vector3 center, axis[3], half;
};

Obb WorldBox(const BoxCollider& b) {
  Transform* t = b.GetTransform();
  Matrix4x4 m = t->LocalToWorldMatrix();
  Obb o;
  o.center = m.MultiplyPoint(b.Center());
  Vector3 hs = b.Size() * 0.5f;
  float h[3] = {hs.x, hs.y, hs.z};
  Vector3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float out[3];
  for (int i = 0; i < 3; ++i) {
    Vector3 a = m.MultiplyVector(unit[i]);
    float len = a.Magnitude();
    // The image of a unit axis has the scale as its length: size 2 under scale 3 gives a half
    // extent of 1 * 3 = 3. A collapsed axis can't be normalised, so it falls back to the unit axis
    // with a half extent near zero.
    o.axis[i] = len > 1e-9f ? a / len : unit[i];
    out[i] = std::fabs(h[i] * len);
  }
  o.half = {out[0], out[1], out[2]};
  return o;
}

void WorldSphere(const SphereCollider& s, Vector3& center, float& radius) {
  Transform* t = s.GetTransform();
  center = t->TransformPoint(s.Center());
  Vector3 ls = t->LossyScale();
  // The largest scale keeps the shape a sphere: radius 0.5 under scale (1, -4, 2) becomes 2.
  radius = s.Radius() * std::max({std::fabs(ls.x), std::fabs(ls.y), std::fabs(ls.z)});
}

float HalfOf(const Obb& o, int i) { return i == 0 ? o.half.x : i == 1 ? o.half.y : o.half.z; }

// Walks from the centre along each axis, no further than the half extent; for a point inside the
// box nothing is clamped.
Vector3 ClosestPoint(const Obb& o, Vector3 p) {
  Vector3 d = p - o.center, q = o.center;
  for (int i = 0; i < 3; ++i) {
    float dist = std::clamp(Vector3::Dot(d, o.axis[i]), -HalfOf(o, i), HalfOf(o, i));
    q += o.axis[i] * dist;
  }
  return q;
}

// Separating-axis test over 15 directions: three face normals of each box and the nine cross
// products of their edges. One direction with a gap proves the boxes apart. Touching boxes
// overlap, as the comparison is strict.
bool BoxBox(const Obb& a, const Obb& b) {
  Vector3 t = b.center - a.center;
  auto sep = [&](Vector3 l) {
    // Parallel edges give a cross product near zero, which can't separate anything.
    if (l.SqrMagnitude() < 1e-10f) return false;
    float ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += HalfOf(a, i) * std::fabs(Vector3::Dot(a.axis[i], l));
      rb += HalfOf(b, i) * std::fabs(Vector3::Dot(b.axis[i], l));
    }
    return std::fabs(Vector3::Dot(t, l)) > ra + rb;
  };
  for (int i = 0; i < 3; ++i)
    if (sep(a.axis[i]) || sep(b.axis[i])) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (sep(Vector3::Cross(a.axis[i], b.axis[j]))) return false;
  return true;
}

void Deliver(Collider* to, Collider* other, bool enter) {
  SceneObject* so = to->GetSceneObject();
  if (!so) return;
  for (Component* c : so->Components()) {
    auto* h = dynamic_cast<TriggerHandler*>(c);
    if (!h || !c->IsActiveAndEnabled()) continue;
    Runtime::Guard(enter ? "OnTriggerEnter" : "OnTriggerExit", [&] {
      if (enter) h->OnTriggerEnter(other);
      else h->OnTriggerExit(other);
    });
  }
}

// One order for a pair, so that ids (7, 3) and (3, 7) compare equal between frames even after
// re-enabling changes the list order.
std::pair<Collider*, Collider*> Ordered(Collider* a, Collider* b) {
  return a->InstanceId() < b->InstanceId() ? std::make_pair(a, b) : std::make_pair(b, a);
}

}  // namespace

void Collider::OnEnable() {
  World& w = TheWorld();
  // Listed once: a second entry would report the collider's overlaps twice.
  if (std::find(w.colliders.begin(), w.colliders.end(), this) == w.colliders.end()) w.colliders.push_back(this);
  if (Runtime* rt = Runtime::Current())
    rt->InstallFrameSystem("physics.triggers", Runtime::FramePhase::BeforeUpdate, [] { Physics::UpdateTriggers(); });
}

void Collider::OnDisable() {
  // Disabling, destroying or deactivating ends every overlap at once, while
  // both objects can still be named.
  World& w = TheWorld();
  std::erase(w.colliders, this);
  std::vector<std::pair<Collider*, Collider*>> ended;
  std::erase_if(w.pairs, [&](auto& p) {
    bool mine = p.first == this || p.second == this;
    if (mine) ended.push_back(p);
    return mine;
  });
  // The pairs have left the world before the first callback, so a callback that disables the other
  // collider does not end them again.
  for (auto& [a, b] : ended) {
    Deliver(a, b, false);
    Deliver(b, a, false);
  }
}

float BoxCollider::IntersectRay(const Ray& r) const {
  Obb o = WorldBox(*this);
  float tmin = 0, tmax = 1e30f;
  Vector3 d = o.center - r.origin;
  for (int i = 0; i < 3; ++i) {
    float e = Vector3::Dot(o.axis[i], d), f = Vector3::Dot(o.axis[i], r.direction), h = HalfOf(o, i);
    if (std::fabs(f) > 1e-9f) {
      // Each axis narrows the stretch of ray inside the box. A box 10 ahead with half extent 1
      // gives e = 10 and f = 1, so 11 and 9, swapped to enter at 9 and leave at 11. As tmin starts
      // at 0, a ray starting inside hits at 0.
      float t1 = (e + h) / f, t2 = (e - h) / f;
      if (t1 > t2) std::swap(t1, t2);
      tmin = std::max(tmin, t1);
      tmax = std::min(tmax, t2);
      if (tmin > tmax) return -1;
    } else if (-e - h > 0 || -e + h < 0) {
      return -1;
    }
  }
  return tmin;
}

float SphereCollider::IntersectRay(const Ray& r) const {
  Vector3 c;
  float rad;
  WorldSphere(*this, c, rad);
  Vector3 m = r.origin - c;
  float b = Vector3::Dot(m, r.direction), cc = Vector3::Dot(m, m) - rad * rad;
  if (cc > 0 && b > 0) return -1;
  // Relies on a unit direction. A sphere of radius 2 centred 10 ahead gives b = -10, cc = 96, disc
  // = 4 and a hit at 8; a start inside gives 0.
  float disc = b * b - cc;
  if (disc < 0) return -1;
  return std::max(0.0f, -b - std::sqrt(disc));
}

// A setting added to the class must be copied here too; the world's list and overlaps are not
// carried over.
std::shared_ptr<Component> BoxCollider::Clone() const {
  auto c = std::make_shared<BoxCollider>();
  c->isTrigger_ = isTrigger_;
  c->center_ = center_;
  c->size_ = size_;
  return c;
}

std::shared_ptr<Component> SphereCollider::Clone() const {
  auto c = std::make_shared<SphereCollider>();
  c->isTrigger_ = isTrigger_;
  c->center_ = center_;
  c->radius_ = radius_;
  return c;
}

void Collider::RestoreFields(const SerializedFields& fields) {
  isTrigger_ = ReadBool(fields.Json(), "isTrigger", isTrigger_);
  center_ = ReadVector3(fields.Json(), "center", center_);
}

std::optional<FieldDecls> Collider::RestoredFields() const {
  return FieldDecls{{"isTrigger"}, {"center"}};
}

void BoxCollider::RestoreFields(const SerializedFields& fields) {
  Collider::RestoreFields(fields);
  size_ = ReadVector3(fields.Json(), "size", size_);
}

std::optional<FieldDecls> BoxCollider::RestoredFields() const {
  return WithFields(*Collider::RestoredFields(), {{"size"}});
}

void SphereCollider::RestoreFields(const SerializedFields& fields) {
  Collider::RestoreFields(fields);
  radius_ = ReadFloat(fields.Json(), "radius", radius_);
}

std::optional<FieldDecls> SphereCollider::RestoredFields() const {
  return WithFields(*Collider::RestoredFields(), {{"radius"}});
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) {
  hit = {};
  bool any = false;
  for (Collider* c : TheWorld().colliders) {
    if (!c->IsActiveAndEnabled()) continue;
    float d = c->IntersectRay(ray);
    // A negative distance is a miss. At equal distances the collider listed first wins, and
    // triggers are hit too.
    if (d >= 0 && d <= maxDistance && (!any || d < hit.distance)) {
      any = true;
      hit = {c, ray.GetPoint(d), d};
    }
  }
  return any;
}

bool Physics::Overlap(const Collider& a, const Collider& b) {
  auto* sa = dynamic_cast<const SphereCollider*>(&a);
  auto* sb = dynamic_cast<const SphereCollider*>(&b);
  if (sa && sb) {
    Vector3 ca, cb;
    float ra, rb;
    WorldSphere(*sa, ca, ra);
    WorldSphere(*sb, cb, rb);
    return (ca - cb).SqrMagnitude() <= (ra + rb) * (ra + rb);
  }
  if (sa || sb) {
    const SphereCollider& s = sa ? *sa : *sb;
    const auto& box = dynamic_cast<const BoxCollider&>(sa ? b : a);
    Vector3 c;
    float r;
    WorldSphere(s, c, r);
    return (ClosestPoint(WorldBox(box), c) - c).SqrMagnitude() <= r * r;
  }
  return BoxBox(WorldBox(dynamic_cast<const BoxCollider&>(a)), WorldBox(dynamic_cast<const BoxCollider&>(b)));
}

void Physics::UpdateTriggers() {
  World& w = TheWorld();
  std::vector<Collider*> cs;
  for (Collider* c : w.colliders)
    if (c->IsActiveAndEnabled()) cs.push_back(c);
  std::vector<std::pair<Collider*, Collider*>> now;
  for (size_t i = 0; i < cs.size(); ++i)
    for (size_t j = i + 1; j < cs.size(); ++j) {
      if (!cs[i]->IsTrigger() && !cs[j]->IsTrigger()) continue;
      if (cs[i]->GetSceneObject() == cs[j]->GetSceneObject()) continue;
      if (Overlap(*cs[i], *cs[j])) now.push_back(Ordered(cs[i], cs[j]));
    }
  std::vector<std::pair<Collider*, Collider*>> entered, left;
  for (auto& p : now)
    if (std::find(w.pairs.begin(), w.pairs.end(), p) == w.pairs.end()) entered.push_back(p);
  for (auto& p : w.pairs)
    if (std::find(now.begin(), now.end(), p) == now.end()) left.push_back(p);
  // Stored before the callbacks so that OnDisable edits the current pairs; those in left are
  // already out and can't end twice.
  w.pairs = now;
  // Callbacks may disable colliders, which ends their pairs there and then.
  auto alive = [&](const std::pair<Collider*, Collider*>& p) {
    return std::find(w.pairs.begin(), w.pairs.end(), p) != w.pairs.end();
  };
  for (auto& [a, b] : left) {
    Deliver(a, b, false);
    Deliver(b, a, false);
  }
  for (auto& p : entered) {
    if (!alive(p)) continue;
    Deliver(p.first, p.second, true);
    // The first callback may have disabled either collider; OnDisable has then already ended the
    // pair, and an enter sent now would have no exit after it.
    if (alive(p)) Deliver(p.second, p.first, true);
  }
}

size_t Physics::EnabledColliderCount() { return TheWorld().colliders.size(); }

void RegisterPhysicsComponents() {
  ComponentRegistry::Register(BoxCollider::kTypeName, [] { return engine::MakeComponent<BoxCollider>(); });
  ComponentRegistry::Register(SphereCollider::kTypeName, [] { return engine::MakeComponent<SphereCollider>(); });
}

}  // namespace engine
