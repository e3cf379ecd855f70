/*
 * Registers a factory per UI component type and keeps one pool callback, which UIPrefabPool calls
 * anew on each request, so the answer can change between calls.
 */
#include "ui/ui_components.h"

#include <memory>
#include <utility>

#include "ui/event_bridges.h"
#include "ui/scroll_view.h"

namespace Core {

namespace {
std::function<PrefabPool*()>& PoolSource() {
  // Local to the function, so it is constructed on first use.
  static std::function<PrefabPool*()> source;
  return source;
}
template <class T>
void Add() {
  engine::ComponentRegistry::Register(T::kTypeName, [] { return std::make_shared<T>(); });
}
}  // namespace

void RegisterUIComponents(std::function<PrefabPool*()> pool) {
  PoolSource() = std::move(pool);
  Add<ScrollViewControl>();
  Add<CustomScrollRect>();
  Add<ScrollViewTurn>();
  Add<TouchEventCom>();
  Add<ColliderTriggerCom>();
}

PrefabPool* UIPrefabPool() { return PoolSource() ? PoolSource()() : nullptr; }

}  // namespace Core
