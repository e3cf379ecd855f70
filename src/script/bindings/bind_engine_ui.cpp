// Engine.* of the UI side, cameras and colliders: rectangles, canvases,
// graphics, masks, controls, the scroll rect, the event system and its records,
// and Engine.Screen.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/engine/camera.h"
#include "platform/engine/mesh.h"
#include "platform/engine/physics.h"
#include "platform/engine/runtime.h"
#include "platform/engine/text/utf16.h"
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
#include "script/bindings/bind_ui_event.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

namespace {

// An enum property read and written as its number, checked against its count.
template <class C, class E>
auto EnumGet(E (C::*get)() const) {
  return [get](const C& c) { return static_cast<int>((c.*get)()); };
}
template <class C, class E>
auto EnumSet(void (C::*set)(E), int count, const char* name) {
  return [set, count, name](C& c, int v) {
    if (v < 0 || v >= count) throw std::invalid_argument(std::string(name) + " is 0 to " + std::to_string(count - 1));
    (c.*set)(static_cast<E>(v));
  };
}

void BindMeshAndCamera(luabind::State& s) {
  Class<Mesh>(s, "Engine.Mesh")
      .Base<Object>()
      .Property("Vertices", &Mesh::Vertices)
      .Property("UV", &Mesh::UV)
      .Property("Colors", &Mesh::Colors)
      .Property("Triangles", &Mesh::Triangles)
      .Property("VertexCount", &Mesh::VertexCount);

  Class<Ray>(s, "Engine.Ray")
      .Value()
      .Ctor<>()
      .Ctor([](Vector3 o, Vector3 d) { return Ray{o, d.Normalized()}; })
      .Field("origin", &Ray::origin)
      .Field("direction", &Ray::direction)
      .Method("GetPoint", &Ray::GetPoint);

  Class<Camera>(s, "Engine.Camera")
      .Base<Component>()
      .Component()
      .StaticProperty("Main", [] { return Camera::Main(); })
      .Property("IsMain", &Camera::IsMain, &Camera::SetIsMain)
      .Property("Orthographic", &Camera::Orthographic, &Camera::SetOrthographic)
      .Property("FieldOfView", &Camera::FieldOfView, &Camera::SetFieldOfView)
      .Property("OrthographicSize", &Camera::OrthographicSize, &Camera::SetOrthographicSize)
      .Property("NearClipPlane", &Camera::NearClipPlane, &Camera::SetNearClipPlane)
      .Property("FarClipPlane", &Camera::FarClipPlane, &Camera::SetFarClipPlane)
      .Property("Aspect", &Camera::Aspect)
      .Property("Depth", &Camera::Depth, &Camera::SetDepth)
      .Property("BackgroundColor", &Camera::BackgroundColor, &Camera::SetBackgroundColor)
      .Property("Rect", &Camera::ViewportRect, &Camera::SetViewportRect)
      .Property("PixelRect", &Camera::PixelRect)
      .Property("PixelWidth", &Camera::PixelWidth)
      .Property("PixelHeight", &Camera::PixelHeight)
      .Property("ClearFlags", [](const Camera& c) { return static_cast<int>(c.GetClearFlags()); },
                [](Camera& c, int f) { c.SetClearFlags(static_cast<Camera::ClearFlags>(std::clamp(f, 0, 2))); })
      .Method("ScreenPointToRay", &Camera::ScreenPointToRay)
      .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
      .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint);

  Class<Collider>(s, "Engine.Collider")
      .Base<Component>()
      .Property("IsTrigger", &Collider::IsTrigger, &Collider::SetIsTrigger)
      .Property("Center", &Collider::Center, &Collider::SetCenter);
  Class<BoxCollider>(s, "Engine.BoxCollider")
      .Base<Collider>()
      .Component()
      .Property("Size", &BoxCollider::Size, &BoxCollider::SetSize);
  Class<SphereCollider>(s, "Engine.SphereCollider")
      .Base<Collider>()
      .Component()
      .Property("Radius", &SphereCollider::Radius, &SphereCollider::SetRadius);

