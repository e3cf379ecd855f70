// The renderer: what a frame draws (meshes with materials, UI quads, line
// segments) handed to a backend, the null one (counts only) or the OpenGL ES
// one (gl_backend.h). The renderer batches UI quads and keeps the counters;
// the backend only draws what it is given.
//
// A frame, as the scene walk issues it:
//   r.BeginFrame(w, h, clear);
//   per camera: r.SetViewport(...); r.Clear(...); r.SetCamera(view, proj);
//               r.DrawMesh(...)...; r.DrawUIQuads(...)...; r.DrawLine(...)...
//               (world-space canvases between SetUIDepthTest(true) and (false))
//   r.EndFrame();  then r.LastFrame() has the counters, r.ReadPixels() the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/mesh.h"
#include "platform/engine/texture.h"

namespace engine::render {

// A backend that cannot start (no EGL display, no context, ...).
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One vertex of a UI quad; quads are four vertices in cyclic order (the text
// generator's TL, TR, BR, BL or the emoji quads' BL, BR, TR, TL).
// uv1 is the second texture coordinate set: the emoji text shader reads a
// quad as an emoji when uv0 differs from uv1 (see docs/render.md).
struct UIVertex {
  Vector3 position;
  Color color{1, 1, 1, 1};
  Vector2 uv0;
  Vector2 uv1;
};

struct LineVertex {
  Vector3 position;
  Color color{1, 1, 1, 1};
};

// Where UI quads may draw: inside a scissor rectangle (the UI's rect
// masks) and against the stencil buffer (its masks by a graphic's shape).
// The stencil starts at 0 wherever the depth buffer is cleared.
struct ClipState {
  enum class Stencil : uint8_t {
    Off,     // no stencil test
    Inside,  // draws where the stencil equals `level`
    Push,    // draws where it equals level - 1 and raises it there to `level`
    Pop,     // draws where it equals `level` and lowers it there by one
  };
  bool scissor = false;
  int x = 0, y = 0, width = 0, height = 0;  // the scissor, frame pixels, origin bottom left
  Stencil stencil = Stencil::Off;
  int level = 0;
  // Off for a mask that only marks the stencil. Push and Pop leave out
  // fragments of zero alpha, so that a mask takes its graphic's shape.
  bool colorWrite = true;
  bool operator==(const ClipState&) const = default;
};

struct FrameStats {
  int drawCalls = 0;
  int triangles = 0;
  int lineSegments = 0;
  int textureUploads = 0;
};

// The built-in shaders; materials name them (ShaderName) and unknown names
// fall back as ShaderFor says.
enum class ShaderKind {
  UnlitColor,
  UnlitTexture,
  UnlitTransparent,
  UIDefault,
  EmojiText,
  FogGrid,
  FogBox,
  FogBoxCircle,
};
const char* ShaderName(ShaderKind k);
// The shader for a material's shader name; unknown names give
// UnlitTransparent for meshes and UIDefault for UI quads.
ShaderKind ShaderFor(const std::string& name, bool ui);
// Opaque shaders draw without blending and write depth; the others blend.
bool IsTransparent(ShaderKind k);

// Camera matrices. Cameras look along their own +z with y up (left-handed
// world, as the scene's transforms are); ViewFromCamera turns a camera's
// local-to-world matrix into the view matrix for the right-handed clip space
// of the projections below.
Matrix4x4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar);
Matrix4x4 Orthographic(float left, float right, float bottom, float top, float zNear, float zFar);
Matrix4x4 ViewFromCamera(const Matrix4x4& cameraToWorld);
// The view matrix of a camera at `eye` looking at `target`.
Matrix4x4 LookAt(Vector3 eye, Vector3 target, Vector3 up);
// Screen pixels, origin bottom left, as the view-projection of overlay UI.
Matrix4x4 ScreenSpace(int width, int height);

// What a backend implements. Calls arrive between BeginFrame and EndFrame,
// with UI quads already batched.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual const char* Name() const = 0;
  virtual void BeginFrame(int width, int height) = 0;
  virtual void SetViewport(int x, int y, int width, int height) = 0;
  virtual void Clear(Color color, bool clearColor, bool clearDepth) = 0;
  virtual void SetCamera(const Matrix4x4& view, const Matrix4x4& projection) = 0;
  // `material` is null for a UI batch without a material.
  virtual void DrawMesh(const Mesh& mesh, const content::Material& material, ShaderKind shader,
                        const Matrix4x4& model) = 0;
  virtual void DrawQuads(std::span<const UIVertex> vertices, const content::Material* material, ShaderKind shader,
                         Texture2D* texture, const ClipState& clip) = 0;
  // Depth testing of the quads that follow (off when a frame begins).
  virtual void SetQuadDepthTest(bool on) { (void)on; }
  virtual void DrawLines(std::span<const LineVertex> vertices) = 0;
  virtual void EndFrame() = 0;
  // The last frame as RGBA rows from the top; null when the backend has no
  // pixels (the null backend).
  virtual std::shared_ptr<Texture2D> ReadPixels() = 0;
  // Textures sent to the GPU since the last call.
  virtual int TakeTextureUploads() { return 0; }
};

