// Core.* of the UI components: the virtualised and paged scroll views, the
// nested scroll rect, and the pointer and trigger event bridges.
#include <string_view>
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

// Script names in this function are plain strings, matched by nothing at compile time. kApiDocs
// spells the same names by hand, so a member that is renamed, added or dropped here needs the same
// change there. A Property given one accessor is read-only to scripts, one given two can be
// assigned, and a Field exposes the data member itself.
void BindScrollViews(luabind::State& s) {
  using C = ScrollViewCell;
  // The only scroll class here with a constructor, so scripts create cells themselves and hand
  // them to a ScrollViewControl. X, Y, Width and Height are bare fields: assigning X = 120 runs no
  // code of the cell, and a loaded instance stays where it is until RefreshPos. PrefabName accepts
  // nil from a script and turns it into an empty string before SetPrefabName, so the setter never
  // sees a null. CellComponent has no setter, as the instance comes and goes through loading and
  // unloading.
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
  // Bound as a component and without a constructor, unlike the cell. The methods are given as bare
  // member pointers, so arguments arrive as the script wrote them: an index is not shifted from
  // Lua's habit of counting from 1. Adding a C++ overload of one of these methods would make its
  // pointer ambiguous and stop this from compiling, and a default argument would not reach
  // scripts, since a member pointer does not carry it. Assigning offset changes only the number;
  // the cells are tested against it when visibility is next refreshed.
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

  // The numbers are written out by hand and must stay equal to the values of the C++ direction
  // enum, because CustomScrollRect's properties hand that enum over through static_cast<int>. A
  // rect whose direction casts to 1 is read by scripts as Vertical; reordering the C++ enum alone
  // would swap the meanings without a compile error.
  luabind::Enum(s, "Core.Direction", {{"Horizontal", 0}, {"Vertical", 1}});
  // All three properties are read-only: scripts can see how a drag is routed but cannot redirect
  // it from here. Both directions are cast to int, so scripts receive a number to compare with the
  // Core.Direction values, and the binding layer needs no conversion for the C++ enum type. What
  // scripts may change on the rect comes through the ui::ScrollRect base.
  Class<CustomScrollRect>(s, "Core.CustomScrollRect")
      .Base<ui::ScrollRect>()
      .Component()
      .Property("Parent", &CustomScrollRect::Parent)
      .Property("Direction", [](const CustomScrollRect& r) { return static_cast<int>(r.GetDirection()); })
      .Property("BeginDragDirection",
                [](const CustomScrollRect& r) { return static_cast<int>(r.BeginDragDirection()); });

  using T = ScrollViewTurn;
  // Page state (CurNode, TargetNode, IsArrive) is read-only, so a script turns pages through
  // ToAppointNode or ToAppointNodeNoLerp and follows the result through the callbacks. Which
  // callback reports a page depends on what asked for it: a drag, a requested easing and a
  // requested jump each have their own, while the start and end callbacks frame the easing.
  // CurNode counts from 0, so a reading of 2 means the third page. content can be replaced by a
  // script; contentRect can only be read.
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
  // The member pointer is captured by value, so the lambda stays valid after Slot returns. Its
  // return type is deduced as a plain shared_ptr, which makes each read a copy that shares
  // ownership: an event obtained this way outlives a later reset of the component's slot. A nil
  // read before the first listener is not updated afterwards; the script has to read the property
  // again.
  return [slot](const Com& c) { return c.*slot; };
}

