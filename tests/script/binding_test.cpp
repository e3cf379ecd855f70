// The script contract's conventions, exercised from Lua on a fixture class.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "lua_test_support.h"
#include "script/lua_delegate.h"

namespace {

// Checks how a C++ class behaves once it is bound into a Lua VM. BindingTest binds Box2 as
// Fixture.Box2 in SetUp, so a test's Lua text can build boxes and use their members, while the C++
// side looks at results, error texts and the host objects left behind. Later tests read the API
// listing and the documentation problems that the VM derives from its bindings. Box2::Shared is
// one object for the whole process, so a change made to it in one test outlives that test.
enum class Mode { Off = 0, On = 3 };

// The tests quote signatures that follow from these declarations. Changing a type here, say the
// int of Add, also changes the expected listing lines and error texts.
struct Box2 {
  Box2() = default;
  Box2(float l, float t, float r, float b) : Left(l), Top(t), Right(r), Bottom(b) {}
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  int count = 0;
  Mode mode = Mode::Off;
  // The initializer runs per construction, so a new box gets its own vector, but a copied Box2
  // would share the vector of its source.
  std::shared_ptr<std::vector<int>> Triangles = std::make_shared<std::vector<int>>(std::vector<int>{0, 1, 2});
  Core::LuaDelegateR<int, int> OnLuaScale;

  // All four edges count as inside. With Left above Right or Top above Bottom no point can match.
  bool IsContain(engine::Vector2 p) const { return p.x >= Left && p.x <= Right && p.y >= Top && p.y <= Bottom; }
  // Returns the running total, not the argument: Add(2) then Add(3) on a new box gives 2, then 5.
  int Add(int n) { return count += n; }
  std::string Describe(const std::string& s) const { return "text " + s; }
  std::string Describe(int n) const { return "int " + std::to_string(n); }
  // A null callback is not called; the value passes through unchanged.
  int Scale(int v) const { return OnLuaScale ? OnLuaScale(v) : v; }
  void Fail() const { throw std::runtime_error("box failure"); }
  static int Sum(const std::vector<int>& v) {
    int s = 0;
    for (int x : v) s += x;
    return s;
  }
  // Appends without clearing, so entries already in the list stay in front. For n of zero or less
  // nothing is added.
  static void Fill(std::vector<engine::Vector3>& out, int n) {
    for (int i = 0; i < n; ++i) out.push_back({float(i), 0, 0});
  }
  // Both ways out write the result: std::stoi throws for text without a number and for a value
  // outside int, and the catch then stores 0. Callers may therefore pass an uninitialised int.
  static bool TryParse(const std::string& s, int& out) {
    try {
      out = std::stoi(s);
      return true;
    } catch (...) {
      out = 0;
      return false;
    }
  }
  static Box2* Shared() {
    static Box2 b;
    return &b;
  }
};

class BindingTest : public scripttest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // Describe is bound through two lambdas because &Box2::Describe alone would be ambiguous
    // between the overloads; their order here also decides which description each one gets in the
    // documentation test. Count has a getter and no setter, which is why assigning to it is
    // expected to fail. The C++ field mode is called _mode in Lua.
    luabind::Class<Box2>(vm(), "Fixture.Box2")
        .Ctor<>()
        .Ctor<float, float, float, float>()
        .Field("Left", &Box2::Left)
        .Field("Top", &Box2::Top)
        .Field("Right", &Box2::Right)
        .Field("Bottom", &Box2::Bottom)
        .Field("_mode", &Box2::mode)
        .Field("Triangles", &Box2::Triangles)
        .Field("OnLuaScale", &Box2::OnLuaScale)
        .Property("Count", [](const Box2& b) { return b.count; })
        .Method("IsContain", &Box2::IsContain)
        .Method("Add", &Box2::Add)
        .Method("Describe", [](const Box2& b, const std::string& s) { return b.Describe(s); })
        .Method("Describe", [](const Box2& b, int n) { return b.Describe(n); })
        .Method("Scale", &Box2::Scale)
        .Method("Fail", &Box2::Fail)
        .Static("Sum", &Box2::Sum)
        .Static("Fill", &Box2::Fill)
        .Static("TryParse",
                [](const std::string& s) {
                  // The out parameter becomes a second return value: the tuple (ok, v) reaches Lua
                  // as two results.
                  int v;
                  bool ok = Box2::TryParse(s, v);
                  return std::make_tuple(ok, v);
                })
        .Static("Shared", &Box2::Shared)
        .Static("Echo", [](std::map<std::string, std::string> m) { return m; })
        .Static("Bytes", [](std::vector<uint8_t> b) { return b.size(); })
        .Static("Nullable", [](Core::NullableString s) { return s ? "[" + *s + "]" : std::string("null"); })
        .Enum("Mode", {{"Off", 0}, {"On", 3}});
  }
};

