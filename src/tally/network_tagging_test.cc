/*
 * Drives the tagging stage over fixture boards in scratch directories, mostly by running the real
 * scan first so that the tally file and the snapshot agree. The tagged file is then cut into its
 * fixed-length lines and the labels compared. Other cases damage or remove an input between the
 * stages and compare the exact failure line and what had been written by then.
 */
#include "tally/network_tagging.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "board_fixture.h"
#include "base/run_failure.h"
#include "tally/conference_scan.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::FixtureConference;
using testing::readFile;
using testing::ScratchDirectory;

// Flagged conferences are left out by default; the cases that need them let in pass another text.
Settings tagSettings(std::string includeFlagged = "N") {
  Settings settings;
  settings.MessageBasePath = "msgs/";
  settings.LevelLimit = "100";
  settings.IncludeFlagged = std::move(includeFlagged);
  return settings;
}

std::vector<std::string> sixteenNetworks() {
  std::vector<std::string> names;
  for (int k = 1; k <= 16; ++k) names.push_back("Net" + std::to_string(k));
  return names;
}

// REQUIRES: a name of at most 20 characters, since the unsigned subtraction would wrap round for a
// longer one.
std::string label(const std::string& name) {
  return name + std::string(20 - name.size(), ' ');
}

// The labels of CONF2.BAK's lines, after scanning and tagging `board`.
std::vector<std::string> labelsAfterTagging(const FixtureBoard& board,
                                            const Settings& settings) {
  // Needs a ScratchDirectory in the caller, as the board and the work files go under the current
  // directory.
  board.writeTo("msgs");
  Workplace workplace(resolverInUse());
  const ConferenceSnapshot conferences = scanConferences(settings, workplace).records;
  tagNetworks(settings, workplace, conferences);
  const std::string tagged = readFile("CONF2.BAK");
  std::vector<std::string> labels;
  // A tagged line is 61 bytes: 39 of tally text, the label at 39 to 58, and CR LF at 59 and 60.
  for (std::size_t at = 0; at < tagged.size(); at += 61) {
    EXPECT_EQ(tagged.substr(at + 59, 2), "\r\n");
    labels.push_back(tagged.substr(at + 39, 20));
  }
  return labels;
}

// {128, 2} is the telling case: the low byte names network 8, yet bit 1 of the high byte wins with
// 10.
TEST(NetworkNumberTest, HighestBitWinsAndTheSecondByteWins) {
  const struct {
    std::uint8_t low, high;
    int network;
  } cases[] = {{5, 0, 3}, {1, 128, 16}, {0, 1, 9}, {1, 0, 1}, {255, 0, 8},
               {128, 2, 10}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(networkNumber(c.low, c.high), c.network)
        << int{c.low} << " " << int{c.high};
  }
}

// The comparison takes the whole text, so a blank on either side of the Y or a second letter means
// no.
TEST(IncludesFlaggedTest, OnlyAWholeYInEitherCase) {
  EXPECT_TRUE(includesFlagged("Y"));
  EXPECT_TRUE(includesFlagged("y"));
  for (const char* no : {"Y ", " Y", "YES", "", "N", "yy", "\xff"}) {
    EXPECT_FALSE(includesFlagged(no)) << '"' << no << '"';
  }
}

// The first conference has a network bit but no networked flag, and the last has the flag but no
// bit; both come out as local. Low byte 5 holds networks 1 and 3, of which 3 is the label.
TEST(TagNetworksTest, LabelsEachConference) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.networks = sixteenNetworks();
  board.conferences = {
      {.name = "local, bits ignored", .networkLow = 4, .flags = 0},
      {.name = "network 3", .networkLow = 5, .flags = 1},
      {.name = "network 16", .networkLow = 1, .networkHigh = 128, .flags = 1},
      {.name = "network 9", .networkHigh = 1, .flags = 1},
      {.name = "networked, no bit", .flags = 1},
  };
  EXPECT_EQ(labelsAfterTagging(board, tagSettings()),
            (std::vector<std::string>{std::string(kLocalLabel), label("Net3"),
                                      label("Net16"), label("Net9"),
                                      std::string(kLocalLabel)}));
}

// A 20-character name fills the label, while one of 25 is cut to 19 characters and a blank. The
// empty name and the record past the end both give 20 blanks, not the local label, because their
// conferences do have a network bit.
TEST(TagNetworksTest, FitsNetworkNames) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.networks = {std::string(20, 'W'), std::string(25, 'L'), ""};
  board.conferences = {{.name = "a", .networkLow = 1, .flags = 1},
                       {.name = "b", .networkLow = 2, .flags = 1},
                       {.name = "c", .networkLow = 4, .flags = 1},
                       {.name = "d", .networkLow = 8, .flags = 1}};  // past the end
  EXPECT_EQ(labelsAfterTagging(board, tagSettings()),
            (std::vector<std::string>{std::string(20, 'W'),
                                      std::string(19, 'L') + " ",
                                      std::string(20, ' '),
                                      std::string(20, ' ')}));
}

TEST(TagNetworksTest, LeavesOutFlaggedConferencesUnlessLetIn) {
  const struct {
    std::string includeFlagged;
    std::size_t lines;
  } cases[] = {{"Y", 3}, {"y", 3}, {"Y ", 1}, {" Y", 1}, {"YES", 1}, {"", 1}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    FixtureBoard board;
    board.networks = sixteenNetworks();
    // Flags 3 is networked and flagged together, so the third conference shows that a flagged one,
    // once let in, still gets its network's label.
    board.conferences = {{.name = "plain"},
                         {.name = "flagged", .flags = 2},
                         {.name = "both", .networkLow = 2, .flags = 3}};
    const std::vector<std::string> labels =
        labelsAfterTagging(board, tagSettings(c.includeFlagged));
    EXPECT_EQ(labels.size(), c.lines) << '"' << c.includeFlagged << '"';
    // EXPECT_EQ does not stop the test, so the size is checked again before the third label is
    // indexed.
    if (labels.size() == 3) {
      EXPECT_EQ(labels[2], label("Net2"));
    }
  }
}

