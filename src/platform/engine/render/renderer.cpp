/*
 * Gathers what a frame draws and sends it to a backend in as few calls as the drawing order
 * allows. Quads, meshes and lines wait in separate buffers, but one kind at a time: pending_ names
 * it, and a draw of another kind, or a change of viewport, camera or depth test, sends it first
 * through Flush. Quads may move forward past earlier draws, which FootprintOf and Touches permit
 * by comparing pixel rectangles; meshes and lines merge with their direct neighbours alone.
 * Counters build up in current_ and are published when EndFrame runs. The matrix builders store
 * m[column][row] and multiply column vectors, which FootprintOf relies on too.
 */
#include "platform/engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace engine::render {

namespace {

// Both lookups scan this table. A kind without a row here gets an empty name from ShaderName and
// can't be reached by name through ShaderFor.
constexpr std::pair<ShaderKind, const char*> kShaderNames[] = {
    {ShaderKind::UnlitColor, "Unlit/Color"},
    {ShaderKind::UnlitTexture, "Unlit/Texture"},
    {ShaderKind::UnlitTransparent, "Unlit/Transparent"},
    {ShaderKind::UIDefault, "UI/Default"},
    {ShaderKind::EmojiText, "UI/EmojiText"},
    {ShaderKind::FogGrid, "Fog/Grid"},
    {ShaderKind::FogBox, "Fog/Box"},
    {ShaderKind::FogBoxCircle, "Fog/BoxCircle"},
};

// Frame counters still work with this backend because Renderer counts calls and triangles itself.
// Texture uploads stay 0, as TakeTextureUploads is left at its default.
class NullBackend final : public RenderBackend {
 public:
  const char* Name() const override { return "null"; }
  void BeginFrame(int, int) override {}
  void SetViewport(int, int, int, int) override {}
  void Clear(Color, bool, bool) override {}
  void SetCamera(const Matrix4x4&, const Matrix4x4&) override {}
  void DrawMesh(const Mesh&, const content::Material&, ShaderKind, const Matrix4x4&) override {}
  void DrawQuads(std::span<const UIVertex>, const content::Material*, ShaderKind, Texture2D*,
                 const ClipState&) override {}
  void DrawMeshBatch(std::span<const UIVertex>, std::span<const uint32_t>, ShaderKind, Texture2D*) override {}
  void DrawLines(std::span<const LineVertex>) override {}
  void EndFrame() override {}
  std::shared_ptr<Texture2D> ReadPixels() override { return nullptr; }
};

// The id is looked up at the first call and then kept, so draws don't repeat the string lookup.
int MainTexId() {
  static const int id = content::Shader::PropertyToID("_MainTex");
  return id;
}

int ColorId() {
  static const int id = content::Shader::PropertyToID("_Color");
  return id;
}

// The shaders whose meshes merge: they read "_Color" and "_MainTex" alone.
bool MergesMeshes(ShaderKind k) {
  return k == ShaderKind::UnlitColor || k == ShaderKind::UnlitTexture || k == ShaderKind::UnlitTransparent;
}

// Locking weak_from_this gives an empty pointer for an object that no shared_ptr owns, where
// shared_from_this would throw. In that case nothing here prolongs the object's life until the
// flush.
std::shared_ptr<const Object> KeepAlive(const Object* o) { return o ? o->weak_from_this().lock() : nullptr; }

}  // namespace

const char* ShaderName(ShaderKind k) {
  for (auto& [kind, name] : kShaderNames)
    if (kind == k) return name;
  return "";
}

ShaderKind ShaderFor(const std::string& name, bool ui) {
  for (auto& [kind, n] : kShaderNames)
    if (name == n) return kind;
  return ui ? ShaderKind::UIDefault : ShaderKind::UnlitTransparent;
}

// Defined by exclusion, so a newly added kind counts as blended until it is named here.
bool IsTransparent(ShaderKind k) { return k != ShaderKind::UnlitColor && k != ShaderKind::UnlitTexture; }

// The field of view is vertical. Dividing by 360 halves the angle while turning it into radians:
// 90 degrees gives tan(45°) = 1 and f = 1. The view looks along -z, so with zNear 1 and zFar 3 a
// point at z = -1 lands on depth -1 and one at z = -3 on depth 1.
Matrix4x4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar) {
  Matrix4x4 p;
  const float f = 1.0f / std::tan(fovYDegrees * 3.14159265358979f / 360.0f);
  p.m[0][0] = f / aspect;
  p.m[1][1] = f;
  p.m[2][2] = (zFar + zNear) / (zNear - zFar);
  p.m[2][3] = -1;
  p.m[3][2] = 2 * zFar * zNear / (zNear - zFar);
  // Clears the 1 of the identity matrix, so that w is exactly -z.
  p.m[3][3] = 0;
  return p;
}

