// The engine's UI side through real scene objects, real frames and real input:
// layout, scaling, raycasts, the pointer rules, scroll motion and triggers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/physics.h"
#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/controls.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/text.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/pointer_script.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/register.h"
#include "platform/engine/ui/scroll_rect.h"

using namespace engine;
using namespace ui;

namespace {

// Builds small scenes against a live Runtime and compares what the UI reports with numbers worked
// out by hand: rectangles and corners, raycast hits, draw list entries, event logs and scroll
// offsets. UITest owns the runtime, and its helpers put rectangles, images and canvases into the
// scene; derived fixtures add a scaled design, a world-space canvas and a scroll view. Input goes
// through the event queue and takes effect when a frame is run, so a check on input follows a
// RunFrame, while geometry and raycasts are mostly read straight after a setter. Clipping() and
// WorldClipping() turn draw items into strings, so that order, stencil level and clip are compared
// in one go. Distances are compared within kEps unless a case needs a looser bound.
constexpr float kEps = 1e-3f;

// Sets the two screen fields alone; the rest of the configuration keeps its defaults.
RuntimeConfig Screen(int w, int h) {
  RuntimeConfig c;
  c.screenWidth = w;
  c.screenHeight = h;
  return c;
}

// Anchors are fractions of the parent's rectangle, and the size is added to the span between them:
// anchors 0 to 1 with size -20 in a 400 wide parent give 380, while equal anchors make the size
// the width itself. A null parent leaves the new object a root.
RectTransform* MakeRect(const std::string& name, Transform* parent, Vector2 aMin, Vector2 aMax, Vector2 pivot,
                        Vector2 pos, Vector2 size) {
  SceneObject* so = SceneObject::Create(name);
  auto* rt = so->AddComponent<RectTransform>();
  if (parent) rt->SetParent(parent, false);
  rt->SetAnchorMin(aMin);
  rt->SetAnchorMax(aMax);
  rt->SetPivot(pivot);
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(pos);
  return rt;
}

// Records the pointer events that reach its object, as "name:Kind".
class Recorder : public Component,
                 public PointerEnterHandler,
                 public PointerExitHandler,
                 public PointerDownHandler,
                 public PointerUpHandler,
                 public PointerClickHandler,
                 public BeginDragHandler,
                 public DragHandler,
                 public EndDragHandler {
 public:
  // The log belongs to the test and is not freed here. Recorders given the same vector append to
  // it in call order, so one comparison also checks the order of events across objects.
  explicit Recorder(std::vector<std::string>* log) : log_(log) {}
  void OnPointerEnter(PointerEventData&) override { Add("Enter"); }
  void OnPointerExit(PointerEventData&) override { Add("Exit"); }
  void OnPointerDown(PointerEventData&) override { Add("Down"); }
  void OnPointerUp(PointerEventData&) override { Add("Up"); }
  void OnPointerClick(PointerEventData&) override { Add("Click"); }
  void OnBeginDrag(PointerEventData&) override { Add("BeginDrag"); }
  void OnDrag(PointerEventData&) override { Add("Drag"); }
  void OnEndDrag(PointerEventData&) override { Add("EndDrag"); }

 private:
  // The name is read at the time of the event, so an entry tells which object handled it, not
  // which one was under the pointer.
  void Add(const char* k) { log_->push_back(GetSceneObject()->Name() + ":" + k); }
  std::vector<std::string>* log_;
};

class UITest : public ::testing::Test {
 protected:
  // The runtime is built in the initializer list, ahead of the registration in the body, so it
  // already exists when component types are registered. The test framework makes a new fixture for
  // each test, which gives every case its own runtime at the chosen screen size.
  explicit UITest(RuntimeConfig cfg = Screen(1280, 720)) : rt_(cfg) { RegisterComponents(); }
  // A root canvas over the screen, constant pixel size.
  RectTransform* MakeCanvas(float scale = 1) {
    SceneObject* so = SceneObject::Create("Canvas");
    // The rectangle goes on before the canvas, and UpdateLayout() is called by hand so that the
    // root has its size before any frame has run. Tests can then read positions at once; a scale
    // of 2 on a 1280 wide screen gives a root 640 units wide.
    auto* rt = so->AddComponent<RectTransform>();
    so->AddComponent<Canvas>()->SetScaleFactor(scale);
    so->GetComponent<Canvas>()->UpdateLayout();
    return rt;
  }
  // Anchors and pivot are all zero, so pos is the offset of the image's bottom-left corner from
  // the parent's bottom-left corner, with y going up. On an unscaled root canvas these numbers are
  // screen pixels, which lets the tests use the same values for pointer positions.
  Image* MakeImage(const std::string& name, Transform* parent, Vector2 pos, Vector2 size) {
    RectTransform* r = MakeRect(name, parent, {0, 0}, {0, 0}, {0, 0}, pos, size);
    return r->GetSceneObject()->AddComponent<Image>();
  }
  // One command is queued and one frame run, so a Down and an Up sent through here fall in
  // separate frames. The last field is the wheel amount, which stays 0 for presses and moves.
  void Pointer(PointerCommand::Kind k, float x, float y) {
    EventSystem::QueuePointer({k, {x, y}, 0});
    rt_.RunFrame(1.0 / 60);
  }
  Runtime rt_;
};

TEST_F(UITest, AnchorsAndPivotPlaceChildRectanglesInTheirParent) {
  RectTransform* canvas = MakeCanvas();
  // Centred on a 1280 x 720 screen, the panel covers x 440 to 840 and y 260 to 460; the expected
  // corners below are built from these edges.
  RectTransform* panel = MakeRect("Panel", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
  struct Case {
    Vector2 aMin, aMax, pivot, pos, size;
    // The origin of this space is the pivot, so a centred pivot on a 100 x 50 rectangle gives a
    // minimum of (-50, -25), and a top-right pivot gives (-100, -50).
    Rect rect;          // in its own space
    // Worked out as anchor point plus position minus the pivot's share of the size. For the first
    // case x is 640 + 10 - 50 = 600 and y is 360 + 20 - 25 = 355.
    Vector2 worldMin;   // bottom-left corner on the screen
  } cases[] = {
      // point anchor at the parent's centre, centred pivot
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20}, {100, 50}, {-50, -25, 100, 50}, {640 + 10 - 50, 360 + 20 - 25}},
      // bottom-left anchor and pivot
      {{0, 0}, {0, 0}, {0, 0}, {5, 5}, {100, 50}, {0, 0, 100, 50}, {640 - 200 + 5, 360 - 100 + 5}},
      // top-right anchor, top-right pivot
      {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 50}, {-100, -50, 100, 50}, {640 + 200 - 100, 360 + 100 - 50}},
      // full stretch with a 10 px inset on every side
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -20}, {-190, -90, 380, 180}, {640 - 190, 360 - 90}},
      // stretched horizontally, fixed height along the top
      {{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {0, 30}, {-200, -30, 400, 30}, {440, 360 + 100 - 10 - 30}},
  };
  // The children stay under the panel from one round to the next; this works because a rectangle
  // depends on its parent and its own values, not on its siblings.
  for (const Case& c : cases) {
    RectTransform* r = MakeRect("Child", panel, c.aMin, c.aMax, c.pivot, c.pos, c.size);
    Rect got = r->GetRect();
    EXPECT_NEAR(got.x, c.rect.x, kEps);
    EXPECT_NEAR(got.y, c.rect.y, kEps);
    EXPECT_NEAR(got.width, c.rect.width, kEps);
    EXPECT_NEAR(got.height, c.rect.height, kEps);
    auto corners = r->GetWorldCorners();
    EXPECT_NEAR(corners[0].x, c.worldMin.x, kEps);
    EXPECT_NEAR(corners[0].y, c.worldMin.y, kEps);
    // The local position and the anchored position stay consistent both ways.
    Vector3 lp = r->LocalPosition();
    // The anchors do not move, so a shift of (3, 4) in local space must show up as the same shift
    // in the anchored position.
    r->SetLocalPosition(lp + Vector3{3, 4, 0});
    EXPECT_NEAR(r->AnchoredPosition().x, c.pos.x + 3, kEps);
    EXPECT_NEAR(r->AnchoredPosition().y, c.pos.y + 4, kEps);
  }
  // A stretched child follows its parent's size; its anchored position stays.
  RectTransform* fill = MakeRect("Fill", panel, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  // Anchors at 0 and 1 with a zero size delta make the child as large as its parent, so it must
  // read 600 x 300 with no setter called on it and no frame run.
  panel->SetSizeDelta({600, 300});
  EXPECT_NEAR(fill->GetRect().width, 600, kEps);
  EXPECT_NEAR(fill->GetRect().height, 300, kEps);
  // Setting a size along an axis keeps the anchors.
  fill->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 100);
  EXPECT_NEAR(fill->GetRect().height, 100, kEps);
  // The anchors span the panel's height of 300, so a height of 100 is stored as 100 - 300 = -200.
  EXPECT_NEAR(fill->SizeDelta().y, -200, kEps);
  EXPECT_EQ(fill->AnchorMax(), (Vector2{1, 1}));
}

