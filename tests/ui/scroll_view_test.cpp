// The virtualised and paged scroll views, the nested hand-off and the event
// bridges, driven by scripts over real scene objects, the template pool and
// pointer input through the event system.
#include <gtest/gtest.h>

#include "log_lines.h"
#include "scroll_fixture.h"

namespace {

using K = ui::PointerCommand::Kind;
using ScrollView = uitest::ScrollFixture;

// Each placement follows from the cells before it. Four 100 by 50 cells fill one row and start a
// second at y -50, so the 60-high cell, which would still fit at x 100, opens a third row at y
// -100 instead. The content then measures 50 + 50 + 60 = 160. Positions are negative downwards
// because y grows upwards from the top edge.
TEST_F(ScrollView, FlowLayoutFillsRowsAndSizesTheContent) {
  Run(R"lua(
    -- vertical, 300 wide: three 100-wide cells a row; a change of height starts a row
    local ctl, content = View(300, 200, true)
    Cells(ctl, 4, 100, 50)
    local c = ctl.ScrollCells
    Expect(c:Get(2).X, 200, "third x"); Expect(c:Get(2).Y, 0, "third y")
    Expect(c:Get(3).X, 0, "fourth x"); Expect(c:Get(3).Y, -50, "fourth y")
    ctl:AddCellBack(Cell("tall", 100, 60))
    Expect(c:Get(4).X, 0, "tall x"); Expect(c:Get(4).Y, -100, "tall y")
    Expect(content.SizeDelta.y, 160, "content height with the tall row")
    Expect(Took(), "", "adding loads nothing")

    local six, sixContent = View(300, 200, true)
    Cells(six, 6, 100, 50)
    Expect(sixContent.SizeDelta.y, 100, "six cells, two rows")

    -- horizontal: one row, x is the sum of the widths before
    local h, hContent = View(200, 100, false)
    for i, w in ipairs({30, 50, 70}) do h:AddCellBack(Cell(i, w, 100)) end
    local xs = {0, 30, 80}
    for i = 0, 2 do Expect(h.ScrollCells:Get(i).X, xs[i + 1], "x " .. i); Expect(h.ScrollCells:Get(i).Y, 0) end
    Expect(hContent.SizeDelta.x, 150, "content width")

    -- without a size callback the template is measured
    local m = View(300, 200, true)
    m:AddCellBack(Cell("m"))
    Expect(m.ScrollCells:Get(0).Width, 100); Expect(m.ScrollCells:Get(0).Height, 50)
    -- before InitControl the viewport is 0 wide: every cell on its own row
    local raw = Rect("Raw", canvas, V2(0, 1), V2(0, 1), V2(0, 1), V2(0, 0), V2(300, 200)).SceneObject:AddComponent(Core.ScrollViewControl)
    raw:AddCellBack(Cell("r1", 10, 10)); raw:AddCellBack(Cell("r2", 10, 10))
    Expect(raw.ScrollCells:Get(1).Y, -10, "own row before InitControl")
  )lua");
}

// The viewport is 200 high and the rows 50, so four rows, cells 0 to 11, are in view at first. A
// row counts once it overlaps by at least 0.5: at offset 0.4 the row starting at 200 shows 0.4 and
// stays out, at 0.5 it loads. At 400 only the rows starting at 400 and 450 are left, cells 24 to
// 29, because the content ends at 500.
TEST_F(ScrollView, ScrollingLoadsAndUnloadsOnlyWhatCrossedTheShrunkEdges) {
  // The expected strings fix the order as well as the set: "+" is a load and "-" an unload, and
  // each Took() reports only what happened since the one before. The unloads of the jump to 400
  // come before its loads, so the new cells can take instances that were just given back.
  Run(R"lua(
    ctl, content = View(300, 200, true)
    Cells(ctl, 30)   -- 100 x 50 from the template: ten rows of three
    Expect(ctl:FindVisibleIndex() >= 0, true)
    ctl:RefreshCellVisible()
    Expect(Took(), "+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +10 +11", "first fill")
    local first = ctl.ScrollCells:Get(4).CellComponent
    Expect(first.Transform.Parent, content, "parented to the content")
    Expect(first.Transform.LocalPosition.x, 100); Expect(first.Transform.LocalPosition.y, -50)

    local function At(y) content.AnchoredPosition = V2(0, y); ctl:RefreshCellVisible(); return Took() end
    -- row 4 overlaps the viewport by 0.4: not visible; by 0.5: visible
    Expect(At(0.4), "", "0.4 overlap at the bottom")
    Expect(At(0.5), "+12 +13 +14", "0.5 overlap at the bottom")
    -- one row down: the top row goes first-first
    Expect(At(50), "-0 -1 -2", "top row out")
    Expect(At(49.6), "", "0.4 overlap at the top")
    Expect(At(49.5), "+2 +1 +0", "rows above load descending")
    Expect(ctl.VisibleStart, 0); Expect(ctl.VisibleEnd, 14)
    -- a jump past the range: all out in list order, the new range in ascending order
    Expect(At(400), "-0 -1 -2 -3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -13 -14 +24 +25 +26 +27 +28 +29", "jump")
    Expect(ctl.ScrollCells:Get(0).CellComponent, nil, "unloaded cells hold no instance")
    Expect(ctl.ScrollCells:Get(27).CellComponent.Transform.LocalPosition.y, -450)
    Expect(At(5000), "-24 -25 -26 -27 -28 -29", "past the end")
    Expect(ctl.VisibleStart, -1); Expect(ctl.VisibleEnd, -1)
  )lua");
  // Instances went back to the pool under the name they were asked by: as
  // many as were ever loaded at once.
  ASSERT_EQ(pool_->Pool().count("ui/Cell"), 1u);
  // The peak is cells 0 to 14, five rows with the top and bottom ones partly showing. The last
  // scroll to 5000 leaves no cell loaded, so all 15 instances must be back. A larger number would
  // mean a cell was loaded without reusing a free instance, a smaller one that an instance was
  // kept.
  EXPECT_EQ(pool_->Pool().at("ui/Cell").size(), 15u);
}

// Unlike the test above, no script asks for a refresh after the movement. The loads must come from
// the control's own work while the frames of the drag run.
TEST_F(ScrollView, ADragMovesTheContentAndTheRangeFollowsInTheFrameLoop) {
  // Names assigned without "local" are globals of the script state, which is how the later Run
  // calls reach the same control, content and counters. The first fill is taken here so that the
  // check after the drag sees only new loads.
  Run(R"lua(
    ctl, content, sr = View(300, 200, true)
    Cells(ctl, 30)
    changes = 0
    ctl.OnLuaValueChange = function(pos) changes = changes + 1; lastPos = pos end
    ctl:RefreshCellVisible(); Took()
  )lua");
  rt().RunFrame(1.0 / 30);
  // Up by 50 on screen; the drag begins 10 pixels on, so the content moves 40.
  Drag(150, 600, 150, 650, 5);
  // With the content at 40 the viewport covers 40 to 240. The row from 200 to 250 overlaps it by
  // 40 and loads, while the top row still shows its last 10 units, so nothing is unloaded.
  Run(R"lua(
    Expect(content.AnchoredPosition.y, 40, "content y")
    Expect(Took(), "+12 +13 +14", "the row that came into view")
    Expect(changes > 0, true, "told of the change"); Expect(lastPos.y < 1, true)
    ctl.OnLuaValueChange = nil
  )lua");
}

TEST_F(ScrollView, AScriptMadeListIsClippedToItsViewport) {
  Run(R"lua(
    ctl, content, sr = View(300, 180, true)
    Cells(ctl, 12)
    ctl:RefreshCellVisible()
    local top = Engine.Screen.Height
    local clip = ctl.SceneObject:GetComponent(Engine.RectMask)
    Expect(clip ~= nil, true, "the viewport's rect mask")
    Expect(clip.ScreenRect, Engine.Rect(0, top - 180, 300, 180), "its rectangle")
    -- The fourth row of cells (y -150 to -200) hangs 20 pixels out of the view.
    local es = Engine.EventSystem.Ensure()
    Expect(#es:RaycastAll(V2(50, top - 170)), 2, "a cell and the view")
    Expect(#es:RaycastAll(V2(50, top - 190)), 0, "the clipped-away part of the cell")
    -- A mask by the view's image clips as well; hidden, the image still takes hits.
    local mask = ctl.SceneObject:AddComponent(Engine.Mask)
    mask.ShowMaskGraphic = false
    Expect(mask.MaskEnabled, true); Expect(mask.Graphic, ctl.SceneObject:GetComponent(Engine.Image))
    clip.Enabled = false
    Expect(#es:RaycastAll(V2(50, top - 170)), 2, "inside the mask")
    Expect(#es:RaycastAll(V2(50, top - 190)), 0, "outside the mask")
  )lua");
}

// The script keeps one control through a chain of edits, so each expected index depends on all the
// edits before it. The range starts at 3 to 14; inserting at -5 is taken as index 0 and gives 4 to
// 15, inserting inside gives 4 to 16, and the two removals bring it back to 3 to 14. Removing "c"
// leaves 30 cells in ten rows, height 500, and three more removals leave nine rows, height 450.
TEST_F(ScrollView, InsertAndRemoveAroundTheVisibleRange) {
  // Tracked cells record their own destruction, so the test can tell a cell that was destroyed
  // from one that was merely unloaded. The list ends up as b, a, c, the order of the removals,
  // which is why "c" is looked up at position 3.
  Run(R"lua(
    ctl, content = View(300, 200, true)
    Cells(ctl, 30)
    content.AnchoredPosition = V2(0, 50); ctl:RefreshCellVisible(); Took()   -- cells 3..14
    destroyed = {}
    local function Tracked(id) local c = Cell(id); c.OnLuaDestroy = function() destroyed[#destroyed + 1] = id end; return c end

    ctl:InsertCell(Tracked("a"), -5)   -- before the range: both indexes shift, nothing loads
    Expect(ctl.VisibleStart, 4); Expect(ctl.VisibleEnd, 15); Expect(Took(), "")
    Expect(ctl.ScrollCells:Get(1).X, 100, "the old first cell moved right")
    ctl:InsertCell(Tracked("b"), 6)     -- inside: loaded at once, at its place
    Expect(Took(), "+b"); Expect(ctl.VisibleEnd, 16)
    local b = ctl.ScrollCells:Get(6)
    Expect(b.CellComponent.Transform.Parent, content)
    Expect(b.CellComponent.Transform.LocalPosition.y, b.Y)
    ctl:InsertCell(Tracked("c"), 1000)  -- past the end: appended
    Expect(ctl.CellCount, 33); Expect(Took(), "")

    ctl:RemoveCell(6)
    Expect(Took(), "-b"); Expect(ctl.VisibleEnd, 15); Expect(destroyed[1], "b")
    ctl:RemoveCell(0)
    Expect(ctl.VisibleStart, 3); Expect(ctl.VisibleEnd, 14)
    -- removing the last cell shrinks the content to the new last one
    ctl:RemoveCell(ctl.CellCount - 1)
    Expect(destroyed[3], "c"); Expect(content.SizeDelta.y, 500)
    ctl:RemoveCellBack(); ctl:RemoveCellBack(); ctl:RemoveCellBack()
    Expect(content.SizeDelta.y, 450)

    -- the only cell, and an empty control
    local one, oneContent = View(300, 200, true)
    one:AddCellBack(Cell("x")); one:RefreshCellVisible(); Took()
    one:RemoveCell(0)
    Expect(Took(), "-x"); Expect(oneContent.SizeDelta.y, 0); Expect(one.VisibleStart, -1)
    Expect(one:FindVisibleIndex(), -1)
    one:RemoveCellBack(); one:RemoveCell(0); one:RefreshCellVisible()
    Expect(one.VisibleStart, -1); Expect(one.VisibleEnd, -1); Expect(Took(), "")

    -- RemoveAllCells unloads the visible ones, destroys all and zeroes the content
    ctl:RemoveAllCells()
    Expect(Took(), "-3 -4 -5 -6 -7 -8 -9 -10 -11 -12 -13 -14")
    Expect(ctl.CellCount, 0); Expect(content.SizeDelta.y, 0); Expect(ctl.VisibleStart, -1)

    -- a cell without a template name keeps its size and stays in the range unloaded
    local bare = Core.ScrollViewCell()
    bare.Width, bare.Height = 100, 50
    ctl:AddCellBack(bare); ctl:AddCellBack(Cell("after"))
    content.AnchoredPosition = V2(0, 0); ctl:RefreshCellVisible()
    Expect(ctl.VisibleStart, 0); Expect(ctl.VisibleEnd, 1); Expect(Took(), "+after")
    Expect(bare.CellComponent, nil); Expect(bare.Width, 100)
  )lua");
  // The nameless cell is both added and brought into the visible range, and the message has to
  // appear at least twice. Only a lower bound is checked, so further refreshes that report it
  // again do not fail the test.
  EXPECT_GE(uitest::LogCount("Prefab name is empty in scroll view cell"), 2);
}

// Five 100-wide cells in a 100-wide view make pages 0 to 4, with page n resting at content x of
// -100 * n. Page numbers given to callbacks and by GetCurNodeCount count from 1, whereas
// TargetNode and the arguments of ToAppointNode count from 0: "switch2" goes with TargetNode 1.
TEST_F(ScrollView, APagerTurnsOnAgreeingDragsAndEasesToThePage) {
  Run(R"lua(
    ctl, content, sr = View(100, 100, false)
    turn = ctl.SceneObject:AddComponent(Core.ScrollViewTurn)
    turn.content = content.SceneObject
    Expect(turn:GetCurNodeCount(), 1, "fresh")
    Cells(ctl, 5, 100, 100)
    calls = {}
    local function Rec(name) return function(p) calls[#calls + 1] = name .. p end end
    turn.SwitchCallback, turn.SwitchGotoCallback, turn.GotoCallback = Rec("switch"), Rec("goto"), Rec("jump")
    turn.SwitchStartCallback, turn.SwitchEndCallback = Rec("start"), Rec("end")
    function Calls() local s = table.concat(calls, " "); calls = {}; return s end
  )lua");
  rt().RunFrame(1.0 / 30);
  // Left by 30 from page 0 (the drag begins after 10): turns to page 1.
  Drag(80, 670, 50, 670, 3);
  // The switch and start callbacks have already run when the finger is lifted, while the content
  // is still on its way. IsArrive stays false until the easing ends, and the end callback is due
  // only then.
  Run(R"lua(Expect(Calls(), "switch2 start2"); Expect(turn.TargetNode, 1); Expect(turn.IsArrive, false))lua");
  // Easing needs frames to advance. Forty are enough for the content to come within the 0.05
  // tolerance of the page checked below.
  Frames(40);
  // Jumping without easing puts the content at -400 in the same call and reports only through the
  // jump callback, with no start or end. Going to the page already shown clears IsArrive but
  // reports nothing.
  Run(R"lua(
    Expect(Calls(), "end2", "arrival")
    Expect(math.abs(content.AnchoredPosition.x + 100) <= 0.05, true, "at page 1")
    Expect(turn:GetCurNodeCount(), 2)
    -- out of range does nothing; to the current page restarts easing quietly
    turn:ToAppointNode(-1); turn:ToAppointNode(5); Expect(turn.IsArrive, true); Expect(Calls(), "")
    turn:ToAppointNode(1); Expect(turn.IsArrive, false); Expect(Calls(), "")
    turn:ToAppointNodeNoLerp(4)
    Expect(Calls(), "jump5"); Expect(content.AnchoredPosition.x, -400); Expect(turn.IsArrive, true)
  )lua");
  // On the last page a leftward drag has no neighbour: no switch, back to the page.
  Drag(80, 670, 40, 670, 4);
  Frames(40);
  // Easing back to an unchanged page ends without an end callback, so callers cannot count on one
  // after every drag. A real change through ToAppointNode reports "goto" and "start" at once, and
  // "end" only after the frames that follow.
  Run(R"lua(
    Expect(Calls(), "", "no switch on the last page"); Expect(turn.TargetNode, 4)
    Expect(math.abs(content.AnchoredPosition.x + 400) <= 0.05, true, "settled back")
    turn:ToAppointNode(2)
    Expect(Calls(), "goto3 start3")
  )lua");
  Frames(40);
  Run(R"lua(Expect(Calls(), "end3"))lua");
  // A drag whose last movement disagrees with the displacement does not turn.
  using K = ui::PointerCommand::Kind;
  // The steps are sent one by one because Drag moves in a straight line and cannot reverse. The
  // pointer ends 35 left of where it was pressed, but its last step goes 5 to the right.
  Pointer(K::Down, 50, 670);
  Pointer(K::Move, 20, 670);  // the drag begins here
  Pointer(K::Move, 10, 670);
  Pointer(K::Move, 15, 670);  // last movement rightwards, displacement leftwards
  Pointer(K::Up, 15, 670);
  Frames(40);
  // The refused turn is silent and eases back to page 2, at -200.
  Run(R"lua(
    Expect(Calls(), ""); Expect(turn.TargetNode, 2)
    Expect(math.abs(content.AnchoredPosition.x + 200) <= 0.05, true)
  )lua");
}

// The inner view scrolls vertically and lies inside the content of a horizontal outer view of the
// same size, so every drag starts over the inner one. Only its direction decides which of the two
// contents moves.
TEST_F(ScrollView, ANestedScrollRectHandsCrossAxisDragsToItsParent) {
  // Both contents are larger than their viewports along their own axis, by 600 for the outer and
  // 400 for the inner, so the 80-unit moves below stay within the scroll range.
  Run(R"lua(
    outer, outerContent = View(300, 200, false, canvas, V2(0, 0), Core.CustomScrollRect)
    outerContent.SizeDelta = V2(900, 200)
    inner, innerContent = View(300, 200, true, outerContent, V2(0, 0), Core.CustomScrollRect)
    innerContent.SizeDelta = V2(300, 600)
  )lua");
  rt().RunFrame(1.0 / 30);  // Start finds the parents
  Run(R"lua(
    Expect(inner.ScrollRect.Parent, outer.ScrollRect); Expect(outer.ScrollRect.Parent, nil)
    Expect(inner.ScrollRect.Direction, Core.Direction.Vertical)
  )lua");
  // The expected offsets are text because they are pasted into the Lua check. On an exact diagonal
  // neither axis is larger, and the drag stays with the inner view.
  struct Case {
    const char* what;
    float dx, dy;
    const char* outerX;
    const char* innerY;
  };
  // The drag begins on the first 20-pixel step; the content follows 80 of 100.
  for (const Case& c : {Case{"sideways", -100, 10, "-80", "0"}, Case{"vertical", 10, 100, "0", "80"},
                        Case{"exact diagonal", 100, 100, "0", "80"}}) {
    SCOPED_TRACE(c.what);
    // Both contents go back to zero so that a case does not start from the offset left by the one
    // before.
    Run("outerContent.AnchoredPosition = V2(0, 0); innerContent.AnchoredPosition = V2(0, 0)");
    Drag(150, 620, 150 + c.dx, 620 + c.dy, 5);
    // Adding 0.5 and taking the floor rounds to the nearest whole number, so small float errors in
    // the position do not matter. It works for negative values too: -80.2 gives -80.
    Run(std::string("Expect(math.floor(outerContent.AnchoredPosition.x + 0.5), ") + c.outerX +
        ", 'outer'); Expect(math.floor(innerContent.AnchoredPosition.y + 0.5), " + c.innerY + ", 'inner')");
  }
}

// A slot holds one listener and adding another replaces it, so "first" must not appear in any of
// the recorded strings. The slots start as nil and come into being when a listener is added;
// removing the listeners later leaves the event in place with a count of 0.
TEST_F(ScrollView, TouchBridgeForwardsTenKindsToOneListenerPerSlot) {
  // Button A covers x 0 to 100 and B 200 to 300, so the pointer positions 50 and 250 used below
  // each hit exactly one of them. The click entry adds 100 and the scroll entry 1, which lets a
  // single sum show which of them ran.
  Run(R"lua(
    local function Button(name, x)
      local r = Rect(name, canvas, V2(0, 0), V2(0, 0), V2(0, 0), V2(x, 0), V2(100, 100))
      r.SceneObject:AddComponent(Engine.Image)
      return r.SceneObject:AddComponent(Core.TouchEventCom)
    end
    a, b = Button("A", 0), Button("B", 200)
    -- a fresh bridge allocates nothing
    a:RemoveAllListeners(); a:Invoke()
    Expect(a.clickEvent, nil); Expect(a.selectEvent, nil)
    got = {}
    local function Rec(name) return function(e) got[#got + 1] = name; last = e end end
    a:AddClickListener(Rec("first")); a:AddClickListener(Rec("click"))
    for _, k in ipairs({"PointerDown", "PointerUp", "PointerEnter", "PointerExit", "DragBegin", "Drag", "DragEnd"}) do
      a["Add" .. k .. "Listener"](a, Rec(k))
    end
    a:AddSelectListener(function(e) got[#got + 1] = "select"; selectRec = e end)
    a:AddDeSelectListener(function(e) got[#got + 1] = "deselect"; deselectRec = e end)
    a:AddClickBeginListener(Rec("clickBegin")); a:AddClickEndListener(Rec("clickEnd"))
    -- the configured entries of the ten kinds are not run; other kinds keep them
    entryRuns = 0
    a:Entry(Engine.EventTriggerType.PointerClick):AddListener(function() entryRuns = entryRuns + 100 end)
    a:Entry(Engine.EventTriggerType.Scroll):AddListener(function() entryRuns = entryRuns + 1 end)
    function Got() local s = table.concat(got, " "); got = {}; return s end
  )lua");
  Pointer(K::Move, 50, 50);
  Pointer(K::Down, 50, 50);
  Pointer(K::Up, 50, 50);
  // Selection happens on the press and is reported before PointerDown. The select record is a
  // plain event record without a pointer position, so a listener shared between the kinds must not
  // read Position unchecked.
  Run(R"lua(
    Expect(Got(), "PointerEnter select PointerDown PointerUp click")
    Expect(last.Position.x, 50, "the pointer record")
    Expect(selectRec.SelectedObject, a.SceneObject)
    Expect(pcall(function() return selectRec.Position end) and selectRec.Position ~= nil, false, "a base record")
  )lua");
  // Four steps of 10 give one DragBegin and four Drags, as the step that begins the drag also
  // counts as a movement. The pointer is released at y 90, still over the button, yet no click
  // follows because the press became a drag. A is already selected, so there is no second select.
  Drag(50, 50, 50, 90, 4);
  ui::EventSystem::QueuePointer({K::Wheel, {50, 50}, 1});
  rt().RunFrame(1.0 / 30);
  // Moving over to B makes A report PointerExit, and pressing B takes the selection away from A,
  // which adds the deselect.
  Pointer(K::Move, 250, 50);
  Pointer(K::Down, 250, 50);
  // Invoke calls the slots in its own fixed order, not in the order of a real gesture. In this
  // test clickBegin and clickEnd are reached only through it, since none of the pointer sequences
  // raises them.
  Run(R"lua(
    Expect(Got(), "PointerDown DragBegin Drag Drag Drag Drag PointerUp DragEnd PointerExit deselect")
    Expect(entryRuns, 1, "scroll entry only")
    Expect(deselectRec ~= nil, true)
    a:Invoke()
    Expect(Got(), "PointerExit PointerDown PointerUp PointerEnter click clickEnd clickBegin Drag DragEnd DragBegin select deselect")
    Expect(last, nil, "Invoke passes no record")
    a:RemoveAllListeners(); a:Invoke()
    Expect(Got(), ""); Expect(a.clickEvent.ListenerCount, 0)
  )lua");
}

// The mover starts 5 units away, is placed on the zone and then moved off again, with a frame
// after each step so that the change of overlap is noticed. As with the touch bridge, the second
// enter listener replaces the first, so "wrong" never shows up.
TEST_F(ScrollView, TriggerBridgeNamesTheOtherObjectOnEnterAndLeave) {
  Run(R"lua(
    local zone = Engine.SceneObject("Zone")
    zone:AddComponent(Engine.BoxCollider).IsTrigger = true
    bridge = zone:AddComponent(Core.ColliderTriggerCom)
    mover = Engine.SceneObject("Mover")
    mover:AddComponent(Engine.SphereCollider).Radius = 0.5
    mover.Transform.Position = Engine.Vector3(5, 0, 0)
    seen = {}
    bridge:AddTriggerEnterListener(function(p) seen[#seen + 1] = "wrong" end)
    bridge:AddTriggerEnterListener(function(p) seen[#seen + 1] = "enter " .. p.BindGo.Name end)
    Expect(bridge._TriggerExit, nil)
  )lua");
  Frames(1);
  Run("mover.Transform.Position = Engine.Vector3(0, 0, 0)");
  Frames(1);
  // The exit listener is added while the mover is already inside, which shows that leaving is
  // reported to a listener that was not there on entry.
  Run(R"lua(
    bridge:AddTriggerExitListener(function(p) seen[#seen + 1] = "exit " .. p.BindGo.Name end)
    mover.Transform.Position = Engine.Vector3(5, 0, 0)
  )lua");
  Frames(1);
  // Invoke runs the listeners without a parameter object. A listener that reads BindGo directly,
  // as the earlier ones do, would raise an error there, so these use tostring.
  Run(R"lua(
    Expect(table.concat(seen, ", "), "enter Mover, exit Mover")
    seen = {}
    bridge:AddTriggerEnterListener(function(p) seen[#seen + 1] = "enter " .. tostring(p) end)
    bridge:AddTriggerExitListener(function(p) seen[#seen + 1] = "exit " .. tostring(p) end)
    bridge:Invoke()
    Expect(table.concat(seen, ", "), "enter nil, exit nil")
  )lua");
}

}  // namespace
