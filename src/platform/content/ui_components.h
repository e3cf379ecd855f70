// The UI toolkit's image and text components, as far as resource holders
// need them: an image shows one sprite, a text shows one string. Both can be
// authored in object templates ("Image": {"sprite": {"$asset": ...}},
// "Text": {"text": "..."}).
#pragma once

#include <memory>
#include <string>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"

namespace ui {

class Image : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Image";
  std::string TypeName() const override { return kTypeName; }
  // Null when none is set or its bundle has been closed.
  content::Sprite* GetSprite() const { return sprite_.Get(); }
  void SetSprite(content::Sprite* s) { sprite_ = engine::Handle<content::Sprite>(s); }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;

 private:
  engine::Handle<content::Sprite> sprite_;
};

class Text : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "Text";
  std::string TypeName() const override { return kTypeName; }
  const std::string& GetText() const { return text_; }
  // Kinds of text that process what they show override this.
  virtual void SetText(const std::string& t) { text_ = t; }

  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;

 protected:
  std::string text_;
};

}  // namespace ui