// Upgrades an object that already has a parent, a child and a local position, and checks that the
// links on both sides lead to the new transform. A Transform pointer taken before
// AddComponent<RectTransform>() must not be used afterwards, so the test asks the object for it
// again.
TEST_F(UITest, AddingARectTransformReplacesThePlainTransformAndInstancesKeepTheLayout) {
  RectTransform* canvas = MakeCanvas();
  SceneObject* so = SceneObject::Create("Plain");
  so->GetTransform()->SetParent(canvas, false);
  so->GetTransform()->SetLocalPosition({7, 8, 0});
  SceneObject* child = SceneObject::Create("Kid");
  child->GetTransform()->SetParent(so->GetTransform(), false);
  auto* r = so->AddComponent<RectTransform>();
  EXPECT_EQ(so->GetTransform(), r);
  EXPECT_EQ(r->Parent(), canvas);
  EXPECT_EQ(child->GetTransform()->Parent(), r);
  // The parent's child list has to hold the replacement in the old slot, not just the child's own
  // parent link.
  EXPECT_EQ(canvas->GetChild(0), r);
  EXPECT_NEAR(r->LocalPosition().x, 7, kEps);
  r->SetAnchorMin({0, 1});
  r->SetAnchorMax({0, 1});
  r->SetAnchoredPosition({12, -34});
  // Cloned with the anchors and position set above, so a copy that fell back to default layout
  // values would differ. The child named Kid is expected to come along, which gives the count of 1
  // below.
  SceneObject* copy = SceneObject::Instantiate(so, canvas);
  // GetTransform() returns the base type; the cast shows that the clone really carries a
  // RectTransform. ASSERT stops the test here, as the checks after it dereference the pointer.
  auto* cr = dynamic_cast<RectTransform*>(copy->GetTransform());
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->AnchoredPosition(), (Vector2{12, -34}));
  EXPECT_EQ(cr->AnchorMin(), (Vector2{0, 1}));
  EXPECT_EQ(cr->ChildCount(), 1);
}

// Takes the screen configuration from its subclass, so the same design can be laid out on a wide
// and on a tall screen.
class ScalerTest : public UITest {
 protected:
  explicit ScalerTest(RuntimeConfig c) : UITest(c) {}
  // A 750-wide design: a full-width bar along the top and a centred button.
  void Layout(Rect& bar, Rect& button) {
    SceneObject* so = SceneObject::Create("Canvas");
    auto* root = so->AddComponent<RectTransform>();
    auto* scaler = so->AddComponent<CanvasScaler>();
    scaler->SetUIScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({750, 1334});
    // Zero matches the width alone. The canvas is then 750 units wide on both screens and its
    // height in units varies, which is why the bar is anchored to the top and not placed at a
    // fixed y.
    scaler->SetMatchWidthOrHeight(0);
    so->AddComponent<Canvas>();
    RectTransform* b = MakeRect("Bar", root, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100});
    RectTransform* btn = MakeRect("Button", root, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {375, 80});
    // The frame lets the scaler and the canvas settle before the corners are read; unlike
    // MakeCanvas(), nothing here calls UpdateLayout().
    rt_.RunFrame(0.016);
    // Corner 0 is the bottom-left and corner 2 the top-right, so their difference is the size
    // after scaling, where GetRect() would give unscaled canvas units.
    auto wc = [](RectTransform* r) {
      auto c = r->GetWorldCorners();
      return Rect{c[0].x, c[0].y, c[2].x - c[0].x, c[2].y - c[0].y};
    };
    bar = wc(b);
    button = wc(btn);
  }
};
struct Landscape : ScalerTest {
  Landscape() : ScalerTest(Screen(1280, 720)) {}
};
struct Portrait : ScalerTest {
  Portrait() : ScalerTest(Screen(720, 1280)) {}
};

TEST_F(Landscape, AReferenceDesignMatchingWidthSpansTheScreenWidth) {
  Rect bar, button;
  Layout(bar, button);
  EXPECT_NEAR(bar.x, 0, kEps);
  EXPECT_NEAR(bar.width, 1280, 0.01f);
  // The bar's top edge must meet the top of the screen; its height in pixels follows the scale and
  // is not checked by itself.
  EXPECT_NEAR(bar.y + bar.height, 720, 0.01f);
  EXPECT_NEAR(button.width, 640, 0.01f);  // half the design width is half the screen
  EXPECT_NEAR(button.x + button.width / 2, 640, 0.01f);
}

TEST_F(Portrait, AReferenceDesignMatchingWidthSpansTheScreenWidth) {
  Rect bar, button;
  Layout(bar, button);
  EXPECT_NEAR(bar.x, 0, kEps);
  EXPECT_NEAR(bar.width, 720, 0.01f);
  EXPECT_NEAR(bar.y + bar.height, 1280, 0.01f);
  EXPECT_NEAR(button.width, 360, 0.01f);
  // The centre lies at half of the 1280 pixel height, whatever the scale, because the button is
  // anchored to the middle.
  EXPECT_NEAR(button.y + button.height / 2, 640, 0.01f);
}

TEST_F(UITest, ScreenSizeChangesRelayTheRootCanvas) {
  RectTransform* canvas = MakeCanvas(2);
  EXPECT_NEAR(canvas->GetRect().width, 640, kEps);
  // The new size is given first and a frame run after it, and then the root is read. At scale 2
  // the 720 x 1280 screen must give 360 x 640 units.
  rt_.SetScreenSize(720, 1280);
  rt_.RunFrame(0.016);
  EXPECT_NEAR(canvas->GetRect().width, 360, kEps);
  EXPECT_NEAR(canvas->GetRect().height, 640, kEps);
}

// The mesh is in the graphic's own space: the image sits at (10, 20), yet the corner opposite
// vertex 0 is at (30, 40), which is its size alone. Six indices make two triangles over four
// shared vertices.
TEST_F(UITest, GraphicsBuildColouredQuadsInTheirRectangle) {
  RectTransform* canvas = MakeCanvas();
  Image* img = MakeImage("Img", canvas, {10, 20}, {30, 40});
  img->SetColor({1, 0, 0, 0.5f});
  const Mesh& m = img->GetMesh();
  ASSERT_EQ(m.VertexCount(), 4);
  EXPECT_EQ(m.Triangles().size(), 6u);
  EXPECT_EQ(m.Vertices()[2], (Vector3{30, 40, 0}));
  EXPECT_EQ(m.Colors()[0], (Color{1, 0, 0, 0.5f}));
  EXPECT_EQ(m.UV()[2], (Vector2{1, 1}));
  // A new size rebuilds without being told.
  img->GetRectTransform()->SetSizeDelta({50, 60});
  // GetMesh() is called again after the size change, because that call is where an outdated mesh
  // is noticed; the reference taken earlier is not relied on.
  EXPECT_EQ(img->GetMesh().Vertices()[2], (Vector3{50, 60, 0}));
  auto* raw = MakeRect("Raw", canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 8})->GetSceneObject()->AddComponent<RawImage>();
  // The last two numbers are a size, not a second corner: 0.25 + 0.5 and 0.5 + 0.25 both give
  // 0.75, the coordinates expected at vertex 2.
  raw->SetUVRect({0.25f, 0.5f, 0.5f, 0.25f});
  EXPECT_EQ(raw->GetMesh().UV()[0], (Vector2{0.25f, 0.5f}));
  EXPECT_EQ(raw->GetMesh().UV()[2], (Vector2{0.75f, 0.75f}));
  auto* text = MakeRect("T", canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 8})->GetSceneObject()->AddComponent<Text>();
  text->SetText("hi");
  text->SetVerticalOverflow(VerticalWrapMode::Overflow);  // the rectangle is smaller than a line
  text->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
  // Two letters at four vertices make 8. A stop is needed here if the count is wrong, since a text
  // cut off by its 8 x 8 rectangle would leave nothing worth comparing.
  ASSERT_EQ(text->GetMesh().VertexCount(), 8);  // one quad per glyph
  EXPECT_EQ(text->GetMesh().UV1(), text->GetMesh().UV());
}

