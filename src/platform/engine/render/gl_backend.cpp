/*
 * Draws into an offscreen framebuffer through EGL and OpenGL ES 3, with no window or surface.
 * BeginFrame makes the context current and sizes the framebuffer, so it must come before the
 * viewport, clears and draws of a frame; EndFrame flushes and drops textures that have gone
 * unused. Mesh and quad draws share one path: Use picks the program and sets uniforms, textures,
 * blending and depth writes, then UploadVertices streams into the single vertex buffer. The
 * stencil serves both UI masks and grid fog marks, and fogRef_ tells when one must be cleared for
 * the other.
 */
#include "platform/engine/render/gl_backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace engine::render {

namespace {

// UploadVertices gives GL fixed offsets of 3, 7 and 9 floats for colour, uv0 and uv1, so padding
// or an added field would make the GPU read the wrong data. These checks catch that at compile
// time.
static_assert(sizeof(UIVertex) == 11 * sizeof(float), "UI vertices go to the GPU as they are");
static_assert(sizeof(LineVertex) == 7 * sizeof(float), "line vertices go to the GPU as they are");

// Attribute locations shared by every program.
enum Attr : GLuint { kPos = 0, kColor = 1, kUV0 = 2, kUV1 = 3 };

// A flat output takes its value from the last vertex of a triangle, so the four vertices of an
// emoji quad must all have uv0 differing from uv1. gl_VertexID is the index value in an indexed
// draw, which is why vFan runs from 0 at vertex 0 to 1 at the outer edge.
constexpr const char* kVertexShader = R"(#version 300 es
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUV0;
layout(location = 3) in vec2 aUV1;
uniform mat4 uMVP;
uniform mat4 uModel;
out vec4 vColor;
out vec2 vUV;
out vec3 vWorld;
flat out vec4 vTint;
flat out float vEmoji;
out float vFan;
void main() {
  gl_Position = uMVP * vec4(aPos, 1.0);
  vColor = aColor;
  // Meshes take their colour from the vertices when merged, white otherwise.
  vTint = aColor;
  vUV = aUV0;
  vWorld = (uModel * vec4(aPos, 1.0)).xyz;
  // An emoji quad carries the atlas cell in uv0 and its glyph's coordinates in uv1.
  vEmoji = any(greaterThan(abs(aUV0 - aUV1), vec2(1e-6))) ? 1.0 : 0.0;
  // The grid fog's fan: vertex 0 is the viewer, every other vertex a ray end.
  vFan = gl_VertexID == 0 ? 0.0 : 1.0;
}
)";

// Init puts this text in front of one body from kFragmentBodies, which defines the shade()
// declared here. The version directive has to stay at the very start of the joined source. With
// uAlphaClip at 0, fragments of zero alpha still pass.
constexpr const char* kFragmentPrelude = R"(#version 300 es
precision highp float;
in vec4 vColor;
in vec2 vUV;
in vec3 vWorld;
flat in vec4 vTint;
flat in float vEmoji;
in float vFan;
uniform vec4 uColor;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform float uRadius;
uniform vec4 uCenterAndRadius;
uniform float uAlphaClip;
out vec4 fragColor;
void shade();
// Marking a mask's stencil leaves out what its graphic does not cover.
void main() {
  shade();
  if (fragColor.a < uAlphaClip) discard;
}
)";

