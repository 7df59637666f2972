/*
 * Checks rowLimitOf and the bulletin writer by comparing the bytes left in TOPCONF.BBS with lines
 * built by the bulletin's own line functions. Most writing tests put a made-up CONF.BIN in the
 * working directory through writeRanking, let writeBulletin turn it into a bulletin, and read that
 * back. File names are relative, so a test's ScratchDirectory has to exist before a file is
 * touched. The later tests cover what replacing an existing bulletin must keep, and which failures
 * must leave the old one alone.
 */
#include "bulletin/bulletin_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "board_fixture.h"
#include "bulletin/bulletin_lines.h"
#include "board/work_files.h"
#include "board/workplace.h"
#include "files/output_file.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using testing::pagedBulletinBytes;
using testing::readFile;
using testing::ScratchDirectory;
using testing::topTableBytes;
using testing::writeFile;

constexpr char kHeader[] = "Most active conferences";
// A credit of 43 characters that no builder makes by itself.
const std::string kCredit = "Dorvex v2.0 * " + std::string(29, '+');

// The lines of a bulletin (its test records hold no CR LF inside names).
std::vector<std::string> linesOf(const std::string& bulletin) {
  // Each piece keeps its CR LF, so it compares directly with what rowLine and the other line
  // functions return.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bulletin.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bulletin.substr(start, end + 2 - start));
  }
  // After the last CR LF, start must stand at the end of the text. An empty bulletin passes with 0
  // equal to 0 and gives no lines.
  EXPECT_EQ(start, bulletin.size()) << "the bulletin ends inside a line";
  return lines;
}

// CONF.BIN of `ranked` records; rank r has 2000 - r messages.
void writeRanking(std::size_t ranked) {
  std::vector<RankRecord> records;
  for (std::size_t r = 1; r <= ranked; ++r) {
    // Counts fall as ranks rise, and both count and name differ from record to record, so a
    // skipped, repeated or swapped row shows up. Rank 1 gets " 1999" and rank 50 gets " 1950".
    records.push_back(testing::rankRecord(" " + std::to_string(2000 - r),
                                          "Conference " + std::to_string(r)));
  }
  writeFile(kRankFileName, testing::rankFileBytes(records));
}

// Gives the settings the writer needs, with TopCount as raw text because the number rules are
// applied only when the writer reads it. BulletinPath has no extension; the writer appends ".BBS".
Settings bulletinSettings(const std::string& topCount) {
  Settings settings;
  settings.BulletinPath = "TOPCONF";
  settings.Header = kHeader;
  settings.TopCount = topCount;
  return settings;
}

// Writes the bulletin from a ranking of `ranked` records.
std::string bulletinOf(const std::string& topCount, std::size_t ranked) {
  // The ranking must be on disk before writeBulletin runs, as the writer takes its rows from
  // CONF.BIN. A TOPCONF.BBS made earlier by the test is replaced.
  writeRanking(ranked);
  Workplace workplace(resolverInUse());
  writeBulletin(bulletinSettings(topCount), kCredit, workplace);
  return readFile("TOPCONF.BBS");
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
    std::size_t ranked;
    std::size_t rows;
  } cases[] = {{"10", 50, 10},  {"2.5", 50, 2},   {"2.99999999", 50, 3},
               {"0.5", 50, 0},  {"60", 50, 50},   {"1E300", 5, 5},
               {"3", 0, 0},     {"&H10", 50, 16}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    const std::string bulletin = bulletinOf(c.topCount, c.ranked);
    EXPECT_EQ(bulletin.size(), topTableBytes(c.rows)) << c.topCount;

    const std::vector<std::string> lines = linesOf(bulletin);
    // Seven lines surround the rows: opener, bar, column header, border, credit and the two lines
    // of the closer. The assertion stops the case here, since the indexes below would otherwise
    // run past the vector.
    ASSERT_EQ(lines.size(), 7 + c.rows) << c.topCount;
    EXPECT_EQ(lines[0], kPageOpener);
    EXPECT_EQ(lines[1], headerBar(kHeader));
    EXPECT_EQ(lines[2], columnHeader());
    for (std::size_t r = 1; r <= c.rows; ++r) {
      EXPECT_EQ(lines[2 + r],
                rowLine(testing::rankRecord(" " + std::to_string(2000 - r),
                                            "Conference " + std::to_string(r))))
          << c.topCount << " row " << r;
    }
    EXPECT_EQ(lines[3 + c.rows], bottomBorder());
    EXPECT_EQ(lines[4 + c.rows], creditLine(kCredit));
    // linesOf cuts the closer at its inner CR LF, so its two pieces are joined again before
    // comparing.
    EXPECT_EQ(lines[5 + c.rows] + lines[6 + c.rows], kPageCloser);
  }
}

