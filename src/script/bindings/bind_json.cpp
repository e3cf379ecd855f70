// json: JSON text to Lua values and back, on the core's JSON library.
//   json.decode(text)          objects become tables with string keys, arrays
//                              tables 1..n, null json.null
//   json.encode(value[, indent])  a sequence (keys 1..n) becomes an array,
//                              any other table an object (number keys as
//                              text), an empty table {}; nil and json.null
//                              become null
#include <string_view>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_error.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

namespace {

using nlohmann::json;

// The module's class: scripts reach only its statics and its constant.
struct Json {};

// What json.null is: a light userdata no other value equals.
const char kNull = 0;
const uint8_t* NullValue() { return reinterpret_cast<const uint8_t*>(&kNull); }

// Bounds the recursion of Push and ToJson. The outermost value is depth 0, so depth 1000 passes
// and 1001 throws.
constexpr int kMaxDepth = 1000;

// A normal return leaves exactly one new value on the Lua stack, which the array and object cases
// rely on.
void Push(lua_State* L, const json& j, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("json.decode: nested deeper than " + std::to_string(kMaxDepth));
  // An object level holds its table, a key and a value at once. Nested calls reserve their own
  // slots.
  if (!lua_checkstack(L, 3)) throw std::runtime_error("json.decode: nested too deep for the Lua stack");
  switch (j.type()) {
    // A nil here would leave a hole in an array and drop the key from an object.
    case json::value_t::null:
    case json::value_t::discarded: lua_pushlightuserdata(L, const_cast<uint8_t*>(NullValue())); return;
    case json::value_t::boolean: lua_pushboolean(L, j.get<bool>()); return;
    case json::value_t::number_integer: lua_pushinteger(L, static_cast<lua_Integer>(j.get<int64_t>())); return;
    // The parser stores non-negative integers as unsigned, so a plain 5 comes here.
    // 9223372036854775807 stays an integer; one more becomes a float instead of wrapping to a
    // negative.
    case json::value_t::number_unsigned:
      if (j.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
        lua_pushinteger(L, static_cast<lua_Integer>(j.get<uint64_t>()));
      else
        lua_pushnumber(L, static_cast<lua_Number>(j.get<uint64_t>()));
      return;
    case json::value_t::number_float: lua_pushnumber(L, j.get<double>()); return;
    case json::value_t::string: {
      const std::string& s = j.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case json::value_t::array: {
      lua_createtable(L, static_cast<int>(j.size()), 0);
      lua_Integer i = 0;
      for (const json& v : j) {
        Push(L, v, depth + 1);
        // Pops the element Push left on top. The increment comes first, so [7, 8] fills keys 1 and
        // 2.
        lua_rawseti(L, -2, ++i);
      }
      return;
    }
    case json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(j.size()));
      for (auto& [k, v] : j.items()) {
        lua_pushlstring(L, k.data(), k.size());
        Push(L, v, depth + 1);
        // The key was pushed before the value, which puts the table at -3; both are popped.
        lua_rawset(L, -3);
      }
      return;
    }
    case json::value_t::binary: break;
  }
  throw std::runtime_error("json.decode: a value of no JSON kind");
}

json ToJson(lua_State* L, int index, int depth) {
  if (depth > kMaxDepth)
    throw std::runtime_error("json.encode: nested deeper than " + std::to_string(kMaxDepth) +
                             " (a table that holds itself?)");
  // The pushes below would shift a relative index, and the recursive calls pass -1.
  index = lua_absindex(L, index);
  switch (lua_type(L, index)) {
    case LUA_TNIL: return nullptr;
    case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
    case LUA_TNUMBER: {
      // Keeps 3 and 3.0 apart: they are written as 3 and 3.0.
      if (lua_isinteger(L, index)) return static_cast<int64_t>(lua_tointeger(L, index));
      const double d = lua_tonumber(L, index);
      // The library would write NaN and infinity as null without an error.
      if (!std::isfinite(d)) throw std::runtime_error("json.encode: " + std::to_string(d) + " has no JSON form");
      return d;
    }
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return std::string(s, n);
    }
    case LUA_TLIGHTUSERDATA:
      if (lua_touserdata(L, index) == NullValue()) return nullptr;
      break;
    case LUA_TTABLE: {
      if (!lua_checkstack(L, 4)) throw std::runtime_error("json.encode: nested too deep for the Lua stack");
      const lua_Unsigned n = lua_rawlen(L, index);
      size_t count = 0;
      for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) ++count;
      // The length alone does not show whether other keys exist, so the pairs are counted too. {1,
      // 2} has length 2 and 2 pairs and becomes an array; {1, 2, x=3} has 3 pairs and becomes an
      // object with keys "1", "2" and "x".
      if (n > 0 && count == n) {
        json a = json::array();
        for (lua_Unsigned i = 1; i <= n; ++i) {
          lua_rawgeti(L, index, static_cast<lua_Integer>(i));
          a.push_back(ToJson(L, -1, depth + 1));
          lua_pop(L, 1);
        }
        return a;
      }
      json o = json::object();
      for (lua_pushnil(L); lua_next(L, index); lua_pop(L, 1)) {
        std::string key;
        if (lua_type(L, -2) == LUA_TSTRING) {
          size_t len = 0;
          const char* k = lua_tolstring(L, -2, &len);
          key.assign(k, len);
        } else if (lua_type(L, -2) == LUA_TNUMBER) {
          lua_pushvalue(L, -2);  // tostring on a copy: lua_next needs the key as it is
          key = lua_tostring(L, -1);
          lua_pop(L, 1);
        } else {
          throw std::runtime_error(std::string("json.encode: a table key must be a string or a number, not a ") +
                                   luaL_typename(L, -2));
        }
        // Keys 1 and "1" give the same text, so the pair visited later replaces the earlier one.
        // The library sorts members by key, so the output does not follow Lua's order.
        o[key] = ToJson(L, -1, depth + 1);
      }
      return o;
    }
    default: break;
  }
  throw std::runtime_error(std::string("json.encode: a ") + luaL_typename(L, index) + " has no JSON form");
}