// One fragment body (shade) per built-in shader, then the line shader.
constexpr int kPrograms = 9;
// DrawLines picks this entry directly; the other programs are chosen by the value of a ShaderKind.
constexpr int kLineProgram = 8;
// The order is fixed: Use indexes the programs with the integer value of ShaderKind. Worked
// numbers: a grid fog of radius 8 has a rim of 0.125 and fades while vFan goes from 0.875 to 1. A
// box circle with z = 5 and w = 2 has its outer edge at 7, so at distance 6 the fog has half its
// alpha.
constexpr const char* kFragmentBodies[kPrograms] = {
    // Unlit/Color
    "void shade() { fragColor = uColor * vTint; }",
    // Unlit/Texture
    "void shade() { fragColor = texture(uTex0, vUV) * uColor * vTint; }",
    // Unlit/Transparent
    "void shade() { fragColor = texture(uTex0, vUV) * uColor * vTint; }",
    // UI/Default; an untextured quad (uv at kUntexturedUV) is white.
    R"(void shade() {
  vec4 t = vUV.x < -1e5 ? vec4(1.0) : texture(uTex0, vUV);
  fragColor = vColor * t * uColor;
})",
    // UI/EmojiText: glyphs take the vertex colour and the font atlas' alpha,
    // emoji their atlas cell's colours with the vertex alpha.
    R"(void shade() {
  if (vEmoji > 0.5) {
    vec4 e = texture(uTex1, vUV);
    fragColor = vec4(e.rgb, e.a * vColor.a) * uColor;
  } else {
    fragColor = vec4(vColor.rgb, vColor.a * texture(uTex0, vUV).a) * uColor;
  }
})",
    // Fog/Grid: the visible area, lit, its last world unit fading out.
    R"(void shade() {
  float rim = uRadius > 1.0 ? 1.0 / uRadius : 1.0;
  fragColor = vec4(uColor.rgb, uColor.a * (1.0 - smoothstep(1.0 - rim, 1.0, vFan)));
})",
    // Fog/Box: the shadow triangles, flat.
    "void shade() { fragColor = uColor; }",
    // Fog/BoxCircle: clear inside the fade start radius, full fog from the
    // fade end on; the fog texture spans the fade circle.
    R"(void shade() {
  vec2 d = vWorld.xz - uCenterAndRadius.xy;
  float outer = uCenterAndRadius.z + max(uCenterAndRadius.w, 1e-4);
  vec4 t = texture(uTex0, d / (2.0 * outer) + 0.5) * uColor;
  fragColor = vec4(t.rgb, t.a * smoothstep(uCenterAndRadius.z, outer, length(d)));
})",
    // lines
    "void shade() { fragColor = vColor; }",
};

// A location of -1 means the linked program does not use that uniform. GL ignores writes to
// location -1, so most of them are set without a check.
struct Program {
  GLuint id = 0;
  GLint mvp = -1, model = -1, color = -1, tex0 = -1, tex1 = -1, radius = -1, centerAndRadius = -1, alphaClip = -1;
};

// One entry of textures_, keyed by the texture's instance id. An id of 0 means that no GL texture
// has been made yet; version is the pixel version last uploaded, and lastFrame the frame that last
// used it.
struct CachedTexture {
  GLuint id = 0;
  uint64_t version = 0;
  uint64_t lastFrame = 0;
};

// A mask marks the stencil where its graphic's alpha reaches this.
constexpr float kMaskAlphaClip = 0.001f;

// Textures not drawn for this many frames leave the GPU.
constexpr uint64_t kTextureIdleFrames = 600;

// eglGetError reports on the latest EGL call of the thread and resets the error, so call this
// straight after the call that failed. Text beyond 95 characters is cut off.
std::string EglErrorText(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

// The caller owns the returned shader and must delete it. On failure the shader is deleted here
// and the driver's log, up to 1023 characters, goes into the exception.
GLuint Compile(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    throw RenderError(std::string("render: a built-in shader does not compile: ") + log);
  }
  return s;
}