// The cases stand on both sides of a page's edge: 15 ranked conferences fill one page, 16 start a
// second, and 31 give pages of 15, 15 and 1 rows.
TEST(WriteBulletinTest, PagedListHasFifteenRowsAPage) {
  const struct {
    std::size_t ranked;
    std::size_t pages;
  } cases[] = {{0, 0}, {1, 1}, {15, 1}, {16, 2}, {30, 2}, {31, 3}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    // With nothing ranked the new bulletin is empty, so the earlier text shows that the file was
    // really replaced.
    writeFile("TOPCONF.BBS", "an earlier bulletin");
    const std::string bulletin = bulletinOf("0", c.ranked);
    EXPECT_EQ(bulletin.size(), pagedBulletinBytes(c.ranked)) << c.ranked;

    // Each page: opener, bar, column header, its rows, border, credit, and
    // the closer between pages only.
    const std::vector<std::string> lines = linesOf(bulletin);
    std::size_t at = 0;
    // The rank runs on across pages; only the row count starts again on each page.
    std::size_t rank = 1;
    for (std::size_t page = 1; page <= c.pages; ++page) {
      // A page has at least one row, so its three opening lines must be followed by another line.
      ASSERT_LT(at + 3, lines.size());
      EXPECT_EQ(lines[at++], kPageOpener) << "page " << page;
      EXPECT_EQ(lines[at++], headerBar(kHeader));
      EXPECT_EQ(lines[at++], columnHeader());
      // The last page takes what remains: with 31 ranked, page 3 has 31 - 30 = 1 row.
      const std::size_t rows = std::min<std::size_t>(15, c.ranked - (page - 1) * 15);
      for (std::size_t r = 0; r < rows; ++r, ++rank) {
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++],
                  rowLine(testing::rankRecord(" " + std::to_string(2000 - rank),
                                              "Conference " + std::to_string(rank))))
            << c.ranked << " page " << page << " rank " << rank;
      }
      EXPECT_EQ(lines[at++], bottomBorder());
      EXPECT_EQ(lines[at++], creditLine(kCredit));
      if (page != c.pages) {
        EXPECT_EQ(lines[at] + lines[at + 1], kPageCloser);
        at += 2;
      }
    }
    // Nothing may follow the last credit line, which also rules out a closer after the last page.
    EXPECT_EQ(at, lines.size()) << c.ranked;
  }
}

// Anything not above 0 selects pages, and text without a leading number counts as 0.
TEST(WriteBulletinTest, PagedModeForZeroNegativeAndNoNumber) {
  for (const char* topCount : {"0", "-5", "", "none"}) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    EXPECT_EQ(bulletinOf(topCount, 16).size(), pagedBulletinBytes(16))
        << '"' << topCount << '"';
  }
}

// Control bytes, NULs, an "@X" code and high code page 437 bytes must reach the bulletin
// unchanged. The row itself contains CR LF, so it is searched for as a whole instead of being
// split by linesOf.
TEST(WriteBulletinTest, RowsShowTheRecordsBytesRaw) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  const RankRecord odd = testing::rankRecord("  \x1a\r\n", std::string(30, '\0'),
                                             "@X1F", "\xB3\xDB");
  writeFile(kRankFileName, testing::rankFileBytes({odd}));
  writeBulletin(bulletinSettings("5"), kCredit, workplace);
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), topTableBytes(1));
  EXPECT_NE(readFile("TOPCONF.BBS").find(rowLine(odd)), std::string::npos);
}

