/*
 * Registers a factory for each UI component type under its type name, so that components can be
 * created from a name alone.
 */
#include "platform/engine/ui/register.h"

#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/controls.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/input_field.h"
#include "platform/engine/ui/layout.h"
#include "platform/engine/ui/mask.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/scroll_rect.h"
#include "platform/engine/ui/text.h"

namespace ui {

namespace {
template <class T>
void Add() {
  // T needs a kTypeName and must be constructible by MakeComponent without arguments; a new
  // component type becomes available by name through a line in RegisterComponents.
  engine::ComponentRegistry::Register(T::kTypeName, [] { return engine::MakeComponent<T>(); });
}
}  // namespace

void RegisterComponents() {
  Add<RectTransform>();
  Add<Canvas>();
  Add<CanvasScaler>();
  Add<Image>();
  Add<RawImage>();
  Add<Text>();
  Add<InputField>();
  Add<Button>();
  Add<AspectRatioFitter>();
  Add<ScrollRect>();
  Add<RectMask>();
  Add<Mask>();
  Add<EventSystem>();
  Add<EventTrigger>();
}

}  // namespace ui
