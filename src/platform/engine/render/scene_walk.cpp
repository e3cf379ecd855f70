/*
 * Turns the live scene into one frame of Renderer calls. DrawFrame settles all text layout first,
 * then lets each enabled camera draw its meshes, world canvases and line segments, and finally
 * draws the overlay canvases and GUI labels in screen pixels over the result. Label quads are made
 * during layout and wait in labelQuads_ until DrawLabels, so BuildGeometry has to run before any
 * drawing. World and overlay canvases share DrawGraphics, which turns each item into quads and a
 * clip state.
 */
#include "platform/engine/render/scene_walk.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/content/assets.h"
#include "platform/engine/camera.h"
#include "platform/engine/debug.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "platform/engine/runtime.h"
#include "platform/engine/text/font.h"
#include "platform/engine/text/font_atlas.h"
#include "platform/engine/text/font_text_generator.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine::render {

namespace {

// Visits parents before children. An inactive object hides its whole subtree, while a disabled
// MeshRenderer leaves out its own mesh and the children are still visited.
void CollectMeshes(SceneObject* obj, std::vector<std::pair<MeshFilter*, MeshRenderer*>>& out) {
  if (IsNull(obj) || !obj->ActiveSelf()) return;
  if (auto* mr = obj->GetComponent<MeshRenderer>(); mr && mr->Enabled())
    if (auto* mf = obj->GetComponent<MeshFilter>(); mf && mf->GetMesh()) out.emplace_back(mf, mr);
  for (Transform* ch : obj->GetTransform()->Children()) CollectMeshes(ch->GetSceneObject(), out);
}

}  // namespace

SceneWalk::SceneWalk(Renderer& renderer) : r_(renderer) {}
SceneWalk::~SceneWalk() = default;

void SceneWalk::DrawFrame() {
  Runtime* rt = Runtime::Current();
  // Without a runtime the frame is a single pixel.
  DrawFrame(rt ? rt->ScreenWidth() : 1, rt ? rt->ScreenHeight() : 1);
}

void SceneWalk::DrawFrame(int width, int height) {
  // Clamped as BeginFrame clamps it, so that labels are flipped with the same height ScreenSpace
  // uses later.
  BuildGeometry(std::max(height, 1));
  r_.BeginFrame(width, height, background_);
  for (Camera* cam : Camera::AllEnabled()) DrawCamera(*cam);
  r_.SetViewport(0, 0, r_.Width(), r_.Height());
  // Keeps the cameras' colours and clears depth, which also puts the stencil back to 0 for the
  // overlay masks.
  r_.Clear({}, false, true);
  r_.SetCamera(Matrix4x4{}, ScreenSpace(r_.Width(), r_.Height()));
  DrawCanvases();
  DrawLabels();
  r_.EndFrame();
}

void SceneWalk::BuildGeometry(int height) {
  // Laying out a text may grow its font's atlas, which moves every glyph of
  // it: the texts laid out before are then marked dirty and laid out again.
  // No atlas changes once this is done, so that the quads of a batch that
  // waits for later draws keep matching the texture it binds when it goes.
  auto build = [](const std::vector<ui::DrawItem>& items) {
    // Called for its side effect of laying out the graphic; DrawGraphics fetches the mesh again
    // later.
    for (const ui::DrawItem& item : items)
      if (item.graphic && !IsNull(item.graphic)) item.graphic->GetSharedMesh();
  };
  // A pass that moves no atlas ends the loop. If the first pass raises the rebuild count, the
  // second lays out the dirtied texts, and normally finds the count unchanged. Three passes are
  // the limit.
  for (int pass = 0; pass < 3; ++pass) {
    const uint64_t rebuilds = FontAtlas::Rebuilds();
    for (const ui::WorldCanvas& w : ui::UISystem::WorldCanvases()) build(w.items);
    build(ui::UISystem::DrawList());
    LayOutLabels(height);
    if (FontAtlas::Rebuilds() == rebuilds) break;
  }
}

