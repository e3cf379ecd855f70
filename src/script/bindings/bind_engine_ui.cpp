// Engine.* of the UI side, cameras and colliders: rectangles, canvases,
// graphics, masks, controls, the scroll rect, the event system and its records,
// and Engine.Screen.
#include <string_view>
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
  // The lambda keeps its own copy of the member pointer, since it is called long after EnumGet has
  // returned. The explicit cast is needed because a scoped enum does not turn into an int by
  // itself.
  return [get](const C& c) { return static_cast<int>((c.*get)()); };
}
// Builds the setter that pairs with EnumGet. The count is the number of enumerators, not the
// highest value, and the check works only for enums numbered from 0 without gaps. Whoever adds an
// enumerator must raise the count at the matching call, or the new value is refused.
template <class C, class E>
auto EnumSet(void (C::*set)(E), int count, const char* name) {
  // Name is captured as a bare pointer and read only when a bad value arrives, so it must live as
  // long as the binding. The callers pass string literals, which do.
  return [set, count, name](C& c, int v) {
    // Runs before the cast, so the C++ setter never sees a number outside the enum. With a count
    // of 4 and the name FontStyle, 3 is accepted and 4 throws "FontStyle is 0 to 3".
    if (v < 0 || v >= count) throw std::invalid_argument(std::string(name) + " is 0 to " + std::to_string(count - 1));
    (c.*set)(static_cast<E>(v));
  };
}

// Registers the classes that are not part of the UI tree. Collider precedes the box and the
// sphere, which name it as their base.
void BindMeshAndCamera(luabind::State& s) {
  // Getters only are bound here, so these properties let a script read a mesh's data but not
  // assign to it.
  Class<Mesh>(s, "Engine.Mesh")
      .Base<Object>()
      .Property("Vertices", &Mesh::Vertices)
      .Property("UV", &Mesh::UV)
      .Property("Colors", &Mesh::Colors)
      .Property("Triangles", &Mesh::Triangles)
      .Property("VertexCount", &Mesh::VertexCount);

  // The two-argument constructor normalises the direction, so that GetPoint's argument is a
  // distance: from the origin with direction (0, 0, 5), the stored direction is (0, 0, 1) and
  // GetPoint(3) is (0, 0, 3). The direction field itself is bound raw, so a script that assigns to
  // it must supply a unit vector to keep that meaning.
  Class<Ray>(s, "Engine.Ray")
      .Value()
      .Ctor<>()
      .Ctor([](Vector3 o, Vector3 d) { return Ray{o, d.Normalized()}; })
      .Field("origin", &Ray::origin)
      .Field("direction", &Ray::direction)
      .Method("GetPoint", &Ray::GetPoint);

  // Main is read afresh on each access and has no setter; a script chooses the main camera through
  // IsMain. Aspect and the Pixel properties are read-only as well, and it is Rect that a script
  // changes. ClearFlags differs from the other enum properties here: its setter clamps instead of
  // throwing, so 7 becomes 2 and -1 becomes 0.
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

  // Holds what the two shapes have in common. It has no Component() mark, unlike BoxCollider and
  // SphereCollider, which are the concrete kinds.
  Class<Collider>(s, "Engine.Collider")
      .Base<Component>()
      .Property("IsTrigger", &Collider::IsTrigger, &Collider::SetIsTrigger)
      .Property("Center", &Collider::Center, &Collider::SetCenter);
  // Adds only the size; IsTrigger and Center come from the Collider base and are not repeated for
  // each shape.
  Class<BoxCollider>(s, "Engine.BoxCollider")
      .Base<Collider>()
      .Component()
      .Property("Size", &BoxCollider::Size, &BoxCollider::SetSize);
  Class<SphereCollider>(s, "Engine.SphereCollider")
      .Base<Collider>()
      .Component()
      .Property("Radius", &SphereCollider::Radius, &SphereCollider::SetRadius);

  // An empty local type that only gives the Class template something to register under. No
  // instance is made, and the values come from the Runtime.
  struct Screen {};
  // The lambdas ask the Runtime on every read, so a script sees the present size. A value taken
  // once while binding would go stale after a resize.
  Class<Screen>(s, "Engine.Screen")
      .StaticProperty("Width", [] { return Runtime::Get().ScreenWidth(); })
      .StaticProperty("Height", [] { return Runtime::Get().ScreenHeight(); });
}

