#include "script/lua_util.h"

#include "platform/engine/ui/event_system.h"

#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "base/log.h"
#include "platform/engine/debug.h"
#include "platform/replay/replay.h"

namespace Core {

namespace {

engine::Transform* Tf(engine::Transform* t) {
  if (engine::IsNull(t)) throw engine::NullReferenceError("Object reference not set to an instance of an object (Transform)");
  return t;
}

// The object is checked before GetTransform runs on it; the transform that comes back is not
// checked here.
engine::Transform* Tf(engine::SceneObject* go) {
  if (engine::IsNull(go)) throw engine::NullReferenceError("Object reference not set to an instance of an object (SceneObject)");
  return go->GetTransform();
}

// A version part as a signed 32-bit decimal: white space around and a leading
// sign allowed; anything else (or overflow) reads as 0.
int ParsePart(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  if (b == e) return 0;
  bool neg = false;
  if (s[b] == '+' || s[b] == '-') {
    neg = s[b] == '-';
    ++b;
  }
  if (b == e) return 0;
  long long v = 0;
  for (size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // The limit is one above INT_MAX so that the digits of -2147483648 get through before the sign
    // is applied. Stopping here also keeps v from overflowing on a long run of digits.
    if (v > static_cast<long long>(INT_MAX) + 1) return 0;
  }
  if (neg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return 0;
  return static_cast<int>(v);
}

// Keeps empty parts, so there is at least one: "1..2" gives "1", "", "2", and ParsePart reads the
// empty one as 0.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

void LuaUtil::SetLocalPos(engine::SceneObject* go, float x, float y, float z) { Tf(go)->SetLocalPosition({x, y, z}); }
void LuaUtil::SetLocalPos(engine::Transform* t, float x, float y, float z) { Tf(t)->SetLocalPosition({x, y, z}); }
void LuaUtil::SetPos(engine::SceneObject* go, float x, float y, float z) { Tf(go)->SetPosition({x, y, z}); }
void LuaUtil::SetPos(engine::Transform* t, float x, float y, float z) { Tf(t)->SetPosition({x, y, z}); }

void LuaUtil::GetLocalPos(engine::SceneObject* go, float& x, float& y, float& z) { GetLocalPos(Tf(go), x, y, z); }
void LuaUtil::GetLocalPos(engine::Transform* t, float& x, float& y, float& z) {
  engine::Vector3 p = Tf(t)->LocalPosition();
  x = p.x, y = p.y, z = p.z;
}
void LuaUtil::GetPos(engine::SceneObject* go, float& x, float& y, float& z) { GetPos(Tf(go), x, y, z); }
void LuaUtil::GetPos(engine::Transform* t, float& x, float& y, float& z) {
  engine::Vector3 p = Tf(t)->Position();
  x = p.x, y = p.y, z = p.z;
}

void LuaUtil::SetForward(engine::Transform* transform, float dirX, float dirY, float dirZ) {
  engine::Transform* t = Tf(transform);
  engine::Vector3 f = engine::Vector3(dirX, dirY, dirZ).Normalized();
  if (f.SqrMagnitude() == 0) return;
  engine::Vector3 r = engine::Vector3::Cross({0, 1, 0}, f).Normalized();
  // Straight up or down, the cross product with world up is zero. The substitute axis follows the
  // sign of f.y so that r is +x both ways: (0,0,-1) x (0,1,0) and (0,0,1) x (0,-1,0) are both
  // (1,0,0).
  if (r.SqrMagnitude() == 0) r = engine::Vector3::Cross(f.y > 0 ? engine::Vector3{0, 0, -1} : engine::Vector3{0, 0, 1}, f).Normalized();
  engine::Vector3 u = engine::Vector3::Cross(f, r);
  // Rotation matrix with columns r, u, f, as a quaternion.
  float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
  float tr = m00 + m11 + m22;
  engine::Quaternion q;
  // The branch is chosen so that the square root stays away from zero. Facing +x has trace 1 and
  // gives (0, 0.707, 0, 0.707); facing -z has trace -1, takes the m11 branch with s = 4 and gives
  // (0, 1, 0, 0).
  if (tr > 0) {
    float s = 0.5f / std::sqrt(tr + 1);
    q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s};
  } else if (m00 > m11 && m00 > m22) {
    float s = 2 * std::sqrt(1 + m00 - m11 - m22);
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = 2 * std::sqrt(1 + m11 - m00 - m22);
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = 2 * std::sqrt(1 + m22 - m00 - m11);
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  t->SetRotation(q);
}

void LuaUtil::SetEnable(engine::Component* cc, bool value) {
  if (engine::IsNull(cc)) throw engine::NullReferenceError("Object reference not set to an instance of an object (Component)");
  cc->SetEnabled(value);
}

bool LuaUtil::LineSegmentsIntersection(engine::Vector2 p1, engine::Vector2 p2, engine::Vector2 p3, engine::Vector2 p4,
                                       engine::Vector2& intersection) {
  intersection = {0, 0};
  // d is the cross product of the two directions; zero means parallel, and overlapping collinear
  // segments return false too. u runs along p3-p4 and v along p1-p2, with 0 and 1 included, so
  // touching end points count. For (0,0)-(2,2) and (0,2)-(2,0), d is -8, u and v are 0.5 and the
  // point is (1,1).
  float d = (p2.x - p1.x) * (p4.y - p3.y) - (p2.y - p1.y) * (p4.x - p3.x);
  if (d == 0.0f) return false;
  float u = ((p3.x - p1.x) * (p2.y - p1.y) - (p3.y - p1.y) * (p2.x - p1.x)) / d;
  if (u > 1.0f || u < 0.0f) return false;
  float v = ((p3.x - p1.x) * (p4.y - p3.y) - (p3.y - p1.y) * (p4.x - p3.x)) / d;
  if (v > 1.0f || v < 0.0f) return false;
  intersection = p1 + (p2 - p1) * v;
  return true;
}

bool LuaUtil::CheckPointOnGameObject(engine::Vector2 point, engine::SceneObject* go) {
  ui::EventSystem* es = ui::EventSystem::Current();
  if (!es || engine::IsNull(go)) return false;
  std::vector<ui::RaycastResult> hits;
  es->RaycastAll(point, hits);
  // Only the front hit counts: `go` covered by another object, even its own child, gives false.
  return !hits.empty() && hits.front().Object() == go;
}

std::string LuaUtil::GetGuid() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }()};
  uint64_t hi = 0, lo = 0;
  if (replay::On()) {  // the random bits are kept by the recorder
    hi = static_cast<uint64_t>(replay::Int(replay::Door::Guid, [] { return static_cast<int64_t>(gen()); }));
    lo = static_cast<uint64_t>(replay::Int(replay::Door::Guid, [] { return static_cast<int64_t>(gen()); }));
  } else {
    hi = gen();
    lo = gen();
  }
  hi = (hi & ~0xF000ull) | 0x4000ull;                                // version 4
  lo = (lo & ~0xC000000000000000ull) | 0x8000000000000000ull;        // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

int64_t LuaUtil::RoundNanosToMillis(int64_t ns) {
  int64_t q = ns / 1000000, r = ns % 1000000;
  // Division truncates toward zero, so a negative time is moved to the floor with a remainder of 0
  // to 999999: -1 ns becomes q = -1, r = 999999 and then rounds to 0.
  if (r < 0) {
    r += 1000000;
    --q;
  }
  // 1500000 ns has an odd q of 1 and goes to 2; 2500000 has q = 2 and stays.
  if (r > 500000 || (r == 500000 && (q & 1))) ++q;
  return q;
}

int64_t LuaUtil::GetTimeStampMS() {
  auto read = [] {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return RoundNanosToMillis(ns.count());
  };
  return replay::On() ? replay::Int(replay::Door::WallClock, read) : read();
}

int LuaUtil::CompareVersion(const NullableString& ver1, const NullableString& ver2) {
  bool e1 = !ver1 || ver1->empty(), e2 = !ver2 || ver2->empty();
  if (e1) return e2 ? 0 : -1;
  if (e2) return 1;
  std::vector<std::string> a = Split(*ver1), b = Split(*ver2);
  // Parts compare as numbers, so "1.10" is above "1.9". If the shared parts tie, the shorter
  // version is lower: "1.2" is below "1.2.0".
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = ParsePart(a[i]), y = ParsePart(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Only null gets the default text; an empty string is logged as it is.
void LuaUtil::TestHostErrorLog(const NullableString& log) { Log::ErrorLog(log ? *log : std::string("Test host error log")); }

void LuaUtil::TestHostCrash() {
  throw engine::NullReferenceError("Object reference not set to an instance of an object");
}

}  // namespace Core