TEST_F(UITest, RaycastFindsTheTopmostTargetAndSortedCanvasesGoOnTop) {
  RectTransform* canvas = MakeCanvas();
  Image* under = MakeImage("Under", canvas, {0, 0}, {200, 200});
  Image* over = MakeImage("Over", canvas, {50, 50}, {100, 100});  // later sibling: on top
  Image* ghost = MakeImage("Ghost", canvas, {0, 0}, {200, 200});  // on top of both, not a target
  ghost->SetRaycastTarget(false);
  auto* es = EventSystem::Ensure();
  std::vector<RaycastResult> hits;
  // The point lies inside all three images, so exactly two hits prove that Ghost is skipped
  // although it is on top. Results run from the topmost down.
  es->RaycastAll({100, 100}, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].Object(), over->GetSceneObject());
  EXPECT_EQ(hits[1].Object(), under->GetSceneObject());
  // Over starts at 50, so at (10, 10) Under is the nearest target left; (500, 500) lies outside
  // every image and gives an invalid result.
  EXPECT_EQ(es->RaycastFirst({10, 10}).Object(), under->GetSceneObject());
  EXPECT_FALSE(es->RaycastFirst({500, 500}).IsValid());
  // Sibling order is drawing order.
  over->GetTransform()->SetSiblingIndex(0);
  EXPECT_EQ(es->RaycastFirst({100, 100}).Object(), under->GetSceneObject());
  // A nested canvas with its own sort order draws above a later root canvas.
  RectTransform* popup = MakeRect("Popup", canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {300, 300});
  auto* nested = popup->GetSceneObject()->AddComponent<Canvas>();
  nested->SetOverrideSorting(true);
  nested->SetSortingOrder(5);
  // Popup itself has no graphic and cannot be hit. InPopup covers just 90 to 110, so (100, 100)
  // finds it while (200, 200), still inside Popup's rectangle, goes through to the second canvas.
  Image* inPopup = MakeImage("InPopup", popup, {90, 90}, {20, 20});
  RectTransform* second = MakeCanvas();
  Image* onSecond = MakeImage("OnSecond", second, {0, 0}, {300, 300});
  EXPECT_EQ(es->RaycastFirst({100, 100}).Object(), inPopup->GetSceneObject());
  EXPECT_EQ(es->RaycastFirst({200, 200}).Object(), onSecond->GetSceneObject());
  // Inactive objects and disabled graphics are not hit.
  inPopup->SetEnabled(false);
  onSecond->GetSceneObject()->SetActive(false);
  EXPECT_EQ(es->RaycastFirst({100, 100}).Object(), under->GetSceneObject());
}

// What the draw list says of a graphic: "name stencil level" plus the clip
// rectangle when clipped.
std::vector<std::string> Clipping() {
  std::vector<std::string> out;
  for (const DrawItem& d : UISystem::DrawList()) {
    const char* kind = d.stencil == DrawItem::Stencil::Push ? "push" : d.stencil == DrawItem::Stencil::Pop ? "pop" : "in";
    std::string s = d.graphic->GetSceneObject()->Name() + " " + kind + " " + std::to_string(d.stencilLevel);
    if (!d.colorWrite) s += " hidden";
    if (d.clipped) {
      char buf[64];
      // The %g format drops trailing zeros, so whole numbers print as "200" and the expected
      // strings can be written without decimals.
      std::snprintf(buf, sizeof buf, " [%g %g %g %g]", d.clipRect.x, d.clipRect.y, d.clipRect.width, d.clipRect.height);
      s += buf;
    }
    out.push_back(s);
  }
  return out;
}