// Registers the rectangle first, then the canvas and the two components that size things: the
// scaler works on a canvas, the fitter on its own rectangle.
void BindLayout(luabind::State& s) {
  using ui::RectTransform;
  using Axis = RectTransform::Axis;
  // The base is Transform, not Component, so a rectangle also has the members of a transform.
  // Several properties describe the same rectangle, so writing one shows in others. By the API
  // text's definitions SizeDelta equals OffsetMax minus OffsetMin: in a parent 200 wide with
  // anchors at 0 and 1, offsets of 10 and -10 give a SizeDelta of -20 and a width of 180. Rect is
  // the result and has no setter.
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
                // The axis comes as a plain number from the Axis table, 0 for horizontal and 1 for
                // vertical. Anything else is stopped here, before the cast could make an Axis that
                // has no enumerator.
                if (axis != 0 && axis != 1) throw std::invalid_argument("SetSizeWithCurrentAnchors: axis is 0 or 1");
                // The size is the full length along the axis, not the part beyond the anchors.
                // With anchors that span 200, a size of 150 corresponds to a SizeDelta of -50 on
                // that axis.
                r.SetSizeWithCurrentAnchors(static_cast<Axis>(axis), size);
              })
      .Method("GetWorldCorners",
              [](const RectTransform& r) {
                // The corners are kept in a local so that begin() and end() belong to the same
                // container. Calling GetWorldCorners once for each could pair iterators of two
                // different temporaries.
                auto c = r.GetWorldCorners();
                // Copies the corners into a std::vector, the list type the other bindings here
                // return to scripts as well.
                return std::vector<Vector3>(c.begin(), c.end());
              })
      .Method("ContainsScreenPoint", &RectTransform::ContainsScreenPoint);

  using ui::Canvas;
  using ui::CanvasScaler;
  // RenderMode is registered twice on purpose, as the table of names and as the canvas's own
  // value, which the API text describes as one entry. The count of 2 given to EnumSet has to match
  // the length of kRenderModeMembers. IsRootCanvas, RootCanvas and EventCamera have no setter.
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
  // The table is called ScaleMode and the property UIScaleMode, so the two names differ here,
  // unlike RenderMode on the canvas. ScaleFactor belongs to the constant mode, ReferenceResolution
  // and MatchWidthOrHeight to the one that follows the screen. With a reference of 800 by 600 on a
  // screen of 1600 by 600, the width has grown by 2 and the height by 1; a match of 0 follows the
  // first and 1 the second.
  Class<CanvasScaler>(s, "Engine.CanvasScaler")
      .Base<Component>()
      .Component()
      .Enum("ScaleMode", ui::kScaleModeMembers)
      .Property("UIScaleMode", [](const CanvasScaler& c) { return static_cast<int>(c.UIScaleMode()); },
                [](CanvasScaler& c, int m) {
                  // Does by hand what EnumSet does with a count of 2, so a third scale mode means
                  // changing this test and its message as well as the table.
                  if (m != 0 && m != 1) throw std::invalid_argument("UIScaleMode is 0 or 1");
                  c.SetUIScaleMode(static_cast<CanvasScaler::ScaleMode>(m));
                })
      .Property("ReferenceResolution", &CanvasScaler::ReferenceResolution, &CanvasScaler::SetReferenceResolution)
      .Property("MatchWidthOrHeight", &CanvasScaler::MatchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight)
      .Property("ScaleFactor", &CanvasScaler::ScaleFactor, &CanvasScaler::SetScaleFactor);

  using ui::AspectRatioFitter;
  // The ratio is width divided by height, so at 16 / 9 a width of 320 goes with a height of 180.
  // UpdateRect applies the mode and ratio at once, for a script that needs the new rectangle
  // straight after setting them.
  Class<AspectRatioFitter>(s, "Engine.AspectRatioFitter")
      .Base<Component>()
      .Component()
      .Enum("AspectMode", ui::kAspectModeMembers)
      .Property("AspectMode", [](const AspectRatioFitter& f) { return static_cast<int>(f.GetAspectMode()); },
                [](AspectRatioFitter& f, int m) {
                  // Both ends are allowed, which makes five modes. The bound must follow the
                  // length of kAspectModeMembers; 5 and -1 throw and leave the fitter as it was.
                  if (m < 0 || m > 4) throw std::invalid_argument("AspectMode is 0 to 4");
                  f.SetAspectMode(static_cast<AspectRatioFitter::AspectMode>(m));
                })
      .Property("AspectRatio", &AspectRatioFitter::AspectRatio, &AspectRatioFitter::SetAspectRatio)
      .Method("UpdateRect", &AspectRatioFitter::UpdateRect);
}