Matrix4x4 Orthographic(float left, float right, float bottom, float top, float zNear, float zFar) {
  Matrix4x4 p;
  p.m[0][0] = 2 / (right - left);
  p.m[1][1] = 2 / (top - bottom);
  p.m[2][2] = -2 / (zFar - zNear);
  p.m[3][0] = -(right + left) / (right - left);
  p.m[3][1] = -(top + bottom) / (top - bottom);
  p.m[3][2] = -(zFar + zNear) / (zFar - zNear);
  return p;
}

// The inverse is applied first and leaves forward at +z; the flip then negates z. A point 5 units
// ahead gets z = -5, from which Perspective makes w = 5.
Matrix4x4 ViewFromCamera(const Matrix4x4& cameraToWorld) {
  Matrix4x4 flip;
  flip.m[2][2] = -1;
  return flip * cameraToWorld.Inverse();
}

// `eye` and `target` must differ and `up` must not be parallel to the view direction, or a cross
// product or normalisation has no direction to work with. `u` needs no normalising, being the
// product of two perpendicular unit vectors.
Matrix4x4 LookAt(Vector3 eye, Vector3 target, Vector3 up) {
  const Vector3 f = (target - eye).Normalized();
  const Vector3 r = Vector3::Cross(up, f).Normalized();
  const Vector3 u = Vector3::Cross(f, r);
  Matrix4x4 pose;  // camera to world: columns right, up, forward, position
  const Vector3 cols[4] = {r, u, f, eye};
  for (int c = 0; c < 4; ++c) {
    pose.m[c][0] = cols[c].x;
    pose.m[c][1] = cols[c].y;
    pose.m[c][2] = cols[c].z;
  }
  return ViewFromCamera(pose);
}

// For 800 x 600, pixel position (0, 0) maps to (-1, -1), (400, 300) to the centre and (800, 600)
// to (1, 1).
Matrix4x4 ScreenSpace(int width, int height) {
  return Orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1000, 1000);
}