class GlBackend final : public RenderBackend {
 public:
  GlBackend() {
    // The function belongs to an EGL extension and has to be looked up at run time. A non-null
    // pointer does not prove that the extension is supported, hence the search of the extension
    // string below.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    // Asking without a display returns the client extensions, or null where EGL cannot answer
    // that, so null is treated as not available.
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!getPlatformDisplay || !ext || !std::strstr(ext, "EGL_MESA_platform_surfaceless"))
      throw RenderError("render: no EGL display: the surfaceless EGL platform is not available");
    display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr))
      throw RenderError(EglErrorText("render: no EGL display could be initialised"));
    if (!eglBindAPI(EGL_OPENGL_ES_API)) throw RenderError(EglErrorText("render: EGL has no OpenGL ES"));
    // Without a surface the config only needs ES 3 (the default asks for a window).
    const EGLint configAttrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttrs, &config, 1, &count) || count < 1)
      throw RenderError(EglErrorText("render: no EGL config for OpenGL ES 3"));
    const EGLint contextAttrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttrs);
    if (context_ == EGL_NO_CONTEXT) throw RenderError(EglErrorText("render: no OpenGL ES 3 context"));
    MakeCurrent();
    // The destructor does not run when a constructor throws, so whatever Init had created is
    // released here before the error goes on.
    try {
      Init();
    } catch (...) {
      Release();
      throw;
    }
  }

  ~GlBackend() override { Release(); }

  const char* Name() const override { return "gles3"; }

  void BeginFrame(int width, int height) override {
    // Another renderer may have made its own context current since the last frame. The draw calls
    // and EndFrame do not check this again; they rely on this call.
    MakeCurrent();
    ++frame_;
    // Sizes above the renderbuffer limit are cut, not refused: with a limit of 8192, a width of
    // 10000 becomes 8192. Storage is allocated again only when the cut size differs from the
    // current one.
    width = std::min(width, maxSize_);
    height = std::min(height, maxSize_);
    if (width != width_ || height != height_) Resize(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  }

  void SetViewport(int x, int y, int width, int height) override {
    glViewport(x, y, width, height);
    viewport_[0] = x, viewport_[1] = y, viewport_[2] = width, viewport_[3] = height;
  }

  // A clear covers the viewport only (a camera drawing into part of the
  // frame leaves the rest alone): the scissor follows the viewport. The
  // stencil is cleared with the depth.
  void Clear(Color c, bool clearColor, bool clearDepth) override {
    GLbitfield mask = 0;
    if (clearColor) {
      // glClear obeys the write masks, and earlier draws may have left them off: transparent draws
      // turn depth writes off, for example. So each mask is opened before its buffer is cleared.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(c.r, c.g, c.b, c.a);
      mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth) {
      glDepthMask(GL_TRUE);
      glClearDepthf(1.0f);
      glStencilMask(0xFF);
      glClearStencil(0);
      mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    }
    if (!mask) return;
    // After a clear of only part of the frame, marks remain outside the viewport, so the count
    // goes on: with fogRef_ at 3 the next fog draw uses 4 and cannot meet an old mark of the same
    // value.
    if (clearDepth && viewport_[0] == 0 && viewport_[1] == 0 && viewport_[2] == width_ && viewport_[3] == height_)
      fogRef_ = 0;  // no grid fog marks are left
    glScissor(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glEnable(GL_SCISSOR_TEST);
    glClear(mask);
    glDisable(GL_SCISSOR_TEST);
  }

  // View is applied first, then projection. The product stays in force for later draws until the
  // next call.
  void SetCamera(const Matrix4x4& view, const Matrix4x4& projection) override { viewProj_ = projection * view; }

  void DrawMesh(const Mesh& mesh, const content::Material& material, ShaderKind shader,
                const Matrix4x4& model) override {
    const auto& pos = mesh.Vertices();
    const auto& uv = mesh.UV();
    // UVs count only when there is one per vertex; otherwise all vertices get the default Vector2.
    const bool hasUV = uv.size() == pos.size();
    scratch_.resize(pos.size());
    for (size_t i = 0; i < pos.size(); ++i) {
      const Vector2 t = hasUV ? uv[i] : Vector2{};
      // White leaves the material colour unchanged in shaders that multiply by the tint. The same
      // coordinates go into both uv sets, so a mesh is never taken for an emoji quad.
      scratch_[i] = {pos[i], {1, 1, 1, 1}, t, t};
    }
    Use(shader, &material, nullptr, model, 0);
    UploadVertices(scratch_.data(), scratch_.size() * sizeof(UIVertex), sizeof(UIVertex), true);
    const auto& tri = mesh.Triangles();
    // The index buffer binding is part of the one vertex array object, and quad draws replace it,
    // so each indexed draw binds its own.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(tri.size() * sizeof(int32_t)), tri.data(),
                 GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    if (shader == ShaderKind::FogGrid) LightOnce();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(tri.size()), GL_UNSIGNED_INT, nullptr);
    glDisable(GL_STENCIL_TEST);
  }

  void DrawMeshBatch(std::span<const UIVertex> vertices, std::span<const uint32_t> indices, ShaderKind shader,
                     Texture2D* texture) override {
    // There is no model matrix to pass, so the vertices must already be in world space. Without a
    // material the colour is the default for the shader.
    Use(shader, nullptr, texture, Matrix4x4{}, 0);
    UploadVertices(vertices.data(), vertices.size_bytes(), sizeof(UIVertex), true);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size_bytes()), indices.data(),
                 GL_STREAM_DRAW);
    glEnable(GL_DEPTH_TEST);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
  }

  void DrawQuads(std::span<const UIVertex> vertices, const content::Material* material, ShaderKind shader,
                 Texture2D* texture, const ClipState& clip) override {
    // Vertices left over after the last group of four are not drawn: 10 vertices make 2 quads and
    // 12 indices. The index buffer must cover them before the draw.
    const size_t quads = vertices.size() / 4;
    EnsureQuadIndices(quads);
    using S = ClipState::Stencil;
    const bool marks = clip.stencil == S::Push || clip.stencil == S::Pop;
    // A discarded fragment does not change the stencil. Push and Pop use the same clip value, so
    // that drawing the same graphic again takes back just the pixels it marked.
    Use(shader, material, texture, Matrix4x4{}, marks ? kMaskAlphaClip : 0);
    UploadVertices(vertices.data(), vertices.size_bytes(), sizeof(UIVertex), true);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo_);
    if (quadDepthTest_) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    // This must follow Use, which turns depth writes on for opaque shaders.
    glDepthMask(GL_FALSE);
    // Masks start from a stencil of 0: grid fog drawn by this camera (before
    // its world-space canvases) left its marks, so they go first. No mask is
    // open then, as meshes are never drawn between a mask's Push and Pop.
    if (clip.stencil != S::Off && fogRef_ > 0) {
      glStencilMask(0xFF);
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);  // the whole frame: the scissor is off between draws
      fogRef_ = 0;
    }
    ApplyClip(clip);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    // Later draws expect no scissor, no stencil test and open colour writes. The stencil clears in
    // DrawQuads and LightOnce also need the scissor off to reach the whole frame.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }

  void SetQuadDepthTest(bool on) override { quadDepthTest_ = on; }

  void DrawLines(std::span<const LineVertex> vertices) override {
    // Lines bypass Use, so the blend and depth state is set here. Only viewProj_ is applied, so
    // vertices are in world space, two per line. The alpha clip uniform is never set for this
    // program and keeps its initial 0.
    const Program& p = programs_[kLineProgram];
    glUseProgram(p.id);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, &viewProj_.m[0][0]);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    UploadVertices(vertices.data(), vertices.size_bytes(), sizeof(LineVertex), false);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices.size()));
  }

  void EndFrame() override {
    glFlush();
    fogRef_ = 0;
    for (auto it = textures_.begin(); it != textures_.end();) {
      // A texture last used in frame 100 stays through frame 700 and is deleted at the end of
      // frame 701. If it is drawn again later, TextureFor uploads it anew. lastFrame is never
      // ahead of frame_, so the unsigned subtraction cannot wrap.
      if (frame_ - it->second.lastFrame > kTextureIdleFrames) {
        glDeleteTextures(1, &it->second.id);
        it = textures_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::shared_ptr<Texture2D> ReadPixels() override {
    // Before the first sized frame there is nothing to read, and the result is null.
    if (width_ <= 0 || height_ <= 0) return nullptr;
    MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> gl(row * static_cast<size_t>(height_)), top(gl.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // This waits until the GPU has finished the drawing. GL returns the bottom row first, so the
    // loop below turns the image over: with height 3, output row 0 comes from row 2.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    for (int y = 0; y < height_; ++y)
      std::memcpy(top.data() + static_cast<size_t>(y) * row, gl.data() + static_cast<size_t>(height_ - 1 - y) * row,
                  row);
    auto t = Texture2D::Create(width_, height_, "frame");
    t->SetPixels(width_, height_, std::move(top));
    return t;
  }

  // Returns the uploads counted since the last call and starts again from 0. A changed texture
  // that is uploaded again counts too.
  int TakeTextureUploads() override { return std::exchange(uploads_, 0); }

 private:
  // Scissor, stencil test and colour writes of a UI batch.
  static void ApplyClip(const ClipState& c) {
    if (c.scissor) {
      glEnable(GL_SCISSOR_TEST);
      // GL rejects a negative size and would keep the previous scissor box. A size of 0 clips
      // everything away instead.
      glScissor(c.x, c.y, std::max(c.width, 0), std::max(c.height, 0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    using S = ClipState::Stencil;
    const GLint level = std::clamp(c.level, 0, 255);
    // A fragment that fails the stencil or depth test leaves the stencil as it is; only one that
    // passes both applies the given operation.
    auto stencil = [](GLint ref, GLenum pass, GLuint writeMask) {
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_EQUAL, ref, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, pass);
      glStencilMask(writeMask);
    };
    // The stencil holds the mask depth of each pixel. Push at level 1 raises 0 to 1, and a nested
    // Push at level 2 raises only pixels already at 1, so nested masks intersect. Inside at level
    // 2 draws where the value is 2, and Pop at level 2 lowers it to 1 again.
    switch (c.stencil) {
      case S::Off: glDisable(GL_STENCIL_TEST); break;
      case S::Inside: stencil(level, GL_KEEP, 0); break;
      case S::Push: stencil(std::max(level - 1, 0), GL_INCR, 0xFF); break;
      case S::Pop: stencil(level, GL_DECR, 0xFF); break;
    }
    const GLboolean w = c.colorWrite ? GL_TRUE : GL_FALSE;
    glColorMask(w, w, w, w);
  }

  // The grid fog's fan overlaps itself where its gap fill lies over fan
  // triangles: each draw marks the stencil with a value of its own and
  // lights a pixel only where that mark is not yet set, so every pixel of
  // the visible area is lit once.
  void LightOnce() {
    // The stencil has 8 bits and 0 means unmarked, so marks run from 1 to 255. The draw after mark
    // 255 clears the stencil and starts again at 1.
    if (++fogRef_ > 255) {
      glStencilMask(0xFF);
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);  // the scissor is off between draws
      fogRef_ = 1;
    }
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, fogRef_, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(0xFF);
  }

  void MakeCurrent() {
    // The current context belongs to the thread; the check avoids a needless switch.
    if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }

  void Init() {
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize_);
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    for (int i = 0; i < kPrograms; ++i) {
      const GLuint fs = Compile(GL_FRAGMENT_SHADER, std::string(kFragmentPrelude) + kFragmentBodies[i]);
      Program& p = programs_[i];
      p.id = glCreateProgram();
      glAttachShader(p.id, vs);
      glAttachShader(p.id, fs);
      glLinkProgram(p.id);
      // The attached shader is only flagged for deletion and goes away with its program. The
      // shared vertex shader is deleted in the same way after the loop.
      glDeleteShader(fs);
      GLint ok = 0;
      glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
      if (!ok) {
        glDeleteShader(vs);
        throw RenderError("render: a built-in shader does not link");
      }
      p.mvp = glGetUniformLocation(p.id, "uMVP");
      p.model = glGetUniformLocation(p.id, "uModel");
      p.color = glGetUniformLocation(p.id, "uColor");
      p.tex0 = glGetUniformLocation(p.id, "uTex0");
      p.tex1 = glGetUniformLocation(p.id, "uTex1");
      p.radius = glGetUniformLocation(p.id, "uRadius");
      p.centerAndRadius = glGetUniformLocation(p.id, "uCenterAndRadius");
      p.alphaClip = glGetUniformLocation(p.id, "uAlphaClip");
      // Sampler units are stored in the program, so setting them once is enough: uTex0 reads unit
      // 0 and uTex1 unit 1.
      glUseProgram(p.id);
      glUniform1i(p.tex0, 0);
      glUniform1i(p.tex1, 1);
    }
    glDeleteShader(vs);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &meshIbo_);
    glGenBuffers(1, &quadIbo_);
    white_ = MakeTexel(255, 255, 255, 255);
    // Stands in for a missing fog texture: black at about 70% alpha (178 / 255).
    fogTexel_ = MakeTexel(0, 0, 0, 178);
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(1, &colorRb_);
    glGenRenderbuffers(1, &depthRb_);
    // Alpha has its own factors so that drawing over an opaque pixel keeps it opaque: source alpha
    // 0.5 over 1 gives 0.5 + 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
  }

  void Release() {
    // Makes a second call harmless. After a failed Init, objects not yet created still have the
    // name 0, which the GL delete calls ignore.
    if (context_ == EGL_NO_CONTEXT) return;
    MakeCurrent();
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.id);
    for (Program& p : programs_)
      if (p.id) glDeleteProgram(p.id);
    GLuint tex[] = {white_, fogTexel_};
    glDeleteTextures(2, tex);
    GLuint bufs[] = {vbo_, meshIbo_, quadIbo_};
    glDeleteBuffers(3, bufs);
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &fbo_);
    GLuint rbs[] = {colorRb_, depthRb_};
    glDeleteRenderbuffers(2, rbs);
    // A context that is still current is not destroyed at once, so it is let go first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    context_ = EGL_NO_CONTEXT;
    // The display is shared with every other renderer of the process and stays initialised.
  }

  void Resize(int width, int height) {
    glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      throw RenderError("render: the framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
                        " is incomplete");
    // Stored only once the framebuffer is complete, so after a failure the old size remains and
    // the next BeginFrame of that size tries again.
    width_ = width;
    height_ = height;
  }

  GLuint MakeTexel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    GLuint t = 0;
    const uint8_t px[4] = {r, g, b, a};
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    SetSampling();
    return t;
  }

  static void SetSampling() {
    // These calls act on the texture bound at the moment. No mipmaps are uploaded, and GL's
    // default minifying filter needs them, so the filter must be set for the texture to be usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }

  // The GPU copy of `t`, uploaded again when its pixels changed; `fallback` for null.
  GLuint TextureFor(const Texture2D* t, GLuint fallback) {
    if (IsNull(t)) return fallback;
    // Creates an empty entry the first time a texture is seen; its id of 0 leads to the upload
    // below.
    CachedTexture& c = textures_[t->InstanceId()];
    c.lastFrame = frame_;
    if (c.id && c.version == t->Version()) return c.id;
    if (!c.id) glGenTextures(1, &c.id);
    // Binds to whichever unit is active, replacing what was there. Use therefore fetches both
    // textures before it binds them to their units.
    glBindTexture(GL_TEXTURE_2D, c.id);
    // Engine textures are rows from the top; GL's first row is v = 0, the bottom.
    const int w = t->Width(), h = t->Height();
    const size_t row = static_cast<size_t>(w) * 4;
    flipped_.resize(row * static_cast<size_t>(h));
    const uint8_t* src = t->Pixels().data();
    for (int y = 0; y < h; ++y)
      std::memcpy(flipped_.data() + static_cast<size_t>(y) * row, src + static_cast<size_t>(h - 1 - y) * row, row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped_.data());
    SetSampling();
    c.version = t->Version();
    ++uploads_;
    return c.id;
  }

  static int Id(const char* name) { return content::Shader::PropertyToID(name); }

  // Binds the program of `shader` with the material's properties.
  void Use(ShaderKind shader, const content::Material* m, Texture2D* quadTexture, const Matrix4x4& model,
           float alphaClip) {
    // The ids are looked up on the first call only and kept for later ones.
    static const int kColor = Id("_Color"), kMainTex = Id("_MainTex"), kEmojiTex = Id("_EmojiTex"),
                     kRadius = Id("_Radius"), kFogTex = Id("_FogTex"), kCenterAndRadius = Id("_CenterAndRadius");
    const Program& p = programs_[static_cast<int>(shader)];
    glUseProgram(p.id);
    const Matrix4x4 mvp = viewProj_ * model;
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, &mvp.m[0][0]);
    glUniformMatrix4fv(p.model, 1, GL_FALSE, &model.m[0][0]);

    // These defaults apply when there is no material or it has no _Color.
    Color color = shader == ShaderKind::FogGrid  ? Color(1, 1, 1, 0.3f)
                  : shader == ShaderKind::FogBox ? Color(0, 0, 0, 0.6f)
                                                 : Color(1, 1, 1, 1);
    if (m && m->HasProperty(kColor)) color = m->GetColor(kColor);
    glUniform4f(p.color, color.r, color.g, color.b, color.a);

    GLuint tex0 = white_, tex1 = white_;
    if (shader == ShaderKind::FogBoxCircle) {
      tex0 = TextureFor(m ? m->GetTexture(kFogTex) : nullptr, fogTexel_);
    } else {
      // A texture passed with the draw takes precedence over the material's main texture; with
      // neither, white leaves the colours as they are.
      const Texture2D* main = quadTexture ? quadTexture : (m ? m->GetTexture(kMainTex) : nullptr);
      tex0 = TextureFor(main, white_);
    }
    if (shader == ShaderKind::EmojiText && m) {
      const Texture2D* emoji = m->GetTexture(kEmojiTex);
      // Without an emoji atlas, emoji quads sample the material's main texture.
      tex1 = TextureFor(emoji ? emoji : m->GetTexture(kMainTex), white_);
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex1);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex0);

    if (p.radius >= 0) glUniform1f(p.radius, m ? m->GetFloat(kRadius) : 0.0f);
    glUniform1f(p.alphaClip, alphaClip);
    if (p.centerAndRadius >= 0) {
      const Vector4 v = m ? m->GetVector(kCenterAndRadius) : Vector4{};
      glUniform4f(p.centerAndRadius, v.x, v.y, v.z, v.w);
    }
    // Transparent surfaces blend and are tested against depth but do not write it, so they do not
    // hide what is drawn behind them later.
    if (IsTransparent(shader)) {
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
    } else {
      glDisable(GL_BLEND);
      glDepthMask(GL_TRUE);
    }
  }

  // Streams vertices (UIVertex or, without uv, LineVertex layout) into the one vertex buffer.
  void UploadVertices(const void* data, size_t bytes, size_t stride, bool withUV) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
    const auto s = static_cast<GLsizei>(stride);
    glEnableVertexAttribArray(kPos);
    glVertexAttribPointer(kPos, 3, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kColor);
    glVertexAttribPointer(kColor, 4, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(3 * sizeof(float)));
    if (withUV) {
      glEnableVertexAttribArray(kUV0);
      glVertexAttribPointer(kUV0, 2, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(7 * sizeof(float)));
      glEnableVertexAttribArray(kUV1);
      glVertexAttribPointer(kUV1, 2, GL_FLOAT, GL_FALSE, s, reinterpret_cast<void*>(9 * sizeof(float)));
    } else {
      // Enabled arrays stay enabled in the vertex array object. Line vertices are 7 floats with no
      // uv, so the arrays left on by a UIVertex draw are switched off and a constant (0, 0) is
      // used.
      glDisableVertexAttribArray(kUV0);
      glDisableVertexAttribArray(kUV1);
      glVertexAttrib2f(kUV0, 0, 0);
      glVertexAttrib2f(kUV1, 0, 0);
    }
  }

  void EnsureQuadIndices(size_t quads) {
    if (quads <= quadIndexCapacity_) return;
    // Growth at least doubles, so that slowly rising counts do not rebuild the buffer each time:
    // 10 quads allocate 1024, then 1500 allocate 2048, then 5000 allocate 5000.
    size_t cap = std::max<size_t>(quadIndexCapacity_ * 2, std::max<size_t>(quads, 1024));
    std::vector<uint32_t> idx(cap * 6);
    for (size_t q = 0; q < cap; ++q) {
      const auto b = static_cast<uint32_t>(q * 4);
      // The two triangles share the diagonal from corner 0 to corner 2, so the four vertices must
      // go round the quad in order. Quad 1 gets 4, 5, 6 and 4, 6, 7.
      const uint32_t tri[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
      std::copy(tri, tri + 6, idx.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    quadIndexCapacity_ = cap;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLint maxSize_ = 4096;
  int width_ = 0, height_ = 0;
  uint64_t frame_ = 0;
  int uploads_ = 0;
  // The last SetViewport values, kept because Clear uses them as its scissor box.
  int viewport_[4] = {};
  int fogRef_ = 0;  // the stencil mark of the last grid fog draw since the stencil was last wholly cleared
  Program programs_[kPrograms];
  GLuint vao_ = 0, vbo_ = 0, meshIbo_ = 0, quadIbo_ = 0;
  GLuint fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
  // Holds for later DrawQuads calls until SetQuadDepthTest changes it; BeginFrame does not reset
  // it.
  bool quadDepthTest_ = false;
  GLuint white_ = 0, fogTexel_ = 0;
  // Counted in quads, not in indices.
  size_t quadIndexCapacity_ = 0;
  Matrix4x4 viewProj_;
  std::unordered_map<int64_t, CachedTexture> textures_;
  // This and flipped_ are members so that their memory is reused between draws and uploads.
  std::vector<UIVertex> scratch_;
  std::vector<uint8_t> flipped_;
};

}  // namespace

// Never returns null: if EGL or the GL setup fails, the constructor throws RenderError.
std::unique_ptr<RenderBackend> CreateGlBackend() { return std::make_unique<GlBackend>(); }

std::unique_ptr<Renderer> Renderer::CreateGL() { return std::make_unique<Renderer>(CreateGlBackend()); }

}  // namespace engine::render