// ToJson copies strings unchecked; dump finds bad UTF-8 and throws the type_error translated here.
// ToJson's own runtime errors pass through.
std::string Encode(const luabind::Value& v, int indent) {
  try {
    return ToJson(v.L, v.index, 0).dump(indent);
  } catch (const json::type_error&) {
    throw std::runtime_error("json.encode: a string is not valid UTF-8");
  }
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
json -- JSON text to Lua values and back
json.decode(text) -- the value of a JSON text: objects as tables with string keys, arrays as sequences, null as json.null
json.encode(value) -- the JSON text of a value: a sequence as an array, any other table as an object
json.encode(value, indent) -- the same, laid out with indent spaces per level
json.null -- stands for JSON null (in arrays and objects), distinct from nil
)doc";

}  // namespace

void BindJson(luabind::State& s) {
  s.Document(kApiDocs);
  // Encode without an indent passes -1, the one-line form. A script's negative indent is raised to
  // 0, which still breaks lines but does not indent them.
  luabind::Class<Json>(s, "json")
      .Static("decode",
              [](lua_State* L, const std::string& text) -> luabind::Pushed {
                json j;
                try {
                  j = json::parse(text);
                } catch (const json::parse_error& e) {
                  throw std::runtime_error("json.decode: " + JsonParseFailure(e.byte, e.what(), text));
                }
                // Outside the try block, since Push's errors already carry the json.decode prefix.
                Push(L, j, 0);
                return {1};
              })
      .Static("encode", [](const luabind::Value& v) { return Encode(v, -1); })
      .Static("encode", [](const luabind::Value& v, int indent) { return Encode(v, std::max(0, indent)); })
      .Constant("null", NullValue());
}

}  // namespace Core::Bindings
