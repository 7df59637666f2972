#pragma once

// The known word nearest a mistyped one, for "did you mean --history?".

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace dorvex {

// The number of single-character edits (a character put in, taken out,
// replaced, or two neighbours swapped) that make `a` into `b`.
inline std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back, one back, this one.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

// The word of `known` nearest `word`, when it is near enough to be what was
// meant: at most two edits, and fewer than half of the word's characters
// (the first of equally near ones); nothing otherwise.
inline std::optional<std::string_view> nearestWord(std::string_view word,
                                                   std::initializer_list<std::string_view> known) {
  std::optional<std::string_view> nearest;
  std::size_t nearestDistance = 3;
  for (const std::string_view candidate : known) {
    const std::size_t distance = editDistance(word, candidate);
    if (distance < nearestDistance && distance * 2 < candidate.size()) {
      nearest = candidate;
      nearestDistance = distance;
    }
  }
  return nearest;
}

}  // namespace dorvex
