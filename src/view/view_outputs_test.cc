#include "view/view_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "board_fixture.h"
#include "test_helpers.h"
#include "text/cp437.h"
#include "view/png_output.h"

namespace dorvex {
namespace {

TEST(TerminalOutputTest, OneBulletinLine) {
  std::ostringstream out;
  std::istringstream in;
  writeTerminal(readDisplayCodes("@X0F\xdb@X1B Main\r\n"), out, false, in);
  EXPECT_EQ(out.str(), "\x1b[0;97;40m\u2588\x1b[0;96;44m Main\x1b[0m\n");
}

TEST(TerminalOutputTest, ScreensAndPausesOnATerminalOrNot) {
  const std::vector<Screen> screens = readDisplayCodes("a\r\n@MORE@@CLS@b");
  std::ostringstream log;
  std::istringstream noInput;
  writeTerminal(screens, log, false, noInput);
  EXPECT_EQ(log.str(), "\x1b[0;37;40ma\x1b[0m\n\n\x1b[0;37;40mb\x1b[0m\n");

  // One key goes on: Enter, space or the end of the input; others pass.
  for (const char* keys : {"\n", " ", "x\r", ""}) {
    std::ostringstream terminal;
    std::istringstream enter(keys);
    writeTerminal(screens, terminal, true, enter);
    EXPECT_EQ(terminal.str(),
              "\x1b[2J\x1b[H\x1b[0;37;40ma\x1b[0m\n-- more: Enter or space goes on, q ends --"
              "\r\x1b[K\x1b[2J\x1b[H\x1b[0;37;40mb\x1b[0m\n")
        << keys;
    EXPECT_TRUE(enter.eof() || enter.peek() == EOF) << keys;
  }
  // q or Esc ends the showing there.
  for (const char* keys : {"q", "\x1b"}) {
    std::ostringstream terminal;
    std::istringstream quit(keys);
    EXPECT_THROW(writeTerminal(screens, terminal, true, quit), StopShowing);
    EXPECT_EQ(terminal.str().find("\x1b[0;37;40mb"), std::string::npos);
  }
}

TEST(HtmlOutputTest, EscapesNamesAndTitle) {
  const std::string page =
      htmlPage(readDisplayCodes("@X1B<b>&\"'@X9F!"), "a<b>.BBS");
  EXPECT_NE(page.find("<title>a&lt;b&gt;.BBS</title>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"f11 b1\">&lt;b&gt;&amp;&quot;&#39;</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<span class=\"f15 b1 k\">!</span>"), std::string::npos);
  EXPECT_NE(page.find("prefers-reduced-motion: reduce"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // The row is filled to 80 columns.
  EXPECT_NE(page.find("</span>" + std::string(80 - 7, ' ') + "\n</pre>"),
            std::string::npos);
}

TEST(AnsiArtTest, CodePageBytesColoursAndLineEnds) {
  // The colour holds across lines and screens until it is changed.
  EXPECT_EQ(ansiArt(readDisplayCodes("@X1E\xdb\x1b" "a\r\nb@CLS@@X07c")),
            "\x1b[0m\x1b[0;1;33;44m\xdb\x11" "a\x1b[0m\r\n\x1b[0;1;33;44mb\x1b[0m\r\n"
            "\x1b[2J\x1b[H\x1b[0m\x1b[0;37;40mc\x1b[0m\r\n");
  // A full row wraps by itself.
  EXPECT_EQ(ansiArt(readDisplayCodes(std::string(80, 'x'))),
            "\x1b[0m\x1b[0;37;40m" + std::string(80, 'x') + "\x1b[0m");
}

// The width and height of a PNG picture, from its header chunk.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
  const auto at = [&png](std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<unsigned char>(png[offset + i]);
    }
    return value;
  };
  EXPECT_EQ(png.substr(1, 3), "PNG");
  return {at(16), at(20)};
}

TEST(PngOutputTest, OnePictureAScreenEightyColumnsWide) {
  if (!pngOutputAvailable()) GTEST_SKIP() << "this build has no libansilove";
  testing::ScratchDirectory scratch;
  const std::vector<std::string> names = writePngScreens(
      resolverInUse(),
      readDisplayCodes("@X1Fone\r\ntwo\r\n@CLS@three\r\n@CLS@" + std::string(85, 'x')), "shot");
  EXPECT_EQ(names, (std::vector<std::string>{"shot-1.png", "shot-2.png", "shot-3.png"}));
  // 8 pixels a column, 16 a row.
  EXPECT_EQ(pngSize(testing::readFile("shot-1.png")), std::make_pair(640u, 32u));
  EXPECT_EQ(pngSize(testing::readFile("shot-2.png")), std::make_pair(640u, 16u));
  EXPECT_EQ(pngSize(testing::readFile("shot-3.png")), std::make_pair(640u, 32u));
}

// The limits hold at the count and, as a file may change after it, during
// the render itself: the row or screen past the limit fails before any
// picture of it is made.
TEST(PngOutputTest, LimitsHoldAtTheCountAndDuringTheRender) {
  const struct {
    std::size_t screens, rows;
    std::string err;
  } cases[] = {
      {1000, 1000, "<no failure>"},
      {1001, 1, "shown.bbs holds 1001 screens; --png writes at most 1000 pictures"},
      {1, 1001, "shown.bbs: screen 1 has 1001 rows; a picture holds at most 1000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::failureOf([&c] { refuseMorePictures("shown.bbs", c.screens, 1, c.rows); }),
              c.err)
        << c.screens << " screens, " << c.rows << " rows";
  }
  if (!pngOutputAvailable()) GTEST_SKIP() << "this build has no libansilove";
  testing::ScratchDirectory scratch;
  PngScreens pictures(resolverInUse(), "shot", "shown.bbs");
  pictures.beginScreen();
  const ScreenRow row(1);
  for (std::size_t r = 0; r < kMaxPictureRows; ++r) pictures.row(row);
  EXPECT_EQ(testing::failureOf([&] { pictures.row(row); }),
            "shown.bbs: screen 1 has 1001 rows; a picture holds at most 1000");
  EXPECT_TRUE(testing::entriesOf(".").empty());
}

// A line of 79, 80 or 81 columns, then a line "B", each ended by CR LF, as
// the board's 80-column screens show them: the 80-column line wraps at once,
// so its line end ends an empty row.
struct WrapCase {
  std::size_t columns;
  std::size_t rows;
  std::string ansi;  // the art after its opening reset
};
const WrapCase kWrapCases[] = {
    {79, 2, "\x1b[0;37;40m" + std::string(79, 'A') + "\x1b[0m\r\n"},
    // The full row goes without a line end; the empty row supplies it.
    {80, 3, "\x1b[0;37;40m" + std::string(80, 'A') + "\x1b[0m\x1b[0m\r\n"},
    {81, 3, "\x1b[0;37;40m" + std::string(80, 'A') + "\x1b[0m\x1b[0;37;40mA\x1b[0m\r\n"},
};

std::string wrapBytes(const WrapCase& c) {
  return std::string(c.columns, 'A') + "\r\nB\r\n";
}

TEST(WrapTest, EveryOutputShowsTheRowsOfAnEightyColumnScreen) {
  for (const WrapCase& c : kWrapCases) {
    const std::vector<Screen> screens = readDisplayCodes(wrapBytes(c));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].rows.size(), c.rows) << c.columns;

    std::ostringstream terminal;
    std::istringstream in;
    writeTerminal(screens, terminal, false, in);
    const std::string shown = terminal.str();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), static_cast<long>(c.rows))
        << c.columns;

    const std::string page = htmlPage(screens, "t");
    const std::size_t pre = page.find("<pre");
    const std::string block = page.substr(pre, page.find("</pre>") - pre);
    EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), static_cast<long>(c.rows))
        << c.columns;

    EXPECT_EQ(ansiArt(screens), "\x1b[0m" + c.ansi + "\x1b[0;37;40mB\x1b[0m\r\n")
        << c.columns;
  }
}

TEST(WrapTest, PicturesHaveTheRowsOfAnEightyColumnScreen) {
  if (!pngOutputAvailable()) GTEST_SKIP() << "this build has no libansilove";
  for (const WrapCase& c : kWrapCases) {
    testing::ScratchDirectory scratch;
    writePngScreens(resolverInUse(), readDisplayCodes(wrapBytes(c)), "wrap");
    EXPECT_EQ(pngSize(testing::readFile("wrap-1.png")),
              std::make_pair(640u, static_cast<std::uint32_t>(16 * c.rows)))
        << c.columns;
  }
}

}  // namespace
}  // namespace dorvex
