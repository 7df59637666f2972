#pragma once

// A number that orders byte strings as memcmp does, as far as their first 8
// bytes go: a sort compares these numbers and only compares the strings
// themselves where the numbers are equal.

#include <cstddef>
#include <cstdint>

namespace dorvex {

// The first 8 bytes of the `size` bytes at `bytes`, the first the highest,
// zero bytes past the end. Two strings whose heads differ order as their
// heads; a string ordered before another with the same head is ordered so
// by its later bytes (or is shorter, where zero bytes cannot occur).
inline std::uint64_t orderingHead(const char* bytes, std::size_t size) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    head = head << 8 | (i < size ? static_cast<unsigned char>(bytes[i]) : 0u);
  }
  return head;
}

}  // namespace dorvex