// Called at the end of BindGraphics rather than from BindEngineUI, so that Graphic, the base of
// Text, is registered by then.
void BindText(luabind::State& s) {
  using ui::Text;
  // These four tables sit directly under Engine, not inside the Text class as RenderMode does
  // inside Canvas. Their numbers are what the enum properties below read and write, so each
  // table's length must agree with the count passed to EnumSet.
  luabind::Enum(s, "Engine.FontStyle", ui::kFontStyleMembers);
  luabind::Enum(s, "Engine.TextAnchor", ui::kTextAnchorMembers);
  luabind::Enum(s, "Engine.HorizontalWrapMode", ui::kHorizontalWrapModeMembers);
  luabind::Enum(s, "Engine.VerticalWrapMode", ui::kVerticalWrapModeMembers);
  // With the counts given, FontStyle takes 0 to 3, Alignment 0 to 8 and the two overflow modes 0
  // or 1. DisplayText, PixelsPerUnit, LineCount and the preferred sizes are results and have no
  // setter. The preferred sizes and LineCount take the text by mutable reference, so reading them
  // is not a const operation; LineCount may lay the text out first.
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
        // Reads the line list that the call above has just brought up to date. Without that call,
        // a script that sets Text and at once reads LineCount would get the count of the former
        // layout.
        return static_cast<int>(t.CachedTextGenerator().Lines().size());
      });
}

// Runs last of the binders. The field refers to a Text through TextComponent, and BindGraphics has
// registered that class by then.
void BindInputField(luabind::State& s) {
  using ui::InputField;
  // OnValueChanged and OnEndEdit both hand out an Event<std::string>, so the type is registered
  // before the class whose properties return it.
  BindUIEvent<std::string>(s, "Engine.UIEventString");
  // The field is a Component and no Graphic: it shows its text through the Text in TextComponent.
  // ContentType accepts 0 to 6 and LineType 0 or 1. IsFocused, MultiLine and DisplayText have no
  // setter; the focus changes through ActivateInputField and DeactivateInputField.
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
        // Scripts pass UTF-8 and the field takes UTF-16, so lengths differ: "é" is two bytes but
        // one unit, and a character above U+FFFF is four bytes and two units. Such a character
        // therefore reaches validation as two separate halves.
        auto units = engine::Utf8ToUtf16(utf8);
        f.OnTextInput(units);
      })
      .Property("OnValueChanged",
                [](InputField& f) {
                  // The event is a member of the field and must not be deleted by itself. This
                  // shared_ptr points at the event but shares ownership of the field, so a script
                  // that keeps only OnValueChanged still keeps the whole field alive. It needs a
                  // field already held by a shared_ptr, as shared_from_this requires. OnEndEdit
                  // below works the same way.
                  return std::shared_ptr<ui::Event<std::string>>(f.shared_from_this(), &f.OnValueChanged());
                })
      .Property("OnEndEdit",
                [](InputField& f) { return std::shared_ptr<ui::Event<std::string>>(f.shared_from_this(), &f.OnEndEdit()); })
      // fn(text, index, unit) -> unit (0 drops it); nil removes the hook.
      .Method("SetOnValidateInput", [](InputField& f, luabind::Function fn) {
        // Nil arrives as a null Function. Without this branch the wrapper below would be installed
        // around it, and the field would call a null function for typed characters instead of
        // having no hook.
        if (fn.IsNull()) {
          f.SetOnValidateInput(nullptr);
          return;
        }
        // The lambda holds its own copy of fn, because the parameter ends with this call while the
        // hook stays installed. The text is converted to UTF-8 for the script but the index is
        // passed on unchanged, so it is no byte offset into that string: in "éa" the letter a is
        // unit 1 but byte 2.
        f.SetOnValidateInput([fn](const std::u16string& text, int index, char16_t ch) {
          // The unit travels as a number both ways: a hook that makes capitals gets 97 for "a" and
          // answers 65. The cast back to char16_t keeps the low 16 bits, so an answer should stay
          // within 0 to 65535; 65601 would come out as 65.
          return static_cast<char16_t>(fn.Call<int>(engine::Utf16ToUtf8(text), index, static_cast<int>(ch)));
        });
      });
}

