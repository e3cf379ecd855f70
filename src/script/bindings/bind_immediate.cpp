// Engine.GL and Engine.GUI: immediate-mode lines and labels, and what the
// frame drew; Engine.Renderer: the counters of the last frame drawn.
#include <string_view>

#include "platform/content/assets.h"
#include "platform/engine/draw_counters.h"
#include "platform/engine/immediate.h"
#include "platform/engine/mesh.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Engine.DrawnLabel -- a label drawn this frame with Engine.GUI.Label
Engine.DrawnLabel.Color -- its colour
Engine.DrawnLabel.FontSize -- its font size
Engine.DrawnLabel.Rect -- its rectangle on the screen
Engine.DrawnLabel.Text -- its text
Engine.DrawnSegment -- a line segment drawn this frame with Engine.GL
Engine.DrawnSegment.From -- its start
Engine.DrawnSegment.FromColor -- its colour at the start
Engine.DrawnSegment.Material -- the material it was drawn with
Engine.DrawnSegment.Pass -- the material's pass
Engine.DrawnSegment.To -- its end
Engine.DrawnSegment.ToColor -- its colour at the end
Engine.GL -- immediate-mode line drawing, for OnPostRender
Engine.GL.Begin(mode) -- starts a list of vertices (Engine.GL.Lines pairs them into segments)
Engine.GL.Color(color) -- the colour of the vertices that follow
Engine.GL.End() -- ends the list
Engine.GL.SetPass(material) -- draws with a material's first pass; false when it has none
Engine.GL.SetPass(material, pass) -- draws with a material's pass
Engine.GL.Vertex(point) -- a vertex
Engine.GL.Vertex3(x, y, z) -- a vertex
Engine.GL.Frame -- the frame the segments were drawn in
Engine.GL.FrameSegments -- the segments drawn this frame
Engine.GL.Lines -- the mode of Begin that draws segments
Engine.GUI -- immediate-mode labels, for OnGUI
Engine.GUI.Label(rect, text) -- draws a label this frame
Engine.GUI.Label(rect, text, fontSize) -- draws a label of a font size
Engine.GUI.Label(rect, text, fontSize, color) -- draws a label of a font size and colour
Engine.GUI.FrameLabels -- the labels drawn this frame
Engine.GUI.DefaultFontSize -- the font size of a label that gives none
Engine.Renderer -- what the last frame drew
Engine.Renderer.DrawCalls -- the last frame's draw calls
Engine.Renderer.Frame -- the frame counted
Engine.Renderer.Triangles -- the last frame's triangles
)doc";

}  // namespace

void BindImmediate(luabind::State& s) {
  // The text names members by their script names, written by hand. A member added or renamed below
  // needs its line in the text changed as well.
  s.Document(kApiDocs);
  // Material needs a lambda because the segment holds it as a more general pointer. The cast gives
  // a pointer that shares ownership with the segment, or an empty one when there is no material or
  // it is of another class.
  Class<DrawnSegment>(s, "Engine.DrawnSegment")
      .Value()
      .Field("From", &DrawnSegment::from)
      .Field("To", &DrawnSegment::to)
      .Field("FromColor", &DrawnSegment::fromColor)
      .Field("ToColor", &DrawnSegment::toColor)
      .Property("Material", [](const DrawnSegment& d) { return std::dynamic_pointer_cast<content::Material>(d.material); })
      .Field("Pass", &DrawnSegment::pass);

  // Bound by member pointer, so the struct's own types decide what a script reads.
  Class<DrawnLabel>(s, "Engine.DrawnLabel")
      .Value()
      .Field("Rect", &DrawnLabel::rect)
      .Field("Text", &DrawnLabel::text)
      .Field("FontSize", &DrawnLabel::fontSize)
      .Field("Color", &DrawnLabel::color);

  // The one-argument SetPass leaves the pass to the C++ default argument, which a bare function
  // pointer would lose. FrameSegments returns by value, so each read copies the list: a loop over
  // 500 segments that reads the property on each turn copies 500 segments 500 times. Read it once
  // and keep it.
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

  // The three Label forms differ in argument count, and what a script leaves out comes from the
  // C++ defaults: Label(r, "hi", 20) sets the size and leaves the colour to GUI::Label.
  // FrameLabels is a copy, as FrameSegments is.
  Class<GUI>(s, "Engine.GUI")
      .Constant("DefaultFontSize", GUI::kDefaultFontSize)
      .Static("Label", [](Rect r, std::string text) { GUI::Label(r, std::move(text)); })
      .Static("Label", [](Rect r, std::string text, int size) { GUI::Label(r, std::move(text), size); })
      .Static("Label", [](Rect r, std::string text, int size, Color c) { GUI::Label(r, std::move(text), size, c); })
      .StaticProperty("FrameLabels", [] { return ImmediateDrawing::Current().labels; });

  // Each getter asks for the last counters at the moment of the read and returns a plain number,
  // so a number a script has kept does not follow later frames. Read Frame beside a count to know
  // which frame it belongs to.
  Class<DrawStats>(s, "Engine.Renderer")
      .StaticProperty("DrawCalls", [] { return DrawStats::Last().drawCalls; })
      .StaticProperty("Triangles", [] { return DrawStats::Last().triangles; })
      .StaticProperty("Frame", [] { return DrawStats::Last().frame; });
}

}  // namespace Core::Bindings