TEST_F(BindingTest, ClassTablesConstructFieldsAndMethods) {
  // The constructor overload follows from the arguments: four numbers fill left, top, right and
  // bottom, none leaves the zero defaults. The point (1, 0.5) lies in the box 0, 0, 2, 1, while x
  // = 3 is past its right edge of 2.
  Run(R"lua(
    local b = Fixture.Box2(0, 0, 2, 1)
    assert(b.Right == 2 and b.Bottom == 1)
    assert(b:IsContain(Engine.Vector2(1, 0.5)) and not b:IsContain(Engine.Vector2(3, 0)))
    b.Left = 3
    assert(b.Left == 3)
    assert(Fixture.Box2().Right == 0)
    assert(b:Add(2) == 2 and b:Add(3) == 5 and b.Count == 5)
    assert(b:Describe("x") == "text x" and b:Describe(7) == "int 7")
    assert(Fixture.Box2.Sum({1, 2, 3}) == 6)
    assert(Fixture.Box2.Mode.On == 3 and Core.LuaState.ErrorFrom.Host == 1)
    b._mode = Fixture.Box2.Mode.On
    assert(b._mode == 3)
  )lua");
}

TEST_F(BindingTest, OutParametersComeBackAfterTheResult) {
  // The second parse fails, yet v is still delivered as 0 rather than left out. The two segments
  // are the diagonals of a square with side 2, so they cross at (1, 1).
  Run(R"lua(
    local ok, v = Fixture.Box2.TryParse("42")
    assert(ok == true and v == 42)
    ok, v = Fixture.Box2.TryParse("x")
    assert(ok == false and v == 0)
    local hit, p = Core.LuaUtil.LineSegmentsIntersection(Engine.Vector2(0, 0), Engine.Vector2(2, 2),
                                                         Engine.Vector2(0, 2), Engine.Vector2(2, 0))
    assert(hit and p.x == 1 and p.y == 1)
  )lua");
}

TEST_F(BindingTest, StringsBytesMapsAndNull) {
  // The raw C++ string leaves \0 for Lua to decode, so the argument is the three bytes a, NUL, b.
  // A size of 3 shows that the conversion goes by length and does not stop at the NUL.
  Run(R"lua(
    local m = Fixture.Box2.Echo({a = "1", ["ü"] = "2"})
    assert(m.a == "1" and m["ü"] == "2")
    assert(Fixture.Box2.Bytes("a\0b") == 3)
    assert(Fixture.Box2.Nullable(nil) == "null" and Fixture.Box2.Nullable("") == "[]")
  )lua");
}

TEST_F(BindingTest, LiveListsShareTheHostVector) {
  // The Lua steps below expect the initial {0, 1, 2} in the shared box. A test that edited these
  // triangles earlier in the same process would break them.
  Box2* shared = Box2::Shared();
  // Indexes count from 0. Starting from {0, 1, 2}, Add(7) gives {0, 1, 2, 7}, Set(0, 5) gives {5,
  // 1, 2, 7} and RemoveAt(1) gives {5, 2, 7}. The Engine.List starts with one vector of nines, and
  // Fill appends x = 0 and x = 1 behind it, hence a count of 3.
  Run(R"lua(
    local t = Fixture.Box2.Shared().Triangles
    assert(t.Count == 3 and t:Get(0) == 0 and t:Get(2) == 2)
    t:Add(7); t:Set(0, 5); t:RemoveAt(1)
    assert(t == Fixture.Box2.Shared().Triangles)
    local l = Engine.List()
    l:Add(Engine.Vector3(9, 9, 9))
    Fixture.Box2.Fill(l, 2)
    assert(l.Count == 3 and l:Get(0).x == 9 and l:Get(2).x == 1)
    l:Clear()
    assert(l.Count == 0)
  )lua");
  EXPECT_EQ(*shared->Triangles, (std::vector<int>{5, 2, 7}));
  // Depends on the edits above: three elements remain, so 3 is the first index outside.
  EXPECT_NE(ErrorOf("Fixture.Box2.Shared().Triangles:Get(3)").find("out of range"), std::string::npos);
  // Engine.List() is created without an element type, so the string goes in; the mismatch shows
  // when the list is passed as a vector of Vector3.
  EXPECT_NE(ErrorOf("local l = Engine.List(); l:Add('x'); Fixture.Box2.Fill(l, 1)").find("Engine.List of Engine.Vector3"),
            std::string::npos);
}