// Graphic goes first because Image, RawImage and Text name it as their base. The two masks are
// plain components that clip, not graphics themselves.
void BindGraphics(luabind::State& s) {
  using ui::Graphic;
  // Carries what every kind of graphic shares, and like Collider it has no Component() mark. The
  // texture, canvas, rectangle, depth and mesh are read-only here. SetVerticesDirty is how a
  // script asks for the mesh to be built again when no property change has done so.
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
  // Color comes from Graphic and is not bound again; by the API text it is also what shows when
  // Sprite is nil, as a plain area.
  Class<ui::Image>(s, "Engine.Image")
      .Base<Graphic>()
      .Component()
      .Property("Sprite", &ui::Image::GetSprite, &ui::Image::SetSprite)
      .Property("PreserveAspect", &ui::Image::PreserveAspect, &ui::Image::SetPreserveAspect);
  // Takes a texture directly instead of a sprite. UVRect is in fractions of the texture, not
  // pixels: a rectangle from 0 to 0.5 across and 0 to 1 upwards shows the left half at any texture
  // size.
  Class<ui::RawImage>(s, "Engine.RawImage")
      .Base<Graphic>()
      .Component()
      .Property("Texture", &ui::RawImage::GetTexture, &ui::RawImage::SetTexture)
      .Property("UVRect", &ui::RawImage::UVRect, &ui::RawImage::SetUVRect);
  // Clips to its own rectangle and so has no Graphic property, unlike Mask. ScreenRect is a result
  // in screen pixels and cannot be set.
  Class<ui::RectMask>(s, "Engine.RectMask")
      .Base<Component>()
      .Component()
      .Property("ScreenRect", &ui::RectMask::ScreenRect);
  // Clips to the shape of a graphic. ShowMaskGraphic is the only setting and decides whether that
  // graphic is drawn as well; Graphic and MaskEnabled only report.
  Class<ui::Mask>(s, "Engine.Mask")
      .Base<Component>()
      .Component()
      .Property("ShowMaskGraphic", &ui::Mask::ShowMaskGraphic, &ui::Mask::SetShowMaskGraphic)
      .Property("Graphic", &ui::Mask::GetGraphic)
      .Property("MaskEnabled", &ui::Mask::MaskEnabled);
  // Has to stay below the Graphic registration above, since Text is declared with Graphic as its
  // base.
  BindText(s);
}

