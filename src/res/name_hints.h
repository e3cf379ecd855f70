// Warnings for names that find nothing: a script asks for a resource, an
// object of a bundle or a template that is not there, and the call answers
// null as it always has; the log says once per name what was missing and,
// when a listed name is near, which one was probably meant.
#pragma once

#include <string>
#include <vector>

#include "res/referenced_resource.h"

namespace Core {

class ResManager;

namespace NameHints {

// The logical names the loaded manifests list: ".ab" and a "[lan]" prefix
// taken off, sorted, each once.
std::vector<std::string> ListedNames(const ResManager& m);

// After a by-name call of `fn` found nothing for `name`: says why (not
// listed, listed but in no content location, or, with `wantFile`, a bundle
// where a plain file was asked for), once per call and name.
void NothingFor(const ResManager& m, const char* fn, const std::string& name, bool wantFile);

// After GetObject found no object `name` (of `typeName`, when not empty) in
// the record.
void NoObject(const ReferencedResource& r, const std::string& name, const std::string& typeName);

// After CreateFromPrefab (or the template pool) made no instance of `path`.
void NoTemplate(const ResManager& m, const char* fn, const std::string& path);

// After a read by path found no file.
void NoFileAt(const char* fn, const std::string& path);

}  // namespace NameHints
}  // namespace Core
