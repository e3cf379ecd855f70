/*
 * Logs why a lookup by name found nothing, adding a suggestion drawn from names that do exist. The
 * functions that take a manager or record inspect it to choose the message, and all messages pass
 * through Warn, which shares one process-wide set of keys to drop repeats. NoTemplate hands over
 * to NothingFor when the record itself is missing or has no path.
 */
#include "res/name_hints.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "base/closest_name.h"
#include "base/log.h"
#include "res/res_manager.h"

namespace Core::NameHints {

namespace {

// Each warning once per process, by its call and name.
bool FirstTime(const std::string& key) {
  static std::mutex mu;
  static std::set<std::string> seen;
  std::lock_guard lk(mu);
  return seen.insert(key).second;
}

void Warn(const char* fn, const std::string& name, const std::string& text) {
  // The text is not part of the key: a name first reported as not listed is not reported again by
  // the same call when the reason changes.
  if (FirstTime(std::string(fn) + '\n' + name)) Log::WarningLog(std::string(fn) + ": " + text);
}

// Takes the suffix off first, then a leading bracketed part: "[en]ui/main.ab" becomes "ui/main".
// An opening bracket that is never closed stays.
std::string Logical(std::string name) {
  if (name.ends_with(".ab")) name.resize(name.size() - 3);
  if (!name.empty() && name[0] == '[')
    if (size_t close = name.find(']'); close != std::string::npos) name.erase(0, close + 1);
  return name;
}

}  // namespace

std::vector<std::string> ListedNames(const ResManager& m) {
  std::set<std::string> names;
  auto add = [&](const std::vector<ResRef>& list) {
    for (const ResRef& r : list)
      if (r && r->Name()) names.insert(Logical(*r->Name()));
  };
  add(m.ResourceList());
  if (m.GameResourceList()) add(*m.GameResourceList());
  return {names.begin(), names.end()};
}

void NothingFor(const ResManager& m, const char* fn, const std::string& name, bool wantFile) {
  ResRef r = m.GetResource(name, std::nullopt);
  // The record must be known to exist before the tests below read it; when none of them applies,
  // nothing is logged.
  if (!r) return Warn(fn, name, "no resource " + name + " is listed" + DidYouMean(name, ListedNames(m)));
  if (wantFile && (r->ResType() == GameResType::Bundle || r->ResType() == GameResType::EditorRes))
    return Warn(fn, name, name + " is a bundle, not a file: load it with LoadResource");
  if (r->Path().empty()) return Warn(fn, name, name + " is listed, but its file is in no content location");
}

void NoObject(const ReferencedResource& r, const std::string& name, const std::string& typeName) {
  std::vector<std::string> names;
  if (const auto& all = r.AllObjects())
    for (const auto& h : *all)
      if (engine::Object* o = h.Get(); o && (typeName.empty() || o->TypeName() == typeName)) names.push_back(o->Name());
  const std::string where = Logical(r.Name().value_or(""));
  const std::string what = typeName.empty() ? "object" : typeName;
  // The key holds the record, object and type names, so the same object missing from two bundles
  // is reported for each.
  Warn("GetObject", where + '\n' + name + '\n' + typeName,
       "no " + what + " " + name + " in " + where + DidYouMean(name, names));
}

void NoTemplate(const ResManager& m, const char* fn, const std::string& path) {
  ResRef r = m.GetResource(path, std::nullopt);
  if (!r || r->Path().empty()) return NothingFor(m, fn, path, false);
  Warn(fn, path, path + " holds no template named " + r->PureName().value_or("") +
                     " (a bundle's template is named after its bundle)");
}

void NoFileAt(const char* fn, const std::string& path) {
  Warn(fn, path, "no file at " + (path.empty() ? std::string("the empty path") : path));
}

}  // namespace Core::NameHints