// Names holding CR, LF or 0x1A would break a reader that looks for line ends; the stage must go by
// length alone.
TEST(TagNetworksTest, CopiesTallyLinesWhateverBytesTheNamesHold) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = "\r Music"}, {.name = "\x1a"}, {.name = "\n\n"}};
  board.writeTo("msgs");
  const ConferenceSnapshot conferences = scanConferences(tagSettings(), workplace).records;
  tagNetworks(tagSettings(), workplace, conferences);
  const std::string tally = readFile("CONF.BAK");
  const std::string tagged = readFile("CONF2.BAK");
  // ASSERT, not EXPECT: with a shorter file the substr calls below could start past its end and
  // throw.
  ASSERT_EQ(tagged.size(), 3u * 61);
  for (std::size_t line = 0; line < 3; ++line) {
    // Lines are 41 bytes apart in the tally and 61 in the tagged file, the difference being the
    // label; the first 39 bytes must be the same.
    EXPECT_EQ(tagged.substr(line * 61, 39), tally.substr(line * 41, 39));
  }
}

// The second conference is networked but has no bit, so its network number is 0 and no record is
// asked for, which is what would create the file.
TEST(TagNetworksTest, LocalBoardNeverTouchesTheNetworkFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = "a"}, {.name = "no bit", .flags = 1}};
  labelsAfterTagging(board, tagSettings());
  EXPECT_FALSE(fs::exists("msgs/NETWORK.DAT"));
}

// The created file is empty, so record 1 reads as zeros: a valid, empty name, hence blanks and no
// failure.
TEST(TagNetworksTest, MissingNetworkFileIsCreatedAndGivesBlankLabels) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = "a", .networkLow = 1, .flags = 1}};
  EXPECT_EQ(labelsAfterTagging(board, tagSettings()),
            std::vector<std::string>{std::string(20, ' ')});
  EXPECT_EQ(fs::file_size("msgs/NETWORK.DAT"), 0u);
}

TEST(TagNetworksTest, DamagedNetworkNameFailsEvenForADroppedConference) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  // 41 characters fill the name field completely and leave no room for a zero byte.
  board.networks = {"Good", std::string(41, 'x')};
  board.conferences = {{.name = "kept", .networkLow = 1, .flags = 1},
                       {.name = "dropped", .networkLow = 2, .flags = 3},
                       {.name = "never reached"}};
  board.writeTo("msgs");
  const ConferenceSnapshot conferences = scanConferences(tagSettings(), workplace).records;
  EXPECT_EQ(testing::failureOf([&] { tagNetworks(tagSettings(), workplace, conferences); }),
            "msgs/NETWORK.DAT: network 2: the name holds no zero byte in "
            "its 41 bytes");
  // The scan had finished, so the tally has all three lines. The tagging wrote the first one and
  // failed at the second, although that conference is flagged and would have been left out.
  EXPECT_EQ(readFile("CONF.BAK").size(), 3u * 41);
  const std::string tagged = readFile("CONF2.BAK");
  ASSERT_EQ(tagged.size(), 61u);
  EXPECT_EQ(tagged.substr(39, 20), label("Good"));
}

// The tagging takes the records the scan read: MCONF.DAT rewritten in
// between (emptied, here) changes nothing; a tally line of a conference the
// scan did not list is refused.
TEST(TagNetworksTest, TaggingTakesTheRecordsTheScanRead) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.networks = sixteenNetworks();
  board.conferences = {{.name = "a", .networkLow = 1, .flags = 1}};
  board.writeTo("msgs");
  const ConferenceSnapshot conferences = scanConferences(tagSettings(), workplace).records;
  testing::writeFile("msgs/MCONF.DAT", "");
  tagNetworks(tagSettings(), workplace, conferences);
  EXPECT_EQ(readFile("CONF2.BAK").substr(39, 20), label("Net1"));
  // The tally of the scan above is still there, so its first line names conference 1, which an
  // empty snapshot cannot find.
  EXPECT_EQ(testing::failureOf(
                [&] { tagNetworks(tagSettings(), workplace, ConferenceSnapshot{}); }),
            "CONF.BAK line 1: conference 1 is not one the scan listed");
}

// The blank area parses to 0, and the x's fail at the first character. The last text has 40 bytes,
// one short of a 39-character line with its CR LF.
TEST(TagNetworksTest, MissingOrDamagedTallyFileFails) {
  const struct {
    std::optional<std::string> tally;
    std::string failure;
  } cases[] = {
      {std::nullopt, "cannot open CONF.BAK: No such file or directory"},
      {std::string(39, ' ') + "\r\n",
       "CONF.BAK line 1: the area is not a conference number"},
      {std::string(39, 'x') + "\r\n", "CONF.BAK line 1: the area is not a number"},
      {std::string(40, ' '),
       "CONF.BAK line 1: is not a 39-character line ended by CR LF"},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps one case's tally from being found by the next.
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    FixtureBoard{}.writeTo("msgs");
    if (c.tally) testing::writeFile("CONF.BAK", *c.tally);
    EXPECT_EQ(
        testing::failureOf([&] { tagNetworks(tagSettings(), workplace, ConferenceSnapshot{}); }),
        c.failure);
    // Every failure comes before a line is written, so the output holds nothing.
    EXPECT_EQ(readFile("CONF2.BAK"), "");
  }
}

}  // namespace
}  // namespace dorvex
