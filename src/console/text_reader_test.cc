#include "console/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

// Every line the file gives before readTextLine reports its end.
std::vector<std::string> allLines(const std::string& bytes) {
  testing::ScratchDirectory scratch;
  testing::writeFile("TEXT", bytes);
  TextReader reader("TEXT");
  std::vector<std::string> lines;
  for (;;) {
    try {
      lines.push_back(readTextLine(reader));
    } catch (const RunFailure&) {
      return lines;
    }
  }
}

TEST(ReadTextLineTest, SplitsLinesByTheBoardsRules) {
  using Lines = std::vector<std::string>;
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},                     // last line without an end
      {"a\rb\r", {"a", "b"}},                     // CR alone ends a line
      {"\r\n\r\n", {"", ""}},                     // empty lines are lines
      {"a\nb\nc\n", {"a\nb\nc\n"}},               // LF alone is text
      {"a\n\rb\r\n", {"a\n\rb"}},                 // so is a CR right after it
      {"a\r\n\nb\r", {"a", "\nb"}},               // LF after a line end is text
      {"a\r\rb", {"a", "", "b"}},
      {std::string("a\0b\0\r\n", 6), {"ab"}},     // NUL is dropped
      {std::string("\0\r\n", 3), {""}},
      {std::string("\0", 1), {""}},               // a NUL is a byte of a line
      // A NUL between an LF and a CR breaks the pair, as between CR and LF.
      {std::string("N\n\0\rHdr\r\n", 9), {"N\n", "Hdr"}},
      {"a\r\n\x1a" "b\r\n", {"a"}},              // byte 26 ends the file
      {"ab\x1a" "cd\r\n", {"ab"}},               // also inside a line
      {"a\r\x1a", {"a"}},                        // also after a lone CR
      {"\x1a", {}},
      {"caf\x82\xff\r\n", {"caf\x82\xff"}},      // other bytes unchanged
      {std::string(100000, 'x') + "\r\n", {std::string(100000, 'x')}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allLines(c.bytes), c.lines) << "bytes: \"" << c.bytes << "\"";
  }
}

TEST(ReadTextLineTest, NamesTheFileAndTheMissingLine) {
  testing::ScratchDirectory scratch;
  testing::writeFile("DORVEX.CFG", "one\r\ntwo\r\n");
  TextReader reader("DORVEX.CFG");
  EXPECT_EQ(readTextLine(reader), "one");
  EXPECT_EQ(readTextLine(reader), "two");
  EXPECT_EQ(testing::failureOf([&] { readTextLine(reader); }),
            "DORVEX.CFG: ends before line 3");
}

TEST(ReadTextLineTest, ReportsADirectoryAsUnreadable) {
  testing::ScratchDirectory scratch;
  std::filesystem::create_directory("DIR");
  EXPECT_EQ(testing::failureOf([] { TextReader reader("DIR"); }),
            "cannot open DIR: it is a directory, not a regular file");
}

}  // namespace
}  // namespace dorvex
