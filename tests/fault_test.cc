// Faults an unattended run meets: a full disk at each stage, missing or
// read-only directories, host files that are directories, and runs repeated
// after a failure. In every case the run
// ends with its one line on standard error, never loses the earlier
// bulletin and leaves no temporary file.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "end_to_end.h"
#include "program_run.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::FixtureConference;
using testing::messagesBytes;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;
using testing::expectFailure;
using testing::kEarlier;
using testing::writeBoard;
using testing::asUnprivilegedUser;

ProgramOptions withFileSizeLimit(rlim_t bytes) {
  return {.inChild = [bytes] {
    const rlimit limit{bytes, bytes};
    // The program itself takes writes past the limit as failures (it
    // ignores SIGXFSZ), as a full disk.
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }};
}

TEST(FaultTest, FullDiskAtEachStage) {
  // 20 conferences: CONF.BAK 820 bytes, CONF2.BAK and CONF.MBS 1220,
  // CONF.BIN 2560, the paged bulletin 4141.
  const struct {
    rlim_t limit;
    std::string failedFile;
  } cases[] = {{500, "CONF.BAK"}, {1000, "CONF2.BAK"}, {2000, "CONF.BIN"},
               {3000, "TOPCONF.BBS"}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(20);
    const ProgramResult run = runProgram(scratch.path(), withFileSizeLimit(c.limit));
    expectFailure(run, "cannot write " + c.failedFile + ": File too large",
                  "limit " + std::to_string(c.limit));
  }
  // The same board completes with room to spare.
  ScratchDirectory scratch;
  writeBoard(20);
  EXPECT_EQ(runProgram(scratch.path(), withFileSizeLimit(5000)).exitStatus, 0);
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::pagedBulletinBytes(20));
}

TEST(FaultTest, PathsThatAreMissingOrDirectories) {
  const struct {
    const char* what;
    void (*breakIt)();
    std::string err;
  } cases[] = {
      {"message base missing", [] { fs::remove_all("msgs"); },
       "cannot open msgs/MCONF.DAT: the message-base directory msgs/ (in {scratch}/) does not "
       "exist"},
      {"bulletin directory missing",
       [] {
         testing::ConfigLines config;
         config.bulletinPath = "display/TOPCONF";
         writeFile("DORVEX.CFG", config.text());
       },
       "the bulletin's directory display/ (in {scratch}/) does not exist (DORVEX.CFG line 3)"},
      {"DORVEX.CFG a directory",
       [] {
         fs::remove("DORVEX.CFG");
         fs::create_directory("DORVEX.CFG");
       },
       "cannot open DORVEX.CFG: it is a directory, not a regular file"},
      {"MCONF.DAT a directory",
       [] {
         fs::remove("msgs/MCONF.DAT");
         fs::create_directory("msgs/MCONF.DAT");
       },
       "cannot open msgs/MCONF.DAT: it is a directory, not a regular file"},
      {"header file a directory",
       [] {
         fs::remove("msgs/M0002.HDR");
         fs::create_directory("msgs/M0002.HDR");
       },
       "cannot open msgs/M0002.HDR: it is a directory, not a regular file"},
      {"NETWORK.DAT a directory",
       [] {
         FixtureBoard board;
         board.conferences = {{.name = "Echo", .networkLow = 1, .flags = 1}};
         board.writeTo("msgs");
         fs::create_directory("msgs/NETWORK.DAT");
       },
       "cannot open msgs/NETWORK.DAT: it is a directory, not a regular file"},
      {"bulletin a directory",
       [] {
         fs::remove("TOPCONF.BBS");
         fs::create_directory("TOPCONF.BBS");
       },
       "cannot replace TOPCONF.BBS: it is a directory, not a regular file"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    c.breakIt();
    expectFailure(runProgram(scratch.path()), c.err, c.what);
  }
}

TEST(FaultTest, ReadOnlyMessageBase) {
  const std::optional<ProgramOptions> unprivileged = asUnprivilegedUser();
  if (!unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
  ScratchDirectory scratch;
  writeBoard(3);
  fs::remove("msgs/M0002.HDR");
  // The run's own directory is writable; the message base and its files
  // are not.
  fs::permissions(scratch.path(), fs::perms::all);
  fs::permissions("TOPCONF.BBS", fs::perms::all);
  for (const char* file : {"msgs/MCONF.DAT", "msgs/M0001.HDR", "msgs/M0003.HDR"}) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read |
                              fs::perms::others_read);
  }
  fs::permissions("msgs", fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const ProgramResult failed = runProgram(scratch.path(), *unprivileged);
  ASSERT_NE(failed.exitStatus, 125) << "could not drop privileges";
  // Whose the directory is, and how to mend it when it is the user's own.
  expectFailure(failed,
                "cannot create msgs/M0002.HDR: its directory msgs/ (in {scratch}/) " +
                    (::geteuid() == 0 ? std::string("cannot be written: Permission denied; it "
                                                    "belongs to root")
                                      : "is read-only: make it writable, chmod u+w " +
                                            (scratch.path() / "msgs").string()),
                "header file missing");

  // With every header file there, the write-protected base reads normally.
  fs::permissions("msgs", fs::perms::owner_all);
  writeFile("msgs/M0002.HDR", "");
  fs::permissions("msgs", fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const ProgramResult run = runProgram(scratch.path(), *unprivileged);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::pagedBulletinBytes(3));
}

TEST(FaultTest, RunAfterAFailureGivesTheCleanBulletin) {
  std::string clean;
  {
    ScratchDirectory scratch;
    writeBoard(12, "5");
    ASSERT_EQ(runProgram(scratch.path()).exitStatus, 0);
    clean = readFile("TOPCONF.BBS");
  }
  ScratchDirectory scratch;
  // An earlier failed run on a bigger board left all four work files.
  writeBoard(40, "5");
  fs::remove("TOPCONF.BBS");
  fs::create_directory("TOPCONF.BBS");  // the bulletin stage fails
  ASSERT_EQ(runProgram(scratch.path()).exitStatus, 1);
  ASSERT_EQ(fs::file_size("CONF.BIN"), 40u * 128);

  fs::remove("TOPCONF.BBS");
  fs::remove_all("msgs");
  writeBoard(12, "5");
  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("TOPCONF.BBS"), clean);
  EXPECT_FALSE(fs::exists("CONF.BIN"));
}

TEST(FaultTest, ClosedStandardOutputDoesNotStopTheRun) {
  ScratchDirectory scratch;
  writeBoard(3);
  const ProgramResult run = runProgram(
      scratch.path(), {.inChild = [] {
        int ends[2];
        if (::pipe(ends) != 0) std::_Exit(125);
        ::close(ends[0]);  // nobody reads: a write to it raises SIGPIPE
        ::dup2(ends[1], STDOUT_FILENO);
      }});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::pagedBulletinBytes(3));
}

}  // namespace
}  // namespace dorvex
