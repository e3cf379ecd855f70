// Engine.GL and Engine.GUI: immediate-mode lines and labels, and what the
// frame drew; Engine.Renderer: the counters of the last frame drawn.
#include "platform/content/assets.h"
#include "platform/engine/draw_counters.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

void BindImmediate(luabind::State& s) {
  // Material is narrowed with dynamic_pointer_cast, so a segment drawn with a material of another
  // kind reads as null, the same as one drawn with none.
  Class<DrawnSegment>(s, "Engine.DrawnSegment")
      .Value()
      .Field("From", &DrawnSegment::from)
      .Field("To", &DrawnSegment::to)
      .Field("FromColor", &DrawnSegment::fromColor)
      .Field("ToColor", &DrawnSegment::toColor)
      .Property("Material", [](const DrawnSegment& d) { return std::dynamic_pointer_cast<content::Material>(d.material); })
      .Field("Pass", &DrawnSegment::pass);

  Class<DrawnLabel>(s, "Engine.DrawnLabel")
      .Value()
      .Field("Rect", &DrawnLabel::rect)
      .Field("Text", &DrawnLabel::text)
      .Field("FontSize", &DrawnLabel::fontSize)
      .Field("Color", &DrawnLabel::color);

  // SetPass is bound twice so that a script may leave out the pass; the short form lets the C++
  // call settle it. FrameSegments returns a value and not a reference into ImmediateDrawing,
  // because a lambda's deduced return type drops the reference.
  Class<GL>(s, "Engine.GL")
      .Constant("Lines", GL::Lines)
      .Static("SetPass", [](std::shared_ptr<content::Material> m) { return GL::SetPass(std::move(m)); })
      .Static("SetPass", [](std::shared_ptr<content::Material> m, int pass) { return GL::SetPass(std::move(m), pass); })
      .Static("Begin", &GL::Begin)
      .Static("Color", &GL::Color)
      .Static("Vertex", &GL::Vertex)
      .Static("Vertex3", &GL::Vertex3)
      .Static("End", &GL::End)
      .StaticProperty("FrameSegments", [] { return ImmediateDrawing::Current().segments; })
      .StaticProperty("Frame", [] { return ImmediateDrawing::Current().frame; });

  // Three forms of Label stand in for optional arguments. They are positional, so a script that
  // wants a colour must give the font size as well.
  Class<GUI>(s, "Engine.GUI")
      .Constant("DefaultFontSize", GUI::kDefaultFontSize)
      .Static("Label", [](Rect r, std::string text) { GUI::Label(r, std::move(text)); })
      .Static("Label", [](Rect r, std::string text, int size) { GUI::Label(r, std::move(text), size); })
      .Static("Label", [](Rect r, std::string text, int size, Color c) { GUI::Label(r, std::move(text), size, c); })
      .StaticProperty("FrameLabels", [] { return ImmediateDrawing::Current().labels; });

  // Each property calls DrawStats::Last() anew, so reading two counters is two separate lookups.
  // Frame tells a script which frame the numbers belong to; compare it before and after when they
  // must match.
  Class<DrawStats>(s, "Engine.Renderer")
      .StaticProperty("DrawCalls", [] { return DrawStats::Last().drawCalls; })
      .StaticProperty("Triangles", [] { return DrawStats::Last().triangles; })
      .StaticProperty("Frame", [] { return DrawStats::Last().frame; });
}

}  // namespace Core::Bindings