TEST_F(UITest, RectMasksClipTheirSubtreeNestedOnesToTheIntersection) {
  RectTransform* canvas = MakeCanvas();
  Image* outer = MakeImage("Outer", canvas, {0, 0}, {200, 200});
  outer->GetSceneObject()->AddComponent<RectMask>();
  // Inner covers (100, 100) to (300, 300) on the screen. Cut with Outer's 0 to 200 this leaves
  // (100, 100) to (200, 200), written as position and size: [100 100 100 100]. The mask's own
  // image is clipped by it as well.
  Image* inner = MakeImage("Inner", outer->GetTransform(), {100, 100}, {200, 200});
  inner->GetSceneObject()->AddComponent<RectMask>();
  Image* deep = MakeImage("Deep", inner->GetTransform(), {-100, -100}, {400, 400});  // (0, 0) to (400, 400)
  // A nested canvas that sorts on its own is drawn out of the masks' order: not clipped.
  RectTransform* popup = MakeRect("Popup", inner->GetTransform(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {50, 50});
  // Overriding the sorting takes the popup out of its parent's sequence, so InPopup comes after
  // the image named After in the list and carries no clip rectangle, though it sits deep inside
  // both masks.
  popup->GetSceneObject()->AddComponent<Canvas>()->SetOverrideSorting(true);
  MakeImage("InPopup", popup, {0, 0}, {50, 50});
  MakeImage("After", canvas, {300, 300}, {10, 10});
  EXPECT_EQ(Clipping(), (std::vector<std::string>{"Outer in 0 [0 0 200 200]", "Inner in 0 [100 100 100 100]",
                                                  "Deep in 0 [100 100 100 100]", "After in 0", "InPopup in 0"}));
  auto* es = EventSystem::Ensure();
  // InPopup spans 100 to 150 on both axes, so this point is on its far corner and is expected to
  // miss it. Keep that in mind when moving the numbers.
  EXPECT_EQ(es->RaycastFirst({150, 150}).Object(), deep->GetSceneObject());
  EXPECT_EQ(es->RaycastFirst({50, 50}).Object(), outer->GetSceneObject()) << "Deep is clipped away here";
  // Deep reaches to (400, 400) and contains this point, but both masks cut it off; After ends at
  // 310.
  EXPECT_FALSE(es->RaycastFirst({350, 350}).IsValid());
  std::vector<RaycastResult> hits;
  es->RaycastAll({250, 150}, hits);  // inside Inner's rectangle, outside Outer's
  EXPECT_TRUE(hits.empty());
  // A disabled rect mask clips nothing.
  inner->GetSceneObject()->GetComponent<RectMask>()->SetEnabled(false);
  // With Inner's mask off, Outer's is the one left, so Deep at index 2 is clipped to the full 200
  // x 200 and can be hit at (50, 50) again.
  EXPECT_EQ(Clipping()[2], "Deep in 0 [0 0 200 200]");
  EXPECT_EQ(es->RaycastFirst({50, 50}).Object(), deep->GetSceneObject());
}

// A mask's graphic is drawn as a push before its subtree and as a pop after it, and what lies
// between carries the level of the innermost open mask. InnerShape covers x 100 to 300 and y 0 to
// 100, so hits on Leaf need a point inside both that and Shape's 200 x 200.
TEST_F(UITest, MasksRaiseTheStencilLevelOfTheirSubtreeAndClipItsHits) {
  RectTransform* canvas = MakeCanvas();
  Image* shape = MakeImage("Shape", canvas, {0, 0}, {200, 200});
  shape->GetSceneObject()->AddComponent<Mask>();
  Image* innerShape = MakeImage("InnerShape", shape->GetTransform(), {100, 0}, {200, 100});
  // The graphic is hidden, not disabled: it still writes its shape to the stencil, hence "push 2
  // hidden", and still masks.
  innerShape->GetSceneObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  Image* leaf = MakeImage("Leaf", innerShape->GetTransform(), {0, 0}, {400, 400});  // (100, 0) to (500, 400)
  MakeImage("Sibling", shape->GetTransform(), {0, 0}, {10, 10});
  MakeImage("After", canvas, {0, 0}, {10, 10});
  EXPECT_EQ(Clipping(), (std::vector<std::string>{"Shape push 1", "InnerShape push 2 hidden", "Leaf in 2",
                                                  "InnerShape pop 2 hidden", "Sibling in 1", "Shape pop 1 hidden",
                                                  "After in 0"}));
  // Pops take no drawing order of their own.
  EXPECT_EQ(leaf->Depth(), 2);
  EXPECT_EQ(UISystem::DrawList().back().graphic->Depth(), 4);
  auto* es = EventSystem::Ensure();
  EXPECT_EQ(es->RaycastFirst({150, 50}).Object(), leaf->GetSceneObject());
  EXPECT_EQ(es->RaycastFirst({150, 150}).Object(), shape->GetSceneObject()) << "outside the inner mask";
  // The point is inside InnerShape but past Shape's right edge at 200: the outer mask also cuts
  // hits on the inner mask's own graphic.
  EXPECT_EQ(es->RaycastFirst({250, 50}).Object(), nullptr) << "outside the outer mask";
  // A mask without an enabled graphic does nothing.
  innerShape->SetEnabled(false);
  EXPECT_EQ(Clipping()[1], "Leaf in 1");
  EXPECT_EQ(es->RaycastFirst({150, 150}).Object(), leaf->GetSceneObject());
}

TEST_F(UITest, WithoutUIUnderThePointerTheNearestColliderThroughTheMainCameraIsHit) {
  RegisterPhysicsComponents();
  SceneObject* camObj = SceneObject::Create("Cam");
  auto* cam = camObj->AddComponent<Camera>();
  cam->SetIsMain(true);
  // The camera looks along +z from z = -10, so the screen's centre (640, 360) looks straight at
  // the box at the origin, with the ball behind it at z = 5.
  camObj->GetTransform()->SetPosition({0, 0, -10});
  SceneObject* nearBox = SceneObject::Create("Near");
  nearBox->AddComponent<BoxCollider>();
  SceneObject* farBall = SceneObject::Create("Far");
  farBall->AddComponent<SphereCollider>()->SetRadius(2);
  farBall->GetTransform()->SetPosition({0, 0, 5});
  auto* es = EventSystem::Ensure();
  EXPECT_EQ(es->RaycastFirst({640, 360}).Object(), nearBox);
  nearBox->SetActive(false);
  EXPECT_EQ(es->RaycastFirst({640, 360}).Object(), farBall);
  // The camera maps a world point back to where the ray came from.
  Vector3 sp = cam->WorldToScreenPoint({1, 2, 5});
  Ray r = cam->ScreenPointToRay(sp);
  // Walks along the ray by the distance between its origin and the world point. Measuring from
  // r.origin and not from the camera's position keeps this right wherever on the line the ray
  // starts.
  Vector3 at = r.GetPoint((Vector3{1, 2, 5} - r.origin).Magnitude());
  EXPECT_NEAR(at.x, 1, 1e-3f);
  EXPECT_NEAR(at.y, 2, 1e-3f);
  // UI over the collider blocks it.
  RectTransform* canvas = MakeCanvas();
  // The image covers x 600 to 700 and y 300 to 400, which includes the point that hit the ball
  // just before.
  MakeImage("Cover", canvas, {600, 300}, {100, 100});
  EXPECT_EQ(es->RaycastFirst({640, 360}).Object()->Name(), "Cover");
  EXPECT_TRUE(es->IsPointerOverUI({640, 360}));
}

TEST_F(UITest, CamerasMapScreenPointsThroughTheirViewport) {
  auto* cam = SceneObject::Create("Cam")->AddComponent<Camera>();
  cam->SetViewportRect({0.5f, 0, 0.5f, 1});  // the right half: 640 x 720 pixels from x = 640
  // Half of the 1280 pixel width, starting at the middle. The aspect has to come from this area,
  // 640 / 720, and not from the whole screen.
  EXPECT_EQ(cam->PixelRect(), Rect(640, 0, 640, 720));
  EXPECT_NEAR(cam->Aspect(), 640.0f / 720, kEps);
  // Both projections are run through the same points, because they differ in what varies across
  // the view: a perspective ray changes its direction, an orthographic one its origin.
  for (bool ortho : {false, true}) {
    cam->SetOrthographic(ortho);
    cam->SetOrthographicSize(3);
    // The viewport's centre looks along the camera's axis.
    Ray centre = cam->ScreenPointToRay({960, 360, 0});
    EXPECT_NEAR(centre.direction.x, 0, kEps);
    EXPECT_NEAR(centre.direction.z, 1, kEps);
    EXPECT_NEAR(centre.origin.x, 0, kEps);
    // Its right edge is the view's edge, at the viewport's aspect.
    Ray edge = cam->ScreenPointToRay({1280, 360, 0});
    // The orthographic size is half the view's height, so the right edge is 3 * 640 / 720, about
    // 2.67 units from the axis. In perspective, 30 degrees is half the vertical angle, and its
    // tangent times the aspect gives a slope of about 0.513.
    if (ortho) EXPECT_NEAR(edge.origin.x, 3 * 640.0f / 720, kEps);
    else EXPECT_NEAR(edge.direction.x / edge.direction.z, std::tan(30 * 3.14159265f / 180) * 640 / 720, kEps);
    // World to screen and back.
    Vector3 sp = cam->WorldToScreenPoint({1, -2, 5});
    EXPECT_GT(sp.x, 960);
    Vector3 back = cam->ScreenToWorldPoint(sp);
    EXPECT_NEAR(back.x, 1, kEps);
    EXPECT_NEAR(back.y, -2, kEps);
    EXPECT_NEAR(back.z, 5, kEps);
  }
}

// A 200 x 100 world-space canvas at 0.01 world units per canvas unit, turned
// 30 degrees about y, 5 units in front of the main camera: a panel over it
// and a button on its left.
class WorldCanvasTest : public UITest {
 protected:
  // The button's offset (20, 30) counts from the canvas's bottom-left corner at (-100, -50), so in
  // centred units it covers x -80 to -20 and y -20 to 20. The panel is stretched over the canvas
  // and made first, which leaves the button on top of it.
  WorldCanvasTest() {
    SceneObject* camObj = SceneObject::Create("Cam");
    camObj->GetTransform()->SetPosition({0, 0, -5});
    cam = camObj->AddComponent<Camera>();
    cam->SetIsMain(true);
    SceneObject* so = SceneObject::Create("WorldCanvas");
    rect = so->AddComponent<RectTransform>();
    canvas = so->AddComponent<Canvas>();
    canvas->SetRenderMode(Canvas::RenderMode::WorldSpace);
    rect->SetSizeDelta({200, 100});
    rect->SetLocalScale({0.01f, 0.01f, 0.01f});
    rect->SetEulerAngles({0, 30, 0});
    rect->SetPosition({0, 0, 0});
    panel = MakeRect("Panel", rect, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0})->GetSceneObject();
    panel->AddComponent<Image>();
    button = MakeImage("Button", rect, {20, 30}, {60, 40})->GetSceneObject()->AddComponent<Button>();
    // The counter is a member, so the listener captures the fixture and the tests read the number
    // of clicks from it.
    button->OnClick().AddListener([this] { ++clicks; });
  }
  // The screen point of a point of the canvas (its own units, centre 0, 0).
  Vector2 OnScreen(Vector2 local) const {
    // Goes from canvas units through the canvas's scale, turn and position to the world, then
    // through the main camera. Results depend on where the canvas is at the time of the call, so
    // take a new point after moving it.
    Vector3 p = cam->WorldToScreenPoint(rect->LocalToWorldMatrix().MultiplyPoint({local.x, local.y, 0}));
    return {p.x, p.y};
  }
  void Tap(Vector2 at) {
    Pointer(PointerCommand::Kind::Down, at.x, at.y);
    Pointer(PointerCommand::Kind::Up, at.x, at.y);
  }
  Camera* cam = nullptr;
  RectTransform* rect = nullptr;
  Canvas* canvas = nullptr;
  SceneObject* panel = nullptr;
  Button* button = nullptr;
  int clicks = 0;
};

