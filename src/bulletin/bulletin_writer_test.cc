#include "bulletin/bulletin_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "board_fixture.h"
#include "program_run.h"
#include "bulletin/bulletin_lines.h"
#include "run/run_failure.h"
#include "run/run_stages.h"
#include "run/work_files.h"
#include "rank/ranking.h"
#include "tally/conference_scan.h"
#include "tally/network_tagging.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::messagesBytes;
using testing::readFile;
using testing::ScratchDirectory;
using testing::writeFile;

// The lines of a bulletin (its test boards hold no CR LF inside names).
std::vector<std::string> linesOf(const std::string& bulletin) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bulletin.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bulletin.substr(start, end + 2 - start));
  }
  EXPECT_EQ(start, bulletin.size()) << "the bulletin ends inside a line";
  return lines;
}

bool isRow(const std::string& line) {
  return line.size() == 153 && line.substr(15, 5) == "@X10\xB3";
}

// A board of `conferences` conferences, conference n with 1000 + n messages,
// so the ranking is the reverse of the conference order.
void writeBoard(std::size_t conferences) {
  FixtureBoard board;
  for (std::size_t n = 1; n <= conferences; ++n) {
    board.conferences.push_back(
        {.name = "Conference " + std::to_string(n), .headerBytes = messagesBytes(1000 + n)});
  }
  board.writeTo("msgs");
}

testing::ProgramResult runWith(const std::string& topCount,
                              std::size_t conferences) {
  testing::ConfigLines config;
  config.topCount = topCount;
  writeFile("DORVEX.CFG", config.text());
  writeBoard(conferences);
  return testing::runInProcess();
}

TEST(RowLimitTest, RoundsToSinglePrecision) {
  EXPECT_EQ(rowLimitOf(2.99999999), 3.0);
  EXPECT_EQ(rowLimitOf(2.5), 2.5);
  EXPECT_EQ(rowLimitOf(1e300), std::numeric_limits<double>::infinity());
  EXPECT_EQ(rowLimitOf(1e-300), 0.0);
}

TEST(WriteBulletinTest, TopTableListsTheFirstRowsAndEndsWithTheCloser) {
  const struct {
    std::string topCount;
    std::size_t conferences;
    std::size_t rows;
  } cases[] = {{"10", 50, 10},  {"2.5", 50, 2},   {"2.99999999", 50, 3},
               {"0.5", 50, 0},  {"60", 50, 50},   {"1E300", 5, 5},
               {"3", 0, 0},     {"&H10", 50, 16}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    const testing::ProgramResult run = runWith(c.topCount, c.conferences);
    ASSERT_EQ(run.exitStatus, 0) << c.topCount << ": " << run.err;
    const std::string bulletin = readFile("TOPCONF.BBS");
    EXPECT_EQ(bulletin.size(), 552 + 153 * c.rows) << c.topCount;

    const std::vector<std::string> lines = linesOf(bulletin);
    ASSERT_EQ(lines.size(), 7 + c.rows) << c.topCount;
    EXPECT_EQ(lines[0], kPageOpener);
    EXPECT_EQ(lines[1], headerBar("Most active conferences"));
    EXPECT_EQ(lines[2], columnHeader());
    for (std::size_t r = 1; r <= c.rows; ++r) {
      // Rank r is conference conferences + 1 - r, with 1000 + that messages.
      const std::size_t conference = c.conferences + 1 - r;
      ASSERT_TRUE(isRow(lines[2 + r])) << c.topCount << " row " << r;
      EXPECT_EQ(testing::rowFieldOf(bulletin, r, testing::RowField::kMsgs),
                " " + std::to_string(1000 + conference))
          << c.topCount << " row " << r;
    }
    EXPECT_EQ(lines[3 + c.rows], bottomBorder());
    EXPECT_EQ(lines[4 + c.rows], creditLine());
    EXPECT_EQ(lines[5 + c.rows] + lines[6 + c.rows], kPageCloser);
  }
}

