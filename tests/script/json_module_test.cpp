// The scripts' json module.
#include <gtest/gtest.h>

#include "lua_test_support.h"

namespace {

// Checks the json module that scripts call, by running Lua chunks in the shared test VM. One test
// takes text to tables and back and pins down how types, nulls and empty values map; the other
// feeds in faulty input and expects an error that tells where or what the fault is.
class JsonModuleTest : public scripttest::LuaTest {};

TEST_F(JsonModuleTest, DecodesAndEncodesWhatGamesRead) {
  // The big number is 2^53 + 1, which a double cannot hold, so the comparison passes only if
  // integers stay integers. json.null fills its slot in '[1, null, 3]', hence length 3, where a
  // nil would leave a hole. Keys 1 and 3 have a gap, so that table is written as an object with
  // string keys.
  Run(R"lua(
    local t = json.decode('{"title": "Heroes", "items": [{"name": "sword", "cost": 12}, {"name": "bow", "cost": 7.5}],' ..
                          ' "shown": true, "note": null, "big": 9007199254740993, "none": []}')
    assert(t.title == "Heroes" and #t.items == 2 and t.items[2].name == "bow")
    assert(math.type(t.items[1].cost) == "integer" and t.items[2].cost == 7.5)
    assert(t.shown == true and t.note == json.null and t.big == 9007199254740993 and next(t.none) == nil)
    assert(#json.decode('[1, null, 3]') == 3)
    -- back again: sequences are arrays, other tables objects, json.null and nil null
    assert(json.encode({1, "two", json.null, false}) == '[1,"two",null,false]')
    assert(json.encode({a = {b = 1}}) == '{"a":{"b":1}}')
    assert(json.encode({[1] = "x", [3] = "y"}) == '{"1":"x","3":"y"}')
    assert(json.encode({}) == '{}' and json.encode(nil) == 'null' and json.encode("é") == '"é"')
    assert(json.encode({a = 1}, 2) == '{\n  "a": 1\n}')
    local again = json.decode(json.encode(t))
    assert(again.items[1].name == "sword" and again.note == json.null)
  )lua");
}

TEST_F(JsonModuleTest, FaultsNameThePlaceAndTheValue) {
  // Places are line:column, counted from 1. In {"a": 1,} the closing brace is the ninth character,
  // hence 1:9; in the second case the x follows a space on the third line, hence 3:2.
  struct Case {
    const char* code;
    const char* says;
  } cases[] = {
      {"json.decode('{\"a\": 1,}')", "json.decode: 1:9: syntax error while parsing object key - unexpected '}'"},
      {"json.decode('[1,\\n 2,\\n x]')", "json.decode: 3:2: syntax error while parsing value - invalid literal"},
      {"json.encode({f = print})", "json.encode: a function has no JSON form"},
      {"json.encode(0/0)", "has no JSON form"},
      {"json.encode({[true] = 1})", "json.encode: a table key must be a string or a number, not a boolean"},
      {"local t = {}; t[1] = t; json.encode(t)", "nested deeper than 1000 (a table that holds itself?)"},
      {"json.encode('\\xff')", "json.encode: a string is not valid UTF-8"},
  };
  // Searches for the text instead of comparing whole messages, so anything Lua puts around it does
  // not matter.
  for (const Case& c : cases) EXPECT_NE(ErrorOf(c.code).find(c.says), std::string::npos) << c.code << ": " << ErrorOf(c.code);
}

}  // namespace
