// The API listing (gamehost --api): every bound class and member, with the
// names of its parameters and a line on each from the tables beside the
// bindings.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/lua/state.h"

namespace luabind {

namespace {

// Unpacks one level: f runs for each candidate of an overload set, in order, or once for c itself
// when it stands alone.
void Candidates(Callable* c, const std::function<void(Callable*)>& f) {
  if (auto* o = dynamic_cast<OverloadSet*>(c)) {
    for (Callable* x : o->candidates) f(x);
  } else {
    f(c);
  }
}

std::string EnumText(const std::vector<std::pair<std::string, long long>>& v) {
  std::string s;
  for (auto& [k, n] : v) s += (s.empty() ? "" : ", ") + k + " = " + std::to_string(n);
  return "{ " + s + " }";
}

std::string Trim(std::string_view s) {
  // Only spaces and tabs count as blank. When nothing else is in s, a is npos and the length below
  // is never computed.
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> out;
  // A blank list has no items, so "()" yields zero names and not one empty name. Past this point
  // an empty item is kept: "a,,b" gives three.
  if (Trim(s).empty()) return out;
  for (size_t from = 0;;) {
    const size_t comma = s.find(',', from);
    out.push_back(Trim(s.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
    if (comma == std::string_view::npos) return out;
    from = comma + 1;
  }
}

}  // namespace

void State::Document(std::string_view table) {
  // The entry that indented lines extend. Blank lines and comments leave it alone, so a text may
  // go on after them.
  Doc* last = nullptr;
  for (size_t from = 0; from < table.size();) {
    size_t end = table.find('\n', from);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view raw = table.substr(from, end - from);
    from = end + 1;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // The indent is tested on raw because line has already lost it. raw cannot be empty here,
    // since line is not.
    if (raw[0] == ' ' || raw[0] == '\t') {  // the text goes on
      if (last) last->text += " " + line;
      else docErrors_.push_back("a continued line with nothing before it: " + line);
      continue;
    }
    const size_t dash = line.find(" -- ");
    // This parenthesis may belong to the description, so it counts as a parameter list only when
    // it comes before the dash.
    const size_t paren = line.find('(');
    Doc d;
    std::string path = Trim(line.substr(0, std::min(dash, paren)));
    // The dash is tested first because the brace search starts from it. A blank inside the path is
    // refused too, which catches text written before the separator.
    if (dash == std::string::npos || path.empty() || path.find_first_of(" {}") != std::string::npos ||
        line.find_first_of("{}", dash) != std::string::npos) {
      docErrors_.push_back("not \"Path[(names)] -- text\" (braces are not allowed): " + line);
      // Forgetting the last entry keeps the indented lines after a refused one from being added to
      // the entry before it; they are reported as well.
      last = nullptr;
      continue;
    }
    // For "Vec.Dot(a, b) -- text" paren is 7, close 12 and dash 13: the path is the first 7
    // characters, the names come from the 4 after the parenthesis, and the text starts at 17.
    if (paren < dash) {
      const size_t close = line.find(')', paren);
      if (close == std::string::npos || close > dash) {
        docErrors_.push_back("unclosed parameter list: " + line);
        last = nullptr;
        continue;
      }
      // Set even for "()", which tells a line for an overload without parameters from a line with
      // no list at all.
      d.named = true;
      d.params = SplitList(std::string_view(line).substr(paren + 1, close - paren - 1));
    }
    d.text = Trim(line.substr(dash + 4));
    // Lines of one path pile up in table order. Listing relies on that order to pair them with
    // overloads of equal parameter count.
    auto& list = docs_[path];
    list.push_back(std::move(d));
    // Taken after the push, since growing the list may move its entries.
    last = &list.back();
  }
}

std::vector<std::string> State::DocProblems() const {
  std::vector<std::string> problems = docErrors_;
  // The entries are thrown away; the listing is built only for what it reports on the way.
  Listing(&problems);
  return problems;
}

namespace {

// The listing's line of an entry, without its description.
std::string Line(const ApiEntry& e) {
  using K = ApiEntry::Kind;
  // An unnamed parameter shows its type alone: {a, X} and {"", Y} with result Z read "(a: X, Y) ->
  // Z". An empty type drops the arrow.
  auto signature = [&] {
    std::string params;
    for (size_t i = 0; i < e.params.size(); ++i)
      params += (i ? ", " : "") + (e.params[i].first.empty() ? std::string() : e.params[i].first + ": ") +
                e.params[i].second;
    return "(" + params + ")" + (e.type.empty() ? "" : " -> " + e.type);
  };
  const std::string access = e.writable ? " (read, write)" : " (read)";
  switch (e.kind) {
    case K::Class: {
      std::string head = "class " + e.name;
      for (size_t i = 0; i < e.bases.size(); ++i) head += (i ? ", " : " : ") + e.bases[i];
      return head;
    }
    case K::Ctor: return e.owner + " ctor " + signature();
    case K::Static: return e.owner + " static " + e.name + signature();
    case K::StaticProperty: return e.owner + " static property " + e.name + ": " + e.type + access;
    case K::Constant: return e.owner + " constant " + e.name + ": " + e.type;
    case K::Enum: return e.owner + " enum " + e.name + " " + EnumText(e.values);
    case K::Method: return e.owner + " method " + e.name + signature();
    case K::Property: return e.owner + " property " + e.name + ": " + e.type + access;
    case K::Operator: return e.owner + " operator " + e.name + signature();
    case K::Function: return "function " + e.name + signature();
    case K::FreeEnum: return "enum " + e.name + " " + EnumText(e.values);
  }
  return {};
}

}  // namespace

std::vector<std::string> State::ApiLines() const {
  std::vector<std::string> out;
  for (const ApiEntry& e : Listing(nullptr)) out.push_back(Line(e) + (e.text.empty() ? "" : "  -- " + e.text));
  return out;
}

// Builds classes by name, each with its members grouped by kind, then free functions and free
// enums. Undescribed entries are still listed; they are only reported when problems is not null.
std::vector<ApiEntry> State::Listing(std::vector<std::string>* problems) const {
  using K = ApiEntry::Kind;
  auto entry = [](K kind, const std::string& owner, const std::string& name, std::string type = {}) {
    ApiEntry e;
    e.kind = kind, e.owner = owner, e.name = name, e.type = std::move(type);
    return e;
  };
  auto property = [&](K kind, const std::string& owner, const std::string& name, Callable* get, bool writable) {
    ApiEntry e = entry(kind, owner, name, get->Result());
    e.writable = writable;
    return e;
  };
  auto enumeration = [&](K kind, const std::string& owner, const std::string& name,
                         const std::vector<std::pair<std::string, long long>>& values) {
    ApiEntry e = entry(kind, owner, name);
    e.values = values;
    return e;
  };
  // Holds addresses of entries inside docs_, which stay valid because nothing here changes docs_.
  std::set<const Doc*> used;
  auto report = [&](const std::string& p) {
    if (problems) problems->push_back(p);
  };
  // The lines of a member: its record's own, else the first base's that has them.
  std::function<const std::vector<Doc>*(const ClassRecord*, const std::string&)> find =
      [&](const ClassRecord* r, const std::string& member) -> const std::vector<Doc>* {
    // Finish copies base methods, getters, setters and operators into the derived record, so an
    // inherited member is listed under the derived class too. Going on to the bases lets one
    // "Base.Member" line describe it everywhere; a line for the derived class wins.
    if (auto it = docs_.find(member.empty() ? r->name : r->name + "." + member); it != docs_.end()) return &it->second;
    for (const ClassInfo* b : r->bases)
      if (const ClassRecord* br = FindRecord(b))
        if (const std::vector<Doc>* d = find(br, member)) return d;
    return nullptr;
  };
  std::vector<ApiEntry> out;
  // Adds an entry described by the lines found (the first without names), or reports it.
  auto add = [&](ApiEntry e, const std::vector<Doc>* docs) {
    if (!docs || docs->empty()) {
      report("no description: " + Line(e));
    } else {
      // A class shares its path with its constructor, so the line without names is taken for the
      // class, and the first line only if there is none.
      const Doc* d = &docs->front();
      for (const Doc& x : *docs)
        if (!x.named) {
          d = &x;
          break;
        }
      used.insert(d);
      e.text = d->text;
    }
    out.push_back(std::move(e));
  };
  // An entry for each overload of a callable, its parameters named by the
  // line of its count (the n-th overload of a count, the n-th such line).
  auto callables = [&](K kind, const std::string& owner, const std::string& name, Callable* c,
                       const std::vector<Doc>* docs) {
    // Overloads seen so far, by parameter count.
    std::map<size_t, size_t> seenOfCount;
    Candidates(c, [&](Callable* x) {
      std::vector<std::string> types = SplitList(x->Params());
      const Doc* d = nullptr;
      size_t nth = seenOfCount[types.size()]++;
      if (docs)
        for (const Doc& e : *docs)
          if (e.named && e.params.size() == types.size() && nth-- == 0) {
            d = &e;
            break;
          }
      // With no line of the right count the first one still supplies the text; its names are left
      // out below unless their number fits.
      if (!d && docs && !docs->empty()) d = &docs->front();
      ApiEntry e = entry(kind, owner, name);
      const bool named = d && d->named && d->params.size() == types.size();
      for (size_t i = 0; i < types.size(); ++i) e.params.emplace_back(named ? d->params[i] : std::string(), types[i]);
      // A constructor gets no result type, so its line ends after the parameters.
      if (kind != K::Ctor) e.type = x->Result();
      if (!d) {
        report("no description: " + Line(e));
      } else {
        if (!types.empty() && !named) report("parameters without names: " + Line(e));
        used.insert(d);
        e.text = d->text;
      }
      out.push_back(std::move(e));
    });
  };

  std::vector<const ClassRecord*> sorted;
  for (auto& r : records_) sorted.push_back(r.get());
  // Sorting makes the output independent of the order in records_.
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  for (const ClassRecord* r : sorted) {
    const std::string& c = r->name;
    ApiEntry head = entry(K::Class, "", c);
    for (const ClassInfo* b : r->bases) head.bases.push_back(b->name);
    const auto it = docs_.find(c);
    const std::vector<Doc>* own = it == docs_.end() ? nullptr : &it->second;
    add(head, own);
    // Constructors read the class's own lines, not those of a base: "Name(a, b) -- text" describes
    // the one with two parameters.
    if (r->ctor) callables(K::Ctor, c, "", r->ctor, own);
    for (auto& [n, f] : r->statics) callables(K::Static, c, n, f, find(r, n));
    // A property counts as writable when a setter is registered under the same name.
    for (auto& [n, f] : r->staticGetters)
      add(property(K::StaticProperty, c, n, f, r->staticSetters.count(n) > 0), find(r, n));
    for (auto& [n, t] : r->constants) add(entry(K::Constant, c, n, t), find(r, n));
    for (auto& [n, v] : r->enums) add(enumeration(K::Enum, c, n, v), find(r, n));
    for (auto& [n, f] : r->methods) callables(K::Method, c, n, f, find(r, n));
    for (auto& [n, f] : r->getters)
      add(property(K::Property, c, n, f, r->setters.count(n) > 0), find(r, n));
    for (auto& [n, f] : r->metas) callables(K::Operator, c, n, f, find(r, n));
  }
  for (auto& [n, f] : freeFunctions) {
    // Free functions and enums are looked up by their full path, with no bases to fall back on.
    auto it = docs_.find(n);
    callables(K::Function, "", n, f, it == docs_.end() ? nullptr : &it->second);
  }
  for (auto& [n, v] : freeEnums) {
    auto it = docs_.find(n);
    add(enumeration(K::FreeEnum, "", n, v), it == docs_.end() ? nullptr : &it->second);
  }
  // Has to come last, when every entry has marked the line it took. What remains is, for example,
  // a misspelt path.
  for (auto& [path, list] : docs_)
    for (const Doc& d : list)
      if (!used.count(&d)) report("described but not listed (or a parameter count no overload has): " + path);
  return out;
}

}  // namespace luabind
