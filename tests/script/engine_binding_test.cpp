// Engine.* from Lua: value types, scene objects and their handles, time, quit.
#include <gtest/gtest.h>

#include "lua_test_support.h"

namespace {

// Runs Lua chunks against the host's bindings and checks the outcome from both sides: asserts
// inside the chunk for what a script sees, and C++ expectations for the host's state and for error
// texts. The fixtures derive from the shared Lua test base, whose Run executes a chunk and whose
// ErrorOf returns the message of a chunk expected to fail. Chunks of one test share a VM, so a
// name assigned without "local" stays reachable in later chunks, and several tests depend on that
// order. Frames advances the engine where a result needs a frame to pass.
class Counter : public engine::Component {
 public:
  std::string TypeName() const override { return "Counter"; }
  int hits = 0;
};

class EngineBindingTest : public scripttest::LuaTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the registration below needs the VM.
    LuaTest::SetUp();
    // Field exposes just hits; what the tests read besides it, such as SceneObject and Transform,
    // reaches a Counter through the engine::Component base named here.
    luabind::Class<Counter>(vm(), "Fixture.Counter")
        .Base<engine::Component>()
        .Component()
        .Field("hits", &Counter::hits);
  }
};

TEST_F(EngineBindingTest, VectorsAndColoursAreValues) {
  // The arithmetic line works out as (1+2-0, 2+2-0, 3+2-1) = (3, 4, 4). Assigning a to d copies a
  // reference, as Lua does for userdata, so writing d.x shows in a.x. Equality, by contrast,
  // compares contents: two separately built vectors or colours are equal, and a colour given three
  // parts gets alpha 1.
  Run(R"lua(
    local a, b = Engine.Vector3(1, 2, 3), Engine.Vector3(1, 1, 1)
    local c = a + b * 2 - Engine.Vector3(0, 0, 1)
    assert(c.x == 3 and c.y == 4 and c.z == 4)
    assert(2 * b == b * 2 and -b == Engine.Vector3(-1, -1, -1) and (a / 2).z == 1.5)
    local d = a
    d.x = 10                        -- same value object
    assert(a.x == 10)
    assert(Engine.Vector2(3, 4).Magnitude == 5)
    assert(Engine.Vector3.Dot(b, b) == 3)
    local col = Engine.Color(1, 0.5, 0)
    assert(col.a == 1 and col == Engine.Color(1, 0.5, 0, 1))
    assert(tostring(Engine.Vector2(1, 2)) == "(1.00, 2.00)")
  )lua");
}

TEST_F(EngineBindingTest, SceneObjectsComponentsAndTransforms) {
  // Deactivating the parent is enough to make the child inactive in the hierarchy and invisible to
  // Find, although the child itself was never switched off. The final global keeps the object
  // reachable for the error checks below, since Find no longer returns it.
  Run(R"lua(
    local go = Engine.SceneObject("hero")
    assert(go.Name == "hero" and go.ActiveSelf)
    local c = go:AddComponent(Fixture.Counter)
    c.hits = 4
    assert(go:GetComponent(Fixture.Counter) == c and go:GetComponent(Fixture.Counter).hits == 4)
    assert(c.SceneObject == go and c.Transform == go.Transform)
    go.Transform.LocalPosition = Engine.Vector3(1, 2, 3)
    assert(go.Transform.Position == Engine.Vector3(1, 2, 3))
    local child = Engine.SceneObject("child")
    child.Transform:SetParent(go.Transform, false)
    assert(go.Transform:Find("child") == child.Transform and go.Transform.ChildCount == 1)
    go:SetActive(false)
    assert(not child.ActiveInHierarchy)
    assert(Engine.SceneObject.Find("child") == nil)
    keep = go
  )lua");
  EXPECT_EQ(engine::SceneObject::Find("hero"), nullptr);  // inactive
  // Two different refusals: Vector3 is a bound class but no component, while {} is a plain table
  // that stands for no class at all.
  EXPECT_NE(ErrorOf("keep:AddComponent(Engine.Vector3)").find("not a component class"), std::string::npos);
  EXPECT_NE(ErrorOf("keep:AddComponent({})").find("class table expected, got table"), std::string::npos);
}

