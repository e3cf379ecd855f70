// Input fields on OpenGL ES through the scene walk: the caret of a focused
// field, in the shown and the hidden half of its blink, and a selection
// highlighted behind its characters, compared with reference images (at
// most 0.5% of the pixels may differ by more than 8 in a channel).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/engine/render/scene_walk.h"
#include "platform/engine/runtime.h"
#include "platform/engine/text/font.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"
#include "render/image_compare.h"

namespace {

using namespace engine;
using namespace engine::render;

ui::RectTransform* AddRect(Transform* parent, const char* name, Vector2 at, Vector2 size) {
  auto* rt = SceneObject::Create(name)->AddComponent<ui::RectTransform>();
  rt->SetParent(parent, false);
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetAnchoredPosition(at);
  rt->SetSizeDelta(size);
  return rt;
}

class CaretRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Font::FindSystemFontFile("DejaVuSans.ttf").empty()) GTEST_SKIP() << "no DejaVu Sans";
    try {
      r_ = Renderer::CreateGL();
    } catch (const RenderError& e) {
      GTEST_SKIP() << "no OpenGL ES here: " << e.what();
    }
    RuntimeConfig cfg;
    cfg.screenWidth = 120;
    cfg.screenHeight = 64;
    rt_ = std::make_unique<Runtime>(cfg);
    walk_ = std::make_unique<SceneWalk>(*r_);
    walk_->SetBackground({0.1f, 0.12f, 0.16f, 1});
    SceneObject* c = SceneObject::Create("Canvas");
    canvas_ = c->AddComponent<ui::RectTransform>();
    c->AddComponent<ui::Canvas>();
  }
  void TearDown() override {
    walk_.reset();
    if (rt_) rt_->Shutdown();
  }
  // A white field with a dark label, focused.
  ui::InputField* Field(Vector2 at, const char* text) {
    ui::RectTransform* f = AddRect(canvas_, "Field", at, {104, 26});
    f->GetSceneObject()->AddComponent<ui::Image>()->SetColor({0.95f, 0.95f, 0.95f, 1});
    auto* field = f->GetSceneObject()->AddComponent<ui::InputField>();
    auto* label = AddRect(f, "Label", {4, 0}, {96, 26})->GetSceneObject()->AddComponent<ui::Text>();
    label->SetFontSize(18);
    label->SetColor({0.1f, 0.1f, 0.15f, 1});
    label->SetAlignment(TextAnchor::MiddleLeft);
    field->SetTextComponent(label);
    field->SetText(text);
    field->ActivateInputField();
    return field;
  }
  std::shared_ptr<Texture2D> Frames(int n) {
    for (int i = 0; i < n; ++i) rt_->RunFrame(1.0 / 30);
    walk_->DrawFrame();
    return r_->ReadPixels();
  }
  // The screen column of the caret's left edge and a row through its middle.
  static void CaretPixel(ui::InputField* f, int& x, int& yFromTop, int screenH) {
    ui::InputCaret* c = f->CaretGraphic();
    const Matrix4x4 m = c->GetTransform()->LocalToWorldMatrix();
    const auto& v = c->GetMesh().Vertices();
    const Vector3 lo = m.MultiplyPoint(v.at(0)), hi = m.MultiplyPoint(v.at(2));
    x = static_cast<int>(std::floor(lo.x)) + 1;
    yFromTop = screenH - static_cast<int>((lo.y + hi.y) / 2);
  }

  std::unique_ptr<Renderer> r_;
  std::unique_ptr<Runtime> rt_;
  std::unique_ptr<SceneWalk> walk_;
  ui::RectTransform* canvas_ = nullptr;
};

}  // namespace

TEST_F(CaretRenderTest, ACaretThatBlinksAndASelectionBehindItsCharacters) {
  // Top: the caret after "Wig", red and two units wide. Bottom: "Hello"
  // with "ell" selected. Both fields are focused (no event system here).
  ui::InputField* top = Field({8, 34}, "Wig");
  top->SetCaretColor({0.9f, 0.1f, 0.1f, 1});
  top->SetCaretWidth(2);
  ui::InputField* bottom = Field({8, 4}, "Hello");
  bottom->SetCaretPosition(4);
  bottom->SetSelectionAnchorPosition(1);

  auto on = Frames(1);
  ASSERT_TRUE(on);
  EXPECT_TRUE(rendertest::MatchesReference(*on, "caret_on"));
  int x = 0, y = 0;
  CaretPixel(top, x, y, 64);
  EXPECT_NEAR(on->GetPixel(x, y).r, 0.9f, 0.02f);
  EXPECT_NEAR(on->GetPixel(x, y).g, 0.1f, 0.02f);
  // The selection's light blue over the white field, between the glyphs of "ell".
  const Color sel = bottom->SelectionColor();
  const float a = sel.a, expectR = sel.r * a + 0.95f * (1 - a);
  int selX = 0, selY = 0;
  {
    // The left edge of "e", just inside.
    ui::Text* label = bottom->TextComponent();
    const auto& gen = label->CachedTextGenerator();
    const float ex = gen.Characters().at(1).cursorPos.x;
    const float midY = gen.Lines().at(0).topY - gen.Lines().at(0).height / 2;
    const Vector3 p = label->GetTransform()->TransformPoint({ex + 1, midY, 0});
    selX = static_cast<int>(p.x);
    selY = 64 - static_cast<int>(p.y);
  }
  EXPECT_NEAR(on->GetPixel(selX, selY).r, expectR, 0.03f);

  // A second later the caret is in the hidden half of its blink (0.59 s to
  // 1.18 s after the focus, at 0.85 blinks per second); the selection stays.
  auto off = Frames(30);
  ASSERT_TRUE(off);
  EXPECT_FALSE(top->CaretBlinkOn());
  EXPECT_TRUE(rendertest::MatchesReference(*off, "caret_off"));
  EXPECT_NEAR(off->GetPixel(x, y).r, 0.95f, 0.02f) << "the field's white where the caret was";
  EXPECT_NEAR(off->GetPixel(selX, selY).r, expectR, 0.03f);
}
