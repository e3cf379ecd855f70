// Guide lines in the world, solid or dashed, drawn as immediate-mode line
// segments after the camera has rendered. A Line registers itself with the
// VectorLines component of the main camera while it lives; its points are
// read every frame, so changing the registered list changes the drawing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/scene.h"
#include "platform/engine/serialized.h"

namespace engine {
class Material;
}

namespace Core {

enum class LineType { Dashed = 0, Line = 1 };

class Line : public std::enable_shared_from_this<Line> {
 public:
  using Points = std::shared_ptr<std::vector<engine::Vector3>>;
  static constexpr const char* kTooFewPoints = "vectors' length canot less than 2!";
  static constexpr const char* kBadLength = "Length canot less than 0 in dashed mode!";

  // Solid, from (0, 0, 0) to (-1, 0, 0), step 1; registered at once.
  static std::shared_ptr<Line> Create();
  static std::shared_ptr<Line> Create(LineType lt, Points vecs, float len);

  LineType GetType() const { return lineType; }
  const Points& Vectors() const { return vectors; }
  float Length() const { return length; }
  // Each stores and redraws only when the value differs (the list by identity).
  void SetType(LineType lt);
  void SetLength(float len);
  void SetVectors(Points vecs);
  void Cancel();

 private:
  Line(LineType lt, Points vecs, float len) : lineType(lt), vectors(std::move(vecs)), length(len) {}
  void Redraw();

  LineType lineType;
  Points vectors;
  float length;
};

class VectorLines : public engine::Component, public engine::RestorableComponent {
 public:
  static constexpr const char* kTypeName = "VectorLines";
  using Action = std::function<void()>;
  VectorLines();
  ~VectorLines() override;
  std::string TypeName() const override { return kTypeName; }

  // The one instance, added to the main camera's scene object on first use;
  // null while there is no main camera.
  static VectorLines* instance();

  // Registers or replaces the line's draw action (the line stays where it was
  // in the drawing order when replaced): a script's action, or drawing the
  // line's points in a style. A dashed line that emits an odd number of
  // vertices leaves out its last one (it ends a gap).
  void Draw(const std::shared_ptr<Line>& line, Action draw);
  void Draw(const std::shared_ptr<Line>& line, LineType style);
  void Cancel(const Line* line);
  bool Has(const Line* line) const;
  size_t Count() const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const Entry& e) { return e.Registered(); }));
  }

  std::shared_ptr<engine::Material> lineMaterial;

  void Awake() override;
  void OnPostRender() override;
  // Copies the material; the lines stay with the instance they registered with.
  std::shared_ptr<engine::Component> Clone() const override;
  void RestoreFields(const engine::SerializedFields& fields) override;  // {"lineMaterial": {"$asset"}}
  std::optional<engine::FieldDecls> RestoredFields() const override;

 protected:
  void OnEngineDestroy() override;

 private:
  // What an entry drawn in a style was last drawn from. When a drawing finds
  // the same points, style and length as the one before, it works out the
  // vertices once more and keeps them; the drawings after emit the kept ones
  // for as long as nothing changes. A line that changes every frame keeps
  // nothing.
  struct Drawn {
    std::vector<engine::Vector3> points;
    float length = 0;
    int8_t style = -1;
    bool kept = false;            // `vertices` are those of `points`
    bool keep = false;            // while drawing: to keep them this time
    std::vector<float> vertices;  // four floats each (the last unused)
    size_t count = 0;             // vertices kept
  };
  struct Entry {
    std::shared_ptr<Line> line;
    Action draw;        // a script's action, or
    int8_t style = -1;  // the LineType its points are drawn in
    Drawn drawn = {};
    bool Registered() const { return style >= 0 || draw; }
  };
  struct Scratch;  // pieces being set up, vertices to emit (vector_lines.cpp)

  Entry* Find(const Line* line);
  // Draws the entries [from, to), all drawn in a style.
  void DrawStyled(size_t from, size_t to);

  std::vector<Entry> lines;
  bool drawing_ = false;
  bool darkened_ = false;  // entries cancelled while drawing, to erase after it
  std::unique_ptr<Scratch> scratch_;
  static engine::Handle<VectorLines> inst;
};

}  // namespace Core
