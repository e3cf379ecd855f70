// Clipping a subtree of the UI.
//
// A rect mask clips every graphic at and below its object to its rectangle
// (the screen-aligned bounds of its corners), intersected with the rect
// masks above it. It is cheap: the renderer draws each clip rectangle with a
// scissor, and a graphic wholly outside it is not drawn at all.
//
// A mask clips to the shape of the graphic on its own object through the
// stencil buffer: the graphic is drawn first into the stencil (where its
// alpha is above zero; into the colour buffer too when ShowMaskGraphic is
// set), the graphics below it draw only where it drew, and after them it is
// drawn again to take its mark out. Masks nest: an inner mask only marks
// pixels inside the outer one. A mask without a graphic does nothing.
//
// Both stop at a nested canvas that overrides sorting, which draws on its
// own. Raycasts honour both: a point outside the clip rectangle of a rect
// mask above, or outside the rectangle of a mask's graphic above, hits
// nothing below it.
//
// On a world-space canvas the rectangles are planes in the scene, not
// screen rectangles: there a rect mask is a stencil mask of its own
// rectangle (drawn into the stencil only, through each camera, nesting with
// the masks like one of them), and raycasts test it where the event
// camera's ray meets it. Masks work there as everywhere.
#pragma once

#include <memory>
#include <string>

#include "platform/content/assets.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"

namespace ui {

class Graphic;
class RectTransform;

// The screen-aligned bounds of a rectangle's world corners.
engine::Rect CornerBounds(const RectTransform& rt);

class RectMask : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "RectMask";
  std::string TypeName() const override { return kTypeName; }

  // Its own rectangle in screen pixels (without the masks above); empty
  // without a rect transform and on a world-space canvas.
  engine::Rect ScreenRect() const;

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields&) override {}
  std::optional<engine::FieldDecls> RestoredFields() const override { return engine::FieldDecls{}; }
};

class Mask : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Mask";
  std::string TypeName() const override { return kTypeName; }

  // Whether the mask's graphic is drawn as well as masking (on by default).
  bool ShowMaskGraphic() const { return showMaskGraphic_; }
  void SetShowMaskGraphic(bool on);
  // The graphic on the mask's object, null when there is none.
  Graphic* GetGraphic() const;
  // Enabled, active, with an enabled graphic: the mask clips.
  bool MaskEnabled() const;

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  bool showMaskGraphic_ = true;
};

}  // namespace ui
