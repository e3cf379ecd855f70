/*
 * Finds the known name nearest to a mistyped one by edit distance, ignoring case. ClosestName
 * derives the edit limit from the name's length and runs Distance on the candidates until one
 * equals the name; DidYouMean wraps the answer as message text.
 */
#include "base/closest_name.h"

#include <algorithm>
#include <cctype>

namespace Core {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between a and b (optimal string alignment), compared without case;
// gives up (answers limit + 1) once every path exceeds `limit`.
size_t Distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  // The distance is never below the difference in length, so such pairs skip the table.
  if ((n > m ? n - m : m - n) > limit) return limit + 1;
  std::vector<size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (size_t j = 0; j <= m; ++j) prev[j] = j;
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    size_t best = cur[0];
    for (size_t j = 1; j <= m; ++j) {
      const size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
      best = std::min(best, cur[j]);
    }
    // Later rows can't come back under the limit: even a swap, which reaches two rows up, adds an
    // edit that takes it past.
    if (best > limit) return limit + 1;
    std::swap(prev2, prev);
    std::swap(prev, cur);
  }
  return prev[m];
}

}  // namespace

std::optional<std::string> ClosestName(std::string_view name, const std::vector<std::string>& candidates) {
  // A 4-letter name allows 1 edit, a 9-letter name 3.
  const size_t limit = std::max<size_t>(1, name.size() / 3);
  const std::string* best = nullptr;
  size_t bestDistance = limit + 1;
  bool bestCaseOnly = false;
  for (const std::string& c : candidates) {
    if (c == name) return std::nullopt;
    const size_t d = Distance(name, c, limit);
    const bool caseOnly = d == 0;
    if (d > limit) continue;
    if (!best || (caseOnly && !bestCaseOnly) || (caseOnly == bestCaseOnly && d < bestDistance)) {
      best = &c;
      bestDistance = d;
      bestCaseOnly = caseOnly;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates) {
  auto near = ClosestName(name, candidates);
  return near ? "; did you mean " + *near + "?" : std::string();
}

}  // namespace Core
