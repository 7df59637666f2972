/*
 * Checks the column functions at their edges: where the zero byte stands, texts just at and just
 * over the width, and numbers that exactly fill their column or exceed it.
 */
#include "text/text_fields.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(FieldTextTest, StopsAtTheFirstZeroByte) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the zero; a plain literal would end there and hold no zero
  // byte to find.
  EXPECT_EQ(fieldText("General\0junk"s), "General");
  EXPECT_EQ(fieldText("\0General"s), "");
  EXPECT_EQ(fieldText(std::string(40, 'x') + '\0'), std::string(40, 'x'));
  EXPECT_EQ(fieldText("\x82\xff\r\n\x1a\0"s), "\x82\xff\r\n\x1a");
  EXPECT_EQ(fieldText(std::string(41, 'x')), std::nullopt);
}

// At width 30, 30 bytes stay whole, but 31 lose two, one of them to the closing blank.
TEST(FitFieldTest, CutsOrFillsToTheWidth) {
  const struct {
    std::string text;
    std::size_t width;
    std::string fitted;
  } cases[] = {
      {"", 30, std::string(30, ' ')},
      {"General", 30, "General" + std::string(23, ' ')},
      {std::string(30, 'n'), 30, std::string(30, 'n')},
      {std::string(31, 'n'), 30, std::string(29, 'n') + ' '},
      {std::string(40, 'n'), 30, std::string(29, 'n') + ' '},
      {std::string(20, 'w'), 20, std::string(20, 'w')},
      {std::string(25, 'w'), 20, std::string(19, 'w') + ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitField(c.text, c.width), c.fitted)
        << "text of " << c.text.size() << " to " << c.width;
  }
}

TEST(NumberColumnsTest, AlignWithoutEverCutting) {
  EXPECT_EQ(rightAlign(7, 4), "   7");
  EXPECT_EQ(rightAlign(0, 5), "    0");
  EXPECT_EQ(rightAlign(99999, 5), "99999");
  EXPECT_EQ(rightAlign(100000, 5), std::nullopt);
  EXPECT_EQ(rightAlign(10000, 4), std::nullopt);
  // This is 2 to the 32nd: cut to 32 bits it would become 0 and wrongly fit.
  EXPECT_EQ(rightAlign(4294967296, 5), std::nullopt);
  EXPECT_EQ(zeroPad(7, 4), "0007");
  EXPECT_EQ(zeroPad(1234, 4), "1234");
  EXPECT_EQ(zeroPad(0, 4), "0000");
  EXPECT_EQ(zeroPad(10000, 4), std::nullopt);
}

}  // namespace
}  // namespace dorvex