TEST_F(EngineBindingTest, InstantiateUnderTheOriginalsOwnTransform) {
  // The clone becomes a child of the object it is copied from, so the copy must not take itself
  // in. The counts show this: a ends with two children, the kid and the clone, and the clone has
  // just its own kid.
  Run(R"lua(
    local a = Engine.SceneObject("a")
    Engine.SceneObject("kid").Transform:SetParent(a.Transform, false)
    local c = Engine.SceneObject.Instantiate(a, a.Transform)
    assert(a.Transform.ChildCount == 2 and c.Transform.ChildCount == 1)
    assert(c.Transform:Find("kid") ~= nil and c.Transform.Parent == a.Transform)
  )lua");
}

TEST_F(EngineBindingTest, DestroyedObjectsStayNullHandles) {
  // The handles must read as null straight after Destroy, before a frame has run. They remain
  // userdata, which Lua never treats as equal to nil, so scripts have to ask IsNull or IsEqualObj
  // instead of comparing with nil. Both variables are global because the checks after the frame
  // use them again.
  Run(R"lua(
    go = Engine.SceneObject("doomed")
    tr = go.Transform
    go:Destroy()
    assert(Core.LuaUtil.IsNull(go) and Core.LuaUtil.IsNull(tr) and Core.LuaUtil.IsNull(nil))
    assert(not Core.LuaUtil.IsNull(Engine.SceneObject("alive")) and not Core.LuaUtil.IsNull(3))
    assert(Core.LuaUtil.IsEqualObj(go, nil) and Core.LuaUtil.IsEqualObj(go, tr))
    assert(type(go) == "userdata")
  )lua");
  Frames(1);  // the engine frees what was destroyed; the handles still read as null
  // Three ways to reach a dead object: a property read, a method call and a library function that
  // takes the object as an argument. All must raise an error naming the handle's class instead of
  // touching freed memory.
  for (const char* code : {"return go.Name", "go:SetActive(true)", "Core.LuaUtil.SetPos(go, 1, 2, 3)"}) {
    std::string err = ErrorOf(code);
    EXPECT_NE(err.find("Engine.SceneObject has been destroyed"), std::string::npos) << code << ": " << err;
  }
  EXPECT_NE(ErrorOf("return tr.Position").find("Engine.Transform has been destroyed"), std::string::npos);
  Run("assert(Core.LuaUtil.IsNull(go) and tostring(go) == 'Engine.SceneObject (destroyed)')");
}

TEST_F(EngineBindingTest, HostObjectsKeepTheirDynamicClass) {
  engine::SceneObject* go = engine::SceneObject::Create("x");
  Counter* c = go->AddComponent<Counter>();
  // The same object is handed over once through a base pointer and once through its own type. Lua
  // must see one identity, and hits must be readable through the base pointer, which requires the
  // binding to look at the object's dynamic type and not at the static one.
  vm().SetGlobal<engine::Component*>("asBase", c);
  vm().SetGlobal<Counter*>("asDerived", c);
  Run("assert(asBase == asDerived and asBase.hits == 0)");
}

TEST_F(EngineBindingTest, TimeAndQuit) {
  // Three frames of 0.5 seconds give the game time of 1.5. RealTime does not follow from these
  // steps, so the chunk checks no more than its sign.
  Frames(3, 0.5);
  Run(R"lua(
    assert(Engine.Time.FrameCount == 3 and Engine.Time.DeltaTime == 0.5 and Engine.Time.GameTime == 1.5)
    assert(Engine.Time.UnscaledTime == 1.5 and Engine.Time.RealTime >= 0)
  )lua");
  // Checked before the call as well, so that the request seen afterwards can be put down to the
  // script.
  EXPECT_FALSE(rt().QuitRequested());
  Run("Engine.App.Quit()");
  EXPECT_TRUE(rt().QuitRequested());
}