// Registers the event numbers, then the records, then the event types, and last the components
// that use them. The using directive lets the rest of the function name ui types without the
// prefix.
void BindEvents(luabind::State& s) {
  using namespace ui;
  // Execute and Entry cast these numbers straight to EventTriggerType, so the table must keep the
  // enum's order and values. An enumerator inserted in the middle would shift the later ones, and
  // scripts would then name the wrong event.
  luabind::Enum(s, "Engine.EventTriggerType",
                {{"PointerEnter", 0}, {"PointerExit", 1}, {"PointerDown", 2}, {"PointerUp", 3}, {"PointerClick", 4},
                 {"Drag", 5}, {"Drop", 6}, {"Scroll", 7}, {"UpdateSelected", 8}, {"Select", 9}, {"Deselect", 10},
                 {"Move", 11}, {"InitializePotentialDrag", 12}, {"BeginDrag", 13}, {"EndDrag", 14}, {"Submit", 15},
                 {"Cancel", 16}});

  // No constructor is bound for the records, so scripts work with those the engine hands them.
  // Used has no setter and changes through Use(), which leaves a script no way here to mark a used
  // event as unused.
  Class<BaseEventData>(s, "Engine.BaseEventData")
      .Property("Used", &BaseEventData::Used)
      .Method("Use", &BaseEventData::Use)
      .Property("SelectedObject", &BaseEventData::SelectedObject);
  // MoveVector is a plain Field, so a handler may change it, unlike most of the fields of the
  // pointer record below.
  Class<AxisEventData>(s, "Engine.AxisEventData").Base<BaseEventData>().Field("MoveVector", &AxisEventData::moveVector);
  // Everything is read-only except UseDragThreshold, which a handler may change for this pointer.
  // By the API text, with the flag off small moves count as drags too: given a PixelDragThreshold
  // of 10, a move of 3 pixels would then be enough. The objects are exposed through getters, not
  // as raw fields.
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
                  // The record stores handles, not pointers, so the list for the script is built
                  // anew on each read. Changing that list does not change the record.
                  std::vector<SceneObject*> out;
                  // A handle whose Get() gives null is left out, so the script gets no holes.
                  // Three handles with the middle one empty give a list of two, which means
                  // positions here need not match those in p.hovered.
                  for (auto& h : p.hovered)
                    if (SceneObject* o = h.Get()) out.push_back(o);
                  return out;
                })
      .Property("IsPointerMoving", &PointerEventData::IsPointerMoving);

  // Each argument list is a C++ type of its own and needs its own registration. Event<> serves
  // Button.OnClick and Event<Vector2> serves ScrollRect.OnValueChanged; the string version is
  // registered in BindInputField. An event with another argument type needs another line here.
  BindUIEvent<>(s, "Engine.UIEvent");
  BindUIEvent<Vector2>(s, "Engine.UIEventVector2");
  BindUIEvent<BaseEventData*>(s, "Engine.UIEventData");

  // Current only looks and may give nil, while Ensure makes an event system when there is none.
  // SelectedObject can be set here but only read on the event records, so a script changes the
  // selection through the system.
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
                // The C++ method fills a vector passed in by reference. The lambda owns that
                // vector and returns a list instead, which suits a script better than an output
                // argument.
                std::vector<RaycastResult> hits;
                e.RaycastAll(screen, hits);
                std::vector<SceneObject*> out;
                // Keeps the order of the hits, topmost first by the API text, so the first object
                // in the list is the one in front. Only the objects are passed on, not the other
                // details of a hit.
                for (auto& h : hits) out.push_back(h.Object());
                return out;
              })
      .Method("SendMove", &EventSystem::SendMove)
      .Method("SendSubmit", &EventSystem::SendSubmit)
      .Method("SendCancel", &EventSystem::SendCancel)
      .Static("Execute", [](SceneObject* target, BaseEventData* data, int kind) {
        // The record comes as a pointer because a script can pass nil, while
        // ExecuteEvents::Execute takes a reference. The test must come before the dereference
        // below.
        if (!data) throw std::invalid_argument("Execute: the event record is nil");
        // The range is tested before the cast to EventTriggerType. The limit is the shared
        // constant, not a literal, so this check and the one in Entry move together when the enum
        // grows.
        if (kind < 0 || kind >= kEventTriggerTypeCount) throw std::invalid_argument("Execute: unknown event kind");
        return ExecuteEvents::Execute(target, *data, static_cast<EventTriggerType>(kind));
      });

  // Entry makes the event when it is missing, so asking for one can raise EntryCount: two calls
  // with the same kind on a new trigger leave one entry, not two.
  Class<EventTrigger>(s, "Engine.EventTrigger")
      .Base<Component>()
      .Component()
      .Method("Entry", [](EventTrigger& t, int kind) {
        // Must come before EntryFor, which may create what it is asked for; otherwise a wrong
        // number could leave an entry for an event that does not exist.
        if (kind < 0 || kind >= kEventTriggerTypeCount) throw std::invalid_argument("Entry: unknown event kind");
        // Points at the entry while sharing ownership of the trigger, as InputField's events do
        // with their field. The address must stay valid while a script holds it, so the storage
        // behind EntryFor must not move its entries when another is added.
        return std::shared_ptr<EventTrigger::Callback>(t.shared_from_this(), &t.EntryFor(static_cast<EventTriggerType>(kind)));
      })
      .Property("EntryCount", [](EventTrigger& t) { return static_cast<int>(t.Triggers().size()); });

  // OnClick gives a pointer to the event inside the button that also keeps the button alive, so a
  // script may hold the event alone. Interactable can be switched without touching the listeners.
  Class<Button>(s, "Engine.Button")
      .Base<Component>()
      .Component()
      .Property("Interactable", &Button::Interactable, &Button::SetInteractable)
      .Property("OnClick", [](Button& b) { return std::shared_ptr<Event<>>(b.shared_from_this(), &b.OnClick()); });

  // The position can be set for both axes at once or for each alone; vertically 0 is the bottom
  // and 1 the top, so a list that should open at its first row needs 1. Velocity is writable, so a
  // script can start a glide, and StopMovement ends it. IsDragging only reports. OnValueChanged
  // shares ownership of the scroll rect in the same way as Button.OnClick.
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
                  // Accepts the three modes 0, 1 and 2; 3 throws and the mode stays as it was. The
                  // bound is written out here, so it has to be changed along with
                  // kMovementTypeMembers.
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

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Engine.EventTriggerType -- the pointer and selection events an EventTrigger entry answers
Engine.FontStyle -- a text's style
Engine.HorizontalWrapMode -- whether a text wraps at its rectangle's width
Engine.TextAnchor -- where a text sits in its rectangle
Engine.VerticalWrapMode -- whether lines beyond a text's rectangle are dropped
Engine.AspectRatioFitter -- sizes its rectangle to an aspect ratio
Engine.AspectRatioFitter.AspectMode -- which side follows the other, or fitting the parent (the enumeration, and its own)
Engine.AspectRatioFitter.UpdateRect() -- sizes the rectangle now
Engine.AspectRatioFitter.AspectRatio -- width divided by height
Engine.AxisEventData -- a move event (arrow keys)
Engine.AxisEventData.MoveVector -- the direction
Engine.BaseEventData -- an event of the event system
Engine.BaseEventData.Use() -- marks it used
Engine.BaseEventData.SelectedObject -- the selected object
Engine.BaseEventData.Used -- whether a handler used it
Engine.BoxCollider -- a box trigger volume
Engine.BoxCollider.Size -- its size
Engine.Button -- a UI button: a click when pressed and released on it
Engine.Button.Interactable -- whether it takes clicks
Engine.Button.OnClick -- the click event; OnClick:AddListener(function() ... end)
Engine.Camera -- renders the scene into its viewport
Engine.Camera.Main -- the main camera, or nil
Engine.Camera.ScreenPointToRay(point) -- the ray through a screen point
Engine.Camera.ScreenToWorldPoint(point) -- the world point of a screen point at distance z
Engine.Camera.WorldToScreenPoint(point) -- the screen point of a world point, z its distance
Engine.Camera.Aspect -- its viewport's width divided by height
Engine.Camera.BackgroundColor -- the colour it clears to
Engine.Camera.ClearFlags -- what it clears: 0 colour, 1 depth only, 2 nothing
Engine.Camera.Depth -- its order among cameras, lower first
Engine.Camera.FarClipPlane -- the far clipping distance
Engine.Camera.FieldOfView -- the vertical field of view in degrees
Engine.Camera.IsMain -- whether it is the main camera
Engine.Camera.NearClipPlane -- the near clipping distance
Engine.Camera.Orthographic -- whether it projects without perspective
Engine.Camera.OrthographicSize -- half the view's height when orthographic
Engine.Camera.PixelHeight -- its viewport's height in pixels
Engine.Camera.PixelRect -- its viewport in pixels
Engine.Camera.PixelWidth -- its viewport's width in pixels
Engine.Camera.Rect -- its viewport, 0 to 1 of the screen
Engine.Canvas -- the root of a UI tree, drawn over the screen or in the world
Engine.Canvas.RenderMode -- how it is drawn (the enumeration, and its own): over the screen, or in the world through a camera
Engine.Canvas.UpdateLayout() -- lays its tree out now
Engine.Canvas.EventCamera -- the camera its pointer events come through
Engine.Canvas.IsRootCanvas -- whether no canvas is above it
Engine.Canvas.OverrideSorting -- whether a nested canvas sorts by its own order
Engine.Canvas.RootCanvas -- the canvas at the top of its tree
Engine.Canvas.ScaleFactor -- the scale of its units to pixels
Engine.Canvas.SortingOrder -- its drawing order, lower first
Engine.Canvas.WorldCamera -- the camera of a world canvas
Engine.CanvasScaler -- scales its canvas to the screen
Engine.CanvasScaler.ScaleMode -- a constant scale, or one following the screen size
Engine.CanvasScaler.MatchWidthOrHeight -- 0 follows the width, 1 the height
Engine.CanvasScaler.ReferenceResolution -- the screen size the UI is laid out for
Engine.CanvasScaler.ScaleFactor -- the constant scale
Engine.CanvasScaler.UIScaleMode -- its ScaleMode
Engine.Collider -- a trigger volume: its object's components are told of others entering and leaving
Engine.Collider.Center -- its centre, local
Engine.Collider.IsTrigger -- whether it reports overlaps
Engine.EventSystem -- delivers pointer and key events to the UI
Engine.EventSystem.Ensure() -- the event system, made when there is none
Engine.EventSystem.Execute(target, eventData, type) -- sends an event of an Engine.EventTriggerType to an object's handlers;
  whether one took it
