// The API listing (gamehost --api): every bound class and member, with the
// names of its parameters and a line on each from the tables beside the
// bindings.
#include <algorithm>
#include <functional>
#include <set>

#include "platform/lua/state.h"

namespace luabind {

namespace {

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
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
}

std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> out;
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
  Doc* last = nullptr;
  for (size_t from = 0; from < table.size();) {
    size_t end = table.find('\n', from);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view raw = table.substr(from, end - from);
    from = end + 1;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (raw[0] == ' ' || raw[0] == '\t') {  // the text goes on
      if (last) last->text += " " + line;
      else docErrors_.push_back("a continued line with nothing before it: " + line);
      continue;
    }
    const size_t dash = line.find(" -- ");
    const size_t paren = line.find('(');
    Doc d;
    std::string path = Trim(line.substr(0, std::min(dash, paren)));
    if (dash == std::string::npos || path.empty() || path.find_first_of(" {}") != std::string::npos ||
        line.find_first_of("{}", dash) != std::string::npos) {
      docErrors_.push_back("not \"Path[(names)] -- text\" (braces are not allowed): " + line);
      last = nullptr;
      continue;
    }
    if (paren < dash) {
      const size_t close = line.find(')', paren);
      if (close == std::string::npos || close > dash) {
        docErrors_.push_back("unclosed parameter list: " + line);
        last = nullptr;
        continue;
      }
      d.named = true;
      d.params = SplitList(std::string_view(line).substr(paren + 1, close - paren - 1));
    }
    d.text = Trim(line.substr(dash + 4));
    auto& list = docs_[path];
    list.push_back(std::move(d));
    last = &list.back();
  }
}

std::vector<std::string> State::DocProblems() const {
  std::vector<std::string> problems = docErrors_;
  Listing(&problems);
  return problems;
}

std::vector<std::string> State::Listing(std::vector<std::string>* problems) const {
  std::set<const Doc*> used;
  auto report = [&](const std::string& p) {
    if (problems) problems->push_back(p);
  };
  // The lines of a member: its record's own, else the first base's that has them.
  std::function<const std::vector<Doc>*(const ClassRecord*, const std::string&)> find =
      [&](const ClassRecord* r, const std::string& member) -> const std::vector<Doc>* {
    if (auto it = docs_.find(member.empty() ? r->name : r->name + "." + member); it != docs_.end()) return &it->second;
    for (const ClassInfo* b : r->bases)
      if (const ClassRecord* br = FindRecord(b))
        if (const std::vector<Doc>* d = find(br, member)) return d;
    return nullptr;
  };
  // "  -- text" of the lines found, or nothing (reported).
  auto text = [&](const std::vector<Doc>* docs, const std::string& line) -> std::string {
    if (!docs || docs->empty()) {
      report("no description: " + line);
      return {};
    }
    const Doc* d = &docs->front();
    for (const Doc& x : *docs)
      if (!x.named) {
        d = &x;
        break;
      }
    used.insert(d);
    return "  -- " + d->text;
  };
  // The signature of each overload of a callable, its parameters named by
  // the line of its count (the n-th overload of a count, the n-th such line).
  auto callables = [&](Callable* c, const std::vector<Doc>* docs, const std::string& head,
                       std::vector<std::string>& out, bool ctor = false) {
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
      if (!d && docs && !docs->empty()) d = &docs->front();
      std::string params;
      const bool named = d && d->named && d->params.size() == types.size();
      for (size_t i = 0; i < types.size(); ++i)
        params += (i ? ", " : "") + (named ? d->params[i] + ": " : std::string()) + types[i];
      const std::string r = ctor ? std::string() : x->Result();
      std::string line = head + "(" + params + ")" + (r.empty() ? "" : " -> " + r);
      if (!d) {
        report("no description: " + line);
      } else {
        if (!types.empty() && !named) report("parameters without names: " + line);
        used.insert(d);
        line += "  -- " + d->text;
      }
      out.push_back(line);
    });
  };

  std::vector<const ClassRecord*> sorted;
  for (auto& r : records_) sorted.push_back(r.get());
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::vector<std::string> out;
  for (const ClassRecord* r : sorted) {
    std::string head = "class " + r->name;
    for (size_t i = 0; i < r->bases.size(); ++i) head += (i ? ", " : " : ") + r->bases[i]->name;
    const auto it = docs_.find(r->name);
    const std::vector<Doc>* own = it == docs_.end() ? nullptr : &it->second;
    out.push_back(head + text(own, head));
    if (r->ctor) callables(r->ctor, own, r->name + " ctor ", out, true);
    for (auto& [n, c] : r->statics) callables(c, find(r, n), r->name + " static " + n, out);
    for (auto& [n, c] : r->staticGetters) {
      std::string line = r->name + " static property " + n + ": " + c->Result() +
                         (r->staticSetters.count(n) ? " (read, write)" : " (read)");
      out.push_back(line + text(find(r, n), line));
    }
    for (auto& [n, t] : r->constants) {
      std::string line = r->name + " constant " + n + ": " + t;
      out.push_back(line + text(find(r, n), line));
    }
    for (auto& [n, v] : r->enums) {
      std::string line = r->name + " enum " + n + " " + EnumText(v);
      out.push_back(line + text(find(r, n), line));
    }
    for (auto& [n, c] : r->methods) callables(c, find(r, n), r->name + " method " + n, out);
    for (auto& [n, c] : r->getters) {
      std::string line =
          r->name + " property " + n + ": " + c->Result() + (r->setters.count(n) ? " (read, write)" : " (read)");
      out.push_back(line + text(find(r, n), line));
    }
    for (auto& [n, c] : r->metas) callables(c, find(r, n), r->name + " operator " + n, out);
  }
  for (auto& [n, c] : freeFunctions) {
    auto it = docs_.find(n);
    callables(c, it == docs_.end() ? nullptr : &it->second, "function " + n, out);
  }
  for (auto& [n, v] : freeEnums) {
    auto it = docs_.find(n);
    std::string line = "enum " + n + " " + EnumText(v);
    out.push_back(line + text(it == docs_.end() ? nullptr : &it->second, line));
  }
  for (auto& [path, list] : docs_)
    for (const Doc& d : list)
      if (!used.count(&d)) report("described but not listed (or a parameter count no overload has): " + path);
  return out;
}

}  // namespace luabind