void SceneWalk::DrawCamera(Camera& cam) {
  const Rect px = Camera::ViewportPixels(cam.ViewportRect(), r_.Width(), r_.Height());
  const int x = static_cast<int>(px.x), y = static_cast<int>(px.y);
  const int w = static_cast<int>(px.width), h = static_cast<int>(px.height);
  // Leaves before the clear, and before the aspect ratio would divide by a zero height.
  if (w <= 0 || h <= 0) return;
  r_.SetViewport(x, y, w, h);
  switch (cam.GetClearFlags()) {
    case Camera::ClearFlags::SolidColor: r_.Clear(cam.BackgroundColor(), true, true); break;
    // Keeps the colours of earlier cameras, so this one draws over their picture with fresh depth.
    case Camera::ClearFlags::Depth: r_.Clear({}, false, true); break;
    case Camera::ClearFlags::Nothing: break;
  }
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  // The orthographic size is half the visible height: size 5 at aspect 1.6 shows x from -8 to 8
  // and y from -5 to 5.
  const Matrix4x4 proj =
      cam.Orthographic()
          ? Orthographic(-cam.OrthographicSize() * aspect, cam.OrthographicSize() * aspect, -cam.OrthographicSize(),
                         cam.OrthographicSize(), cam.NearClipPlane(), cam.FarClipPlane())
          : Perspective(cam.FieldOfView(), aspect, cam.NearClipPlane(), cam.FarClipPlane());
  Transform* t = cam.GetTransform();
  r_.SetCamera(ViewFromCamera(t ? t->LocalToWorldMatrix() : Matrix4x4{}), proj);

  // Gathered anew for each camera from all loaded scenes; nothing is culled against the view here.
  std::vector<std::pair<MeshFilter*, MeshRenderer*>> meshes;
  if (Runtime* rt = Runtime::Current())
    for (auto& scene : rt->Scenes())
      for (SceneObject* root : scene->RootObjects()) CollectMeshes(root, meshes);
  // Opaque meshes first, then the blended ones over them, each in scene order.
  auto material = [](MeshRenderer* mr) { return dynamic_cast<content::Material*>(mr->GetMaterial().get()); };
  auto transparent = [&](MeshRenderer* mr) {
    content::Material* m = material(mr);
    return !m || IsTransparent(ShaderFor(m->ShaderName(), false));
  };
  // Opaque meshes have to fill the depth buffer first, so that blended ones behind them are
  // hidden. The stable partition preserves scene order inside both groups.
  std::stable_partition(meshes.begin(), meshes.end(), [&](auto& p) { return !transparent(p.second); });
  static const content::Material kNoMaterial("Default", ShaderName(ShaderKind::UnlitColor));
  for (auto& [mf, mr] : meshes) {
    const content::Material* m = material(mr);
    r_.DrawMesh(*mf->GetMesh(), m ? *m : kNoMaterial, mf->GetTransform()->LocalToWorldMatrix());
  }

  // Comes after the meshes because the canvases' quads are tested against the depth those left.
  DrawWorldCanvases(cam);

  for (const DrawnSegment& s : ImmediateDrawing::Current().segments)
    if (s.camera == cam.InstanceId()) r_.DrawLine(s.from, s.to, s.fromColor, s.toColor);
  r_.Flush();
}

// Draws the world canvases from back to front, since their quads write no depth and so can't hide
// one another: what is drawn later covers what came before.
void SceneWalk::DrawWorldCanvases(const Camera& cam) {
  const std::vector<ui::WorldCanvas>& canvases = ui::UISystem::WorldCanvases();
  if (canvases.empty()) return;
  Transform* t = cam.GetTransform();
  const Vector3 eye = t ? t->Position() : Vector3{};
  const Vector3 forward = t ? t->Rotation() * Vector3{0, 0, 1} : Vector3{0, 0, 1};
  struct Entry {
    int order;
    float depth;  // of the canvas's origin along the view
    const ui::WorldCanvas* canvas;
  };
  std::vector<Entry> order;
  for (const ui::WorldCanvas& w : canvases)
    if (!IsNull(w.canvas))
      order.push_back({w.canvas->SortingOrder(),
                       Vector3::Dot(w.canvas->GetTransform()->Position() - eye, forward), &w});
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    // The sorting order decides first, higher values ending on top. Among equals the farther
    // canvas goes first, so depth 10 is drawn before depth 4; full ties keep their list order.
    return a.order != b.order ? a.order < b.order : a.depth > b.depth;
  });
  r_.SetUIDepthTest(true);
  for (const Entry& e : order) DrawGraphics(e.canvas->items);
  // Each switch flushes, so these quads go out depth tested and the overlay drawn later does not.
  r_.SetUIDepthTest(false);
}

void SceneWalk::DrawCanvases() { DrawGraphics(ui::UISystem::DrawList()); }