Engine.EventSystem.Current -- the event system, or nil
Engine.EventSystem.IsPointerOverUI(position) -- whether a UI element is under a screen point
Engine.EventSystem.RaycastAll(position) -- the UI elements under a screen point, topmost first
Engine.EventSystem.SendCancel() -- a cancel to the selected object; whether it took it
Engine.EventSystem.SendMove(direction) -- a move to the selected object; whether it took it
Engine.EventSystem.SendSubmit() -- a submit to the selected object; whether it took it
Engine.EventSystem.PixelDragThreshold -- how far a press moves before it drags, in pixels
Engine.EventSystem.Pointer -- the pointer's event data
Engine.EventSystem.SelectedObject -- the selected object
Engine.EventTrigger -- calls listeners for the events of its entries
Engine.EventTrigger.Entry(type) -- the event of an Engine.EventTriggerType, made when missing
Engine.EventTrigger.EntryCount -- its entries
Engine.Graphic -- a UI element drawn from a mesh: image, text, raw image
Engine.Graphic.SetVerticesDirty() -- builds its mesh again
Engine.Graphic.Canvas -- the canvas it is drawn on
Engine.Graphic.Color -- its colour
Engine.Graphic.Depth -- its drawing order on the canvas
Engine.Graphic.MainTexture -- the texture drawn
Engine.Graphic.Material -- its material (nil: the default)
Engine.Graphic.Mesh -- its mesh
Engine.Graphic.RaycastTarget -- whether it takes pointer events
Engine.Graphic.RectTransform -- its rectangle
Engine.Image -- shows a sprite, or a plain colour without one
Engine.Image.PreserveAspect -- whether the sprite keeps its aspect
Engine.Image.Sprite -- the sprite
Engine.InputField -- a text field the keyboard types into
Engine.InputField.ContentType -- what it takes (the enumeration, and its own): any text, numbers, a name, a password
Engine.InputField.LineType -- one line or several (the enumeration, and its own)
Engine.InputField.ActivateInputField() -- focuses it
Engine.InputField.DeactivateInputField() -- takes the focus away
Engine.InputField.SelectAll() -- selects its text
Engine.InputField.SetOnValidateInput(validate) -- function(text, index, code) answering the character code to insert, 0 to refuse
  it (nil: no check)
