// The virtualised scroll view: a flow of plain cell records of which only
// those that meet the viewport own a template instance (taken from and given
// back to the object-template pool), the paged variant that comes to rest on
// a page, and the scroll rect that hands a drag across its own axis to the
// nearest enclosing one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/content/assets.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/scroll_rect.h"
#include "res/rr_base.h"
#include "script/lua_delegate.h"

namespace ui {
class RectTransform;
}

namespace Core {

// Sets a callback field by the rule of the view's callback properties: a
// non-null value replaces the handle held (without releasing it), null
// releases the held one and clears the field.
template <class D>
void SetScrollCallback(D& field, D value) {
  if (value) field = std::move(value);
  else LuaDelegateOp::Dispose(field);
}

// One cell of a scroll view: the template name, the placement in the content
// (top-left corner; Y grows downward from 0) and the size.
class ScrollViewCell {
 public:
  ScrollViewCell() = default;
  virtual ~ScrollViewCell() = default;
  ScrollViewCell(const ScrollViewCell&) = delete;
  ScrollViewCell& operator=(const ScrollViewCell&) = delete;

  // Measures the cell: the script's OnLuaRefreshSize, else the template's rectangle.
  virtual void OnFreshSize();
  // Hooks used when no script callback is set; they do nothing.
  virtual void OnCellLoad() {}
  virtual void OnCellUnload() {}

  void OnLoad();
  void OnUnload();
  void RefreshPos();
  void Destroy();

  RRPrefab* CellComponent() const { return _CellComponent.Get(); }
  bool Loaded() const { return _CellComponent.Get() != nullptr; }
  const std::string& PrefabName() const { return _PrefabName; }
  void SetPrefabName(std::string n) { _PrefabName = std::move(n); }

  float X = 0, Y = 0, Width = 0, Height = 0;

  const LuaDelegate<>& OnLuaRefreshSize() const { return _OnLuaRefreshSize; }
  void SetOnLuaRefreshSize(LuaDelegate<> d) { SetScrollCallback(_OnLuaRefreshSize, std::move(d)); }
  const LuaDelegate<>& OnLuaLoad() const { return _OnLuaLoad; }
  void SetOnLuaLoad(LuaDelegate<> d) { SetScrollCallback(_OnLuaLoad, std::move(d)); }
  const LuaDelegate<>& OnLuaUnload() const { return _OnLuaUnload; }
  void SetOnLuaUnload(LuaDelegate<> d) { SetScrollCallback(_OnLuaUnload, std::move(d)); }
  const LuaDelegate<>& OnLuaDestroy() const { return _OnLuaDestroy; }
  void SetOnLuaDestroy(LuaDelegate<> d) { SetScrollCallback(_OnLuaDestroy, std::move(d)); }

 private:
  engine::Handle<RRPrefab> _CellComponent;
  std::string _PrefabName;
  LuaDelegate<> _OnLuaRefreshSize, _OnLuaLoad, _OnLuaUnload, _OnLuaDestroy;
};

using ScrollCellList = std::vector<std::shared_ptr<ScrollViewCell>>;

// The control on the scroll rect's scene object; that object's rectangle is
// the viewport.
class ScrollViewControl : public engine::Component, public content::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "ScrollViewControl";
  std::string TypeName() const override { return kTypeName; }

  float offset = 0.4f;

  void InitControl();
  void AddCellBack(std::shared_ptr<ScrollViewCell> cell);
  void InsertCell(std::shared_ptr<ScrollViewCell> cell, int index);
  void RemoveCellBack();
  void RemoveCell(int index);
  void RemoveAllCells();
  void RefreshCellVisible();
  void RefreshPositions(int startIndex);
  void RefreshContentSize();
  int FindVisibleIndex() const;

  ui::ScrollRect* ScrollRect() const { return _ScrollRect.Get(); }
  float ScrollWidth() const { return _ScrollWidth; }
  float ScrollHeight() const { return _ScrollHeight; }
  bool Vertical() const { return _Vertical; }
  bool Inited() const { return _Inited; }
  int VisibleStart() const { return _VisibleStart; }
  int VisibleEnd() const { return _VisibleEnd; }
  // The live list of every cell, in layout order.
  const std::shared_ptr<ScrollCellList>& ScrollCells() const { return _ScrollCells; }
  int CellCount() const { return static_cast<int>(_ScrollCells->size()); }
  const ScrollCellList& VisibleCells() const { return _VisibleCells; }
  const LuaDelegate<engine::Vector2>& OnLuaValueChange() const { return _OnLuaValueChange; }
  void SetOnLuaValueChange(LuaDelegate<engine::Vector2> d) { SetScrollCallback(_OnLuaValueChange, std::move(d)); }

  void OnDestroy() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;

 private:
  struct View {
    float minX, maxX, minY, maxY;
  };
  View CurrentView() const;
  bool IsVisible(const ScrollViewCell& c, const View& v) const;
  ui::RectTransform* ContentRect() const;
  void LayoutFrom(int startIndex);
  void SetContentSize(float size);
  void ContentSizeFrom(const ScrollViewCell* last);
  void LoadIntoView(ScrollViewCell& c);
  void OnScrollChanged(engine::Vector2 pos);