TEST_F(EngineBindingTest, NativePointersAndBytes) {
  const char frame[] = "HEADbody";
  // Lua gets the bare address of the local array, so the global may be used only while this
  // function runs. Offset 4 with length 4 skips "HEAD" and yields "body"; a length of 0 gives an
  // empty string, not an error.
  vm().SetGlobal<const void*>("ptr", frame);
  Run("assert(type(ptr) == 'userdata' and Engine.Bytes(ptr, 4, 4) == 'body' and Engine.Bytes(ptr, 0, 0) == '')");
  EXPECT_NE(ErrorOf("Engine.Bytes(nil, 0, 1)").find("the pointer is null"), std::string::npos);
  EXPECT_NE(ErrorOf("Engine.Bytes(ptr, -1, 1)").find("must not be negative"), std::string::npos);
}

}  // namespace

namespace {

class AppBindingTest : public scripttest::LuaTest {};

TEST_F(AppBindingTest, ShellClassesFromLua) {
  // A string stored as nil still counts as present: HasString is true, and GetString returns nil
  // instead of the default "d". 2^53 is a float in Lua, so SetLong has to accept a float with a
  // whole value. In the pcall the store is passed by hand, because store.GetInt with a dot fetches
  // the function without binding it to the object.
  Run(R"lua(
    local store = Core.RuntimeStore()
    store:SetInt("lives", 3); store:SetString("name", nil); store:SetLong("big", 2^53)
    assert(store:GetInt("lives", 0) == 3 and store:HasString("name") and store:GetString("name", "d") == nil)
    assert(store:GetLong("big", 0) == 2^53 and store:GetFloat("none", 1.5) == 1.5)
    local ok, e = pcall(store.GetInt, store, nil, 0)
    assert(not ok and e:find("name is null"))
    Core.ConstInfo.Version = "1.2.3"
    assert(Core.ConstInfo.Version == "1.2.3" and Core.ConstInfo.HotUpdateVersionPath == nil)
    assert(Core.ConstInfo.UserDefaultPath == Core.ConstInfo.HotUpdatePath .. "/UserDefault.json")
    assert(Core.MicroDefine.sTAVIK_ANDROID == true and Core.MicroDefine.sTAVIK_IOS == false)
    assert(Core.Log.sMaxBufferSize == 2048 and #Core.Log.GetTimeTag() == 23)
    assert(GameMain.Instance == nil and GameMain.RuntimeStore == nil)
    local info = Core.UserInfo()
    info:Destroy()
  )lua");
  // The value assigned in Lua must arrive in the host's own setting, not in a copy held by the
  // class table.
  EXPECT_EQ(Core::ConstInfo::Version(), "1.2.3");
}

}  // namespace

namespace {

// Runs Lua chunks in the drawing steps, as a script component would.
class ScriptDrawer : public engine::Component {
 public:
  // Not owned. It must be set before the first frame, because both hooks use it unchecked.
  luabind::State* vm = nullptr;
  // The test for the function lets frames pass before a script has defined it; the hook then draws
  // nothing.
  void OnPostRender() override { vm->DoString("if DrawLines then DrawLines() end", "post-render"); }
  void OnGUI() override { vm->DoString("if DrawLabels then DrawLabels() end", "gui"); }
};

class ImmediateBindingTest : public scripttest::LuaTest {};

TEST_F(ImmediateBindingTest, ScriptsDrawLinesAndLabelsAndReadTheFrame) {
  engine::SceneObject::Create("view")->AddComponent<ScriptDrawer>()->vm = &vm();
  // Lines are built from pairs of vertices: the first two make one segment and the third has no
  // partner. The second label leaves out size and colour, so the defaults must be filled in.
  Run(R"lua(
    mat = Engine.Material("line material")
    function DrawLines()
      assert(Engine.GL.SetPass(mat, 0))
      Engine.GL.Begin(Engine.GL.Lines)
      Engine.GL.Color(Engine.Color(0.5, 0.5, 0.5, 1))
      Engine.GL.Vertex(Engine.Vector3(0, 0, 0))
      Engine.GL.Vertex3(1, 0, 0)
      Engine.GL.Vertex3(1, 1, 0)   -- odd: dropped
      Engine.GL.End()
    end
    function DrawLabels()
      Engine.GUI.Label(Engine.Rect(0, 640, 300, 300), "FPS:30.00", 68, Engine.Color(1, 1, 0, 1))
      Engine.GUI.Label(Engine.Rect(1, 2, 3, 4), "plain")
    end
  )lua");
  // Nothing is drawn until a frame calls the hooks. The next chunk then reads what that frame
  // recorded.
  Frames(1);
  Run(R"lua(
    local segs = Engine.GL.FrameSegments
    assert(#segs == 1, #segs)
    local s = segs[1]
    assert(s.From == Engine.Vector3(0, 0, 0) and s.To == Engine.Vector3(1, 0, 0))
    assert(s.FromColor == Engine.Color(0.5, 0.5, 0.5, 1) and s.ToColor == s.FromColor)
    assert(s.Material == mat and s.Pass == 0)
    local labels = Engine.GUI.FrameLabels
    assert(#labels == 2)
    assert(labels[1].Text == "FPS:30.00" and labels[1].FontSize == 68 and labels[1].Color == Engine.Color(1, 1, 0, 1))
    assert(labels[1].Rect == Engine.Rect(0, 640, 300, 300))
    assert(labels[2].FontSize == Engine.GUI.DefaultFontSize and labels[2].Color == Engine.Color(1, 1, 1, 1))
    assert(Engine.GL.Frame == Engine.Time.FrameCount)
  )lua");
  EXPECT_NE(ErrorOf("Engine.GL.Begin(4)").find("only GL.Lines"), std::string::npos);
}

}  // namespace

namespace {

class UIBindingTest : public scripttest::LuaTest {};

TEST_F(UIBindingTest, WorldSpaceCanvasAndCameraViewportFromLua) {
  // The viewport is given in fractions of the 1280x720 screen, so x = 0.5 * 1280 = 640, the width
  // is 640 and the height 720. An overlay canvas has no event camera; after the switch to world
  // space the canvas still has none until WorldCamera is assigned.
  Run(R"lua(
    local cam = Engine.SceneObject("Eye"):AddComponent(Engine.Camera)
    cam.Rect = Engine.Rect(0.5, 0, 0.5, 1)
    assert(cam.PixelWidth == 640 and cam.PixelHeight == 720 and cam.PixelRect.x == 640)
    local go = Engine.SceneObject("Sign")
    go:AddComponent(Engine.RectTransform)
    local canvas = go:AddComponent(Engine.Canvas)
    assert(canvas.RenderMode == Engine.Canvas.RenderMode.ScreenSpaceOverlay and canvas.EventCamera == nil)
    canvas.RenderMode = Engine.Canvas.RenderMode.WorldSpace
    assert(canvas.WorldCamera == nil)
    canvas.WorldCamera = cam
    assert(canvas.WorldCamera == cam and canvas.EventCamera == cam)
  )lua");
  // The sign is looked up by name because the chunk above held it in a local. The value 2 is the
  // first one past the accepted range, and the assignment must fail with an error.
  const std::string err = ErrorOf("Engine.SceneObject.Find('Sign'):GetComponent(Engine.Canvas).RenderMode = 2");
  EXPECT_NE(err.find("RenderMode is 0 to 1"), std::string::npos) << err;
}

}  // namespace