TEST_F(BindingTest, SameHostObjectIsTheSameLuaValue) {
  // rawequal and the table key ignore metamethods, so they hold only if both calls yield the very
  // same Lua value. Two separately built boxes with equal fields must still differ: identity
  // counts, not content.
  Run(R"lua(
    local a, b = Fixture.Box2.Shared(), Fixture.Box2.Shared()
    assert(a == b and rawequal(a, b))
    local keyed = {[a] = "yes"}
    assert(keyed[b] == "yes")
    assert(Fixture.Box2(1, 1, 1, 1) ~= Fixture.Box2(1, 1, 1, 1))
  )lua");
}

TEST_F(BindingTest, WrongArgumentsRaiseErrorsNamingFunctionAndType) {
  // The expected text is a fragment that must occur somewhere in the error, so position prefixes
  // and tails do not matter.
  struct Case {
    const char* code;
    const char* expected;
  };
  // Some rows need a second look. 2^40 is a whole number but does not fit a 32-bit int, so it is
  // refused like 1.5. Calling Add with a dot instead of a colon passes 5 as self. With overloads,
  // as in Describe(true), the message lists the accepted signatures instead of one expected type.
  const Case cases[] = {
      {"Fixture.Box2():Add('x')", "bad argument #1 to 'Fixture.Box2.Add' (integer expected, got string)"},
      {"Fixture.Box2():Add(1.5)", "bad argument #1 to 'Fixture.Box2.Add' (integer expected, got number 1.5)"},
      {"Fixture.Box2():Add(2^40)", "integer expected"},
      {"Fixture.Box2():Add()", "integer expected, got no value"},
      {"Fixture.Box2().Add(5)", "bad self for 'Fixture.Box2.Add' (Fixture.Box2 expected, got number"},
      {"Fixture.Box2():IsContain(Engine.Vector3(1, 2, 3))", "(Engine.Vector2 expected, got Engine.Vector3)"},
      {"Fixture.Box2().Left = 'x'", "bad value for 'Fixture.Box2.Left' (number expected, got string)"},
      {"Fixture.Box2().Lefft = 1", "'Fixture.Box2' has no assignable member 'Lefft'"},
      {"Fixture.Box2().Count = 1", "has no assignable member 'Count'"},
      {"Fixture.Box2(1, 2, 'x', 4)", "bad arguments to 'Fixture.Box2'"},
      {"Fixture.Box2():Describe(true)", "expected (string) or (integer), got (boolean)"},
      {"Fixture.Box2.Sum({1, 'a'})", "sequence of integer expected"},
      {"Fixture.Box2.Echo({a = 1})", "table of string to string expected"},
      {"Fixture.Box2().OnLuaScale = 3", "function expected, got number"},
      {"Fixture.Box2():Fail()", "box failure"},
      {"Core.ConstInfo.WritablePath = 'x'", "'Core.ConstInfo.WritablePath' is read-only"},
  };
  for (const Case& c : cases) {
    std::string err = ErrorOf(c.code);
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.code << "\n  gave: " << err;
  }
  // Integral floats are integers.
  EXPECT_EQ(Eval<int>("Fixture.Box2():Add(3.0)"), 3);
  // A host failure is an ordinary Lua error that scripts can catch.
  Run("local ok, e = pcall(function() Fixture.Box2():Fail() end); assert(not ok and e:find('box failure'))");
}

TEST_F(BindingTest, CallbackPropertiesHoldLuaFunctions) {
  // The box is stored in the global b, without local, because the later chunks and the C++ code
  // look it up by that name.
  Run("b = Fixture.Box2(); b.OnLuaScale = function(v) return v * 10 end");
  EXPECT_EQ(Eval<int>("b:Scale(2)"), 20);
  Run("assert(type(b.OnLuaScale) == 'function'); b.OnLuaScale = nil");
  EXPECT_EQ(Eval<int>("b:Scale(2)"), 2);
  // A Lua error inside the callback fails the host call; back in Lua it is an error again.
  Run("b.OnLuaScale = function(v) error('scale broke') end");
  EXPECT_NE(ErrorOf("b:Scale(1)").find("scale broke"), std::string::npos);
  // The pointer refers to the same box as the Lua global, so callbacks assigned from Lua
  // afterwards take effect in b->Scale. Keep the global set while the pointer is in use.
  Box2* b = vm().GetGlobal<Box2*>("b");
  try {
    b->Scale(1);
    // Without this line the test would pass when Scale returns normally, since the checks sit in
    // the catch block.
    FAIL() << "no failure";
  } catch (const luabind::LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("scale broke"), std::string::npos);
    EXPECT_NE(e.Stack().find("stack traceback"), std::string::npos);
  }
  // A result of the wrong type is a host failure too.
  Run("b.OnLuaScale = function(v) return 'ten' end");
  EXPECT_THROW(b->Scale(1), luabind::LuaError);
}