TEST_F(WorldCanvasTest, APressReachesTheButtonThroughTheCameraAndOnlyThere) {
  // The first point is the button's centre. The second is right of the button's edge at -20 but
  // still over the panel, so it must hit something without clicking.
  const Vector2 onButton = OnScreen({-50, 0}), beside = OnScreen({10, 0});
  Tap(onButton);
  EXPECT_EQ(clicks, 1);
  Tap(beside);
  EXPECT_EQ(clicks, 1);
  auto* es = EventSystem::Current();
  EXPECT_EQ(es->RaycastFirst(beside).Object(), panel);
  // The canvas ends at x = 100, so 120 projects to a place on the screen where nothing lies.
  EXPECT_FALSE(es->RaycastFirst(OnScreen({120, 0})).IsValid()) << "off the canvas";
  // The hit lies on the canvas, where the camera's ray meets it.
  RaycastResult hit = es->RaycastFirst(onButton);
  // Local -50 at scale 0.01 is half a unit left of the centre; turned by 30 degrees it has x of
  // about -0.433 and lies 0.25 off the z = 0 plane. A hit placed on an unturned canvas would fail
  // these checks.
  const Vector3 want = rect->LocalToWorldMatrix().MultiplyPoint({-50, 0, 0});
  EXPECT_NEAR(hit.worldPosition.x, want.x, 1e-2f);
  EXPECT_NEAR(hit.worldPosition.z, want.z, 1e-2f);
  Ray ray = cam->ScreenPointToRay({onButton.x, onButton.y, 0});
  // The distance is measured from the ray's origin, which is also what sorts one hit against
  // another along a ray.
  EXPECT_NEAR(hit.distance, Vector3::Distance(ray.origin, want), 1e-2f);
  EXPECT_TRUE(es->IsPointerOverUI(onButton));

  // An overlay canvas lies on top.
  MakeImage("Cover", MakeCanvas(), {0, 0}, {1280, 720});
  EXPECT_EQ(es->RaycastFirst(onButton).Object()->Name(), "Cover");
}

TEST_F(WorldCanvasTest, OnlyItsEventCameraSeesItAndOnlyAhead) {
  const Vector2 onButton = OnScreen({-50, 0});
  auto* es = EventSystem::Ensure();
  ASSERT_EQ(es->RaycastFirst(onButton).Object(), button->GetSceneObject());
  // A world camera that looks the other way, then one whose viewport leaves the point out.
  SceneObject* other = SceneObject::Create("Other");
  other->GetTransform()->SetEulerAngles({0, 180, 0});
  // A camera set on the canvas replaces the main camera for its hits. The main camera still sees
  // the button here, so a miss shows that it is not used as a fallback.
  canvas->SetWorldCamera(other->AddComponent<Camera>());
  EXPECT_FALSE(es->RaycastFirst(onButton).IsValid());
  other->GetTransform()->SetPosition({0, 0, -5});
  other->GetTransform()->SetEulerAngles({0, 0, 0});
  // The second camera now has the main camera's pose, so direction is no longer the reason for a
  // miss. Its viewport starts at 0.6 * 1280 = 768, to the right of the point.
  other->GetComponent<Camera>()->SetViewportRect({0.6f, 0, 0.4f, 1});
  EXPECT_LT(onButton.x, 0.6f * 1280);
  EXPECT_FALSE(es->RaycastFirst(onButton).IsValid());
  canvas->SetWorldCamera(nullptr);  // the main camera again
  EXPECT_EQ(es->RaycastFirst(onButton).Object(), button->GetSceneObject());
  // Behind the camera: not hit.
  rect->SetPosition({0, 0, -8});
  EXPECT_FALSE(es->RaycastFirst({640, 360}).IsValid());
  // Back to overlay: laid over the screen again.
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceOverlay);
  // The overlay mode takes the rectangle over again: the width set by hand, 200, gives way to the
  // screen's 1280 without a frame.
  EXPECT_EQ(rect->GetRect().width, 1280);
}

// What a world-space canvas draws: "name stencil level" as Clipping() says,
// a rect mask's rectangle as "rect <its object>".
std::vector<std::string> WorldClipping() {
  std::vector<std::string> out;
  for (const DrawItem& d : UISystem::WorldCanvases().at(0).items) {
    const char* kind = d.stencil == DrawItem::Stencil::Push ? "push" : d.stencil == DrawItem::Stencil::Pop ? "pop" : "in";
    std::string s = d.graphic ? d.graphic->GetSceneObject()->Name() : "rect " + d.maskRect->GetSceneObject()->Name();
    s += std::string(" ") + kind + " " + std::to_string(d.stencilLevel);
    if (!d.colorWrite) s += " hidden";
    if (d.clipped) s += " scissor";
    out.push_back(s);
  }
  return out;
}

// On a world-space canvas a rect mask has no screen rectangle: it is a
// stencil mask of its own rectangle, and hits are clipped where the camera's
// ray meets it.
TEST_F(WorldCanvasTest, ARectMaskIsAStencilMaskOfItsRectangleAndClipsHitsOnTheCanvas) {
  Image* list = MakeImage("List", rect, {110, 20}, {70, 60});  // canvas x 10 to 80, y -30 to 30
  auto* mask = list->GetSceneObject()->AddComponent<RectMask>();
  // Row is wider than List on both sides, so points on it left of 10 and right of 80 tell a
  // clipped hit from a plain rectangle test.
  Image* row = MakeImage("Row", list->GetTransform(), {-20, 10}, {110, 20});  // x -10 to 100, y -20 to 0
  EXPECT_EQ(WorldClipping(), (std::vector<std::string>{"Panel in 0", "Button in 0", "rect List push 1 hidden",
                                                       "List in 1", "Row in 1", "rect List pop 1 hidden"}));
  EXPECT_EQ(mask->ScreenRect().width, 0) << "no screen rectangle";
  // The overlay list and the world canvases' lists are separate; an item of this canvas must not
  // turn up in both.
  EXPECT_TRUE(UISystem::DrawList().empty());
  auto* es = EventSystem::Ensure();
  EXPECT_EQ(es->RaycastFirst(OnScreen({40, -10})).Object(), row->GetSceneObject());
  // Row covers this point, but the mask begins at x = 10, and the button ends at -20, so the panel
  // behind them takes the hit.
  EXPECT_EQ(es->RaycastFirst(OnScreen({0, -10})).Object(), panel) << "left of the list";
  EXPECT_EQ(es->RaycastFirst(OnScreen({90, -10})).Object(), panel) << "right of the list";
  // Row ends at y = 0, so at 20 the list's own image is met, still within its mask.
  EXPECT_EQ(es->RaycastFirst(OnScreen({40, 20})).Object(), list->GetSceneObject());
  // With a mask beside it on its object, the rectangle is the outer mask.
  list->GetSceneObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  EXPECT_EQ(WorldClipping(), (std::vector<std::string>{"Panel in 0", "Button in 0", "rect List push 1 hidden",
                                                       "List push 2 hidden", "Row in 2", "List pop 2 hidden",
                                                       "rect List pop 1 hidden"}));
  EXPECT_EQ(es->RaycastFirst(OnScreen({90, -10})).Object(), panel);
  EXPECT_EQ(es->RaycastFirst(OnScreen({40, -10})).Object(), row->GetSceneObject());
}

