#pragma once

// The whole numbers the programs' options take (--since, --top, --days).

#include <cstdint>
#include <optional>
#include <string_view>

namespace dorvex {

// `text` as a whole number from 1 to `most`: decimal digits alone, no sign
// and no blank; nothing for anything else.
// REQUIRES: most < 10^18.
inline std::optional<std::uint64_t> wholeNumberOf(std::string_view text, std::uint64_t most) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value < 1 || value > most) return std::nullopt;
  return value;
}

}  // namespace dorvex
