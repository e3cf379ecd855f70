// Scroll views as scripts build them: a VM with every binding over a package
// holding a cell template, the object-template pool the cells draw from, a
// screen-space canvas, and pointer input fed to the event system one step per
// frame.
#pragma once

#include <memory>
#include <string>

#include "app/bind_game_main.h"
#include "base/log.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/register.h"
#include "res/prefab_pool.h"
#include "res/res_components.h"
#include "res/res_fixture.h"
#include "ui/ui_components.h"

namespace uitest {

class ScrollFixture : public restest::PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    Core::Log::InitLog();
    ui::RegisterComponents();
    Core::RegisterResComponents();
    Src("package.json", R"({"Version":"1.0.0"})");
    // A cell: top-left pivot and anchors, 100 x 50, hit by the pointer.
    Src("bundles/ui/Cell.json", R"({"objects":[{"type":"template","name":"ui/Cell","root":{"name":"Cell",
        "components":[{"type":"RectTransform","fields":{"anchorMin":[0,1],"anchorMax":[0,1],"pivot":[0,1],
                        "sizeDelta":[100,50]}},
                      {"type":"RRPrefab"},{"type":"Image"}]}}]})");
    Start();
    pool_ = std::make_unique<Core::PrefabPool>();
    pool_->Init();
    Core::RegisterUIComponents([this] { return pool_.get(); });
    vm_ = std::make_unique<luabind::State>();
    Core::Bindings::BindScriptApi(*vm_);
    Run(kPrelude);
  }
  void TearDown() override {
    vm_.reset();
    Core::RegisterUIComponents(nullptr);
    pool_.reset();
    Core::Log::UninitLog();
    PackageTest::TearDown();
  }
  void Run(const std::string& code) { vm_->DoString(code, "test"); }
  void Pointer(ui::PointerCommand::Kind k, float x, float y) {
    ui::EventSystem::QueuePointer({k, {x, y}, 0});
    rt().RunFrame(1.0 / 30);
  }
  // Down, `frames` evenly spaced moves, up: one step per frame.
  void Drag(float x0, float y0, float x1, float y1, int frames) {
    using K = ui::PointerCommand::Kind;
    Pointer(K::Down, x0, y0);
    for (int i = 1; i <= frames; ++i)
      Pointer(K::Move, x0 + (x1 - x0) * i / frames, y0 + (y1 - y0) * i / frames);
    Pointer(K::Up, x1, y1);
  }

  // Lua helpers: Rect(...) makes a UI element; View(w, h, vertical) a scroll
  // view at the canvas's top left with its content; Cells(view, n) adds n
  // cells of ui/Cell whose loads and unloads go to `log` as "+i" and "-i".
  static constexpr const char* kPrelude = R"lua(
    V2 = Engine.Vector2
    function Rect(name, parent, amin, amax, pivot, pos, size)
      local go = Engine.SceneObject(name)
      local rt = go:AddComponent(Engine.RectTransform)
      if parent then rt:SetParent(parent, false) end
      rt.AnchorMin, rt.AnchorMax, rt.Pivot, rt.SizeDelta, rt.AnchoredPosition = amin, amax, pivot, size, pos
      return rt
    end
    local root = Rect("Canvas", nil, V2(0, 0), V2(0, 0), V2(0, 0), V2(0, 0), V2(0, 0))
    root.SceneObject:AddComponent(Engine.Canvas)
    canvas = root
    function View(w, h, vertical, parent, pos, kind)
      local vp = Rect("View", parent or canvas, V2(0, 1), V2(0, 1), V2(0, 1), pos or V2(0, 0), V2(w, h))
      vp.SceneObject:AddComponent(Engine.Image)
      local sr = vp.SceneObject:AddComponent(kind or Engine.ScrollRect)
      sr.Horizontal, sr.Vertical, sr.Inertia = not vertical, vertical, false
      sr.MovementType = Engine.ScrollRect.MovementType.Unrestricted
      local content = Rect("Content", vp, V2(0, 1), V2(0, 1), V2(0, 1), V2(0, 0), V2(vertical and w or 0, vertical and 0 or h))
      sr.Content = content
      local ctl = vp.SceneObject:AddComponent(Core.ScrollViewControl)
      ctl:InitControl()
      return ctl, content, sr
    end
    log = {}
    function Cell(id, w, h)
      local c = Core.ScrollViewCell()
      c.PrefabName = "ui/Cell"
      if w then c.OnLuaRefreshSize = function() c.Width, c.Height = w, h end end
      c.OnLuaLoad = function() log[#log + 1] = "+" .. id end
      c.OnLuaUnload = function() log[#log + 1] = "-" .. id end
      return c
    end
    function Cells(ctl, n, w, h)
      for i = 0, n - 1 do ctl:AddCellBack(Cell(i, w, h)) end
    end
    function Took()
      local s = table.concat(log, " ")
      log = {}
      return s
    end
    function Expect(got, want, what)
      if got ~= want then error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2) end
    end
  )lua";

  std::unique_ptr<Core::PrefabPool> pool_;
  std::unique_ptr<luabind::State> vm_;
};

}  // namespace uitest
