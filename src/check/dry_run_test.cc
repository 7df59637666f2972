#include "check/dry_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "board/work_files.h"
#include "test_helpers.h"
#include "files/input_file.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

TEST(DryRunTest, WorkFilesGoToAPrivateScratchDirectoryThatGoesWithTheCheck) {
  ScratchDirectory scratch;
  // A TMPDIR of this test's own, so that no other check running meanwhile
  // puts its scratch directory there.
  const fs::path tmpdir = scratch.path().parent_path() /
                          ("dorvex-tmpdir-" + std::to_string(::getpid()) + "-dry");
  fs::create_directory(tmpdir);
  const char* const before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  fs::path scratchDirectory;
  {
    DryRun dry(resolverInUse());
    dry.createWorkFile(kTallyFileName).write("a line\r\n");
    EXPECT_FALSE(fs::exists(kTallyFileName)) << "written in the working directory";
    // The check reads back what it wrote, from wherever it put it.
    InputFile tally = dry.openWorkFile(kTallyFileName);
    char line[8];
    EXPECT_EQ(tally.read(line, sizeof line), 8u);
    for (const auto& entry : fs::directory_iterator(tmpdir)) {
      if (entry.path().filename().string().starts_with("dorvex-check-") &&
          fs::exists(entry.path() / kTallyFileName)) {
        scratchDirectory = entry.path();
      }
    }
    ASSERT_FALSE(scratchDirectory.empty());
    EXPECT_EQ(fs::status(scratchDirectory).permissions(), fs::perms::owner_all);
  }
  if (before != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_FALSE(fs::exists(scratchDirectory));
  // Nothing left in TMPDIR, nor in the working directory.
  std::vector<std::string> left = testing::entriesOf(tmpdir);
  std::erase_if(left, [](const std::string& name) { return !name.starts_with("dorvex-"); });
  EXPECT_TRUE(left.empty());
  fs::remove_all(tmpdir);
  EXPECT_TRUE(testing::entriesOf(".").empty());
}

// A TMPDIR that names the working directory or the board, however written,
// is passed over for /tmp: the check writes nothing there.
TEST(DryRunTest, ScratchIsNeverInTheWorkingDirectoryOrTheBoard) {
  ScratchDirectory scratch;
  fs::create_directory("msgs");
  const char* const before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  for (const std::string& tmpdir : {std::string("."), std::string("msgs"), scratch.path().string(),
                                    (scratch.path() / "msgs").string()}) {
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    const DryRun dry(resolverInUse(), {"msgs/"});
    EXPECT_EQ(fs::path(dry.scratchDirectory()).parent_path(), fs::path("/tmp")) << tmpdir;
  }
  if (before != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(DryRunTest, HostFilesAndTheBulletinAreNotedNotWritten) {
  ScratchDirectory scratch;
  fs::create_directory("msgs");
  DryRun dry(resolverInUse());
  dry.createHostFile("msgs/M0001.HDR");
  EXPECT_EQ(dry.hostFilesCreated, std::vector<std::string>{"msgs/M0001.HDR"});
  EXPECT_TRUE(testing::entriesOf("msgs").empty());
  // What stands in the run's way stands in the check's.
  EXPECT_EQ(testing::failureOf([&dry] { dry.createHostFile("nowhere/M0001.HDR"); }),
            "cannot create nowhere/M0001.HDR: No such file or directory");
  EXPECT_EQ(dry.bulletinWriting(), ReplacementFile::Writing::kCheckOnly);
}

}  // namespace
}  // namespace dorvex