TEST_F(UITest, ADownAndUpOnTheSameObjectIsAClickAndEventsBubbleToTheirHandler) {
  std::vector<std::string> log;
  RectTransform* canvas = MakeCanvas();
  Image* parent = MakeImage("Parent", canvas, {0, 0}, {200, 200});
  parent->GetSceneObject()->AddComponent<Recorder>(&log);
  Image* child = MakeImage("Child", parent->GetTransform(), {0, 0}, {50, 50});  // no handler of its own
  (void)child;
  auto* button = MakeImage("Button", canvas, {300, 0}, {100, 100})->GetSceneObject()->AddComponent<Button>();
  int clicks = 0;
  button->OnClick().AddListener([&] { ++clicks; });

  // The pointer is over Child, which has no handler, so the log names Parent. The release at (12,
  // 12) has moved less than 3 pixels and still counts as a click.
  Pointer(PointerCommand::Kind::Down, 10, 10);
  Pointer(PointerCommand::Kind::Up, 12, 12);
  EXPECT_EQ(log, (std::vector<std::string>{"Parent:Enter", "Parent:Down", "Parent:Up", "Parent:Click"}));

  log.clear();
  Pointer(PointerCommand::Kind::Down, 320, 20);
  Pointer(PointerCommand::Kind::Up, 320, 20);
  EXPECT_EQ(clicks, 1);
  // The button keeps no log, so all that Parent records is the pointer leaving it. The exit comes
  // with the press, since no separate move was sent.
  EXPECT_EQ(log, (std::vector<std::string>{"Parent:Exit"}));
  // Released over another object: no click.
  Pointer(PointerCommand::Kind::Down, 320, 20);
  // Nothing lies at (600, 600). The press began on the button, but the click needs the release
  // there too, so the counter stays at 1.
  Pointer(PointerCommand::Kind::Up, 600, 600);
  EXPECT_EQ(clicks, 1);
  // Not interactable: no click.
  button->SetInteractable(false);
  Pointer(PointerCommand::Kind::Down, 320, 20);
  Pointer(PointerCommand::Kind::Up, 320, 20);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UITest, ADragBeginsPastTheThresholdAndIsNeverAClick) {
  std::vector<std::string> log;
  RectTransform* canvas = MakeCanvas();
  MakeImage("Pad", canvas, {0, 0}, {400, 400})->GetSceneObject()->AddComponent<Recorder>(&log);
  Pointer(PointerCommand::Kind::Down, 100, 100);
  Pointer(PointerCommand::Kind::Move, 106, 106);  // 8.5 px: under the 10 px threshold
  Pointer(PointerCommand::Kind::Up, 106, 106);
  EXPECT_EQ(log, (std::vector<std::string>{"Pad:Enter", "Pad:Down", "Pad:Up", "Pad:Click"}));
  log.clear();
  Pointer(PointerCommand::Kind::Down, 100, 100);
  // 11 pixels pass the threshold, and this single move gives both BeginDrag and the first Drag.
  // The move after it gives a Drag alone, which makes two in the log.
  Pointer(PointerCommand::Kind::Move, 111, 100);
  Pointer(PointerCommand::Kind::Move, 130, 100);
  Pointer(PointerCommand::Kind::Up, 130, 100);
  // No Enter is logged, since the pointer never left Pad after the first gesture. Up comes before
  // EndDrag, and no Click follows, although press and release are on the same object.
  EXPECT_EQ(log, (std::vector<std::string>{"Pad:Down", "Pad:BeginDrag", "Pad:Drag", "Pad:Drag", "Pad:Up",
                                           "Pad:EndDrag"}));
  // Still the place of the press, not of the last move or of the release, and it can be read after
  // the gesture has ended.
  EXPECT_EQ(EventSystem::Current()->Pointer()->pressPosition, (Vector2{100, 100}));
}

// Needs no canvas, pointer or frame. Execute() tries the given object alone and reports whether a
// handler ran; ExecuteHierarchy() climbs the parents and returns the object that handled the
// event.
TEST_F(UITest, TheHandlerOfAnEventRunsDirectlyOnAnObject) {
  std::vector<std::string> log;
  SceneObject* a = SceneObject::Create("A");
  a->AddComponent<Recorder>(&log);
  SceneObject* b = SceneObject::Create("B");
  b->GetTransform()->SetParent(a->GetTransform());
  PointerEventData e;
  EXPECT_FALSE(ExecuteEvents::Execute(b, e, EventTriggerType::BeginDrag));
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(b, e, EventTriggerType::BeginDrag), a);
  EXPECT_TRUE(ExecuteEvents::Execute(a, e, EventTriggerType::Drag));
  BaseEventData notPointer;
  EXPECT_FALSE(ExecuteEvents::Execute(a, notPointer, EventTriggerType::Drag));  // wrong record kind
  // Two entries for four calls: the refused ones reached no handler.
  EXPECT_EQ(log, (std::vector<std::string>{"A:BeginDrag", "A:Drag"}));
}

class ScrollTest : public UITest {
 protected:
  // The view hangs from its top-left pivot at y = 500 and covers y 100 to 500. The content is 2000
  // high in a 400 high view, so its offset runs from 0 at the top to 1600 at the bottom, growing
  // as the content moves up. The image gives the pointer something to hit, as the content has no
  // graphic here.
  void SetUp() override {
    RectTransform* canvas = MakeCanvas();
    view_ = MakeRect("View", canvas, {0, 0}, {0, 0}, {0, 1}, {0, 500}, {300, 400});
    view_->GetSceneObject()->AddComponent<Image>();
    content_ = MakeRect("Content", view_, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {300, 2000});
    scroll_ = view_->GetSceneObject()->AddComponent<ScrollRect>();
    scroll_->SetContent(content_);
    scroll_->SetHorizontal(false);
    scroll_->OnValueChanged().AddListener([this](const Vector2& p) { values_.push_back(p.y); });
  }
  // Drags and releases; returns the content's position before the release.
  float Drag(float y0, float y1, int frames) {
    PointerScript ps;
    std::string err;
    EXPECT_TRUE(ps.Append("drag 150 " + std::to_string(y0) + " 150 " + std::to_string(y1) + " " + std::to_string(frames), err));
    float before = 0;
    while (ps.PendingFrames() > 1) {
      ps.ApplyNextFrame();
      rt_.RunFrame(1.0 / 60);
    }
    before = Y();
    ps.ApplyNextFrame();
    rt_.RunFrame(1.0 / 60);
    return before;
  }
  float Y() const { return content_->AnchoredPosition().y; }
  RectTransform *view_, *content_;
  ScrollRect* scroll_;
  std::vector<float> values_;
};

TEST_F(ScrollTest, TheContentFollowsTheDragGlidesAfterReleaseAndDecelerates) {
  // 20 px steps: the drag begins at 220 (past the threshold) and follows the pointer to 400.
  EXPECT_NEAR(Drag(200, 400, 10), 180, 1e-3f);
  float released = Y();
  float v0 = scroll_->Velocity().y;
  // A glide needs speed left over from the drag. The value is kept to show later that it falls,
  // and no exact figure is asked for.
  EXPECT_GT(v0, 100);
  for (int i = 0; i < 30; ++i) rt_.RunFrame(1.0 / 60);
  EXPECT_GT(Y(), released);
  EXPECT_LT(scroll_->Velocity().y, v0);
  for (int i = 0; i < 600; ++i) rt_.RunFrame(1.0 / 60);
  // Compared with exactly 0 after ten seconds of frames: the slowing must end in a real stop and
  // not leave an ever smaller remainder.
  EXPECT_EQ(scroll_->Velocity().y, 0);
  ASSERT_FALSE(values_.empty());
  EXPECT_NEAR(values_.back(), scroll_->VerticalNormalizedPosition(), 1e-4f);
  // Stopping the movement halts the glide at once.
  Drag(200, 300, 4);
  // Called right after a release that leaves the content gliding, so an offset that still changes
  // over the next frame would mean that speed survived.
  scroll_->StopMovement();
  float y = Y();
  rt_.RunFrame(1.0 / 60);
  EXPECT_NEAR(Y(), y, 1e-3f);
}

