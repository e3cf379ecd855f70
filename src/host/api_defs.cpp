/*
 * Turns the binding's flat listing of entries into two texts: Lua stubs under language-server
 * annotations, and a Markdown reference. For the stubs, a class entry owns the run of entries
 * after it that name an owner, so members must follow their class directly. The small helpers
 * translate the listing's type phrases, parameter names and operators into what Lua tooling
 * accepts, while the Markdown keeps the listing's own spelling. The generators build strings;
 * WriteApiFile makes the VM, binds the API, picks a generator and writes the result.
 */
#include "host/api_defs.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "app/bind_game_main.h"

namespace host {

namespace {

using Entry = luabind::ApiEntry;
using K = Entry::Kind;

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// A listing type as the language server spells it.
std::string LuaType(const std::string& t) {
  // A union or generic element type is put in brackets, so that the [] added after it covers the
  // whole type: sequence of table of string to number gives (table<string, number>)[].
  auto wrap = [](const std::string& x) { return x.find_first_of("?|<") == std::string::npos ? x : "(" + x + ")"; };
  if (t.empty() || t == "any") return "any";
  // The trailing ? comes off before the prefixes are looked at, so it belongs to the whole phrase:
  // sequence of string? becomes string[]?, a list that may be nil, not a list of optional strings.
  if (t.back() == '?') return LuaType(t.substr(0, t.size() - 1)) + "?";
  if (StartsWith(t, "sequence of ")) return wrap(LuaType(t.substr(12))) + "[]";
  if (StartsWith(t, "Engine.List of ")) return "Engine.List";
  if (StartsWith(t, "table of ")) {
    // Key and value are cut at the first " to " and translated separately: table of string to
    // sequence of number gives table<string, number[]>. Without a value part the phrase falls back
    // to plain table.
    const size_t to = t.find(" to ");
    if (to != std::string::npos) return "table<" + LuaType(t.substr(9, to - 9)) + ", " + LuaType(t.substr(to + 4)) + ">";
    return "table";
  }
  if (t == "native pointer") return "lightuserdata";
  if (t == "string (bytes)") return "string";
  if (t == "class table") return "table";
  return t;
}

// A callable's results, one per value ("a, b" for several).
std::vector<std::string> Results(const std::string& type) {
  std::vector<std::string> out;
  // An empty type does not enter the loop and gives no results. Otherwise each pass takes the text
  // up to the next comma and space and steps two characters past them.
  for (size_t from = 0; !type.empty();) {
    const size_t comma = type.find(", ", from);
    out.push_back(LuaType(type.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  return out;
}

bool IsKeyword(const std::string& s) {
  static const std::set<std::string> k = {"and", "break", "do", "else", "elseif", "end", "false", "for",
                                          "function", "goto", "if", "in", "local", "nil", "not", "or",
                                          "repeat", "return", "then", "true", "until", "while"};
  return k.count(s) > 0;
}

// Parameter names usable in Lua: identifiers, not keywords, each once.
std::vector<std::pair<std::string, std::string>> LuaParams(const Entry& e) {
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < e.params.size(); ++i) {
    const auto& [given, type] = e.params[i];
    if (type == "...") {
      out.emplace_back("...", "any");
      continue;
    }
    std::string n;
    for (char c : given) n += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    // An unnamed parameter is numbered by its position from one, so an empty name at index 1
    // becomes arg2. A name starting with a digit gets the same prefix: 2nd at index 0 becomes
    // arg12nd.
    if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) n = "arg" + std::to_string(i + 1) + n;
    // Comes before the duplicate check, so that the check sees the adjusted name: two parameters
    // called end become end_ and end__.
    if (IsKeyword(n)) n += "_";
    while (!seen.insert(n).second) n += "_";
    out.emplace_back(n, LuaType(type));
  }
  return out;
}

std::string FunType(const std::vector<std::pair<std::string, std::string>>& params, const std::string& result) {
  std::string s = "fun(";
  for (size_t i = 0; i < params.size(); ++i)
    s += (i ? ", " : "") + params[i].first + ": " + params[i].second;
  s += ")";
  if (!result.empty()) s += ": " + result;
  return s;
}

std::string Joined(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : sep) + x;
  return s;
}

// The language server's name of a metamethod that has an operator annotation.
std::string OperatorName(const std::string& meta) {
  static const std::map<std::string, std::string> ops = {
      {"__add", "add"}, {"__sub", "sub"},   {"__mul", "mul"},   {"__div", "div"},     {"__mod", "mod"},
      {"__pow", "pow"}, {"__unm", "unm"},   {"__idiv", "idiv"}, {"__concat", "concat"}, {"__len", "len"},
      {"__band", "band"}, {"__bor", "bor"}, {"__bxor", "bxor"}, {"__shl", "shl"},     {"__shr", "shr"},
      {"__bnot", "bnot"}};
  auto it = ops.find(meta);
  // Metamethods without an entry here, such as __index, give an empty string, which sends the
  // caller to its plain-comment notes.
  return it == ops.end() ? std::string() : it->second;
}

// The listing's signature of a callable: "(name: type, ...) -> result".
std::string Signature(const Entry& e) {
  // Names and types go in as the listing gives them, without the cleaning of LuaParams; the text
  // ends up in comments and Markdown, not in parsed Lua.
  std::string s;
  for (size_t i = 0; i < e.params.size(); ++i)
    s += (i ? ", " : "") + (e.params[i].first.empty() ? std::string() : e.params[i].first + ": ") + e.params[i].second;
  return "(" + s + ")" + (e.type.empty() ? "" : " -> " + e.type);
}

std::string EnumValues(const Entry& e) {
  std::string s;
  for (auto& [k, v] : e.values) s += (s.empty() ? "" : ", ") + k + " = " + std::to_string(v);
  return s;
}

// Tables a dotted name needs before it can be assigned, declared once each.
void Namespaces(const std::string& name, const std::set<std::string>& classes, std::set<std::string>& declared,
                std::string& out) {
  // For A.B.f the loop visits A and then A.B, the outer table first, as Lua needs. A prefix that
  // is a class is skipped, since the class writes its own table, and the set insert keeps a prefix
  // from being written twice, which would replace a table already filled.
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    const std::string prefix = name.substr(0, dot);
    if (classes.count(prefix) || !declared.insert(prefix).second) continue;
    out += "\n" + prefix + (prefix.find('.') == std::string::npos ? " = " + prefix + " or {}\n" : " = {}\n");
  }
}

void Comment(const std::string& text, std::string& out) {
  if (!text.empty()) out += "---" + text + "\n";
}

void Function(const Entry& e, const std::string& path, std::string& out) {
  out += "\n";
  Comment(e.text, out);
  std::vector<std::string> names;
  // The cleaned names go both into the annotations and into the stub's parameter list, because the
  // language server matches the two by name.
  for (auto& [n, t] : LuaParams(e)) {
    out += "---@param " + n + " " + t + "\n";
    names.push_back(n);
  }
  for (const std::string& r : Results(e.type)) out += "---@return " + r + "\n";
  out += "function " + path + "(" + Joined(names, ", ") + ") end\n";
}

}  // namespace