TEST(WriteBulletinTest, PagedListHasFifteenRowsAPage) {
  const struct {
    std::size_t conferences;
    std::size_t pages;
  } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 2}, {30, 2}, {31, 3}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeFile("TOPCONF.BBS", "an earlier bulletin");
    const testing::ProgramResult run = runWith("0", c.conferences);
    ASSERT_EQ(run.exitStatus, 0) << c.conferences << ": " << run.err;
    const std::string bulletin = readFile("TOPCONF.BBS");
    const std::size_t expectedSize =
        c.pages == 0 ? 0 : 529 * c.pages + 153 * c.conferences + 23 * (c.pages - 1);
    EXPECT_EQ(bulletin.size(), expectedSize) << c.conferences;

    // Each page: opener, bar, column header, its rows, border, credit, and
    // the closer between pages only.
    const std::vector<std::string> lines = linesOf(bulletin);
    std::size_t at = 0;
    for (std::size_t page = 1; page <= c.pages; ++page) {
      ASSERT_LT(at + 3, lines.size());
      EXPECT_EQ(lines[at++], kPageOpener) << "page " << page;
      EXPECT_EQ(lines[at++], headerBar("Most active conferences"));
      EXPECT_EQ(lines[at++], columnHeader());
      const std::size_t rows =
          std::min<std::size_t>(15, c.conferences - (page - 1) * 15);
      for (std::size_t r = 0; r < rows; ++r) {
        ASSERT_TRUE(isRow(lines[at++])) << c.conferences << " page " << page;
      }
      EXPECT_EQ(lines[at++], bottomBorder());
      EXPECT_EQ(lines[at++], creditLine());
      if (page != c.pages) {
        EXPECT_EQ(lines[at] + lines[at + 1], kPageCloser);
        at += 2;
      }
    }
    EXPECT_EQ(at, lines.size()) << c.conferences;
  }
}

TEST(WriteBulletinTest, PagedModeForZeroNegativeAndNoNumber) {
  for (const char* topCount : {"0", "-5", "", "none"}) {
    ScratchDirectory scratch;
    ASSERT_EQ(runWith(topCount, 16).exitStatus, 0);
    EXPECT_EQ(readFile("TOPCONF.BBS").size(), 529u * 2 + 153 * 16 + 23)
        << '"' << topCount << '"';
  }
}

TEST(WriteBulletinTest, CompleteRunDeletesTheWorkFiles) {
  ScratchDirectory scratch;
  const testing::ProgramResult run = runWith("10", 3);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

TEST(WriteBulletinTest, FailureLeavesTheEarlierBulletinAndNoTemporaryFile) {
  const struct {
    const char* what;
    std::string topCount;
    bool removeRanking;
    std::string err;
  } cases[] = {
      {"a broken top count", "2.5%", false,
       "dorvex: DORVEX.CFG line 7: the number \"2.5%\" does not fit the \"%\" "
       "mark (a whole number from -32768 to 32767)\n"},
      {"CONF.BIN missing", "10", true,
       "dorvex: cannot open CONF.BIN: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeFile("TOPCONF.BBS", "an earlier bulletin");
    fs::permissions("TOPCONF.BBS", fs::perms::owner_read | fs::perms::owner_write);
    writeFile("DORVEX.CFG", [&] {
      testing::ConfigLines config;
      config.topCount = c.topCount;
      return config.text();
    }());
    writeBoard(3);
    Settings settings = loadSettings();
    scanConferences(settings);
    tagNetworks(settings);
    rankConferences();
    if (c.removeRanking) fs::remove(kRankFileName);
    try {
      writeBulletin(settings);
      ADD_FAILURE() << c.what << ": bulletin written";
    } catch (const RunFailure& failure) {
      EXPECT_EQ("dorvex: " + std::string(failure.what()) + "\n", c.err) << c.what;
    }
    EXPECT_EQ(readFile("TOPCONF.BBS"), "an earlier bulletin") << c.what;
    for (const std::string& name : testing::entriesOf(".")) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.what << ": " << name;
    }
  }
}

TEST(WriteBulletinTest, NewBulletinKeepsThePermissionsOfTheOldOne) {
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", "old");
  const auto perms = fs::perms::owner_read | fs::perms::owner_write |
                     fs::perms::group_read | fs::perms::others_read;
  fs::permissions("TOPCONF.BBS", perms);
  ASSERT_EQ(runWith("10", 2).exitStatus, 0);
  EXPECT_EQ(fs::status("TOPCONF.BBS").permissions(), perms);
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), 552u + 2 * 153);
}

TEST(WriteBulletinTest, ReplacesTheFileBehindALink) {
  ScratchDirectory scratch;
  fs::create_directory("display");
  writeFile("display/real.BBS", "old");
  fs::create_symlink("display/real.BBS", "TOPCONF.BBS");
  ASSERT_EQ(runWith("10", 1).exitStatus, 0);
  EXPECT_TRUE(fs::is_symlink("TOPCONF.BBS"));
  EXPECT_EQ(readFile("display/real.BBS").size(), 552u + 153);
}

TEST(WriteBulletinTest, MissingBulletinDirectoryIsNamed) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  config.bulletinPath = "nowhere/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  writeBoard(1);
  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "dorvex: cannot create nowhere/TOPCONF.BBS: No such file or directory\n");
  // The work files stay, showing how far the run got.
  for (const char* name : {kTallyFileName, kTaggedFileName, kSortedFileName, kRankFileName}) {
    EXPECT_TRUE(fs::exists(name)) << name;
  }
}

}  // namespace
}  // namespace dorvex