TEST_F(BindingTest, ApiListsEveryMemberOnItsOwnLine) {
  std::vector<std::string> lines = vm().ApiLines();
  // A plain prefix test would also accept longer names; requiring the end of the line or the
  // description separator avoids that.
  auto has = [&](const std::string& l) {  // the line, with its description when it has one
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& x) { return x == l || x.starts_with(l + "  -- "); });
  };
  EXPECT_TRUE(has("class Fixture.Box2"));
  EXPECT_TRUE(has("Fixture.Box2 ctor (number, number, number, number)"));
  EXPECT_TRUE(has("Fixture.Box2 method Add(integer) -> integer"));
  EXPECT_TRUE(has("Fixture.Box2 property Left: number (read, write)"));
  // The listing reflects the bound lambda, not Box2::TryParse: its tuple shows as two results and
  // the int& parameter is absent.
  EXPECT_TRUE(has("Fixture.Box2 static TryParse(string) -> boolean, integer"));
  EXPECT_TRUE(has("Fixture.Box2 enum Mode { Off = 0, On = 3 }"));
  EXPECT_TRUE(has("class Engine.SceneObject : Engine.Object"));
  EXPECT_TRUE(has("Core.ConstInfo static property WritablePath: string (read)"));
  EXPECT_TRUE(has("function Engine.Bytes(ptr: native pointer, offset: integer, length: integer) -> any"));
}

// Descriptions name the parameters per overload, in the order bound; what
// they name wrongly is reported.
TEST_F(BindingTest, DescriptionsNameTheParametersOfEachOverload) {
  // The indented second line continues the text before it, giving "a box of four edges". The two
  // Describe entries have the same parameter count, so they are matched in binding order, string
  // first. The last three entries are wrong on purpose, and members such as Top are left
  // undescribed for the same reason.
  vm().Document(R"doc(
Fixture.Box2 -- a box
  of four edges
Fixture.Box2(left, top, right, bottom) -- a box of its edges
Fixture.Box2.Describe(text) -- says a text
Fixture.Box2.Describe(n) -- says a number
Fixture.Box2.Left -- the left edge
Fixture.Box2.Nothing -- not a member
Fixture.Box2.Add(a, b) -- a count no overload has
a line without a dash
)doc");
  std::vector<std::string> lines = vm().ApiLines();
  // Compares whole lines, because here the descriptions themselves are under test.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("class Fixture.Box2  -- a box of four edges"));
  EXPECT_TRUE(has("Fixture.Box2 ctor (left: number, top: number, right: number, bottom: number)  -- a box of its edges"));
  EXPECT_TRUE(has("Fixture.Box2 method Describe(text: string) -> string  -- says a text"));
  EXPECT_TRUE(has("Fixture.Box2 method Describe(n: integer) -> string  -- says a number"));
  EXPECT_TRUE(has("Fixture.Box2 property Left: number (read, write)  -- the left edge"));
  std::string problems;
  for (const std::string& p : vm().DocProblems()) problems += p + "\n";
  // Add(a, b) names two parameters where Add takes one, so the entry is not applied and Add is
  // reported as having no parameter names. Other problems may be present; these must be among
  // them.
  for (const char* said : {"not \"Path[(names)] -- text\"", "described but not listed (or a parameter count no overload has): "
                           "Fixture.Box2.Nothing", "parameters without names: Fixture.Box2 method Add(integer) -> integer",
                           "no description: Fixture.Box2 property Top: number (read, write)"})
    EXPECT_NE(problems.find(said), std::string::npos) << said << "\n" << problems;
}

// The listing names each parameter and says a line on every class and
// member, from the tables beside the bindings; nothing described is missing
// from it.
TEST(ApiDocs, EveryClassAndMemberIsDescribedWithItsParametersNamed) {
  // Uses a VM of its own rather than BindingTest, whose Fixture.Box2 has no descriptions and would
  // itself be reported.
  luabind::State vm;
  Core::Bindings::BindScriptApi(vm);
  const std::vector<std::string> problems = vm.DocProblems();
  std::string shown;
  // Prints at most 40 problems to keep the failure message readable; the check below still covers
  // the full list.
  for (size_t i = 0; i < problems.size() && i < 40; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems, the first:\n" << shown;
  const std::vector<std::string> lines = vm.ApiLines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("class json  -- JSON text to Lua values and back"));
  EXPECT_TRUE(has("Core.LuaState method ReinitLuaState(delay: boolean)  -- restarts the scripts from scratch; at the next "
                  "frame when delay is true (or when asked from a script)"));
}

}  // namespace
