// Matching a name against a wildcard mask: "*" stands for any run of characters, "?"
// for one. The folder listing of the operating system and the container's directory
// search share it, each with its own rule for when two characters are the same.
#pragma once

#include <string_view>

namespace ferrox {

// Greedy matching with a return point at the last "*": the same answers as trying every
// position for each "*", without the exponential cost. A "*" in the mask is always a
// wildcard, even where the name holds a "*" too.
template <typename SameChar>
bool MatchesWildcardMask(std::string_view name, std::string_view mask, SameChar sameChar) {
  size_t n = 0, m = 0;
  size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || sameChar(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

inline bool MatchesWildcardMask(std::string_view name, std::string_view mask) {
  return MatchesWildcardMask(name, mask, [](char a, char b) { return a == b; });
}

}  // namespace ferrox
