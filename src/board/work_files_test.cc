/*
 * Tests the fixed-length line reader and the layout of the rank record. The reader is run over
 * files written byte by byte, both whole and damaged, and must return the good lines before it
 * reports a failure. The record is checked by plain offsets, so that a changed constant in the
 * header shows up here.
 */
#include "board/work_files.h"

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "test_helpers.h"
#include "files/input_file.h"

namespace dorvex {
namespace {

using testing::failureOf;
using testing::ScratchDirectory;
using testing::writeFile;

// The cases cover each way a line can go wrong: two wrong end bytes, CR or LF in the wrong place,
// 32 bytes where 61 are due, and 60 bytes with the LF lacking.
TEST(ReadFixedLineTest, ReadsWholeLinesAndRefusesAnythingElse) {
  const std::string good = testing::taggedLine("7", "General");
  const std::string text = good.substr(0, kTaggedLineChars);
  const struct {
    const char* what;
    std::string bytes;
    std::string failure;  // empty: the file reads as its lines
  } cases[] = {
      {"two lines", good + good, ""},
      {"no line", "", ""},
      {"59 characters and two other bytes", text + "ab",
       "CONF2.BAK line 2: is not a 59-character line ended by CR LF"},
      {"59 characters and CR CR", text + "\r\r",
       "CONF2.BAK line 2: is not a 59-character line ended by CR LF"},
      {"59 characters and LF CR", text + "\n\r",
       "CONF2.BAK line 2: is not a 59-character line ended by CR LF"},
      {"a line cut short", text.substr(0, 30) + "\r\n",
       "CONF2.BAK line 2: is not a 59-character line ended by CR LF"},
      {"a line without its LF", text + "\r",
       "CONF2.BAK line 2: is not a 59-character line ended by CR LF"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    // Each damaged file starts with one good line.
    writeFile(kTaggedFileName, c.failure.empty() ? c.bytes : good + c.bytes);
    InputFile file(kTaggedFileName);
    std::vector<std::string> lines;
    // The lines are collected outside the lambda, so those read before a failure can still be
    // compared after it.
    const std::string failure = failureOf([&] {
      char got[kTaggedLineChars];
      for (std::uint64_t n = 1; readFixedLine(file, kTaggedLineChars, n, got); ++n) {
        lines.emplace_back(got, kTaggedLineChars);
      }
    });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "<no failure>") << c.what;
      // Two good lines are 122 bytes, and 122 / 61 gives 2; the empty file gives 0.
      EXPECT_EQ(lines.size(), c.bytes.size() / good.size()) << c.what;
      for (const std::string& line : lines) EXPECT_EQ(line, text) << c.what;
    } else {
      EXPECT_EQ(failure, c.failure) << c.what;
      EXPECT_EQ(lines, std::vector<std::string>{text}) << c.what;
    }
  }
}

TEST(ReadFixedLineTest, TallyLinesByTheirOwnLength) {
  ScratchDirectory scratch;
  const std::string line = testing::tallyLine("5", "a\r\nb\x1a", "12");
  // The name holds CR LF and byte 26, which must not end the line early. After the second line
  // only CR LF is left, 2 bytes of the 41 due, so the third read fails instead of reporting the
  // end.
  writeFile(kTallyFileName, line + line.substr(0, kTallyLineChars) + "\r\n\r\n");
  InputFile file(kTallyFileName);
  char got[kTallyLineChars];
  ASSERT_TRUE(readFixedLine(file, kTallyLineChars, 1, got));
  EXPECT_EQ(std::string(got, kTallyLineChars), line.substr(0, kTallyLineChars));
  ASSERT_TRUE(readFixedLine(file, kTallyLineChars, 2, got));
  EXPECT_EQ(failureOf([&] { readFixedLine(file, kTallyLineChars, 3, got); }),
            "CONF.BAK line 3: is not a 39-character line ended by CR LF");
}

TEST(RankRecordLayoutTest, FieldsLieAtTheirOffsets) {
  const RankRecord record = testing::rankRecord("  100", "General", "   7", "Net");
  const std::string_view bytes(record.bytes.data(), record.bytes.size());
  EXPECT_EQ(bytes.substr(0, 30), "General" + std::string(23, ' '));
  EXPECT_EQ(bytes.substr(30, 20), "Net" + std::string(17, ' '));
  EXPECT_EQ(bytes.substr(50, 4), "   7");
  EXPECT_EQ(bytes.substr(54, 5), "  100");
  // The fields end at 59, and 59 + 69 makes the 128 bytes of a record.
  EXPECT_EQ(bytes.substr(59), std::string(69, '\0'));
  EXPECT_EQ(record.name(), bytes.substr(0, 30));
  EXPECT_EQ(record.network(), bytes.substr(30, 20));
  EXPECT_EQ(record.area(), "   7");
  EXPECT_EQ(record.msgs(), "  100");
}

}  // namespace
}  // namespace dorvex