  struct Screen {};
  Class<Screen>(s, "Engine.Screen")
      .StaticProperty("Width", [] { return Runtime::Get().ScreenWidth(); })
      .StaticProperty("Height", [] { return Runtime::Get().ScreenHeight(); });
}

void BindLayout(luabind::State& s) {
  using ui::RectTransform;
  using Axis = RectTransform::Axis;
  Class<RectTransform>(s, "Engine.RectTransform")
      .Base<Transform>()
      .Component()
      .Enum("Axis", {{"Horizontal", 0}, {"Vertical", 1}})
      .Property("AnchorMin", &RectTransform::AnchorMin, &RectTransform::SetAnchorMin)
      .Property("AnchorMax", &RectTransform::AnchorMax, &RectTransform::SetAnchorMax)
      .Property("Pivot", &RectTransform::Pivot, &RectTransform::SetPivot)
      .Property("AnchoredPosition", &RectTransform::AnchoredPosition, &RectTransform::SetAnchoredPosition)
      .Property("SizeDelta", &RectTransform::SizeDelta, &RectTransform::SetSizeDelta)
      .Property("OffsetMin", &RectTransform::OffsetMin, &RectTransform::SetOffsetMin)
      .Property("OffsetMax", &RectTransform::OffsetMax, &RectTransform::SetOffsetMax)
      .Property("Rect", &RectTransform::GetRect)
      .Method("SetSizeWithCurrentAnchors",
              [](RectTransform& r, int axis, float size) {
                if (axis != 0 && axis != 1) throw std::invalid_argument("SetSizeWithCurrentAnchors: axis is 0 or 1");
                r.SetSizeWithCurrentAnchors(static_cast<Axis>(axis), size);
              })
      .Method("GetWorldCorners",
              [](const RectTransform& r) {
                auto c = r.GetWorldCorners();
                return std::vector<Vector3>(c.begin(), c.end());
              })
      .Method("ContainsScreenPoint", &RectTransform::ContainsScreenPoint);

  using ui::Canvas;
  using ui::CanvasScaler;
  Class<Canvas>(s, "Engine.Canvas")
      .Base<Component>()
      .Component()
      .Property("SortingOrder", &Canvas::SortingOrder, &Canvas::SetSortingOrder)
      .Property("OverrideSorting", &Canvas::OverrideSorting, &Canvas::SetOverrideSorting)
      .Property("ScaleFactor", &Canvas::ScaleFactor, &Canvas::SetScaleFactor)
      .Property("IsRootCanvas", &Canvas::IsRootCanvas)
      .Property("RootCanvas", &Canvas::RootCanvas)
      .Enum("RenderMode", ui::kRenderModeMembers)
      .Property("RenderMode", EnumGet(&Canvas::GetRenderMode), EnumSet(&Canvas::SetRenderMode, 2, "RenderMode"))
      .Property("WorldCamera", &Canvas::WorldCamera, &Canvas::SetWorldCamera)
      .Property("EventCamera", &Canvas::EventCamera)
      .Method("UpdateLayout", &Canvas::UpdateLayout);
  Class<CanvasScaler>(s, "Engine.CanvasScaler")
      .Base<Component>()
      .Component()
      .Enum("ScaleMode", ui::kScaleModeMembers)
      .Property("UIScaleMode", [](const CanvasScaler& c) { return static_cast<int>(c.UIScaleMode()); },
                [](CanvasScaler& c, int m) {
                  if (m != 0 && m != 1) throw std::invalid_argument("UIScaleMode is 0 or 1");
                  c.SetUIScaleMode(static_cast<CanvasScaler::ScaleMode>(m));
                })
      .Property("ReferenceResolution", &CanvasScaler::ReferenceResolution, &CanvasScaler::SetReferenceResolution)
      .Property("MatchWidthOrHeight", &CanvasScaler::MatchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight)
      .Property("ScaleFactor", &CanvasScaler::ScaleFactor, &CanvasScaler::SetScaleFactor);

  using ui::AspectRatioFitter;
  Class<AspectRatioFitter>(s, "Engine.AspectRatioFitter")
      .Base<Component>()
      .Component()
      .Enum("AspectMode", ui::kAspectModeMembers)
      .Property("AspectMode", [](const AspectRatioFitter& f) { return static_cast<int>(f.GetAspectMode()); },
                [](AspectRatioFitter& f, int m) {
                  if (m < 0 || m > 4) throw std::invalid_argument("AspectMode is 0 to 4");
                  f.SetAspectMode(static_cast<AspectRatioFitter::AspectMode>(m));
                })
      .Property("AspectRatio", &AspectRatioFitter::AspectRatio, &AspectRatioFitter::SetAspectRatio)
      .Method("UpdateRect", &AspectRatioFitter::UpdateRect);
}

