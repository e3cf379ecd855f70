#include "platform/engine/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine::render {

namespace {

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
  void DrawLines(std::span<const LineVertex>) override {}
  void EndFrame() override {}
  std::shared_ptr<Texture2D> ReadPixels() override { return nullptr; }
};

int MainTexId() {
  static const int id = content::Shader::PropertyToID("_MainTex");
  return id;
}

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

bool IsTransparent(ShaderKind k) { return k != ShaderKind::UnlitColor && k != ShaderKind::UnlitTexture; }

Matrix4x4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar) {
  Matrix4x4 p;
  const float f = 1.0f / std::tan(fovYDegrees * 3.14159265358979f / 360.0f);
  p.m[0][0] = f / aspect;
  p.m[1][1] = f;
  p.m[2][2] = (zFar + zNear) / (zNear - zFar);
  p.m[2][3] = -1;
  p.m[3][2] = 2 * zFar * zNear / (zNear - zFar);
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

Matrix4x4 ViewFromCamera(const Matrix4x4& cameraToWorld) {
  Matrix4x4 flip;
  flip.m[2][2] = -1;
  return flip * cameraToWorld.Inverse();
}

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

Matrix4x4 ScreenSpace(int width, int height) {
  return Orthographic(0, static_cast<float>(width), 0, static_cast<float>(height), -1000, 1000);
}

Renderer::Renderer(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {}

std::unique_ptr<Renderer> Renderer::CreateNull() { return std::make_unique<Renderer>(std::make_unique<NullBackend>()); }

void Renderer::BeginFrame(int width, int height, Color clear) {
  if (inFrame_) EndFrame();
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  current_ = {};
  clip_ = {};
  inFrame_ = true;
  backend_->BeginFrame(width_, height_);
  uiDepthTest_ = false;
  backend_->SetQuadDepthTest(false);
  backend_->SetViewport(0, 0, width_, height_);
  backend_->Clear(clear, true, true);
}

void Renderer::SetViewport(int x, int y, int width, int height) {
  Flush();
  backend_->SetViewport(x, y, std::max(width, 0), std::max(height, 0));
}

void Renderer::Clear(Color color, bool clearColor, bool clearDepth) {
  Flush();
  backend_->Clear(color, clearColor, clearDepth);
}

void Renderer::SetCamera(const Matrix4x4& view, const Matrix4x4& projection) {
  Flush();
  backend_->SetCamera(view, projection);
}

void Renderer::DrawMesh(const Mesh& mesh, const content::Material& material, const Matrix4x4& model) {
  if (!inFrame_ || mesh.Triangles().empty()) return;
  Flush();
  backend_->DrawMesh(mesh, material, ShaderFor(material.ShaderName(), false), model);
  current_.drawCalls++;
  current_.triangles += static_cast<int>(mesh.Triangles().size() / 3);
}

void Renderer::DrawUIQuads(std::span<const UIVertex> vertices, const content::Material* material, Texture2D* texture,
                           const Matrix4x4* model) {
  const size_t n = vertices.size() / 4 * 4;
  if (!inFrame_ || n == 0) return;
  if (IsNull(material)) material = nullptr;
  if (IsNull(texture)) texture = nullptr;
  if (!texture && material) texture = material->GetTexture(MainTexId());
  const ShaderKind shader = material ? ShaderFor(material->ShaderName(), true) : ShaderKind::UIDefault;
  if (pending_ != Pending::Quads || !batching_ || material != quadMaterial_ || texture != quadTexture_ ||
      shader != quadShader_ || clip_ != quadClip_) {
    Flush();
    pending_ = Pending::Quads;
    quadMaterial_ = material;
    quadTexture_ = texture;
    quadShader_ = shader;
    quadClip_ = clip_;
    // The batch outlives this call: keep what it draws alive until it is sent.
    keepMaterial_ = material ? material->weak_from_this().lock() : nullptr;
    keepTexture_ = texture ? texture->weak_from_this().lock() : nullptr;
  }
  const size_t at = quads_.size();
  quads_.insert(quads_.end(), vertices.begin(), vertices.begin() + static_cast<std::ptrdiff_t>(n));
  if (model)
    for (size_t i = at; i < quads_.size(); ++i) quads_[i].position = model->MultiplyPoint(quads_[i].position);
  if (!batching_) Flush();
}

void Renderer::SetUIDepthTest(bool on) {
  if (on == uiDepthTest_) return;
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
  if (pending_ == Pending::Quads) FlushQuads();
  if (pending_ == Pending::Lines) FlushLines();
  pending_ = Pending::None;
}

void Renderer::FlushQuads() {
  if (quads_.empty()) return;
  backend_->DrawQuads(quads_, quadMaterial_, quadShader_, quadTexture_, quadClip_);
  current_.drawCalls++;
  current_.triangles += static_cast<int>(quads_.size() / 2);
  quads_.clear();
  quadMaterial_ = nullptr;
  quadTexture_ = nullptr;
  keepMaterial_.reset();
  keepTexture_.reset();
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
  current_.textureUploads += backend_->TakeTextureUploads();
  last_ = current_;
  inFrame_ = false;
}

}  // namespace engine::render