Renderer::Renderer(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {}

std::unique_ptr<Renderer> Renderer::CreateNull() { return std::make_unique<Renderer>(std::make_unique<NullBackend>()); }

void Renderer::BeginFrame(int width, int height, Color clear) {
  // A frame left open is finished first, so its draws are sent and its counters reach last_ before
  // current_ is reset.
  if (inFrame_) EndFrame();
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  current_ = {};
  clip_ = {};
  viewProj_ = {};
  inFrame_ = true;
  backend_->BeginFrame(width_, height_);
  uiDepthTest_ = false;
  // Told to the backend directly, because SetUIDepthTest returns early when the flag already has
  // the wanted value.
  backend_->SetQuadDepthTest(false);
  SetViewport(0, 0, width_, height_);
  backend_->Clear(clear, true, true);
}

void Renderer::SetViewport(int x, int y, int width, int height) {
  // Pending geometry belongs to the old viewport, and the footprints of its quads were computed
  // with it.
  Flush();
  viewport_[0] = x, viewport_[1] = y, viewport_[2] = std::max(width, 0), viewport_[3] = std::max(height, 0);
  backend_->SetViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

void Renderer::Clear(Color color, bool clearColor, bool clearDepth) {
  Flush();
  backend_->Clear(color, clearColor, clearDepth);
}

void Renderer::SetCamera(const Matrix4x4& view, const Matrix4x4& projection) {
  Flush();
  // Kept for FootprintOf, which projects quads on the CPU with the same camera the backend uses.
  viewProj_ = projection * view;
  backend_->SetCamera(view, projection);
}

void Renderer::DrawMesh(const Mesh& mesh, const content::Material& material, const Matrix4x4& model) {
  if (!inFrame_ || mesh.Triangles().empty()) return;
  const ShaderKind shader = ShaderFor(material.ShaderName(), false);
  const auto& pos = mesh.Vertices();
  // A mesh that can't merge is drawn at once, after a flush that keeps it behind what was drawn
  // before it.
  if (!batching_ || !MergesMeshes(shader) || pos.size() > kBatchedMeshVertices) {
    Flush();
    backend_->DrawMesh(mesh, material, shader, model);
    current_.drawCalls++;
    current_.triangles += static_cast<int>(mesh.Triangles().size() / 3);
    return;
  }
  // Unlit/Color gets no texture in the key, so that materials differing in "_MainTex" still share
  // a run.
  Texture2D* texture = shader == ShaderKind::UnlitColor ? nullptr : material.GetTexture(MainTexId());
  if (IsNull(texture)) texture = nullptr;
  if (pending_ != Pending::Meshes || shader != meshShader_ || texture != meshTexture_) {
    Flush();
    pending_ = Pending::Meshes;
    meshShader_ = shader;
    meshTexture_ = texture;
    keepMeshTexture_ = KeepAlive(texture);
  }
  // The shaders' own default colour is white.
  const Color color = material.HasProperty(ColorId()) ? material.GetColor(ColorId()) : Color(1, 1, 1, 1);
  const auto& uv = mesh.UV();
  // Coordinates are used when there is one per vertex; otherwise each vertex gets (0, 0).
  const bool hasUV = uv.size() == pos.size();
  // Indices of a mesh count from its own first vertex. After a mesh of 4 vertices, index 2 of the
  // next one becomes 6.
  const auto base = static_cast<uint32_t>(meshVertices_.size());
  for (size_t i = 0; i < pos.size(); ++i) {
    const Vector2 t = hasUV ? uv[i] : Vector2{};
    meshVertices_.push_back({model.MultiplyPoint(pos[i]), color, t, t});
  }
  for (int32_t index : mesh.Triangles()) meshIndices_.push_back(base + static_cast<uint32_t>(index));
  meshTriangles_ += static_cast<int>(mesh.Triangles().size() / 3);
}

// Projects the vertices and returns the rectangle of pixels they may cover. The result may be too
// large, which costs a merge, but must not be too small, or overlapping draws could change order.
Renderer::Footprint Renderer::FootprintOf(std::span<const UIVertex> vertices) const {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Footprint f{kInf, kInf, -kInf, -kInf};
  const auto& m = viewProj_.m;
  for (const UIVertex& v : vertices) {
    const Vector3 p = v.position;
    const float w = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
    // Dividing by a w near zero or below would give meaningless bounds. The unlimited rectangle
    // overlaps the other draws, so this one is not moved past them. The negated test also catches
    // NaN.
    if (!(w > 1e-6f)) return {-kInf, -kInf, kInf, kInf};
    const float x = (m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0]) / w;
    const float y = (m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1]) / w;
    f.x0 = std::min(f.x0, x), f.x1 = std::max(f.x1, x);
    f.y0 = std::min(f.y0, y), f.y1 = std::max(f.y1, y);
  }
  // Clip space to frame pixels, then the pixels whose centres (at + 0.5)
  // lie inside, with a margin for the rasteriser's rounding of positions
  // to its sub-pixel grid: edges that only meet share no pixel.
  constexpr float kMargin = 1.0f / 64;
  const float sx = viewport_[2] * 0.5f, sy = viewport_[3] * 0.5f;
  // A quad from x = 10 to 20 gives ceil(9.48) = 10 and floor(19.52) = 19, so a neighbour starting
  // at 20 doesn't overlap it.
  f = {std::ceil(viewport_[0] + (f.x0 + 1) * sx - 0.5f - kMargin),
       std::ceil(viewport_[1] + (f.y0 + 1) * sy - 0.5f - kMargin),
       std::floor(viewport_[0] + (f.x1 + 1) * sx - 0.5f + kMargin),
       std::floor(viewport_[1] + (f.y1 + 1) * sy - 0.5f + kMargin)};
  if (clip_.scissor) {
    f.x0 = std::max(f.x0, static_cast<float>(clip_.x));
    f.y0 = std::max(f.y0, static_cast<float>(clip_.y));
    // The bounds are inclusive, hence the -1: a scissor at 10 of width 5 ends at pixel 14.
    f.x1 = std::min(f.x1, static_cast<float>(clip_.x + clip_.width - 1));
    f.y1 = std::min(f.y1, static_cast<float>(clip_.y + clip_.height - 1));
  }
  return f;
}

// The union of bounds rejects most misses cheaply. Past kFootprintsPerRun draws an overlap with
// the union counts as a touch, which may split a batch but can't break the order.
bool Renderer::Touches(const QuadRun& run, const Footprint& f) {
  if (!run.bounds.Overlaps(f)) return false;
  if (run.draws.size() > kFootprintsPerRun) return true;
  return std::any_of(run.draws.begin(), run.draws.end(), [&](const Footprint& d) { return d.Overlaps(f); });
}