void BindText(luabind::State& s) {
  using ui::Text;
  luabind::Enum(s, "Engine.FontStyle", ui::kFontStyleMembers);
  luabind::Enum(s, "Engine.TextAnchor", ui::kTextAnchorMembers);
  luabind::Enum(s, "Engine.HorizontalWrapMode", ui::kHorizontalWrapModeMembers);
  luabind::Enum(s, "Engine.VerticalWrapMode", ui::kVerticalWrapModeMembers);
  Class<Text>(s, "Engine.Text")
      .Base<ui::Graphic>()
      .Component()
      .Property("Text", &Text::GetText, [](Text& t, const std::string& v) { t.SetText(v); })
      .Property("DisplayText", [](const Text& t) { return t.DisplayText(); })
      .Property("Font", &Text::GetFont, &Text::SetFont)
      .Property("FontSize", &Text::FontSize, &Text::SetFontSize)
      .Property("FontStyle", EnumGet(&Text::GetFontStyle), EnumSet(&Text::SetFontStyle, 4, "FontStyle"))
      .Property("Alignment", EnumGet(&Text::Alignment), EnumSet(&Text::SetAlignment, 9, "Alignment"))
      .Property("HorizontalOverflow", EnumGet(&Text::HorizontalOverflow),
                EnumSet(&Text::SetHorizontalOverflow, 2, "HorizontalOverflow"))
      .Property("VerticalOverflow", EnumGet(&Text::VerticalOverflow),
                EnumSet(&Text::SetVerticalOverflow, 2, "VerticalOverflow"))
      .Property("LineSpacing", &Text::LineSpacing, &Text::SetLineSpacing)
      .Property("SupportRichText", &Text::SupportRichText, &Text::SetSupportRichText)
      .Property("PixelsPerUnit", &Text::PixelsPerUnit)
      .Property("PreferredWidth", [](Text& t) { return t.PreferredWidth(); })
      .Property("PreferredHeight", [](Text& t) { return t.PreferredHeight(); })
      .Property("LineCount", [](Text& t) {
        t.GetMesh();  // lays the text out when it changed
        return static_cast<int>(t.CachedTextGenerator().Lines().size());
      });
}

