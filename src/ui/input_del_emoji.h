// An input field that refuses, one UTF-16 code unit at a time, every
// character matching one of its patterns (by default emoji, symbols and
// characters the fonts cannot show).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/ui/input_field.h"
#include "ui/input_patterns.h"

namespace Core {

class InputDelEmoji : public ui::InputField {
 public:
  static constexpr const char* kTypeName = "InputDelEmoji";
  std::string TypeName() const override { return kTypeName; }

  InputDelEmoji();
  const std::vector<std::string>& patten() const { return filter_.Patten(); }
  void SetPatten(const std::vector<std::string>& patterns);
  void AddPatterns(const std::string& s) { filter_.AddPatterns(s); }
  void ClearPatterns(const std::string& s) { filter_.ClearPatterns(s); }

  std::shared_ptr<engine::Component> Clone() const override;

 private:
  void InstallHook();
  InputPatternFilter filter_;
};

}  // namespace Core