void SceneWalk::DrawGraphics(const std::vector<ui::DrawItem>& items) {
  for (const ui::DrawItem& item : items) {
    ui::Graphic* g = item.graphic;
    // The buffer can be refilled for each item because DrawUIQuads copies the vertices it is
    // given.
    quads_.clear();
    Vector2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    if (!g) {
      // A world-space rect mask: its rectangle, into the stencil only.
      if (IsNull(item.maskRect)) continue;
      // The corners get full alpha because a stencil push leaves out fragments of zero alpha.
      // Without a material or texture they draw as plain UI/Default quads.
      for (const Vector3& p : item.maskRect->GetWorldCorners()) quads_.push_back({p, {1, 1, 1, 1}, {}, {}});
    } else {
      if (IsNull(g)) continue;
      std::shared_ptr<Mesh> mesh = g->GetSharedMesh();
      if (!mesh) continue;
      const auto& pos = mesh->Vertices();
      const auto& uv = mesh->UV();
      const auto& uv1 = mesh->UV1();  // text: the glyph's own cell, where an emoji quad replaced uv
      const auto& col = mesh->Colors();
      const size_t n = pos.size() / 4 * 4;
      if (n == 0) continue;
      const Matrix4x4 model = g->GetTransform()->LocalToWorldMatrix();
      for (size_t i = 0; i < n; ++i) {
        const Vector2 t = i < uv.size() ? uv[i] : Vector2{};
        // Falling back to the first set makes both coordinates equal, which the emoji shader reads
        // as an ordinary glyph.
        const Vector2 t1 = i < uv1.size() ? uv1[i] : t;
        // Positions become world space here, so DrawUIQuads gets no model matrix, and lo and hi
        // can be compared with the clip rectangle.
        const Vector3 p = model.MultiplyPoint(pos[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        quads_.push_back({p, i < col.size() ? col[i] : Color(1, 1, 1, 1), t, t1});
      }
    }
    ClipState clip;
    if (item.clipped) {
      // Whole pixels whose centres lie inside the clip rectangle; a graphic
      // wholly outside it is not drawn.
      const Rect& c = item.clipRect;
      clip.scissor = true;
      clip.x = static_cast<int>(std::lround(c.xMin()));
      clip.y = static_cast<int>(std::lround(c.yMin()));
      // Rounds the edges and subtracts, rather than rounding the width. A rectangle from 10.3 to
      // 20.6 covers pixels 10 to 20, a width of 11, and two rectangles sharing an edge neither
      // overlap nor leave a gap.
      clip.width = std::max(0, static_cast<int>(std::lround(c.xMax())) - clip.x);
      clip.height = std::max(0, static_cast<int>(std::lround(c.yMax())) - clip.y);
      if (clip.width == 0 || clip.height == 0 || hi.x <= c.xMin() || lo.x >= c.xMax() || hi.y <= c.yMin() ||
          lo.y >= c.yMax())
        continue;
    }
    using S = ui::DrawItem::Stencil;
    clip.level = item.stencilLevel;
    // Push and Pop come from the item itself; otherwise a level above 0 means it lies inside a
    // mask. A nested mask runs as Push 1, Push 2, content at level 2, Pop 2, Pop 1, which brings
    // the stencil back to 0.
    clip.stencil = item.stencil == S::Push  ? ClipState::Stencil::Push
                   : item.stencil == S::Pop ? ClipState::Stencil::Pop
                   : item.stencilLevel > 0  ? ClipState::Stencil::Inside
                                            : ClipState::Stencil::Off;
    clip.colorWrite = item.colorWrite;
    r_.SetClip(clip);
    if (g) r_.DrawUIQuads(quads_, g->GetMaterial(), g->MainTexture());
    else r_.DrawUIQuads(quads_, nullptr, nullptr);
  }
  // Labels set no clip of their own and would otherwise inherit that of the last item.
  r_.SetClip({});
}

void SceneWalk::LayOutLabels(int height) {
  // Runs once per layout pass, so the quads of the previous pass are dropped first; their uvs may
  // point at old glyph places.
  labels_.clear();
  labelQuads_.clear();
  const auto& labels = ImmediateDrawing::Current().labels;
  if (labels.empty()) return;
  if (!labelFontMissing_) {
    try {
      labelFont_ = Font::Default();
    } catch (const std::exception& e) {
      // Stays set, so a missing font is warned about once and not looked for again on later calls.
      labelFontMissing_ = true;
      Debug::LogWarning(std::string("GUI labels are not drawn: ") + e.what());
    }
  }
  if (!labelFont_ || labelFontMissing_) return;
  if (!labelText_) labelText_ = std::make_unique<FontTextGenerator>();
  const float screenH = static_cast<float>(height);
  for (const DrawnLabel& l : labels) {
    // GUI rectangles have their origin top left, y down.
    TextGenerationSettings s;
    s.font = labelFont_;
    // A size of zero or less takes the default.
    s.fontSize = static_cast<float>(l.fontSize > 0 ? l.fontSize : GUI::kDefaultFontSize);
    s.color = l.color;
    s.generationExtents = {l.rect.width, l.rect.height};
    s.pivot = {0, 0};
    s.textAnchor = TextAnchor::UpperLeft;
    if (!labelText_->Populate(l.text, s)) continue;
    // Flips y to a bottom-left origin. On a screen 600 high, a label at y = 20 with height 30 gets
    // its lower edge at 550.
    const Vector3 origin{l.rect.x, screenH - l.rect.y - l.rect.height, 0};
    const size_t from = labelQuads_.size();
    for (const TextVertex& v : labelText_->Vertices())
      labelQuads_.push_back({v.position + origin, v.color, v.uv0, v.uv0});
    // Stores index ranges rather than spans, because labelQuads_ may move its storage as further
    // labels are added.
    labels_.emplace_back(from, labelQuads_.size());
  }
}

void SceneWalk::DrawLabels() {
  // Also guards the font below: labels_ has entries only after LayOutLabels obtained one.
  if (labels_.empty()) return;
  // Fetched after layout has finished, so it is the atlas the stored uvs refer to.
  Texture2D* atlas = labelFont_->Atlas().Texture().get();
  for (auto [from, to] : labels_)
    r_.DrawUIQuads(std::span(labelQuads_).subspan(from, to - from), nullptr, atlas);
}

}  // namespace engine::render