TEST_F(ScrollTest, PastTheEdgeTheContentIsElasticAndSpringsBack) {
  Drag(300, 100, 10);  // pulls the top of the content down into the view
  float pulled = Y();
  EXPECT_LT(pulled, 0);
  // The drag starts to count at 280 and ends at 100, a travel of 180, so a content that followed
  // one to one would be near -180. The bound leaves some room and mainly catches a runaway offset.
  EXPECT_GT(pulled, -190);  // rubber band: less than the pointer's travel
  for (int i = 0; i < 120; ++i) rt_.RunFrame(1.0 / 60);
  // Two seconds of frames are enough for the spring to bring the content back to the top, where
  // the normalized position is 1.
  EXPECT_NEAR(Y(), 0, 1e-3f);
  EXPECT_NEAR(scroll_->VerticalNormalizedPosition(), 1, 1e-3f);
  // Clamped never leaves the edge.
  scroll_->SetMovementType(ScrollRect::MovementType::Clamped);
  Drag(300, 100, 10);
  EXPECT_NEAR(Y(), 0, 1e-3f);
}

TEST_F(ScrollTest, NormalizedPositionAndTheWheel) {
  scroll_->SetVerticalNormalizedPosition(0);  // the bottom end
  // The scrollable range is 2000 - 400 = 1600, so position 0 is the full offset and 0.5 is half of
  // it, 800.
  EXPECT_NEAR(Y(), 1600, 1e-2f);
  scroll_->SetVerticalNormalizedPosition(0.5f);
  EXPECT_NEAR(Y(), 800, 1e-2f);
  scroll_->SetScrollSensitivity(20);
  // Two wheel steps at a sensitivity of 20 make 40 units. Wheel up lowers the offset, from 800 to
  // 760.
  EventSystem::QueuePointer({PointerCommand::Kind::Wheel, {150, 300}, 2});  // wheel up: towards the top
  rt_.RunFrame(1.0 / 60);
  EXPECT_NEAR(Y(), 760, 1e-2f);
}

