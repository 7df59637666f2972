#include "pipeline/run_stages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "check/dry_run.h"
#include "files/replacement_file.h"
#include "history/history.h"
#include "pipeline/run_lock.h"
#include "platform/path_resolver.h"
#include "tally/conference_scan.h"
#include "program_run.h"
#include "board/work_files.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

using testing::entriesOf;
using testing::ScratchDirectory;
using testing::writeFile;

const std::string kTitleAndNotice =
    std::string(kTitleLine) + "\n" + std::string(kNoticeLine) + "\n";

TEST(RunStagesTest, HeaderOfSeventyCharactersStopsWithTheMessage) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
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
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{"DORVEX.CFG"});
}

TEST(RunStagesTest, HeaderOfSixtyNineCharactersPasses) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  testing::ConfigLines config;
  config.header = std::string(69, 'h');
  config.topCount = "0";
  writeFile("DORVEX.CFG", config.text());
  testing::FixtureBoard{}.writeTo("msgs");

  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, kExitComplete);
  EXPECT_EQ(run.out, kTitleAndNotice);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

TEST(RunStagesTest, FailureLineShowsControlBytesEscaped) {
  const struct {
    std::string levelLimit;
    std::string shown;
  } cases[] = {{"7.5\n%", "7.5\\n%"},
               {"7.5%\x7f", "7.5%\\x7f"},
               {"7.5%\x1b[2J", "7.5%\\e[2J"},
               {"7.5%\xc2\x9b", "7.5%\\xc2\\x9b"},  // a C1 control in UTF-8
               {"7.5%\x80", "7.5%\\x80"},            // a byte that is not UTF-8
               {"7.5%\xc3\xa9", "7.5%\xc3\xa9"}};     // UTF-8 text stays as it is
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    testing::ConfigLines config;
    config.levelLimit = c.levelLimit;
    config.messageBasePath = "";
    writeFile("DORVEX.CFG", config.text());
    // A conference must exist for the level limit to be converted.
    testing::FixtureBoard board;
    board.conferences = {{.name = "General"}};
    board.writeTo(".");

    const testing::ProgramResult run = testing::runInProcess();
    EXPECT_EQ(run.exitStatus, kExitFailed) << c.shown;
    EXPECT_EQ(run.out, kTitleAndNotice);
    EXPECT_EQ(run.err, "dorvex: DORVEX.CFG line 4: the number \"" + c.shown +
                           "\" does not fit the \"%\" mark (a whole number "
                           "from -32768 to 32767)\n");
  }
}

TEST(RunStagesTest, FailureLeavesTheWorkFilesAsFarAsTheRunGot) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  writeFile("DORVEX.CFG", testing::ConfigLines{}.text());
  // A bulletin name that is a directory fails at the bulletin, after the
  // ranking.
  std::filesystem::create_directory("TOPCONF.BBS");
  testing::FixtureBoard board;
  board.conferences = {{.name = "General", .headerBytes = testing::messagesBytes(3)}};
  board.writeTo("msgs");

  const testing::ProgramResult run = testing::runInProcess();
  EXPECT_EQ(run.exitStatus, kExitFailed);
  EXPECT_EQ(run.err,
            "dorvex: cannot replace TOPCONF.BBS: it is a directory, not a regular file\n");
  for (const char* name : kWorkFileNames) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
}

TEST(RemoveWorkFilesTest, DeletesAllFour) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  for (const char* name : kWorkFileNames) writeFile(name, "x");
  removeWorkFiles(workplace);
  EXPECT_TRUE(entriesOf(".").empty());
}

TEST(RemoveWorkFilesTest, StopsAtTheFirstMissingFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  for (const char* name : {kTallyFileName, kTaggedFileName, kRankFileName}) {
    writeFile(name, "x");
  }
  EXPECT_EQ(testing::failureOf([&] { removeWorkFiles(workplace); }),
            "the new bulletin is in place, but CONF.MBS could not be deleted: No such "
            "file or directory");
  EXPECT_EQ(entriesOf("."), std::vector<std::string>{kRankFileName});
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// What the run hands its stages, each stage finds its files by: handed a
// resolver that refuses every way, while the one in use takes names as
// written, each of them refuses. (A stage that reached for the one in use
// would make its file, or scan the header files.)
TEST(RunStagesTest, EachStageFindsItsFilesByTheResolverItIsHanded) {
  ScratchDirectory scratch;
  testing::FixtureBoard board;
  board.conferences.push_back({.name = "General", .headerBytes = testing::messagesBytes(5)});
  board.writeTo("msgs");
  Settings settings;
  settings.MessageBasePath = "msgs/";
  settings.LevelLimit = "100";
  const PathResolver closed(PathResolver::Closed::kAllWays);
  ASSERT_FALSE(pathsAreGuarded());
  const struct {
    const char* stage;
    std::function<void()> attempt;
  } stages[] = {
      {"the bulletin", [&] { ReplacementFile(closed, "TOPCONF.BBS"); }},
      {"the scan", [&] {
         Workplace workplace(closed);
         scanConferences(settings, workplace, {.threads = 2});
       }},
      {"the lock", [&] { RunLock(closed, std::chrono::milliseconds(0)); }},
      {"the history", [&] { History("hist.db", History::Use::kRecord, {.ways = &closed}); }},
      {"the check's workplace", [&] {
         DryRun dry(closed);
         scanConferences(settings, dry, {.threads = 1});
       }},
  };
  for (const auto& s : stages) {
    const std::string failure = testing::failureOf(s.attempt);
    EXPECT_NE(failure.find(kNoResolverRefusal), std::string::npos) << s.stage << ": " << failure;
  }
  // Nothing made where the closed resolver was asked: no bulletin, no
  // lock file, no history (the work file is the file layer's).
  for (const char* name : {"TOPCONF.BBS", kLockFileName, "hist.db"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

}  // namespace
}  // namespace dorvex
