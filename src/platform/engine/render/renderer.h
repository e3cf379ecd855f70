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
// The renderer gives an untextured UI/Default quad the uv kUntexturedUV, by
// which the shader draws it white whatever texture its batch binds.
struct UIVertex {
  Vector3 position;
  Color color{1, 1, 1, 1};
  Vector2 uv0;
  Vector2 uv1;
};

inline constexpr float kUntexturedUV = -1e6f;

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
  // Meshes of one of the unlit shaders merged into one: positions in world
  // space, each vertex coloured with its material's "_Color" (the shader
  // takes it in place of the uniform), `texture` for "_MainTex" (null: white).
  virtual void DrawMeshBatch(std::span<const UIVertex> vertices, std::span<const uint32_t> indices, ShaderKind shader,
                             Texture2D* texture) = 0;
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
  // Batching (on by default): UI quads that share material, texture and clip
  // go out as one draw call, a draw moving earlier past draws whose pixels
  // it does not touch to join its run; consecutive meshes of one unlit
  // shader and texture go out as one. Off, every draw is a call of its own.
  void SetBatching(bool on) { batching_ = on; }

  // Starts a frame of width x height pixels (at least 1 each), cleared to
  // `clear` with the viewport the whole frame.
  void BeginFrame(int width, int height, Color clear);
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetViewport(int x, int y, int width, int height);
  void Clear(Color color, bool clearColor = true, bool clearDepth = true);
  void SetCamera(const Matrix4x4& view, const Matrix4x4& projection);

  // Meshes of "Unlit/Color", "Unlit/Texture" and "Unlit/Transparent" of up
  // to kBatchedMeshVertices vertices join the run of meshes before them that
  // shares their shader and texture: their vertices are moved into world
  // space here and take the material's colour, read now.
  static constexpr size_t kBatchedMeshVertices = 1024;
  void DrawMesh(const Mesh& mesh, const content::Material& material, const Matrix4x4& model);
  // Quads of four vertices each (a trailing partial quad is ignored). The
  // texture is the quads' own (a font atlas, a sprite's); null takes the
  // material's "_MainTex", and without that white. A model matrix, when
  // given, is applied to the positions here, so quads under different
  // transforms still batch.
  //
  // The quads are kept until something else is drawn or the camera, the
  // viewport or the depth test changes (Flush): each call joins the latest
  // pending run with its material, shader, clip state and texture (an
  // untextured UI/Default draw joins a run of any texture, and such a run
  // takes the texture of the first textured draw that joins it), provided
  // that it overlaps no draw of the runs after that one on the frame (its
  // vertices' bounding rectangle through the camera and viewport, cut by
  // its scissor); otherwise it starts a run at the end. Runs go out in the
  // order they were started, the draws of a run in their own order, so
  // every pixel sees the draws that cover it in the order they were made.
  // Runs of different clip states never merge.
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
  enum class Pending { None, Quads, Meshes, Lines };
  // The columns x0..x1 and rows y0..y1 (whole numbers, inclusive; origin
  // bottom left) of the pixels whose centres a draw may cover; everything
  // when a vertex lies behind the camera, nothing when x0 > x1 or y0 > y1.
  struct Footprint {
    float x0, y0, x1, y1;
    bool Overlaps(const Footprint& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  };
  struct QuadRun {
    const content::Material* material = nullptr;
    Texture2D* texture = nullptr;
    ShaderKind shader = ShaderKind::UIDefault;
    ClipState clip;
    // A run outlives the calls that fill it: what it draws stays alive until it is sent.
    std::shared_ptr<const Object> keepMaterial, keepTexture;
    std::vector<UIVertex> vertices;
    std::vector<Footprint> draws;
    Footprint bounds{};
  };
  // Up to this many runs back are searched for a draw's run, and a run of
  // more draws than kFootprintsPerRun is tested by its bounds alone.
  static constexpr size_t kRunsSearched = 16, kFootprintsPerRun = 64;
  Footprint FootprintOf(std::span<const UIVertex> vertices) const;
  static bool Touches(const QuadRun& run, const Footprint& f);
  void FlushQuads();
  void FlushMeshes();
  void FlushLines();

  std::unique_ptr<RenderBackend> backend_;
  bool batching_ = true;
  bool inFrame_ = false;
  bool uiDepthTest_ = false;
  int width_ = 0, height_ = 0;
  int viewport_[4] = {};
  Matrix4x4 viewProj_;
  FrameStats current_, last_;
  Pending pending_ = Pending::None;
  std::vector<QuadRun> runs_;  // the first runCount_ are pending; the rest keep their storage
  size_t runCount_ = 0;
  std::vector<UIVertex> staged_;
  ClipState clip_;
  // The pending run of meshes.
  std::vector<UIVertex> meshVertices_;
  std::vector<uint32_t> meshIndices_;
  ShaderKind meshShader_ = ShaderKind::UnlitColor;
  Texture2D* meshTexture_ = nullptr;
  std::shared_ptr<const Object> keepMeshTexture_;
  int meshTriangles_ = 0;
  std::vector<LineVertex> lines_;
};

}  // namespace engine::render