Engine.InputField.Type(text) -- types text as the keyboard would
Engine.InputField.CaretBlinkRate -- caret blinks per second
Engine.InputField.CaretColor -- the caret's colour
Engine.InputField.CaretPosition -- the caret's index
Engine.InputField.CaretWidth -- the caret's width
Engine.InputField.CharacterLimit -- the most characters (0: no limit)
Engine.InputField.DisplayText -- what it shows (stars for a password)
Engine.InputField.Interactable -- whether it takes input
Engine.InputField.IsFocused -- whether it has the focus
Engine.InputField.MultiLine -- whether it takes several lines
Engine.InputField.OnEndEdit -- the event when editing ends, with the text
Engine.InputField.OnValueChanged -- the event when the text changes, with the text
Engine.InputField.Placeholder -- shown while it is empty
Engine.InputField.SelectionAnchorPosition -- where the selection starts
Engine.InputField.SelectionColor -- the selection's colour
Engine.InputField.Text -- its text
Engine.InputField.TextComponent -- the Text it shows its text in
Engine.Mask -- clips its children to its graphic
Engine.Mask.Graphic -- the graphic clipped to
Engine.Mask.MaskEnabled -- whether it clips
Engine.Mask.ShowMaskGraphic -- whether its graphic is drawn too
Engine.Mesh -- vertices, texture coordinates and triangles
Engine.Mesh() -- an empty mesh
Engine.Mesh.Clear() -- empties it
Engine.Mesh.RecalculateBounds() -- the bounds from the vertices
Engine.Mesh.SetTriangles(triangles) -- the triangles, triples of vertex indexes; false when one is out of range
Engine.Mesh.SetUV(uvs) -- the texture coordinates, one per vertex
Engine.Mesh.SetVertices(vertices) -- the vertices
Engine.Mesh.Bounds -- its bounds
Engine.Mesh.Triangles -- its triangles
Engine.Mesh.UV -- its texture coordinates
Engine.Mesh.VertexCount -- its vertices
Engine.Mesh.Vertices -- its vertices
Engine.PointerEventData -- a pointer event: where, what it pressed and dragged
Engine.PointerEventData.ClickCount -- clicks in a row
Engine.PointerEventData.ClickTime -- when the last click was
Engine.PointerEventData.CurrentObject -- the object being told
Engine.PointerEventData.Delta -- the move since the last event, pixels
Engine.PointerEventData.Dragging -- whether it drags
Engine.PointerEventData.EligibleForClick -- whether releasing now clicks
Engine.PointerEventData.Hovered -- the objects under the pointer
Engine.PointerEventData.IsPointerMoving -- whether it moved
Engine.PointerEventData.PointerDrag -- the object dragged
Engine.PointerEventData.PointerEnter -- the object the pointer is over
Engine.PointerEventData.PointerId -- which pointer
Engine.PointerEventData.PointerPress -- the object pressed
Engine.PointerEventData.Position -- the screen position, pixels from the bottom left
Engine.PointerEventData.PressPosition -- where the press began
Engine.PointerEventData.RawPointerPress -- the object under the press, whether it handles presses or not
Engine.PointerEventData.ScrollDelta -- the wheel's move
Engine.PointerEventData.UseDragThreshold -- whether small moves are not drags
Engine.RawImage -- shows a texture
Engine.RawImage.Texture -- the texture
Engine.RawImage.UVRect -- the part of the texture shown, 0 to 1
Engine.Ray -- a half-line: an origin and a direction
Engine.Ray() -- a ray from the origin along z
Engine.Ray(origin, direction) -- a ray
Engine.Ray.GetPoint(distance) -- the point at a distance along it
Engine.Ray.direction -- its direction
Engine.Ray.origin -- its origin
Engine.RectMask -- clips its children to its rectangle
Engine.RectMask.ScreenRect -- its rectangle in screen pixels
Engine.RectTransform -- a UI element's rectangle: anchors in its parent, pivot, size and position
Engine.RectTransform.Axis -- horizontal or vertical
Engine.RectTransform.ContainsScreenPoint(point) -- whether a screen point lies inside
Engine.RectTransform.GetWorldCorners() -- its four corners in the world
Engine.RectTransform.SetSizeWithCurrentAnchors(axis, size) -- sets its size along an Axis
Engine.RectTransform.AnchorMax -- the upper-right anchor, 0 to 1 of the parent
Engine.RectTransform.AnchorMin -- the lower-left anchor, 0 to 1 of the parent
Engine.RectTransform.AnchoredPosition -- the pivot's place from the anchors
Engine.RectTransform.OffsetMax -- the upper-right corner from the upper-right anchor
Engine.RectTransform.OffsetMin -- the lower-left corner from the lower-left anchor
Engine.RectTransform.Pivot -- the point it turns and scales about, 0 to 1 of its size
Engine.RectTransform.Rect -- its rectangle, local
Engine.RectTransform.SizeDelta -- its size beyond the anchors' span
Engine.Screen -- the screen
Engine.Screen.Height -- its height in pixels
Engine.Screen.Width -- its width in pixels
Engine.ScrollRect -- scrolls its content inside a viewport by drags and the wheel
Engine.ScrollRect.MovementType -- past the edges (the enumeration, and its own): free, springing back, or stopped
Engine.ScrollRect.StopMovement() -- stops the glide
Engine.ScrollRect.Content -- the content moved
Engine.ScrollRect.DecelerationRate -- how fast the glide slows
Engine.ScrollRect.Elasticity -- how fast it springs back
Engine.ScrollRect.Horizontal -- whether it scrolls sideways
Engine.ScrollRect.HorizontalNormalizedPosition -- the sideways position, 0 to 1
Engine.ScrollRect.Inertia -- whether it glides after a drag
Engine.ScrollRect.IsDragging -- whether a drag moves it
Engine.ScrollRect.NormalizedPosition -- the position, 0 to 1 each way
Engine.ScrollRect.OnValueChanged -- the event when the position changes, with it
Engine.ScrollRect.ScrollSensitivity -- how far a wheel notch scrolls
Engine.ScrollRect.Velocity -- the glide's speed
Engine.ScrollRect.Vertical -- whether it scrolls up and down
Engine.ScrollRect.VerticalNormalizedPosition -- the up-down position, 0 at the bottom to 1 at the top
Engine.ScrollRect.Viewport -- the rectangle it shows the content in
Engine.SphereCollider -- a sphere trigger volume
Engine.SphereCollider.Radius -- its radius
Engine.Text -- a UI text, laid out in its rectangle
Engine.Text.Alignment -- its Engine.TextAnchor
Engine.Text.DisplayText -- the text shown
Engine.Text.Font -- its font (nil: the default)
Engine.Text.FontSize -- its size
Engine.Text.FontStyle -- its Engine.FontStyle
Engine.Text.HorizontalOverflow -- its Engine.HorizontalWrapMode
Engine.Text.LineCount -- the lines laid out
Engine.Text.LineSpacing -- the line spacing, 1 normal
Engine.Text.PixelsPerUnit -- pixels per unit of its canvas
Engine.Text.PreferredHeight -- the height its text needs
Engine.Text.PreferredWidth -- the width its text needs
Engine.Text.SupportRichText -- whether tags like <color> apply
Engine.Text.Text -- its text
Engine.Text.VerticalOverflow -- its Engine.VerticalWrapMode
Engine.UIEvent -- an event without arguments, with its listeners
Engine.UIEventData -- an event of event data, with its listeners
Engine.UIEventString -- an event of a string, with its listeners
Engine.UIEventVector2 -- an event of a vector, with its listeners
)doc";

}  // namespace

// Runs the binders so that a class comes before those that build on it or hand it out: rectangles
// and canvases before graphics, and Text before the input field that shows its text in one.
// BindText is not listed because BindGraphics calls it.
void BindEngineUI(luabind::State& s) {
  // The text has one "name -- description" line for each entry, and a longer description goes on
  // in a line indented by two spaces. An enum and a property with the same name, such as
  // Engine.Canvas.RenderMode, share one entry that describes both.
  s.Document(kApiDocs);
  BindMeshAndCamera(s);
  BindLayout(s);
  BindGraphics(s);
  BindEvents(s);
  BindInputField(s);
}

}  // namespace Core::Bindings
