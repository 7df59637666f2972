/*
 * Checks the ranking stage at two levels: rankRecordOf on single lines, and rankConferences on
 * whole files in a scratch directory. The file tests write the tagged file, run the stage, then
 * read back the sorted lines, the rank records or both, since the records are built from the
 * sorted file. They pin down the byte order of lines, the placing of fields in a record, and what
 * happens with empty, missing or damaged input.
 */
#include "rank/ranking.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "board/work_files.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

using testing::failureOf;
using testing::taggedLine;

TEST(RankRecordTest, TakesTheLinesColumnsInRecordOrder) {
  // The cut at 59 drops the CR LF, as rankRecordOf takes a line without its ending. The line holds
  // the count at 0, the name at 5, the area at 35 and the network at 39.
  const std::string line = taggedLine("100", "General", "7", "FidoLike").substr(0, 59);
  const RankRecord record = rankRecordOf(line);
  const std::string_view bytes(record.bytes.data(), record.bytes.size());
  EXPECT_EQ(bytes.substr(0, 30), line.substr(5, 30));
  EXPECT_EQ(bytes.substr(30, 20), line.substr(39, 20));
  EXPECT_EQ(bytes.substr(50, 4), line.substr(35, 4));
  EXPECT_EQ(bytes.substr(54, 5), line.substr(0, 5));
  // The fields fill 30 + 20 + 4 + 5 = 59 bytes; the other 69 of the 128 must stay zero, not blank.
  EXPECT_EQ(bytes.substr(59), std::string(69, '\0'));
  EXPECT_EQ(record.msgs(), "  100");
  EXPECT_EQ(record.area(), "   7");
  EXPECT_EQ(record.name(), line.substr(5, 30));
  EXPECT_EQ(record.network(), line.substr(39, 20));
}

TEST(RankRecordTest, ShortLinesGiveWhatTheirColumnsHold) {
  const RankRecord empty = rankRecordOf("");
  EXPECT_EQ(std::string_view(empty.bytes.data(), empty.bytes.size()),
            std::string(59, ' ') + std::string(69, '\0'));
  // With 8 characters, the name column has only "Gen" and the area column starts past the end, so
  // it is blank. The network is the last 20 characters, here the whole line, which is why the
  // count shows up in it.
  const RankRecord record = rankRecordOf("   12Gen");
  EXPECT_EQ(record.name(), "Gen" + std::string(27, ' '));
  EXPECT_EQ(record.network(), "   12Gen" + std::string(12, ' '));
  EXPECT_EQ(record.area(), "    ");
  EXPECT_EQ(record.msgs(), "   12");
}

TEST(RankConferencesTest, RanksByDescendingCount) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  // Counts are compared as right-aligned text: "  100" beats "   99" because "1" sorts above a
  // blank at the third character.
  writeFile(kTaggedFileName, taggedLine("7", "seven", "1") +
                                 taggedLine("100", "hundred", "2") +
                                 taggedLine("99", "ninety-nine", "3"));
  rankConferences(workplace);
  EXPECT_EQ(readFile(kSortedFileName), taggedLine("100", "hundred", "2") +
                                           taggedLine("99", "ninety-nine", "3") +
                                           taggedLine("7", "seven", "1"));
  const std::string ranking = readFile(kRankFileName);
  ASSERT_EQ(ranking.size(), 384u);
  EXPECT_EQ(ranking.substr(54, 5), "  100");
  EXPECT_EQ(ranking.substr(128 + 54, 5), "   99");
  EXPECT_EQ(ranking.substr(256 + 54, 5), "    7");
}

TEST(RankConferencesTest, TiesStandTogetherInOneOrder) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  // Among the equal counts the name decides, then the area for the two "alpha" lines. The name
  // starting with byte 0x82 must come before "beta", which holds only if bytes compare as
  // unsigned.
  writeFile(kTaggedFileName,
            taggedLine("5", "alpha", "1") + taggedLine("9", "nine", "2") +
                taggedLine("5", "beta", "3") + taggedLine("5", "alpha", "4") +
                taggedLine("5", "\x82t\xe9", "5") + taggedLine("10", "ten", "6"));
  rankConferences(workplace);
  EXPECT_EQ(readFile(kSortedFileName),
            taggedLine("10", "ten", "6") + taggedLine("9", "nine", "2") +
                taggedLine("5", "\x82t\xe9", "5") + taggedLine("5", "beta", "3") +
                taggedLine("5", "alpha", "4") + taggedLine("5", "alpha", "1"));
}

TEST(RankConferencesTest, NamesWithLineBytesStayWhole) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  // Lines are read by fixed length, so CR, LF or 0x1A inside a name must not end a line or the
  // file. The literal is split after \x1a because the "b" would otherwise be read as another hex
  // digit.
  writeFile(kTaggedFileName,
            taggedLine("1", "\r Music") + taggedLine("2", "a\x1a" "b") +
                taggedLine("3", "\n"));
  rankConferences(workplace);
  const std::string ranking = readFile(kRankFileName);
  ASSERT_EQ(ranking.size(), 3u * 128);
  EXPECT_EQ(ranking.substr(0, 1), "\n");
  EXPECT_EQ(ranking.substr(128, 3), "a\x1a" "b");
  EXPECT_EQ(ranking.substr(256, 7), "\r Music");
}

TEST(RankConferencesTest, EmptiesAnEarlierRankFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  // With no lines to rank, no record overwrites the old ones, so only emptying the file on
  // creation can remove them.
  writeFile(kRankFileName, std::string(10 * 128, 'x'));
  writeFile(kTaggedFileName, "");
  rankConferences(workplace);
  EXPECT_EQ(readFile(kSortedFileName), "");
  EXPECT_EQ(readFile(kRankFileName), "");
}

TEST(RankConferencesTest, RefusesMissingOrDamagedTaggedFile) {
  {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    EXPECT_EQ(failureOf([&] { rankConferences(workplace); }),
              "cannot open CONF2.BAK: No such file or directory");
    // The tagged file is read in full before the sorted file is created, so a failed open leaves
    // no output behind.
    EXPECT_FALSE(std::filesystem::exists(kSortedFileName));
  }
  {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    writeFile(kTaggedFileName, taggedLine("1", "a") + "short\r\n");
    EXPECT_EQ(failureOf([&] { rankConferences(workplace); }),
              "CONF2.BAK line 2: is not a 59-character line ended by CR LF");
  }
}

}  // namespace
}  // namespace dorvex
