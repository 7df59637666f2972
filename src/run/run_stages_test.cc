/*
 * Runs the program in process and judges it by its exit status, its two output streams and the
 * files it leaves, then tests removeWorkFiles by itself. Each test first makes a ScratchDirectory,
 * because the configuration, work files and bulletin are all found by relative name.
 */
#include "run/run_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "board_fixture.h"
#include "program_run.h"
#include "run/run_failure.h"
#include "run/work_files.h"

namespace dorvex {
namespace {

using testing::entriesOf;
using testing::ScratchDirectory;
using testing::writeFile;

const std::string kTitleAndNotice =
    std::string(kTitleLine) + "\n" + std::string(kNoticeLine) + "\n";

TEST(RunStagesTest, HeaderOfSeventyCharactersStopsWithTheMessage) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  config.header = std::string(70, 'h');
  writeFile("DORVEX.CFG", config.text());

  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, kExitFailed);
  EXPECT_EQ(run.out, kTitleAndNotice + "\n" + std::string(kHeaderTooLongLine1) +
                         "\n" + std::string(kHeaderTooLongLine2) + "\n");
  EXPECT_EQ(run.err,
            "dorvex: DORVEX.CFG line 6: the header is 70 characters long, "
            "more than 69\n");
  // The header is refused before any stage runs, so the directory holds nothing but the
  // configuration.
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{"DORVEX.CFG"});
}

TEST(RunStagesTest, HeaderOfSixtyNineCharactersPasses) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  // 69 is the last length that passes; the test above takes the first that does not.
  config.header = std::string(69, 'h');
  writeFile("DORVEX.CFG", config.text());
  testing::FixtureBoard{}.writeTo("msgs");

  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, kExitComplete);
  EXPECT_EQ(run.out, kTitleAndNotice);
  EXPECT_EQ(run.err, "");
  // The bulletin is the one new entry: the work files are gone after a complete run.
  EXPECT_EQ(entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

TEST(RunStagesTest, FailureLineShowsControlBytesEscaped) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  config.levelLimit = "7.5\n%";
  // An empty path means the current directory, where the board is written below.
  config.messageBasePath = "";
  writeFile("DORVEX.CFG", config.text());
  // A conference must exist for the level limit to be converted.
  testing::FixtureBoard board;
  board.conferences = {{.name = "General"}};
  board.writeTo(".");

  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, kExitFailed);
  EXPECT_EQ(run.out, kTitleAndNotice);
  // The one line feed allowed is the line's own end; an unescaped one from the setting would make
  // two.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("7.5\\x0A%"), std::string::npos) << run.err;
}

TEST(RemoveWorkFilesTest, DeletesAllFour) {
  ScratchDirectory scratch;
  for (const char* name :
       {kTallyFileName, kTaggedFileName, kSortedFileName, kRankFileName}) {
    writeFile(name, "x");
  }
  removeWorkFiles();
  EXPECT_TRUE(entriesOf(".").empty());
}

TEST(RemoveWorkFilesTest, StopsAtTheFirstMissingFile) {
  ScratchDirectory scratch;
  // CONF.MBS, third in the order of deletion, is left out.
  for (const char* name : {kTallyFileName, kTaggedFileName, kRankFileName}) {
    writeFile(name, "x");
  }
  try {
    removeWorkFiles();
    FAIL() << "a missing work file went unnoticed";
  } catch (const RunFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "cannot delete CONF.MBS: No such file or directory");
  }
  // The two files before the missing one are already deleted, and the one after it is not reached.
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{kRankFileName});
}

}  // namespace
}  // namespace dorvex