class Renderer {
 public:
  explicit Renderer(std::unique_ptr<RenderBackend> backend);
  // The null renderer: draws nothing, counts everything.
  static std::unique_ptr<Renderer> CreateNull();
  // OpenGL ES 3 through EGL without a surface; throws RenderError when no
  // display or context can be had.
  static std::unique_ptr<Renderer> CreateGL();

  const char* BackendName() const { return backend_->Name(); }
  RenderBackend& Backend() { return *backend_; }
  // Batching of consecutive UI quads that share material and texture (on by default).
  void SetBatching(bool on) { batching_ = on; }

  // Starts a frame of width x height pixels (at least 1 each), cleared to
  // `clear` with the viewport the whole frame.
  void BeginFrame(int width, int height, Color clear);
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetViewport(int x, int y, int width, int height);
  void Clear(Color color, bool clearColor = true, bool clearDepth = true);
  void SetCamera(const Matrix4x4& view, const Matrix4x4& projection);

  void DrawMesh(const Mesh& mesh, const content::Material& material, const Matrix4x4& model);
  // Quads of four vertices each (a trailing partial quad is ignored). The
  // texture is the quads' own (a font atlas, a sprite's); null takes the
  // material's "_MainTex", and without that white. A model matrix, when
  // given, is applied to the positions here, so quads under different
  // transforms still batch.
  void DrawUIQuads(std::span<const UIVertex> vertices, const content::Material* material, Texture2D* texture,
                   const Matrix4x4* model = nullptr);
  // Whether UI quads drawn from here on are depth tested against what the
  // camera drew (world-space canvases) or not (overlay canvases; the state a
  // frame begins in). They never write depth.
  void SetUIDepthTest(bool on);
  void DrawLine(Vector3 a, Vector3 b, Color ca, Color cb);
  void DrawLine(Vector3 a, Vector3 b, Color c) { DrawLine(a, b, c, c); }
  // The clipping of the UI quads drawn from now on (none at BeginFrame).
  // Quads batch only within one clip state.
  void SetClip(const ClipState& clip) { clip_ = clip; }
  // Draw calls outside BeginFrame/EndFrame are ignored.
  // Sends the pending UI batch or lines to the backend.
  void Flush();
  void EndFrame();

  // The counters of the frame in progress, and of the last finished frame.
  const FrameStats& CurrentFrame() const { return current_; }
  const FrameStats& LastFrame() const { return last_; }
  std::shared_ptr<Texture2D> ReadPixels() { return backend_->ReadPixels(); }

 private:
  enum class Pending { None, Quads, Lines };
  void FlushQuads();
  void FlushLines();

  std::unique_ptr<RenderBackend> backend_;
  bool batching_ = true;
  bool inFrame_ = false;
  bool uiDepthTest_ = false;
  int width_ = 0, height_ = 0;
  FrameStats current_, last_;
  Pending pending_ = Pending::None;
  std::vector<UIVertex> quads_;
  const content::Material* quadMaterial_ = nullptr;
  Texture2D* quadTexture_ = nullptr;
  ShaderKind quadShader_ = ShaderKind::UIDefault;
  ClipState clip_, quadClip_;
  std::shared_ptr<const Object> keepMaterial_, keepTexture_;
  std::vector<LineVertex> lines_;
};

}  // namespace engine::render
