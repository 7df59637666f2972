/*
 * Compares each bulletin line byte for byte with an expected string spelled out here, then checks
 * its size in bytes and its width on the screen. The expected strings use none of the builders'
 * constants, so a change to a colour or a box character there shows up as a failure. screenColumns
 * does the measuring for all the line tests.
 */
#include "bulletin/bulletin_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "test_helpers.h"

namespace dorvex {
namespace {

using namespace std::string_literals;

std::string times(std::size_t count, char c) { return std::string(count, c); }

// The columns a line takes on the caller's screen: every byte but the CR LF
// and the "@X" colour codes.
std::size_t screenColumns(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The size is tested before the two digits are looked at, so an "@X" at the very end counts as
    // ordinary characters.
    if (line.substr(i, 2) == "@X" && i + 3 < line.size() &&
        std::isxdigit(static_cast<unsigned char>(line[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(line[i + 3]))) {
      // With the loop's own step this skips four bytes, the length of a code.
      i += 3;
    } else if (line[i] != '\r' && line[i] != '\n') {
      ++columns;
    }
  }
  return columns;
}

// The @ after each \xDB also ends the escape, which would otherwise take in any hexadecimal digits
// that follow.
const std::string kLeft = "@X0F\xDB@X07\xDB@X11\xDB";
const std::string kRight = "@X11\xDB@X07\xDB@X08\xDB";

// The lengths cover odd and even remainders: an empty header leaves 75, split 37 and 38, and one
// of 69 leaves 6, split 3 and 3.
TEST(HeaderBarTest, CentresTheHeader) {
  const struct {
    std::string header;
    std::size_t left, right;
  } cases[] = {
      {"", 37, 38},
      {"Busy Areas", 32, 33},
      {times(68, 'h'), 3, 4},
      {times(69, 'h'), 3, 3},
  };
  for (const auto& c : cases) {
    const std::string line = headerBar(c.header);
    EXPECT_EQ(line, "@X0F\xDB@X7F" + times(c.left, '\xDF') + "@X71 " + c.header +
                        " @X7F" + times(c.right, '\xDF') + "@X08\xDB\r\n")
        << c.header.size() << " characters";
    EXPECT_EQ(line.size(), 101u);
    EXPECT_EQ(screenColumns(line), 79u);
  }
}

TEST(HeaderBarTest, DisplayCodesInTheHeaderCountAsCharacters) {
  // All seven bytes count towards the fill, so 68 are left, 34 a side, but only "Hot" shows.
  const std::string line = headerBar("@X1FHot");
  EXPECT_EQ(line.size(), 101u);
  EXPECT_EQ(screenColumns(line), 75u);  // four columns short per code
}

TEST(FrameLinesTest, ColumnHeaderBottomBorderAndCreditLine) {
  const std::string column =
      kLeft + "@X10\xDA@X1F Conference Name @X10" + times(14, '\xC4') +
      "@X19\xBF@X10\xDA@X1F Area @X19\xBF@X10\xDA@X1F Network @X10" +
      times(12, '\xC4') + "@X19\xBF@X10\xDA\xC4@X1F Msgs @X19\xBF" + kRight +
      "\r\n";
  const std::string bottom =
      kLeft + "@X10\xC0@X19" + times(31, '\xC4') + "\xD9" + "@X10\xC0@X19" +
      times(6, '\xC4') + "\xD9" + "@X10\xC0@X19" + times(21, '\xC4') + "\xD9" +
      "@X10\xC0@X19" + times(7, '\xC4') + "\xD9" + kRight + "\r\n";
  const std::string credit = "@X0F\xDB@X78" + times(16, '\xDC') + "@X70 " +
                             creditText() + " @X78" +
                             times(16, '\xDC') + "@X08\xDB\r\n";
  EXPECT_EQ(columnHeader(), column);
  EXPECT_EQ(bottomBorder(), bottom);
  EXPECT_EQ(creditLine(creditText()), credit);
  // The expected strings are measured; the comparisons above carry the sizes over to the built
  // lines.
  EXPECT_EQ(column.size(), 161u);
  EXPECT_EQ(bottom.size(), 137u);
  EXPECT_EQ(credit.size(), 101u);
  for (const std::string& line : {column, bottom, credit}) {
    EXPECT_EQ(screenColumns(line), 79u);
  }
}

TEST(RowLineTest, WritesTheFieldsRawInNameAreaNetworkMsgsOrder) {
  const struct {
    std::string name, network, area, msgs;
  } cases[] = {
      {"General" + times(23, ' '), "Local" + times(15, ' '), "   7", "    5"},
      {times(30, 'N'), times(20, 'W'), "9999", "99999"},  // no blank after a full name
      {times(30, '\0'), times(20, '\0'), times(4, '\0'), times(5, '\0')},
      {"caf\x82 \xff\xfe" + times(23, ' '), "\xb3\xdb" + times(18, ' '), "  12", "  100"},
      {"sysop@home@X1F" + times(16, ' '), "@CLS@" + times(15, ' '), "  12", "  100"},
  };
  for (const auto& c : cases) {
    // The helper takes msgs, name, area, network, while the cases list name, network, area, msgs.
    // All are strings, so a swapped pair would still compile.
    const RankRecord record = testing::rankRecord(c.msgs, c.name, c.area, c.network);
    const std::string line = rowLine(record);
    // The name and network boxes close right after the field; area and msgs have a blank before
    // the closing colour.
    EXPECT_EQ(line, kLeft + "@X10\xB3@X1B " + c.name + "@X19\xB3" +
                        "@X10\xB3@X1B " + c.area + " @X19\xB3" +
                        "@X10\xB3@X1B " + c.network + "@X19\xB3" +
                        "@X10\xB3@X1B " + c.msgs + " @X19\xB3" + kRight + "\r\n")
        << c.name;
    EXPECT_EQ(line.size(), 153u);
    // A colour code inside a name takes no column on the screen.
    const bool holdsCode = c.name.find("@X1F") != std::string::npos;
    // The "@CLS@" in the same case still counts as five columns, since screenColumns skips colour
    // codes alone.
    EXPECT_EQ(screenColumns(line), holdsCode ? 75u : 79u) << c.name;
  }
}

}  // namespace
}  // namespace dorvex
