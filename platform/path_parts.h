#pragma once
// Host path texts as lists of names, for the hosts that walk paths one component at a time.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kav::platform::pathparts {

// The names between the "/" of a path; empty ones (doubled, leading or trailing "/") dropped.
inline std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    const auto j = std::min(path.find('/', i), path.size());
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// The rest of parts after prefix, when parts start with it.
inline std::optional<std::vector<std::string>> After(const std::vector<std::string>& parts,
                                                     const std::vector<std::string>& prefix) {
  if (parts.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), parts.begin())) return std::nullopt;
  return std::vector<std::string>(parts.begin() + static_cast<std::ptrdiff_t>(prefix.size()), parts.end());
}

}  // namespace kav::platform::pathparts
