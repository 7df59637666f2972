#include "view/display_codes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "view/view_outputs.h"

namespace dorvex {
namespace {

// The screens in a compact text form: rows of "glyph byte/colour" kept
// apart by '|', screens by "#", so a failing case shows what it read. A
// colour is written fg.bg (and ! when blinking) where it changes.
std::string sketch(const std::string& bytes) {
  std::string out;
  for (const Screen& screen : readDisplayCodes(bytes)) {
    out += "#";
    CellColour current;
    for (const ScreenRow& row : screen.rows) {
      out += "|";
      for (const Cell& cell : row) {
        if (cell.colour != current) {
          out += "{" + std::to_string(cell.colour.foreground) + "." +
                 std::to_string(cell.colour.background) +
                 (cell.colour.blink ? "!" : "") + "}";
          current = cell.colour;
        }
        out.push_back(static_cast<char>(cell.byte));
      }
    }
    for (const std::size_t pause : screen.pausesAfterRows) {
      out += "(more after " + std::to_string(pause) + ")";
    }
  }
  return out;
}

TEST(DisplayCodesTest, ReadsColoursCommandsAndText) {
  const struct {
    std::string bytes;
    std::string screens;
  } cases[] = {
      {"plain", "#|plain"},
      {"@X1Fab", "#|{15.1}ab"},
      {"@x1fab", "#|@x1fab"},            // the X is upper case only
      {"@X1fab@XaB!", "#|{15.1}ab{11.2!}!"},  // either digit case
      {"@X9Eblink", "#|{14.1!}blink"},   // background 8-F blinks
      {"@XG1@X1", "#|@XG1@X1"},          // not two hexadecimal digits
      {"a@b", "#|a@b"},
      {"@", "#|@"},
      {"sysop@home", "#|sysop@home"},
      {"@WHO@ @MOREOFF@@BREAKON@x@MOREON@@BREAKOFF@", "#|@WHO@ x"},
      {"@CLS@one", "#|one"},             // nothing before it: no screen
      {"one@CLS@two", "#|one#|two"},
      {"one@CLS@", "#|one"},
      {"a\r\nb", "#|a|b"},
      {"a\nb", "#|a|b"},
      {"a\r\n\r\nb", "#|a||b"},
      {"abc\rX", "#|Xbc"},               // a lone CR returns to column 1
      {"a\tb", "#|a       b"},
      {std::string("a\0b", 3), "#|a b"},
      {"ab\x1a" "cd", "#|ab"},           // byte 26 ends the display
      {"\x01\x7f\xdb", "#|\x01\x7f\xdb"},
      {"a@MORE@\r\nb", "#|a|b(more after 0)"},
      {"a\r\n@MORE@b", "#|a|b(more after 1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sketch(c.bytes), c.screens) << "bytes: \"" << c.bytes << "\"";
  }
}

TEST(DisplayCodesTest, WrapsAtOnceAfterTheEightiethColumn) {
  // The line end after a full line ends the empty row the wrap began.
  EXPECT_EQ(sketch(std::string(80, 'x') + "\r\ny"), "#|" + std::string(80, 'x') + "||y");
  EXPECT_EQ(sketch(std::string(79, 'x') + "\r\ny"), "#|" + std::string(79, 'x') + "|y");
  EXPECT_EQ(sketch(std::string(80, 'x')), "#|" + std::string(80, 'x'));
  EXPECT_EQ(sketch(std::string(160, 'x') + "\r\n"),
            "#|" + std::string(80, 'x') + "|" + std::string(80, 'x') + "|");
  EXPECT_EQ(sketch(std::string(85, 'x')), "#|" + std::string(80, 'x') + "|xxxxx");
  EXPECT_EQ(sketch(std::string(78, 'x') + "\tz"), "#|" + std::string(78, 'x') + "|z");
}

// Tabs near the last column stop at it: no row holds more than 80 cells,
// and every output takes every row.
TEST(DisplayCodesTest, TabsNeverTakeARowPastTheEightiethColumn) {
  for (const std::string& bytes :
       {std::string(79, 'x') + "\t\t", std::string(78, 'x') + "\t\t\tz", std::string(80, 'x') + "\t",
        std::string(72, 'x') + "\t\t\r\n", std::string("\t").append(12, '\t') + "y"}) {
    const std::vector<Screen> screens = readDisplayCodes(bytes);
    for (const Screen& screen : screens) {
      for (const ScreenRow& row : screen.rows) {
        EXPECT_LE(row.size(), static_cast<std::size_t>(kScreenColumns)) << bytes.size();
      }
    }
    EXPECT_NO_THROW(htmlPage(screens, "t")) << bytes.size();
    EXPECT_NO_THROW(ansiArt(screens)) << bytes.size();
    std::ostringstream shown;
    std::istringstream keys;
    EXPECT_NO_THROW(writeTerminal(screens, shown, false, keys)) << bytes.size();
  }
}

TEST(DisplayCodesTest, StartsLightGreyOnBlack) {
  const std::vector<Screen> screens = readDisplayCodes("a");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].rows[0][0].colour, (CellColour{7, 0, false}));
}

// Keeps what a reader tells, as readDisplayCodes does.
struct Collected : ScreenSink {
  void beginScreen() override { screens.emplace_back(); }
  void row(const ScreenRow& row) override { screens.back().rows.push_back(row); }
  void pause() override { screens.back().pausesAfterRows.push_back(screens.back().rows.size()); }
  std::vector<Screen> screens;
};

TEST(DisplayCodeReaderTest, PartsOfAnySizeGiveTheSameScreens) {
  // Codes, line ends and a wrap that may each be cut between two parts.
  const std::string bytes = "@MORE@@X1Fab\r\ncd\r@BREAKOFF@ef\n@CLS@@X9x" + std::string(85, 'w') +
                            "\t\t@MORE@@CLS@@CLS@g@X0\x1ah";
  const std::vector<Screen> whole = readDisplayCodes(bytes);
  ASSERT_EQ(whole.size(), 3u);
  for (std::size_t part = 1; part <= bytes.size(); ++part) {
    Collected collected;
    DisplayCodeReader reader(collected);
    for (std::size_t at = 0; at < bytes.size(); at += part) {
      reader.read(std::string_view(bytes).substr(at, part));
    }
    reader.finish();
    ASSERT_EQ(collected.screens.size(), whole.size()) << "parts of " << part;
    for (std::size_t s = 0; s < whole.size(); ++s) {
      EXPECT_EQ(collected.screens[s].rows, whole[s].rows) << "parts of " << part;
      EXPECT_EQ(collected.screens[s].pausesAfterRows, whole[s].pausesAfterRows)
          << "parts of " << part;
    }
  }
}

}  // namespace
}  // namespace dorvex