TEST_F(ScrollTest, TheViewportClipsTheContentAndPressesOnClippedRows) {
  // The view spans y 100 to 500; a row from 20 to 120 hangs out below it.
  RectMask* clip = view_->GetSceneObject()->GetComponent<RectMask>();
  ASSERT_NE(clip, nullptr) << "a scroll rect clips its viewport";
  // The content's top is at y = 500, so an offset of -380 puts the row's top at 120, and with a
  // height of 100 it ends at 20. The part from 100 to 120 is all that shows.
  RectTransform* row = MakeRect("Row", content_, {0, 1}, {0, 1}, {0, 1}, {0, -380}, {300, 100});
  row->GetSceneObject()->AddComponent<Image>();
  int clicks = 0;
  row->GetSceneObject()->AddComponent<Button>()->OnClick().AddListener([&] { ++clicks; });
  Pointer(PointerCommand::Kind::Down, 150, 110);
  Pointer(PointerCommand::Kind::Up, 150, 110);
  EXPECT_EQ(clicks, 1);
  Pointer(PointerCommand::Kind::Down, 150, 50);
  Pointer(PointerCommand::Kind::Up, 150, 50);
  EXPECT_EQ(clicks, 1) << "a press on the clipped-away part of the row";
  EXPECT_FALSE(EventSystem::Ensure()->IsPointerOverUI({150, 50}));

  // A new viewport takes the mask the scroll rect added; one with a mask of its own keeps it.
  RectTransform* port = MakeRect("Port", view_, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  scroll_->SetViewport(port);
  // Exactly one object should hold the added mask. Leaving the old one behind would go on clipping
  // the view to a viewport no longer in use.
  EXPECT_EQ(view_->GetSceneObject()->GetComponent<RectMask>(), nullptr);
  EXPECT_NE(port->GetSceneObject()->GetComponent<RectMask>(), nullptr);
  RectTransform* shaped = MakeRect("Shaped", view_, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  shaped->GetSceneObject()->AddComponent<Image>();
  shaped->GetSceneObject()->AddComponent<Mask>();
  scroll_->SetViewport(shaped);
  EXPECT_EQ(port->GetSceneObject()->GetComponent<RectMask>(), nullptr);
  // Shaped already masks by its graphic, so no rect mask is added to it, and the one on Port is
  // taken away again.
  EXPECT_EQ(shaped->GetSceneObject()->GetComponent<RectMask>(), nullptr);
}

// Moves past float range, by the wheel or a drag, never reach the content:
// it stays finite and follows the next drag.
TEST_F(ScrollTest, HugeMovesLeaveTheContentFiniteAndScrollable) {
  using K = PointerCommand::Kind;
  // Without an edge to clamp to, nothing else would pull a bad offset back into range and hide it.
  scroll_->SetMovementType(ScrollRect::MovementType::Unrestricted);
  scroll_->SetScrollSensitivity(3e38f);
  // 3e38 times 1e6 is far beyond the largest float, about 3.4e38, so the product is infinite
  // unless the move is stopped.
  EventSystem::QueuePointer({K::Wheel, {150, 300}, -1e6f});
  rt_.RunFrame(1.0 / 60);
  EXPECT_TRUE(std::isfinite(Y())) << Y();
  scroll_->SetScrollSensitivity(1);
  scroll_->SetMovementType(ScrollRect::MovementType::Elastic);
  // The far positions are finite themselves, but going from far to -far is a step of 6e38, which
  // overflows. Both signs are tried, and the offset and speed are checked after every command, so
  // a failure points to the step that caused it.
  for (float far : {3e38f, -3e38f}) {
    for (PointerCommand c : {PointerCommand{K::Down, {150, 300}}, PointerCommand{K::Move, {150, 320}},
                             PointerCommand{K::Move, {150, far}}, PointerCommand{K::Move, {far, -far}},
                             PointerCommand{K::Up, {150, far}}}) {
      EventSystem::QueuePointer(c);
      rt_.RunFrame(1.0 / 60);
      ASSERT_TRUE(std::isfinite(Y()) && std::isfinite(scroll_->Velocity().y)) << Y();
    }
  }
  // Five seconds of frames let the glide or the spring come to rest, so that the change measured
  // next comes from the new drag.
  for (int i = 0; i < 300; ++i) rt_.RunFrame(1.0 / 60);
  const float before = Y();
  // The drag would move the content by 180; 100 is enough to show that it responds, wherever the
  // content has settled.
  EXPECT_GT(std::fabs(Drag(200, 400, 10) - before), 100) << "a later drag moves the content again";
  EXPECT_TRUE(std::isfinite(scroll_->VerticalNormalizedPosition()));
}

TEST(PointerScriptTest, CommandsBecomeFrameStepsAndBadLinesAreRefused) {
  PointerScript ps;
  std::string err;
  ASSERT_TRUE(ps.Append("tap 1 2", err));
  ASSERT_TRUE(ps.Append("drag 0 0 30 60 3", err));
  ASSERT_TRUE(ps.Append("wheel 5 5 -1.5", err));
  // A tap is a press and a release, a drag of 3 steps is 3 moves between a press and a release,
  // and a wheel line is one frame.
  EXPECT_EQ(ps.PendingFrames(), 2u + 5u + 1u);
  EXPECT_EQ(ps.NextFrame()[0].kind, PointerCommand::Kind::Down);
  EXPECT_EQ(ps.NextFrame()[0].kind, PointerCommand::Kind::Up);
  // Skips the drag's press. The next frame is the first of three moves, a third of the way to (30,
  // 60), which is (10, 20).
  ps.NextFrame();
  auto m = ps.NextFrame();
  EXPECT_EQ(m[0].position, (Vector2{10, 20}));
  // Covers missing and extra arguments, text and nan in place of numbers, a step count of zero or
  // with a fraction, and values outside the limits: 1e6 either way for positions and wheel
  // amounts, 100000 for steps.
  for (const char* bad : {"tap 1", "down x 2", "drag 0 0 1 1 0", "drag 0 0 1 1 2.5", "wheel 1 2", "move 1 2 3",
                          "tap nan 1", "wheel 640 400 1e300", "drag 0 0 1e300 0 3", "tap 1000001 0", "up 0 -1e7",
                          "drag 0 0 1 1 100001"})
    EXPECT_FALSE(ps.Append(bad, err)) << bad;
  EXPECT_TRUE(ps.Append("wheel -1000000 1000000 1e6", err)) << "the bounds themselves are in range";
}

// A drag's moves are made as they are played: the queue holds one entry per line.
TEST(PointerScriptTest, DragStepsAreMadeAsTheyArePlayed) {
  PointerScript ps;
  std::string err;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(ps.Append("drag 0 0 100 100 100000", err));
  EXPECT_EQ(ps.PendingCommands(), 300u);
  EXPECT_EQ(ps.PendingFrames(), 300u * 100002u);
  EXPECT_EQ(ps.NextFrame()[0].kind, PointerCommand::Kind::Down);
  for (int i = 1; i < 50000; ++i) ps.NextFrame();
  auto half = ps.NextFrame();
  ASSERT_EQ(half.size(), 1u);
  EXPECT_EQ(half[0].kind, PointerCommand::Kind::Move);
  EXPECT_EQ(half[0].position, (Vector2{50, 50}));
  for (int i = 50001; i < 100001; ++i) ps.NextFrame();
  auto up = ps.NextFrame();
  EXPECT_EQ(up[0].kind, PointerCommand::Kind::Up);
  EXPECT_EQ(up[0].position, (Vector2{100, 100}));
  // The release is the last frame of its line, and taking it removes the entry from the queue.
  EXPECT_EQ(ps.PendingCommands(), 299u);
  EXPECT_EQ(ps.NextFrame()[0].kind, PointerCommand::Kind::Down) << "the next drag begins";
}

TEST_F(UITest, AspectRatioFitterModes) {
  RectTransform* canvas = MakeCanvas();
  RectTransform* box = MakeRect("Box", canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 10});
  auto* f = box->GetSceneObject()->AddComponent<AspectRatioFitter>();
  f->SetAspectRatio(2);
  f->SetAspectMode(AspectRatioFitter::AspectMode::WidthControlsHeight);
  // 200 / 2 = 100. Setting the mode applies the fit at once, with no frame in between.
  EXPECT_NEAR(box->GetRect().height, 100, kEps);
  f->SetAspectMode(AspectRatioFitter::AspectMode::HeightControlsWidth);
  box->SetSizeDelta({1, 50});
  // The size was set on the rectangle and not on the fitter, so a frame is run before the width is
  // read: 50 * 2 = 100.
  rt_.RunFrame(0.016);
  EXPECT_NEAR(box->GetRect().width, 100, kEps);
  f->SetAspectMode(AspectRatioFitter::AspectMode::FitInParent);  // 1280x720 screen
  // Fitting keeps the whole box inside the parent: at full width the height is 1280 / 2 = 640,
  // which is below 720. Enveloping covers the parent instead, so the height of 720 rules and the
  // width becomes 1440.
  EXPECT_NEAR(box->GetRect().width, 1280, 0.01f);
  EXPECT_NEAR(box->GetRect().height, 640, 0.01f);
  f->SetAspectMode(AspectRatioFitter::AspectMode::EnvelopeParent);
  EXPECT_NEAR(box->GetRect().width, 1440, 0.01f);
  EXPECT_NEAR(box->GetRect().height, 720, 0.01f);
}

// Records trigger overlaps as "name+other" and "name-other".
class TriggerLog : public Component, public TriggerHandler {
 public:
  // The vector belongs to the test and is shared by both sides of an overlap, which makes the
  // order of the two notifications visible.
  explicit TriggerLog(std::vector<std::string>* log) : log_(log) {}
  void OnTriggerEnter(Collider* o) override { log_->push_back(GetSceneObject()->Name() + "+" + o->GetSceneObject()->Name()); }
  void OnTriggerExit(Collider* o) override { log_->push_back(GetSceneObject()->Name() + "-" + o->GetSceneObject()->Name()); }
  std::vector<std::string>* log_;
};

TEST_F(UITest, TriggersReportEnterAndLeaveIncludingDisableDestroyAndDeactivate) {
  std::vector<std::string> log;
  SceneObject* zone = SceneObject::Create("Zone");
  auto* box = zone->AddComponent<BoxCollider>();
  box->SetIsTrigger(true);
  box->SetSize({4, 4, 4});
  zone->AddComponent<TriggerLog>(&log);
  SceneObject* ball = SceneObject::Create("Ball");
  auto* sphere = ball->AddComponent<SphereCollider>();
  ball->AddComponent<TriggerLog>(&log);
  ball->GetTransform()->SetPosition({10, 0, 0});
  rt_.RunFrame(0.016);
  EXPECT_TRUE(log.empty());
  // The box reaches to x = 2, so touching at 2.4 but not at 2.6 holds for a default sphere radius
  // between 0.4 and 0.6.
  ball->GetTransform()->SetPosition({2.4f, 0, 0});  // the sphere's edge reaches into the box
  rt_.RunFrame(0.016);
  rt_.RunFrame(0.016);  // staying inside is no new enter
  // One trigger is enough for both objects to be told, the trigger's side first. Two frames have
  // run, so a repeated enter would show as extra entries.
  EXPECT_EQ(log, (std::vector<std::string>{"Zone+Ball", "Ball+Zone"}));
  log.clear();
  ball->GetTransform()->SetPosition({2.6f, 0, 0});
  rt_.RunFrame(0.016);
  EXPECT_EQ(log, (std::vector<std::string>{"Zone-Ball", "Ball-Zone"}));

  // Disabling the collider, deactivating its object, destroying it: each ends the overlap.
  ball->GetTransform()->SetPosition({0, 0, 0});
  rt_.RunFrame(0.016);
  log.clear();
  // The exits are checked without a frame in between: they come from within SetEnabled(), as they
  // do for SetActive() and Destroy() below.
  sphere->SetEnabled(false);
  EXPECT_EQ(log, (std::vector<std::string>{"Zone-Ball", "Ball-Zone"}));
  sphere->SetEnabled(true);
  // Enabling again needs a frame to find the overlap anew. The log is cleared after it, so the
  // enters do not mix with the exits under test.
  rt_.RunFrame(0.016);
  log.clear();
  ball->SetActive(false);
  EXPECT_EQ(log, (std::vector<std::string>{"Zone-Ball"}));  // the inactive side hears nothing
  ball->SetActive(true);
  rt_.RunFrame(0.016);
  log.clear();
  Object::Destroy(ball);  // the destroyed side still hears it, before it goes
  EXPECT_EQ(log, (std::vector<std::string>{"Zone-Ball", "Ball-Zone"}));
  rt_.RunFrame(0.016);
  // The frame after the destruction must add nothing, so the exits are not sent a second time. The
  // count of 2 also serves as the baseline for the plain colliders below.
  EXPECT_EQ(log.size(), 2u);
  // Two plain colliders never trigger.
  SceneObject* a = SceneObject::Create("A");
  a->AddComponent<BoxCollider>();
  a->AddComponent<TriggerLog>(&log);
  SceneObject* b = SceneObject::Create("B");
  b->AddComponent<BoxCollider>();
  // Both objects start at the origin, inside Zone's trigger box, so they have to be moved before
  // the next frame or Zone would report them. At 20 and 20.5 they are clear of Zone and near
  // enough to overlap each other.
  b->GetTransform()->SetPosition({20, 0, 0});
  a->GetTransform()->SetPosition({20.5f, 0, 0});
  rt_.RunFrame(0.016);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
