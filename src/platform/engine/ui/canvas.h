// Canvases and the UI's per-frame bookkeeping. A root canvas is drawn over
// the screen: its rectangle is the screen divided by its scale factor, and
// world space under it is screen pixels (origin bottom left). Graphics draw
// in hierarchy order, later siblings on top; a nested canvas that overrides
// sorting draws with its own sort order among the root canvases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"

namespace ui {

class Graphic;
class RectTransform;

class Canvas : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Canvas";
  std::string TypeName() const override { return kTypeName; }

  int SortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int o);
  // Nested canvases only: draw with SortingOrder instead of inline.
  bool OverrideSorting() const { return overrideSorting_; }
  void SetOverrideSorting(bool on);
  // Screen pixels per canvas unit; a scaler on the same object sets it.
  float ScaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float f);
  bool IsRootCanvas() const;
  // The outermost canvas above (this one when it is a root).
  Canvas* RootCanvas();
  // Lays the root rectangle over the screen (the scaler first). The UI does
  // this every frame; scripts call it to see a change at once.
  void UpdateLayout();

  void OnEnable() override;
  void OnDisable() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;

 private:
  int sortingOrder_ = 0;
  bool overrideSorting_ = false;
  float scaleFactor_ = 1;
};

class CanvasScaler : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "CanvasScaler";
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
  std::string TypeName() const override { return kTypeName; }

  ScaleMode UIScaleMode() const { return mode_; }
  void SetUIScaleMode(ScaleMode m) { mode_ = m; }
  engine::Vector2 ReferenceResolution() const { return reference_; }
  void SetReferenceResolution(engine::Vector2 r) { reference_ = r; }
  // 0 matches the width, 1 the height, between them a blend in log space.
  float MatchWidthOrHeight() const { return match_; }
  void SetMatchWidthOrHeight(float m) { match_ = m < 0 ? 0 : m > 1 ? 1 : m; }
  // Used in the constant pixel size mode.
  float ScaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float f) { scaleFactor_ = f; }
  // The scale for a screen of that size.
  float ComputeScaleFactor(float screenWidth, float screenHeight) const;

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;

 private:
  ScaleMode mode_ = ScaleMode::ConstantPixelSize;
  engine::Vector2 reference_{800, 600};
  float match_ = 0, scaleFactor_ = 1;
};

// What the UI draws, in order: each graphic with its screen-space bounds and
// the clipping of the masks above it (mask.h).
struct DrawItem {
  // A graphic is drawn inside the stencil level of the masks above it; a
  // mask's graphic first raises the level inside itself (Push) and, after
  // the graphics below it, is drawn again to lower it back (Pop).
  enum class Stencil : uint8_t { Inside, Push, Pop };

  Graphic* graphic;
  Canvas* canvas;  // the canvas the graphic sorts with
  engine::Rect screenBounds;
  bool axisAligned;  // the rectangle is exactly its bounds
  bool raycastTarget;
  // Rect masks above: drawn and hit only inside clipRect (screen pixels).
  bool clipped = false;
  engine::Rect clipRect{};
  Stencil stencil = Stencil::Inside;
  // Inside: the number of masks above (0: no stencil test). Push and Pop:
  // the level inside this mask (one more than the masks above it).
  int stencilLevel = 0;
  bool colorWrite = true;  // false for a mask graphic that is not shown, and for every Pop
  int mask = -1;           // the nearest mask above, for raycasts (UISystem's own list)
};

class UISystem {
 public:
  // Graphics that are drawn, bottom first, rebuilt when the scene changed.
  static const std::vector<DrawItem>& DrawList();
  // Every raycast-target graphic under the screen point, topmost first.
  static void RaycastGraphics(engine::Vector2 screen, std::vector<Graphic*>& out);
  // The topmost raycast-target graphic under the point, or null.
  static Graphic* RaycastTop(engine::Vector2 screen);
  // Layout for the frame: canvas roots, scalers, aspect-ratio fitters.
  static void UpdateLayout();
  static const std::vector<Canvas*>& EnabledCanvases();
  // Installs the UI's frame systems on the current runtime (idempotent).
  static void InstallFrameSystems();
};

}  // namespace ui