std::string ApiDefinitions(const std::vector<Entry>& api) {
  // Class names are gathered in a pass of their own, so that a dotted name met before its class
  // already finds that prefix listed as a class.
  std::set<std::string> classes, declared;
  for (const Entry& e : api)
    if (e.kind == K::Class) classes.insert(e.name);
  std::string out =
      "---@meta\n"
      "-- Type definitions of the game's script API for the Lua language server,\n"
      "-- written by `gamehost --api-defs`. Not for running: the host binds these itself.\n";
  // Each class: its head (description, constructors, fields, operators) then its functions.
  for (size_t i = 0; i < api.size();) {
    const Entry& e = api[i];
    if (e.kind == K::Function) {
      Namespaces(e.name, classes, declared, out);
      Function(e, e.name, out);
      ++i;
      continue;
    }
    if (e.kind == K::FreeEnum) {
      Namespaces(e.name, classes, declared, out);
      out += "\n";
      Comment(e.text, out);
      out += "---@enum " + e.name + "\n" + e.name + " = { " + EnumValues(e) + " }\n";
      ++i;
      continue;
    }
    const std::string& cls = e.name;  // a class entry, its members after it
    // The members run from i + 1 up to the next class or the next entry without an owner, and the
    // passes below each walk that range. Since end is at least i + 1, the outer loop moves on even
    // for a class with no members.
    size_t end = i + 1;
    while (end < api.size() && api[end].kind != K::Class && !api[end].owner.empty()) ++end;
    Namespaces(cls, classes, declared, out);
    out += "\n";
    Comment(e.text, out);
    // The overload lines written further down carry no description, so a constructor's text goes
    // into the class description instead, headed by its signature.
    for (size_t m = i + 1; m < end; ++m)  // the constructors' own lines
      if (api[m].kind == K::Ctor && !api[m].text.empty()) out += "---\n---" + cls + Signature(api[m]) + ": " + api[m].text + "\n";
    out += "---@class " + cls + (e.bases.empty() ? "" : " : " + Joined(e.bases, ", ")) + "\n";
    std::string notes;  // metamethods the annotations cannot say
    for (size_t m = i + 1; m < end; ++m) {
      const Entry& x = api[m];
      const std::string text = x.text.empty() ? "" : " " + x.text;
      switch (x.kind) {
        case K::Ctor: out += "---@overload " + FunType(LuaParams(x), cls) + "\n"; break;
        case K::Property:
        case K::StaticProperty:
          out += "---@field " + x.name + " " + LuaType(x.type) + text + (x.kind == K::StaticProperty ? " (static)" : "") +
                 (x.writable ? "" : " (read only)") + "\n";
          break;
        case K::Constant: out += "---@field " + x.name + " " + LuaType(x.type) + text + " (constant)\n"; break;
        case K::Operator: {
          const std::string op = OperatorName(x.name);
          const auto params = LuaParams(x);
          // The annotation has room for one result, so the first is used, and any stands in when
          // the listing gives none.
          const std::string result = Results(x.type).empty() ? "any" : Results(x.type).front();
          // The annotation takes the class as the left operand. In a class V, __mul(a: V, b:
          // number) -> V gives mul(number): V, while a form whose first operand is a number goes
          // to the notes.
          if (!op.empty() && !params.empty() && params[0].second == cls) {
            // Fewer than two parameters also counts as unary, which keeps params[1] from being
            // read past the end.
            const bool unary = op == "unm" || op == "len" || op == "bnot" || params.size() < 2;
            out += "---@operator " + op + (unary ? "" : "(" + params[1].second + ")") + ": " + result + "\n";
          } else {
            notes += "-- " + cls + " " + x.name + Signature(x) + (x.text.empty() ? "" : ": " + x.text) + "\n";
          }
          break;
        }
        default: break;
      }
    }
    // The class annotations above attach to this assignment, so the plain-comment notes wait until
    // after it. Functions and enumerations come later still, because they assign into this table.
    out += cls + " = {}\n" + notes;
    for (size_t m = i + 1; m < end; ++m) {
      const Entry& x = api[m];
      if (x.kind == K::Static) Function(x, cls + "." + x.name, out);
      if (x.kind == K::Method) Function(x, cls + ":" + x.name, out);
      if (x.kind == K::Enum) {
        out += "\n";
        Comment(x.text, out);
        out += "---@enum " + cls + "." + x.name + "\n" + cls + "." + x.name + " = { " + EnumValues(x) + " }\n";
      }
    }
    i = end;
  }
  return out;
}