void Renderer::DrawUIQuads(std::span<const UIVertex> vertices, const content::Material* material, Texture2D* texture,
                           const Matrix4x4* model) {
  // Rounds down to whole quads: 10 vertices give 8.
  const size_t n = vertices.size() / 4 * 4;
  if (!inFrame_ || n == 0) return;
  if (IsNull(material)) material = nullptr;
  if (IsNull(texture)) texture = nullptr;
  if (!texture && material) texture = material->GetTexture(MainTexId());
  const ShaderKind shader = material ? ShaderFor(material->ShaderName(), true) : ShaderKind::UIDefault;
  if (pending_ != Pending::Quads) {
    Flush();
    pending_ = Pending::Quads;
  }
  // The marker uv lets these quads share a batch with textured ones, since the shader draws them
  // white regardless of the bound texture.
  const bool untextured = !texture && shader == ShaderKind::UIDefault;
  staged_.assign(vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(n));
  for (UIVertex& v : staged_) {
    if (model) v.position = model->MultiplyPoint(v.position);
    if (untextured) v.uv0 = v.uv1 = {kUntexturedUV, kUntexturedUV};
  }
  // Needs the positions after the model matrix, as viewProj_ expects world space.
  const Footprint f = FootprintOf(staged_);

  // The earliest run this draw may join: past no run it touches, one of its
  // own texture before one that would take the texture on.
  QuadRun* run = nullptr;
  bool exact = false;
  if (batching_)
    for (size_t i = runCount_, searched = 0; i-- > 0 && searched < kRunsSearched; ++searched) {
      QuadRun& r = runs_[i];
      if (r.material == material && r.shader == shader && r.clip == clip_) {
        // A textured draw that has found its own texture keeps that run and leaves earlier
        // untextured ones alone. An untextured draw takes the earliest run it can reach.
        if (r.texture == texture) {
          run = &r;
          exact = true;
        } else if (shader == ShaderKind::UIDefault && (untextured || !r.texture) && !(exact && texture)) {
          run = &r;
          exact = false;
        }
      }
      if (Touches(r, f)) break;
    }
  if (!run) {
    // Slots are reused from earlier flushes, with their vectors emptied but their storage kept.
    if (runCount_ == runs_.size()) runs_.emplace_back();
    run = &runs_[runCount_++];
    run->material = material;
    run->shader = shader;
    run->clip = clip_;
    run->texture = nullptr;
    run->keepMaterial = KeepAlive(material);
    // Starting from the draw's own rectangle matters: the default all-zero one would stretch the
    // union to pixel (0, 0).
    run->bounds = f;
  }
  // A run that began untextured takes its texture here. Its earlier quads carry the marker uv and
  // stay white.
  if (texture && !run->texture) {
    run->texture = texture;
    run->keepTexture = KeepAlive(texture);
  }
  run->vertices.insert(run->vertices.end(), staged_.begin(), staged_.end());
  run->draws.push_back(f);
  run->bounds = {std::min(run->bounds.x0, f.x0), std::min(run->bounds.y0, f.y0), std::max(run->bounds.x1, f.x1),
                 std::max(run->bounds.y1, f.y1)};
  if (!batching_) Flush();
}

void Renderer::SetUIDepthTest(bool on) {
  if (on == uiDepthTest_) return;
  // Quads already waiting must go out under the old depth state.
  Flush();
  uiDepthTest_ = on;
  backend_->SetQuadDepthTest(on);
}

void Renderer::DrawLine(Vector3 a, Vector3 b, Color ca, Color cb) {
  if (!inFrame_) return;
  if (pending_ != Pending::Lines) {
    Flush();
    pending_ = Pending::Lines;
  }
  lines_.push_back({a, ca});
  lines_.push_back({b, cb});
}

void Renderer::Flush() {
  switch (pending_) {
    case Pending::Quads: FlushQuads(); break;
    case Pending::Meshes: FlushMeshes(); break;
    case Pending::Lines: FlushLines(); break;
    case Pending::None: break;
  }
  pending_ = Pending::None;
}

void Renderer::FlushQuads() {
  for (size_t i = 0; i < runCount_; ++i) {
    QuadRun& r = runs_[i];
    backend_->DrawQuads(r.vertices, r.material, r.shader, r.texture, r.clip);
    current_.drawCalls++;
    // Four vertices make two triangles, so 8 vertices count as 4.
    current_.triangles += static_cast<int>(r.vertices.size() / 2);
    r.vertices.clear();
    r.draws.clear();
    // Released after the backend call, which still uses the raw pointers. Those left in the slot
    // are overwritten when DrawUIQuads takes it again.
    r.keepMaterial.reset();
    r.keepTexture.reset();
  }
  runCount_ = 0;
}

void Renderer::FlushMeshes() {
  if (meshIndices_.empty()) return;
  backend_->DrawMeshBatch(meshVertices_, meshIndices_, meshShader_, meshTexture_);
  current_.drawCalls++;
  current_.triangles += meshTriangles_;
  meshVertices_.clear();
  meshIndices_.clear();
  meshTriangles_ = 0;
  meshTexture_ = nullptr;
  keepMeshTexture_.reset();
}

void Renderer::FlushLines() {
  if (lines_.empty()) return;
  backend_->DrawLines(lines_);
  current_.drawCalls++;
  current_.lineSegments += static_cast<int>(lines_.size() / 2);
  lines_.clear();
}

void Renderer::EndFrame() {
  if (!inFrame_) return;
  Flush();
  backend_->EndFrame();
  // Read after the flush and the backend's EndFrame, so that uploads caused by the last draws are
  // counted in this frame.
  current_.textureUploads += backend_->TakeTextureUploads();
  last_ = current_;
  inFrame_ = false;
}

}  // namespace engine::render
