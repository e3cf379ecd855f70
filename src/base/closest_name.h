// "Did you mean" hints: the known name closest to one that found nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

// The candidate fewest single-character edits (insert, delete, replace, swap
// of two neighbours) away from `name`, when within a third of its length
// (at least one edit); a candidate differing in case alone comes first. The
// first of equally close candidates; none when nothing is near or `name`
// itself is a candidate.
std::optional<std::string> ClosestName(std::string_view name, const std::vector<std::string>& candidates);

// "; did you mean X?" with the closest candidate, or "" when none is near.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace Core