// Registers the event and parameter classes first, then the two components that use them. A script
// function travels inwards through an Add...Listener method, which wraps it in a LuaListener for
// the event's payload type; the event objects travel outwards through Slot, read-only, so a script
// cannot replace a component's event.
void BindBridges(luabind::State& s) {
  // The payload type given here has to agree with the one `touch` gives to LuaListener below. It
  // is a raw pointer, which by itself keeps nothing alive, so a listener should take what it needs
  // from the event data during the call.
  BindUIEventClass<TouchEvent, ui::PointerEventData*>(s, "Core.TouchEvent");
  // Selection changes carry the more general BaseEventData rather than pointer data, which is why
  // they have an event class of their own and a separate adapter, `base`, below.
  BindUIEventClass<TouchBaseEvent, ui::BaseEventData*>(s, "Core.TouchBaseEvent");
  // The payload is a shared_ptr, unlike the two events above: whoever holds a copy of it keeps the
  // parameter object alive after the listeners have run.
  BindUIEventClass<TriggerEvent, std::shared_ptr<TriggerParam>>(s, "Core.TriggerEvent");

  // The constructor and the setter let a script build a parameter of its own and fill in BindGo,
  // as well as read one that it was given.
  Class<TriggerParam>(s, "Core.TriggerParam").Ctor<>().Property("BindGo", &TriggerParam::BindGo, &TriggerParam::SetBindGo);

  using T = TouchEventCom;
  // Turns a pointer to one of the Add methods into a callable that takes a Lua function. For
  // touch(&T::AddClickListener), a script call with f becomes
  // c.AddClickListener(LuaListener<ui::PointerEventData*>(f)). `add` is captured by value because
  // it is a parameter of the outer lambda, which has returned long before a script calls. It fits
  // any method that takes a single T::Listener and returns void.
  auto touch = [](void (T::*add)(T::Listener)) {
    return [add](T& c, luabind::Function f) { (c.*add)(LuaListener<ui::PointerEventData*>(f)); };
  };
  // The same adapter for methods that take a T::BaseListener. The payload type is fixed inside the
  // lambda, so the selection methods need this one and the pointer methods need `touch`.
  auto base = [](void (T::*add)(T::BaseListener)) {
    return [add](T& c, luabind::Function f) { (c.*add)(LuaListener<ui::BaseEventData*>(f)); };
  };
  // Each Add method is paired by hand with the slot of its event. Lua names are case-sensitive and
  // the pairs are not uniform: AddDeSelectListener has a capital S, its slot deselectEvent does
  // not. Invoke reaches the listeners of every event with nil, so a listener that may be called
  // that way has to check eventData before indexing it. RemoveAllListeners works on the whole
  // component, not on one event.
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
  // With only two listener methods, the wrapping is written out in place instead of going through
  // an adapter like `touch`. The leading underscores of _TriggerEnter and _TriggerExit are part of
  // the names that scripts use. Invoke passes nil here too, so a listener that reads param.BindGo
  // unchecked raises a Lua error when called that way.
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

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Core.Direction -- a drag's direction
Core.ColliderTriggerCom -- passes its object's trigger enter and exit events to scripts
Core.ColliderTriggerCom.AddTriggerEnterListener(listener) -- function(param) told when a collider enters
Core.ColliderTriggerCom.AddTriggerExitListener(listener) -- function(param) told when a collider leaves
Core.ColliderTriggerCom.Invoke() -- calls the listeners of both events with nil
Core.ColliderTriggerCom.RemoveAllListeners() -- drops every listener
Core.ColliderTriggerCom._TriggerEnter -- the enter event
Core.ColliderTriggerCom._TriggerExit -- the exit event
Core.CustomScrollRect -- a ScrollRect that hands drags across its own direction to the scroll rect above it
Core.CustomScrollRect.BeginDragDirection -- the Core.Direction the drag began in
Core.CustomScrollRect.Direction -- its own Core.Direction
Core.CustomScrollRect.Parent -- the scroll rect above it
Core.ScrollViewCell -- a cell of a virtualised list: its place and size, and a template instance while visible
Core.ScrollViewCell() -- a cell
Core.ScrollViewCell.Destroy() -- unloads it and calls OnLuaDestroy
Core.ScrollViewCell.OnCellLoad() -- gets an instance from the pool and calls OnLuaLoad
Core.ScrollViewCell.OnCellUnload() -- calls OnLuaUnload and gives the instance back
Core.ScrollViewCell.OnFreshSize() -- measures the cell (OnLuaRefreshSize may set the size)
Core.ScrollViewCell.OnLoad() -- loads it when not loaded
Core.ScrollViewCell.OnUnload() -- unloads it when loaded
Core.ScrollViewCell.RefreshPos() -- moves the instance to X, Y
Core.ScrollViewCell.CellComponent -- the instance while loaded, nil while not
Core.ScrollViewCell.Height -- its height
Core.ScrollViewCell.OnLuaDestroy -- function() called when it is destroyed
Core.ScrollViewCell.OnLuaLoad -- function() called after it got its instance
Core.ScrollViewCell.OnLuaRefreshSize -- function() that sets Width and Height in place of measuring
Core.ScrollViewCell.OnLuaUnload -- function() called before its instance goes back
Core.ScrollViewCell.PrefabName -- the template its instances come from
Core.ScrollViewCell.Width -- its width
Core.ScrollViewCell.X -- its left edge in the content
Core.ScrollViewCell.Y -- its top edge in the content (0 or below)
Core.ScrollViewControl -- a virtualised list on a ScrollRect: only the visible cells hold instances
Core.ScrollViewControl.AddCellBack(cell) -- appends a cell
Core.ScrollViewControl.FindVisibleIndex() -- the index of a visible cell, -1 for none
Core.ScrollViewControl.InitControl() -- hooks up the ScrollRect (once)
Core.ScrollViewControl.InsertCell(cell, index) -- inserts a cell at a position
Core.ScrollViewControl.RefreshCellVisible() -- loads and unloads cells for the current scroll position
Core.ScrollViewControl.RefreshPositions(startIndex) -- lays the cells out again from a position
Core.ScrollViewControl.RefreshContentSize() -- sizes the content to the cells
Core.ScrollViewControl.RemoveAllCells() -- destroys every cell
Core.ScrollViewControl.RemoveCell(index) -- removes the cell at a position
Core.ScrollViewControl.RemoveCellBack() -- removes the last cell
Core.ScrollViewControl.CellCount -- the cells
Core.ScrollViewControl.OnLuaValueChange -- function(position) told of every scroll position change
Core.ScrollViewControl.ScrollCells -- every cell, in order, a live list
Core.ScrollViewControl.ScrollHeight -- the control's height
Core.ScrollViewControl.ScrollRect -- the ScrollRect it drives
Core.ScrollViewControl.ScrollWidth -- the control's width
Core.ScrollViewControl.Vertical -- whether the list runs downwards (else to the right)
Core.ScrollViewControl.VisibleEnd -- the last loaded cell, -1 for none
Core.ScrollViewControl.VisibleStart -- the first loaded cell, -1 for none
Core.ScrollViewControl.offset -- how far the viewport shrinks on each side before cells are tested
Core.ScrollViewTurn -- a paged list: a drag turns a page and the content eases to it
Core.ScrollViewTurn.GetCurNodeCount() -- the pages
Core.ScrollViewTurn.IsDrag() -- whether a drag is moving the content
Core.ScrollViewTurn.ToAppointNode(node) -- eases to a page
Core.ScrollViewTurn.ToAppointNodeNoLerp(node) -- jumps to a page
Core.ScrollViewTurn.CurNode -- the current page, from 0
Core.ScrollViewTurn.GotoCallback -- function(page) for a jump asked for
Core.ScrollViewTurn.IsArrive -- whether the content rests on its page
Core.ScrollViewTurn.NodeCount -- the pages
Core.ScrollViewTurn.SwitchCallback -- function(page) for a page a drag turned to
Core.ScrollViewTurn.SwitchEndCallback -- function(page) when the easing arrives
Core.ScrollViewTurn.SwitchGotoCallback -- function(page) for an easing asked for
Core.ScrollViewTurn.SwitchStartCallback -- function(page) when the easing starts
Core.ScrollViewTurn.TargetNode -- the page eased to
Core.ScrollViewTurn.ViewControl -- the ScrollViewControl of its pages
Core.ScrollViewTurn.content -- the scroll content
Core.ScrollViewTurn.contentRect -- the content's rectangle
Core.ScrollViewTurn.speed -- the easing rate
Core.TouchBaseEvent -- an event of selection changes, with its listeners
Core.TouchEvent -- an event of pointer changes, with its listeners
Core.TouchEventCom -- passes its object's pointer events to script listeners
Core.TouchEventCom.AddClickBeginListener(listener) -- function(eventData) when a press begins
Core.TouchEventCom.AddClickEndListener(listener) -- function(eventData) when a press ends
Core.TouchEventCom.AddClickListener(listener) -- function(eventData) for a click
Core.TouchEventCom.AddDeSelectListener(listener) -- function(eventData) when it loses the selection
Core.TouchEventCom.AddDragBeginListener(listener) -- function(eventData) when a drag begins
Core.TouchEventCom.AddDragEndListener(listener) -- function(eventData) when a drag ends
Core.TouchEventCom.AddDragListener(listener) -- function(eventData) for each drag move
Core.TouchEventCom.AddPointerDownListener(listener) -- function(eventData) when the pointer goes down on it
Core.TouchEventCom.AddPointerEnterListener(listener) -- function(eventData) when the pointer enters it
Core.TouchEventCom.AddPointerExitListener(listener) -- function(eventData) when the pointer leaves it
Core.TouchEventCom.AddPointerUpListener(listener) -- function(eventData) when the pointer comes up
Core.TouchEventCom.AddSelectListener(listener) -- function(eventData) when it is selected
Core.TouchEventCom.Invoke() -- calls the listeners of every event with nil
Core.TouchEventCom.RemoveAllListeners() -- drops the listeners of every event
Core.TouchEventCom.clickBeginEvent -- the press-begin event
Core.TouchEventCom.clickEndEvent -- the press-end event
Core.TouchEventCom.clickEvent -- the click event
Core.TouchEventCom.deselectEvent -- the deselect event
Core.TouchEventCom.dragBeginEvent -- the drag-begin event
Core.TouchEventCom.dragEndEvent -- the drag-end event
Core.TouchEventCom.dragEvent -- the drag event
Core.TouchEventCom.pointerDownEvent -- the pointer-down event
Core.TouchEventCom.pointerEnterEvent -- the pointer-enter event
Core.TouchEventCom.pointerExitEvent -- the pointer-exit event
Core.TouchEventCom.pointerUpEvent -- the pointer-up event
Core.TouchEventCom.selectEvent -- the select event
Core.TriggerEvent -- an event of trigger changes, with its listeners
Core.TriggerParam -- what a trigger event carries
Core.TriggerParam() -- an empty one
Core.TriggerParam.BindGo -- the other collider's object
)doc";

}  // namespace

// The base classes named here, engine::Component, ui::ScrollRect and ui::EventTrigger, are not
// registered by this function or its helpers. Its place in BindAll's dependency order therefore
// matters when calls are moved there.
void BindUIScroll(luabind::State& s) {
  // The text is a string literal with static storage, so a view of it stays valid for the whole
  // run. Each entry is one line with the script name, then " -- " and the description; callables
  // carry their argument list, properties do not, and a class name followed by parentheses stands
  // for its constructor. The raw literal starts with a line break, so its first line is empty.
  s.Document(kApiDocs);
  // Neither helper names a class that the other registers, so the scroll views and the bridges do
  // not rely on each other's bindings.
  BindScrollViews(s);
  BindBridges(s);
}

}  // namespace Core::Bindings
