/*
 * Compares exact output strings from the two quoting functions: oneLine over a table of inputs
 * near the edges of its escaping ranges, shortened at its length limit and past it.
 */
#include "base/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

// The one rule for outside text in a line: printable UTF-8 as it is, every
// control and every byte that is not well-formed UTF-8 escaped.
TEST(QuotingTest, OneLineEscapesControlsAndMalformedUtf8) {
  const struct {
    const char* what;
    std::string text;
    // A malformed sequence comes out as one escape per byte, because oneLine steps on by a single
    // byte after a bad start: in e0 80 af, neither 80 nor af can start a sequence either.
    std::string shown;
  } cases[] = {
      {"a tab", "a\tb", "a\\tb"},
      {"escape and bell", "\x1b]0;x\x07", "\\e]0;x\\x07"},
      {"DEL", "\x7f", "\\x7f"},
      {"the first C1 control, U+0080", "\xc2\x80", "\\xc2\\x80"},
      {"the last C1 control, U+009F", "\xc2\x9f", "\\xc2\\x9f"},
      {"the first printable after them, U+00A0", "\xc2\xa0", "\xc2\xa0"},
      {"an overlong two-byte form", "\xc0\xaf", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"the last before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short", "\xe2\x82", "\\xe2\\x82"},
      {"text", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.text), c.shown) << c.what;
}

TEST(QuotingTest, ShortenedKeepsBothEnds) {
  // 80 bytes is kQuotedBytes itself, the longest value that stays whole.
  EXPECT_EQ(shortened(std::string(80, 'a')), std::string(80, 'a'));
  const std::string longer = std::string(50, 'a') + std::string(50, 'b');
  // Each end keeps (80 - 5) / 2 = 37 bytes, rounded down, so the 100 bytes become 79, not 80.
  EXPECT_EQ(shortened(longer), std::string(37, 'a') + "[...]" + std::string(37, 'b'));
}

}  // namespace
}  // namespace dorvex
