// Core.* of the UI components: the virtualised and paged scroll views, the
// nested scroll rect, and the pointer and trigger event bridges.
#include <memory>
#include <stdexcept>

#include "platform/engine/ui/rect_transform.h"
#include "script/bindings/bind_ui_event.h"
#include "script/bindings/bindings.h"
#include "ui/event_bridges.h"
#include "ui/scroll_view.h"

namespace Core::Bindings {

using luabind::Class;

namespace {

// Exposes the virtualised and paged scroll views and the pointer and trigger event bridges to
// scripts. Scroll classes are bound mostly member by member, with callbacks as assignable
// properties, so a script supplies the content and C++ calls it back. The bridges work the other
// way round: a script function is wrapped as a C++ listener, added through one of the Add methods,
// and the event that holds it can be read back as a property. BindUIScroll runs both halves on the
// same Lua state.
void BindScrollViews(luabind::State& s) {
  using C = ScrollViewCell;
  // Assigning nil to PrefabName stores an empty string, so the cell has no separate nil state for
  // it. The four OnLua properties hold the script's callbacks and can be read as well as replaced.
  Class<C>(s, "Core.ScrollViewCell")
      .Ctor<>()
      .Property("CellComponent", &C::CellComponent)
      .Property("PrefabName", [](const C& c) { return c.PrefabName(); },
                [](C& c, const NullableString& n) { c.SetPrefabName(n ? *n : std::string()); })
      .Field("X", &C::X)
      .Field("Y", &C::Y)
      .Field("Width", &C::Width)
      .Field("Height", &C::Height)
      .Property("OnLuaRefreshSize", &C::OnLuaRefreshSize, &C::SetOnLuaRefreshSize)
      .Property("OnLuaLoad", &C::OnLuaLoad, &C::SetOnLuaLoad)
      .Property("OnLuaUnload", &C::OnLuaUnload, &C::SetOnLuaUnload)
      .Property("OnLuaDestroy", &C::OnLuaDestroy, &C::SetOnLuaDestroy)
      .Method("OnFreshSize", [](C& c) { c.OnFreshSize(); })
      .Method("OnLoad", &C::OnLoad)
      .Method("OnUnload", &C::OnUnload)
      .Method("RefreshPos", &C::RefreshPos)
      .Method("Destroy", &C::Destroy)
      .Method("OnCellLoad", [](C& c) { c.OnCellLoad(); })
      .Method("OnCellUnload", [](C& c) { c.OnCellUnload(); });

  using V = ScrollViewControl;
  // The cell list, the count and the visible range have getters alone. Scripts change the contents
  // through the add, insert and remove methods, which gives the control the chance to keep its own
  // bookkeeping in step.
  Class<V>(s, "Core.ScrollViewControl")
      .Base<engine::Component>()
      .Component()
      .Field("offset", &V::offset)
      .Method("InitControl", &V::InitControl)
      .Method("AddCellBack", &V::AddCellBack)
      .Method("InsertCell", &V::InsertCell)
      .Method("RemoveCellBack", &V::RemoveCellBack)
      .Method("RemoveCell", &V::RemoveCell)
      .Method("RemoveAllCells", &V::RemoveAllCells)
      .Method("RefreshCellVisible", &V::RefreshCellVisible)
      .Method("RefreshPositions", &V::RefreshPositions)
      .Method("RefreshContentSize", &V::RefreshContentSize)
      .Method("FindVisibleIndex", &V::FindVisibleIndex)
      .Property("ScrollRect", &V::ScrollRect)
      .Property("ScrollWidth", &V::ScrollWidth)
      .Property("ScrollHeight", &V::ScrollHeight)
      .Property("Vertical", &V::Vertical)
      .Property("ScrollCells", &V::ScrollCells)
      .Property("CellCount", &V::CellCount)
      .Property("VisibleStart", &V::VisibleStart)
      .Property("VisibleEnd", &V::VisibleEnd)
      .Property("OnLuaValueChange", &V::OnLuaValueChange, &V::SetOnLuaValueChange);

  // CustomScrollRect returns its directions as integers cast from the C++ enum, so 0 and 1 here
  // must match the values of that enum.
  luabind::Enum(s, "Core.Direction", {{"Horizontal", 0}, {"Vertical", 1}});
  // Direction and BeginDragDirection are two separate readings, both read-only and both comparable
  // with Core.Direction in a script.
  Class<CustomScrollRect>(s, "Core.CustomScrollRect")
      .Base<ui::ScrollRect>()
      .Component()
      .Property("Parent", &CustomScrollRect::Parent)
      .Property("Direction", [](const CustomScrollRect& r) { return static_cast<int>(r.GetDirection()); })
      .Property("BeginDragDirection",
                [](const CustomScrollRect& r) { return static_cast<int>(r.BeginDragDirection()); });

  using T = ScrollViewTurn;
  // CurNode, TargetNode and IsArrive report progress and cannot be assigned; a script moves the
  // view with ToAppointNode or ToAppointNodeNoLerp. content can be replaced, whereas contentRect
  // is read-only. Each of the five callbacks is a separate property, so assigning one leaves the
  // others alone.
  Class<T>(s, "Core.ScrollViewTurn")
      .Base<engine::Component>()
      .Component()
      .Property("content", &T::content, &T::SetContent)
      .Property("contentRect", &T::contentRect)
      .Field("speed", &T::speed)
      .Property("ViewControl", &T::ViewControl)
      .Method("GetCurNodeCount", &T::GetCurNodeCount)
      .Method("IsDrag", &T::IsDrag)
      .Method("ToAppointNode", &T::ToAppointNode)
      .Method("ToAppointNodeNoLerp", &T::ToAppointNodeNoLerp)
      .Property("NodeCount", &T::NodeCount)
      .Property("CurNode", &T::CurNode)
      .Property("TargetNode", &T::TargetNode)
      .Property("IsArrive", &T::IsArrive)
      .Property("SwitchCallback", &T::SwitchCallback, &T::SetSwitchCallback)
      .Property("SwitchGotoCallback", &T::SwitchGotoCallback, &T::SetSwitchGotoCallback)
      .Property("GotoCallback", &T::GotoCallback, &T::SetGotoCallback)
      .Property("SwitchStartCallback", &T::SwitchStartCallback, &T::SetSwitchStartCallback)
      .Property("SwitchEndCallback", &T::SwitchEndCallback, &T::SetSwitchEndCallback);
}

// A slot of a bridge as seen by scripts: the event, or nil before its first listener.
template <class Com, class E>
auto Slot(std::shared_ptr<E> Com::*slot) {
  // The member pointer is followed at each read, so the property shows the slot as it is at that
  // moment. A script that got nil must read it again after adding the first listener. The returned
  // shared pointer keeps the event alive even if the component later drops it.
  return [slot](const Com& c) { return c.*slot; };
}

void BindBridges(luabind::State& s) {
  // The second template argument is the type that listeners receive and has to match the event's
  // own parameter. For the two raw pointer types LuaArg passes the script a shared pointer to the
  // record; a TriggerParam is shared already and goes through unchanged.
  BindUIEventClass<TouchEvent, ui::PointerEventData*>(s, "Core.TouchEvent");
  BindUIEventClass<TouchBaseEvent, ui::BaseEventData*>(s, "Core.TouchBaseEvent");
  BindUIEventClass<TriggerEvent, std::shared_ptr<TriggerParam>>(s, "Core.TriggerEvent");

  // Scripts can create this record themselves, for instance to pass it to Invoke on a
  // Core.TriggerEvent.
  Class<TriggerParam>(s, "Core.TriggerParam").Ctor<>().Property("BindGo", &TriggerParam::BindGo, &TriggerParam::SetBindGo);

  using T = TouchEventCom;
  // Makes the script-facing version of one Add method. Given &T::AddClickListener it returns a
  // lambda, and com:AddClickListener(fn) then wraps fn with LuaListener and passes the wrapper to
  // that method. This saves writing the same lambda for ten events.
  auto touch = [](void (T::*add)(T::Listener)) {
    // LuaListener throws on nil, so a missing function is reported when it is added and not when
    // the event fires. The parentheses around c.*add are required, because a call binds more
    // tightly than the member-pointer operator.
    return [add](T& c, luabind::Function f) { (c.*add)(LuaListener<ui::PointerEventData*>(f)); };
  };
  // Counterpart of touch for the select and deselect events, whose listeners take the base event
  // record instead of the pointer one.
  auto base = [](void (T::*add)(T::BaseListener)) {
    return [add](T& c, luabind::Function f) { (c.*add)(LuaListener<ui::BaseEventData*>(f)); };
  };
  // Twelve events, each with an Add method and a property that reads its slot. The first ten go
  // through touch, and select and deselect through base, in line with the listener type that each
  // Add method declares. A new event needs both entries here.
  Class<T>(s, "Core.TouchEventCom")
      .Base<ui::EventTrigger>()
      .Component()
      .Method("AddClickBeginListener", touch(&T::AddClickBeginListener))
      .Method("AddClickEndListener", touch(&T::AddClickEndListener))
      .Method("AddClickListener", touch(&T::AddClickListener))
      .Method("AddDragBeginListener", touch(&T::AddDragBeginListener))
      .Method("AddDragEndListener", touch(&T::AddDragEndListener))
      .Method("AddDragListener", touch(&T::AddDragListener))
      .Method("AddPointerUpListener", touch(&T::AddPointerUpListener))
      .Method("AddPointerEnterListener", touch(&T::AddPointerEnterListener))
      .Method("AddPointerDownListener", touch(&T::AddPointerDownListener))
      .Method("AddPointerExitListener", touch(&T::AddPointerExitListener))
      .Method("AddSelectListener", base(&T::AddSelectListener))
      .Method("AddDeSelectListener", base(&T::AddDeSelectListener))
      .Method("RemoveAllListeners", &T::RemoveAllListeners)
      .Method("Invoke", &T::Invoke)
      .Property("clickBeginEvent", Slot(&T::clickBeginEvent))
      .Property("clickEndEvent", Slot(&T::clickEndEvent))
      .Property("clickEvent", Slot(&T::clickEvent))
      .Property("dragBeginEvent", Slot(&T::dragBeginEvent))
      .Property("dragEndEvent", Slot(&T::dragEndEvent))
      .Property("dragEvent", Slot(&T::dragEvent))
      .Property("pointerUpEvent", Slot(&T::pointerUpEvent))
      .Property("pointerEnterEvent", Slot(&T::pointerEnterEvent))
      .Property("pointerDownEvent", Slot(&T::pointerDownEvent))
      .Property("pointerExitEvent", Slot(&T::pointerExitEvent))
      .Property("selectEvent", Slot(&T::selectEvent))
      .Property("deselectEvent", Slot(&T::deselectEvent));

  using G = ColliderTriggerCom;
  // Enter and exit listeners both receive a shared TriggerParam, which a script may keep after the
  // callback returns. As in TouchEventCom, the slot properties give nil until an event exists.
  Class<G>(s, "Core.ColliderTriggerCom")
      .Base<engine::Component>()
      .Component()
      .Method("AddTriggerEnterListener",
              [](G& c, luabind::Function f) { c.AddTriggerEnterListener(LuaListener<std::shared_ptr<TriggerParam>>(f)); })
      .Method("AddTriggerExitListener",
              [](G& c, luabind::Function f) { c.AddTriggerExitListener(LuaListener<std::shared_ptr<TriggerParam>>(f)); })
      .Method("RemoveAllListeners", &G::RemoveAllListeners)
      .Method("Invoke", &G::Invoke)
      .Property("_TriggerEnter", Slot(&G::_TriggerEnter))
      .Property("_TriggerExit", Slot(&G::_TriggerExit));
}

}  // namespace

// Both helpers have internal linkage, so this function is how other source files register the
// scroll views and the bridges.
void BindUIScroll(luabind::State& s) {
  BindScrollViews(s);
  BindBridges(s);
}

}  // namespace Core::Bindings