  engine::Handle<ui::ScrollRect> _ScrollRect;
  float _ScrollWidth = 0, _ScrollHeight = 0;
  bool _Vertical = true;
  bool _Inited = false;
  int _VisibleStart = -1, _VisibleEnd = -1;
  std::shared_ptr<ScrollCellList> _ScrollCells = std::make_shared<ScrollCellList>();
  ScrollCellList _VisibleCells;
  LuaDelegate<engine::Vector2> _OnLuaValueChange;
};

enum class Direction { Horizontal = 0, Vertical = 1 };

// A scroll rect that hands a drag starting across its own axis (and the
// wheel, by the direction of the last drag) to the nearest enclosing one.
class CustomScrollRect : public ui::ScrollRect {
 public:
  static constexpr const char* kTypeName = "CustomScrollRect";
  std::string TypeName() const override { return kTypeName; }

  CustomScrollRect* Parent() const { return m_Parent.Get(); }
  Direction GetDirection() const { return m_Direction; }
  Direction BeginDragDirection() const { return m_BeginDragDirection; }

  void Start() override;
  void OnBeginDrag(ui::PointerEventData& e) override;
  void OnDrag(ui::PointerEventData& e) override;
  void OnEndDrag(ui::PointerEventData& e) override;
  void OnScroll(ui::PointerEventData& e) override;
  std::shared_ptr<engine::Component> Clone() const override;

 private:
  bool HandsOff() const { return m_Parent.Get() && m_BeginDragDirection != m_Direction; }
  engine::Handle<CustomScrollRect> m_Parent;
  Direction m_Direction = Direction::Horizontal;
  Direction m_BeginDragDirection = Direction::Horizontal;
};

// Pages of a horizontal scroll view: at the end of a drag it turns to the
// neighbouring page when the last movement agrees with the displacement, and
// eases the content to the page every frame. Pages are 0-based here and
// 1-based in every callback.
class ScrollViewTurn : public engine::Component,
                       public content::RestorableComponent,
                       public ui::BeginDragHandler,
                       public ui::DragHandler,
                       public ui::EndDragHandler {
 public:
  static constexpr const char* kTypeName = "ScrollViewTurn";
  std::string TypeName() const override { return kTypeName; }
  using PageCallback = LuaDelegate<int>;

  engine::SceneObject* content() const { return content_.Get(); }
  void SetContent(engine::SceneObject* c);
  ui::RectTransform* contentRect() const;
  float speed = 12;

  ScrollViewControl* ViewControl();
  int GetCurNodeCount();
  bool IsDrag() const { return isDrag; }
  void ToAppointNode(int appointNode);
  void ToAppointNodeNoLerp(int appointNode);

  int NodeCount() const { return nodeCount; }
  float NodeWidth() const { return nodeWidth; }
  int CurNode() const { return curNode; }
  int TargetNode() const { return targetNode; }
  bool IsArrive() const { return isArrive; }
  bool IsTouch() const { return isTouch; }

  const PageCallback& SwitchCallback() const { return _switchCallback; }
  void SetSwitchCallback(PageCallback d) { SetScrollCallback(_switchCallback, std::move(d)); }
  const PageCallback& SwitchGotoCallback() const { return _switchGotoCallback; }
  void SetSwitchGotoCallback(PageCallback d) { SetScrollCallback(_switchGotoCallback, std::move(d)); }
  const PageCallback& GotoCallback() const { return _goToCallback; }
  void SetGotoCallback(PageCallback d) { SetScrollCallback(_goToCallback, std::move(d)); }
  const PageCallback& SwitchStartCallback() const { return _switchStartCallback; }
  void SetSwitchStartCallback(PageCallback d) { SetScrollCallback(_switchStartCallback, std::move(d)); }
  const PageCallback& SwitchEndCallback() const { return _switchEndCallback; }
  void SetSwitchEndCallback(PageCallback d) { SetScrollCallback(_switchEndCallback, std::move(d)); }

  void OnBeginDrag(ui::PointerEventData& e) override;
  void OnDrag(ui::PointerEventData& e) override;
  void OnEndDrag(ui::PointerEventData& e) override;
  // One easing step over dt seconds (Update runs it with the frame time).
  void Ease(float dt);
  void Update() override;
  void OnDestroy() override;
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const content::SerializedFields& fields) override;
  std::optional<engine::FieldDecls> RestoredFields() const override;
  void RemapNodes(const std::function<engine::SceneObject*(engine::SceneObject*)>& map) override;

 private:
  void RefreshNodeData();
  void StartEasing(bool notify);
  static void Call(const PageCallback& cb, int page) {
    if (cb) cb(page);
  }

  engine::Handle<engine::SceneObject> content_;
  int nodeCount = 0;
  float nodeWidth = 0;
  int curNode = 0, targetNode = 0;
  float curTouchPos = 0, lastTouchPos = 0;
  bool isTouch = false, isDrag = false;
  bool switchTargetIsLeft = false, offsetIsLeft = false;
  bool isArrive = true;
  // The running easing ends with SwitchEndCallback (a turn or ToAppointNode);
  // the settle back after a drag that did not turn does not.
  bool notifyArrival_ = false;
  PageCallback _switchCallback, _switchGotoCallback, _goToCallback, _switchStartCallback, _switchEndCallback;
  engine::Handle<ScrollViewControl> _viewControl;
};

}  // namespace Core