// One case fails on reading TopCount, the other on opening CONF.BIN. Both must keep the old
// bulletin's bytes and leave no entry with ".tmp" in its name.
TEST(WriteBulletinTest, FailureLeavesTheEarlierBulletinAndNoTemporaryFile) {
  const struct {
    const char* what;
    std::string topCount;
    bool removeRanking;
    std::string failure;
  } cases[] = {
      {"a broken top count", "2.5%", false,
       "DORVEX.CFG line 7: the number \"2.5%\" does not fit the \"%\" "
       "mark (a whole number from -32768 to 32767)"},
      {"CONF.BIN missing", "10", true,
       "cannot open CONF.BIN: No such file or directory"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    writeFile("TOPCONF.BBS", "an earlier bulletin");
    writeRanking(3);
    // The ranking is removed after writeRanking has made it, so both cases share the same setup.
    if (c.removeRanking) fs::remove(kRankFileName);
    EXPECT_EQ(failureOf([&] { writeBulletin(bulletinSettings(c.topCount), kCredit, workplace); }),
              c.failure)
        << c.what;
    EXPECT_EQ(readFile("TOPCONF.BBS"), "an earlier bulletin") << c.what;
    for (const std::string& name : testing::entriesOf(".")) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.what << ": " << name;
    }
  }
}

TEST(WriteBulletinTest, NewBulletinKeepsThePermissionsOfTheOldOne) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  writeFile("TOPCONF.BBS", "old");
  // A mode that a new file would not get under the usual umask.
  const auto perms =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions("TOPCONF.BBS", perms);
  // The mode is 0640, where a umask of 022 would give a new file 0644. Writing the new content
  // must not reset it.
  EXPECT_EQ(bulletinOf("10", 2).size(), topTableBytes(2));
  EXPECT_EQ(fs::status("TOPCONF.BBS").permissions(), perms);
}

TEST(WriteBulletinTest, ReplacesTheFileBehindALink) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  fs::create_directory("display");
  writeFile("display/real.BBS", "old");
  fs::create_symlink("display/real.BBS", "TOPCONF.BBS");
  writeRanking(1);
  writeBulletin(bulletinSettings("10"), kCredit, workplace);
  EXPECT_TRUE(fs::is_symlink("TOPCONF.BBS"));
  EXPECT_EQ(readFile("display/real.BBS").size(), topTableBytes(1));
}

TEST(WriteBulletinTest, MissingBulletinDirectoryIsNamed) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  writeRanking(1);
  Settings settings = bulletinSettings("10");
  settings.BulletinPath = "nowhere/TOPCONF";
  EXPECT_EQ(failureOf([&] { writeBulletin(settings, kCredit, workplace); }),
            "cannot create nowhere/TOPCONF.BBS: No such file or directory");
  // The failed write must leave the ranking in place.
  EXPECT_TRUE(fs::exists(kRankFileName));
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// A top-count bulletin reads only its first records, and still the whole
// CONF.BIN is checked to be the ranking's: a change far past those rows
// fails the run before the bulletin is replaced.
TEST(WriteBulletinTest, RankingChangedPastTheRowsReadFailsTheRun) {
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", "the earlier bulletin");
  Workplace workplace(resolverInUse());
  {
    std::vector<RankRecord> records;
    for (std::size_t r = 1; r <= 600; ++r) {
      records.push_back(testing::rankRecord(" " + std::to_string(2000 - r), "Conference"));
    }
    // The ranking is made through the same workplace that later writes the bulletin, not with
    // writeFile, so that the workplace has the original bytes to compare with.
    OutputFile ranking = workplace.createWorkFile(kRankFileName);
    ranking.write(testing::rankFileBytes(records));
    ranking.close();
  }
  // Byte 70000 must lie inside the file, or the write below would lengthen it instead of changing
  // a byte.
  ASSERT_GT(fs::file_size(kRankFileName), 70000u);
  {
    // "r+b" opens the file without emptying it, so one byte changes and the size stays the same. A
    // check of the size alone would miss this.
    std::FILE* file = std::fopen(kRankFileName, "r+b");
    std::fseek(file, 70000, SEEK_SET);
    std::fputc('X', file);
    std::fclose(file);
  }
  EXPECT_EQ(failureOf([&] { writeBulletin(bulletinSettings("3"), kCredit, workplace); }),
            "CONF.BIN changed during the run: another program is using this working directory");
  EXPECT_EQ(readFile("TOPCONF.BBS"), "the earlier bulletin");
}

}  // namespace
}  // namespace dorvex