void BindInputField(luabind::State& s) {
  using ui::InputField;
  BindUIEvent<std::string>(s, "Engine.UIEventString");
  Class<InputField>(s, "Engine.InputField")
      .Base<Component>()
      .Component()
      .Enum("ContentType", ui::kContentTypeMembers)
      .Enum("LineType", {{"SingleLine", 0}, {"MultiLine", 1}})
      .Property("Text", &InputField::GetText, &InputField::SetText)
      .Property("DisplayText", &InputField::DisplayText)
      .Property("TextComponent", &InputField::TextComponent, &InputField::SetTextComponent)
      .Property("Placeholder", &InputField::Placeholder, &InputField::SetPlaceholder)
      .Property("CharacterLimit", &InputField::CharacterLimit, &InputField::SetCharacterLimit)
      .Property("ContentType", EnumGet(&InputField::GetContentType),
                EnumSet(&InputField::SetContentType, 7, "ContentType"))
      .Property("LineType", EnumGet(&InputField::GetLineType), EnumSet(&InputField::SetLineType, 2, "LineType"))
      .Property("MultiLine", &InputField::MultiLine)
      .Property("Interactable", &InputField::Interactable, &InputField::SetInteractable)
      .Property("CaretPosition", &InputField::CaretPosition, &InputField::SetCaretPosition)
      .Property("SelectionAnchorPosition", &InputField::SelectionAnchorPosition,
                &InputField::SetSelectionAnchorPosition)
      .Property("IsFocused", &InputField::IsFocused)
      .Property("CaretColor", &InputField::CaretColor, &InputField::SetCaretColor)
      .Property("CaretBlinkRate", &InputField::CaretBlinkRate, &InputField::SetCaretBlinkRate)
      .Property("CaretWidth", &InputField::CaretWidth, &InputField::SetCaretWidth)
      .Property("SelectionColor", &InputField::SelectionColor, &InputField::SetSelectionColor)
      .Method("SelectAll", &InputField::SelectAll)
      .Method("ActivateInputField", &InputField::ActivateInputField)
      .Method("DeactivateInputField", &InputField::DeactivateInputField)
      // Typing as the keyboard does: each UTF-16 unit through validation.
      .Method("Type", [](InputField& f, const std::string& utf8) {
        auto units = engine::Utf8ToUtf16(utf8);
        f.OnTextInput(units);
      })
      .Property("OnValueChanged",
                [](InputField& f) {
                  return std::shared_ptr<ui::Event<std::string>>(f.shared_from_this(), &f.OnValueChanged());
                })
      .Property("OnEndEdit",
                [](InputField& f) { return std::shared_ptr<ui::Event<std::string>>(f.shared_from_this(), &f.OnEndEdit()); })
      // fn(text, index, unit) -> unit (0 drops it); nil removes the hook.
      .Method("SetOnValidateInput", [](InputField& f, luabind::Function fn) {
        if (fn.IsNull()) {
          f.SetOnValidateInput(nullptr);
          return;
        }
        f.SetOnValidateInput([fn](const std::u16string& text, int index, char16_t ch) {
          return static_cast<char16_t>(fn.Call<int>(engine::Utf16ToUtf8(text), index, static_cast<int>(ch)));
        });
      });
}

void BindGraphics(luabind::State& s) {
  using ui::Graphic;
  Class<Graphic>(s, "Engine.Graphic")
      .Base<Component>()
      .Property("Color", &Graphic::GetColor, &Graphic::SetColor)
      .Property("RaycastTarget", &Graphic::RaycastTarget, &Graphic::SetRaycastTarget)
      .Property("Material", &Graphic::GetMaterial, &Graphic::SetMaterial)
      .Property("MainTexture", &Graphic::MainTexture)
      .Property("RectTransform", &Graphic::GetRectTransform)
      .Property("Canvas", &Graphic::GetCanvas)
      .Property("Depth", &Graphic::Depth)
      .Property("Mesh", [](Graphic& g) { return g.GetSharedMesh(); })
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty);
  Class<ui::Image>(s, "Engine.Image")
      .Base<Graphic>()
      .Component()
      .Property("Sprite", &ui::Image::GetSprite, &ui::Image::SetSprite)
      .Property("PreserveAspect", &ui::Image::PreserveAspect, &ui::Image::SetPreserveAspect);
  Class<ui::RawImage>(s, "Engine.RawImage")
      .Base<Graphic>()
      .Component()
      .Property("Texture", &ui::RawImage::GetTexture, &ui::RawImage::SetTexture)
      .Property("UVRect", &ui::RawImage::UVRect, &ui::RawImage::SetUVRect);
  Class<ui::RectMask>(s, "Engine.RectMask")
      .Base<Component>()
      .Component()
      .Property("ScreenRect", &ui::RectMask::ScreenRect);
  Class<ui::Mask>(s, "Engine.Mask")
      .Base<Component>()
      .Component()
      .Property("ShowMaskGraphic", &ui::Mask::ShowMaskGraphic, &ui::Mask::SetShowMaskGraphic)
      .Property("Graphic", &ui::Mask::GetGraphic)
      .Property("MaskEnabled", &ui::Mask::MaskEnabled);
  BindText(s);
}