std::string ApiReference(const std::vector<Entry>& api) {
  // The area is the text before the first dot, so A.B.C falls under A; a name with no dot goes
  // under Globals.
  auto area = [](const std::string& name) {
    const size_t dot = name.find('.');
    return dot == std::string::npos ? std::string("Globals") : name.substr(0, dot);
  };
  auto code = [](const std::string& s) { return "`" + s + "`"; };
  auto said = [](const std::string& text) { return text.empty() ? std::string() : " — " + text; };
  // Each area's text, in the listing's order within it.
  std::map<std::string, std::string> areas;
  std::map<std::string, std::string> loose;  // free functions and enumerations of an area
  for (const Entry& e : api) {
    const std::string access = e.writable ? " (read, write)" : " (read)";
    switch (e.kind) {
      case K::Class:
        areas[area(e.name)] += "\n### " + e.name + (e.bases.empty() ? "" : " : " + Joined(e.bases, ", ")) + "\n\n" +
                               (e.text.empty() ? "" : e.text + "\n\n");
        break;
      case K::Ctor: areas[area(e.owner)] += "- constructor " + code(e.owner + Signature(e)) + said(e.text) + "\n"; break;
      case K::Static: areas[area(e.owner)] += "- static " + code(e.name + Signature(e)) + said(e.text) + "\n"; break;
      case K::StaticProperty:
        areas[area(e.owner)] += "- static property " + code(e.name + ": " + e.type) + access + said(e.text) + "\n";
        break;
      case K::Constant: areas[area(e.owner)] += "- constant " + code(e.name + ": " + e.type) + said(e.text) + "\n"; break;
      case K::Enum:
        areas[area(e.owner)] += "- enumeration " + code(e.name + " { " + EnumValues(e) + " }") + said(e.text) + "\n";
        break;
      case K::Method: areas[area(e.owner)] += "- method " + code(e.name + Signature(e)) + said(e.text) + "\n"; break;
      case K::Property:
        areas[area(e.owner)] += "- property " + code(e.name + ": " + e.type) + access + said(e.text) + "\n";
        break;
      case K::Operator: areas[area(e.owner)] += "- operator " + code(e.name + Signature(e)) + said(e.text) + "\n"; break;
      case K::Function: loose[area(e.name)] += "- function " + code(e.name + Signature(e)) + said(e.text) + "\n"; break;
      case K::FreeEnum:
        loose[area(e.name)] += "- enumeration " + code(e.name + " { " + EnumValues(e) + " }") + said(e.text) + "\n";
        break;
    }
  }
  // Free functions land after the classes of their area, wherever the listing had them; an area
  // with nothing else is created here by operator[].
  for (auto& [a, text] : loose) areas[a] += "\n### " + a + " functions and enumerations\n\n" + text;
  std::string out =
      "# Script API reference\n\n"
      "Every class and member the scripts can reach, with its parameters and a line on each. Generated by\n"
      "`scripts/api-doc.sh` (`gamehost --api-doc`) from the descriptions kept beside the bindings: edit those,\n"
      "not this file. For an editor's completion and checks, `gamehost --api-defs FILE` writes the same as Lua\n"
      "type definitions.\n\nAreas:";
  for (auto& [a, text] : areas) {
    std::string anchor;
    for (char c : a) anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += " [" + a + "](#" + anchor + ")";
  }
  out += "\n";
  for (auto& [a, text] : areas) out += "\n## " + a + "\n" + text;
  return out;
}

int WriteApiFile(bool definitions, const std::string& path) {
  luabind::State vm;
  Core::Bindings::BindScriptApi(vm);
  const std::vector<Entry> api = vm.Api();
  const std::string text = definitions ? ApiDefinitions(api) : ApiReference(api);
  std::ofstream f(path, std::ios::binary);
  f << text;
  // Closing flushes what is still buffered, so the one test after it catches a failed open, a
  // failed write and a full disk alike.
  f.close();
  if (!f) {
    std::fprintf(stderr, "gamehost: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace host
