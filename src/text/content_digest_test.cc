#include "text/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace dorvex {
namespace {

ContentDigest digestOf(const std::string& bytes, std::size_t part) {
  ContentDigest digest;
  for (std::size_t at = 0; at < bytes.size(); at += part) {
    digest.add(bytes.data() + at, std::min(part, bytes.size() - at));
  }
  return digest;
}

TEST(ContentDigestTest, SameBytesInAnyPartsGiveTheSameDigestAndOthersDoNot) {
  const std::string bytes =
      "  123 General conference            1\r\n  456 Local conference              1\r\n"
      "and 23 bytes more here.";
  const ContentDigest whole = digestOf(bytes, bytes.size());
  for (std::size_t part = 1; part <= bytes.size(); ++part) {
    EXPECT_TRUE(digestOf(bytes, part) == whole) << "parts of " << part;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_FALSE(digestOf(changed, 7) == whole) << "byte " << at;
  }
  // Words in another order: beside each other, and a block apart.
  for (const std::ptrdiff_t other : {8, 32}) {
    std::string swapped = bytes;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + other);
    EXPECT_FALSE(digestOf(swapped, 3) == whole) << "word 0 and the one at " << other;
  }
  // Zero bytes at the end still count: a file cut short or grown by zeros.
  EXPECT_FALSE(digestOf(bytes + std::string(1, '\0'), 5) == whole);
  EXPECT_FALSE(digestOf(bytes.substr(0, bytes.size() - 1), 5) == whole);
}

}  // namespace
}  // namespace dorvex