void BindEvents(luabind::State& s) {
  using namespace ui;
  luabind::Enum(s, "Engine.EventTriggerType",
                {{"PointerEnter", 0}, {"PointerExit", 1}, {"PointerDown", 2}, {"PointerUp", 3}, {"PointerClick", 4},
                 {"Drag", 5}, {"Drop", 6}, {"Scroll", 7}, {"UpdateSelected", 8}, {"Select", 9}, {"Deselect", 10},
                 {"Move", 11}, {"InitializePotentialDrag", 12}, {"BeginDrag", 13}, {"EndDrag", 14}, {"Submit", 15},
                 {"Cancel", 16}});

  Class<BaseEventData>(s, "Engine.BaseEventData")
      .Property("Used", &BaseEventData::Used)
      .Method("Use", &BaseEventData::Use)
      .Property("SelectedObject", &BaseEventData::SelectedObject);
  Class<AxisEventData>(s, "Engine.AxisEventData").Base<BaseEventData>().Field("MoveVector", &AxisEventData::moveVector);
  Class<PointerEventData>(s, "Engine.PointerEventData")
      .Base<BaseEventData>()
      .ReadOnlyField("PointerId", &PointerEventData::pointerId)
      .ReadOnlyField("Position", &PointerEventData::position)
      .ReadOnlyField("Delta", &PointerEventData::delta)
      .ReadOnlyField("PressPosition", &PointerEventData::pressPosition)
      .ReadOnlyField("ScrollDelta", &PointerEventData::scrollDelta)
      .ReadOnlyField("ClickCount", &PointerEventData::clickCount)
      .ReadOnlyField("ClickTime", &PointerEventData::clickTime)
      .ReadOnlyField("Dragging", &PointerEventData::dragging)
      .ReadOnlyField("EligibleForClick", &PointerEventData::eligibleForClick)
      .Field("UseDragThreshold", &PointerEventData::useDragThreshold)
      .Property("PointerEnter", &PointerEventData::PointerEnter)
      .Property("PointerPress", &PointerEventData::PointerPress)
      .Property("RawPointerPress", &PointerEventData::RawPointerPress)
      .Property("PointerDrag", &PointerEventData::PointerDrag)
      .Property("CurrentObject", &PointerEventData::CurrentObject)
      .Property("Hovered",
                [](const PointerEventData& p) {
                  std::vector<SceneObject*> out;
                  for (auto& h : p.hovered)
                    if (SceneObject* o = h.Get()) out.push_back(o);
                  return out;
                })
      .Property("IsPointerMoving", &PointerEventData::IsPointerMoving);

  BindUIEvent<>(s, "Engine.UIEvent");
  BindUIEvent<Vector2>(s, "Engine.UIEventVector2");
  BindUIEvent<BaseEventData*>(s, "Engine.UIEventData");

  Class<EventSystem>(s, "Engine.EventSystem")
      .Base<Component>()
      .Component()
      .StaticProperty("Current", [] { return EventSystem::Current(); })
      .Static("Ensure", [] { return EventSystem::Ensure(); })
      .Property("PixelDragThreshold", &EventSystem::PixelDragThreshold, &EventSystem::SetPixelDragThreshold)
      .Property("SelectedObject", &EventSystem::SelectedObject, &EventSystem::SetSelectedObject)
      .Property("Pointer", [](const EventSystem& e) { return e.Pointer(); })
      .Method("IsPointerOverUI", &EventSystem::IsPointerOverUI)
      .Method("RaycastAll",
              [](const EventSystem& e, Vector2 screen) {
                std::vector<RaycastResult> hits;
                e.RaycastAll(screen, hits);
                std::vector<SceneObject*> out;
                for (auto& h : hits) out.push_back(h.Object());
                return out;
              })
      .Method("SendMove", &EventSystem::SendMove)
      .Method("SendSubmit", &EventSystem::SendSubmit)
      .Method("SendCancel", &EventSystem::SendCancel)
      .Static("Execute", [](SceneObject* target, BaseEventData* data, int kind) {
        if (!data) throw std::invalid_argument("Execute: the event record is nil");
        if (kind < 0 || kind >= kEventTriggerTypeCount) throw std::invalid_argument("Execute: unknown event kind");
        return ExecuteEvents::Execute(target, *data, static_cast<EventTriggerType>(kind));
      });

  Class<EventTrigger>(s, "Engine.EventTrigger")
      .Base<Component>()
      .Component()
      .Method("Entry", [](EventTrigger& t, int kind) {
        if (kind < 0 || kind >= kEventTriggerTypeCount) throw std::invalid_argument("Entry: unknown event kind");
        return std::shared_ptr<EventTrigger::Callback>(t.shared_from_this(), &t.EntryFor(static_cast<EventTriggerType>(kind)));
      })
      .Property("EntryCount", [](EventTrigger& t) { return static_cast<int>(t.Triggers().size()); });

  Class<Button>(s, "Engine.Button")
      .Base<Component>()
      .Component()
      .Property("Interactable", &Button::Interactable, &Button::SetInteractable)
      .Property("OnClick", [](Button& b) { return std::shared_ptr<Event<>>(b.shared_from_this(), &b.OnClick()); });

  Class<ScrollRect>(s, "Engine.ScrollRect")
      .Base<Component>()
      .Component()
      .Enum("MovementType", ui::kMovementTypeMembers)
      .Property("Content", &ScrollRect::Content, &ScrollRect::SetContent)
      .Property("Viewport", &ScrollRect::Viewport, &ScrollRect::SetViewport)
      .Property("Horizontal", &ScrollRect::Horizontal, &ScrollRect::SetHorizontal)
      .Property("Vertical", &ScrollRect::Vertical, &ScrollRect::SetVertical)
      .Property("MovementType", [](const ScrollRect& r) { return static_cast<int>(r.GetMovementType()); },
                [](ScrollRect& r, int m) {
                  if (m < 0 || m > 2) throw std::invalid_argument("MovementType is 0 to 2");
                  r.SetMovementType(static_cast<ScrollRect::MovementType>(m));
                })
      .Property("Elasticity", &ScrollRect::Elasticity, &ScrollRect::SetElasticity)
      .Property("Inertia", &ScrollRect::Inertia, &ScrollRect::SetInertia)
      .Property("DecelerationRate", &ScrollRect::DecelerationRate, &ScrollRect::SetDecelerationRate)
      .Property("ScrollSensitivity", &ScrollRect::ScrollSensitivity, &ScrollRect::SetScrollSensitivity)
      .Property("Velocity", &ScrollRect::Velocity, &ScrollRect::SetVelocity)
      .Property("NormalizedPosition", &ScrollRect::NormalizedPosition, &ScrollRect::SetNormalizedPosition)
      .Property("HorizontalNormalizedPosition", &ScrollRect::HorizontalNormalizedPosition,
                &ScrollRect::SetHorizontalNormalizedPosition)
      .Property("VerticalNormalizedPosition", &ScrollRect::VerticalNormalizedPosition,
                &ScrollRect::SetVerticalNormalizedPosition)
      .Property("IsDragging", &ScrollRect::IsDragging)
      .Method("StopMovement", &ScrollRect::StopMovement)
      .Property("OnValueChanged",
                [](ScrollRect& r) { return std::shared_ptr<Event<Vector2>>(r.shared_from_this(), &r.OnValueChanged()); });
}

}  // namespace

void BindEngineUI(luabind::State& s) {
  BindMeshAndCamera(s);
  BindLayout(s);
  BindGraphics(s);
  BindEvents(s);
  BindInputField(s);
}

}  // namespace Core::Bindings
