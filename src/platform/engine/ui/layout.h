// Layout helpers: the aspect-ratio fitter.
#pragma once

#include <memory>
#include <string>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"

namespace ui {

class RectTransform;

// Keeps its rectangle at an aspect ratio (width over height).
class AspectRatioFitter : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "AspectRatioFitter";
  enum class AspectMode { None = 0, WidthControlsHeight = 1, HeightControlsWidth = 2, FitInParent = 3, EnvelopeParent = 4 };
  std::string TypeName() const override { return kTypeName; }

  AspectMode GetAspectMode() const { return mode_; }
  void SetAspectMode(AspectMode m);
  float AspectRatio() const { return ratio_; }
  void SetAspectRatio(float r);
  // Applies the mode now; the UI also does it every frame.
  void UpdateRect();
  static void UpdateAll();

  void OnEnable() override;
  void OnDisable() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  AspectMode mode_ = AspectMode::None;
  float ratio_ = 1;
};

// AspectRatioFitter::AspectMode, by the names the scripts use.
inline constexpr engine::EnumMember kAspectModeMembers[] = {
    {"None", 0}, {"WidthControlsHeight", 1}, {"HeightControlsWidth", 2}, {"FitInParent", 3}, {"EnvelopeParent", 4}};

}  // namespace ui
