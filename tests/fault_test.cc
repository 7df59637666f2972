// Faults an unattended run meets: a full disk at each stage, missing or
// read-only directories, host files that are directories, host files of
// extreme shapes, and runs repeated after a failure. In every case the run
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
#include "program_run.h"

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

constexpr char kEarlier[] = "yesterday's bulletin";

// A board of `count` conferences with distinct counts, the configuration
// (paged unless `topCount` says otherwise) and an earlier bulletin.
void writeBoard(std::size_t count, const std::string& topCount = "0") {
  testing::ConfigLines config;
  config.topCount = topCount;
  writeFile("DORVEX.CFG", config.text());
  FixtureBoard board;
  for (std::size_t n = 1; n <= count; ++n) {
    board.conferences.push_back(
        {.name = "Area " + std::to_string(n), .headerBytes = messagesBytes(n * 3)});
  }
  board.writeTo("msgs");
  writeFile("TOPCONF.BBS", kEarlier);
}

// What must hold after every failed run.
void expectFailure(const ProgramResult& run, const std::string& err,
                   const std::string& what) {
  EXPECT_EQ(run.signal, 0) << what;
  EXPECT_EQ(run.exitStatus, 1) << what;
  EXPECT_EQ(run.err, "dorvex: " + err + "\n") << what;
  if (fs::is_regular_file("TOPCONF.BBS")) {
    EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier) << what;
  }
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << what << ": " << entry.path();
  }
}

ProgramOptions withFileSizeLimit(rlim_t bytes) {
  return {.inChild = [bytes] {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead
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
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), 4141u);
}

TEST(FaultTest, PathsThatAreMissingOrDirectories) {
  const struct {
    const char* what;
    void (*breakIt)();
    std::string err;
  } cases[] = {
      {"message base missing", [] { fs::remove_all("msgs"); },
       "cannot create msgs/MCONF.DAT: No such file or directory"},
      {"bulletin directory missing",
       [] {
         testing::ConfigLines config;
         config.bulletinPath = "display/TOPCONF";
         writeFile("DORVEX.CFG", config.text());
       },
       "cannot create display/TOPCONF.BBS: No such file or directory"},
      {"DORVEX.CFG a directory",
       [] {
         fs::remove("DORVEX.CFG");
         fs::create_directory("DORVEX.CFG");
       },
       "cannot read DORVEX.CFG: Is a directory"},
      {"MCONF.DAT a directory",
       [] {
         fs::remove("msgs/MCONF.DAT");
         fs::create_directory("msgs/MCONF.DAT");
       },
       "cannot take the size of msgs/MCONF.DAT: Is a directory"},
      {"header file a directory",
       [] {
         fs::remove("msgs/M0002.HDR");
         fs::create_directory("msgs/M0002.HDR");
       },
       "cannot take the size of msgs/M0002.HDR: Is a directory"},
      {"NETWORK.DAT a directory",
       [] {
         FixtureBoard board;
         board.conferences = {{.name = "Echo", .networkLow = 1, .flags = 1}};
         board.writeTo("msgs");
         fs::create_directory("msgs/NETWORK.DAT");
       },
       "cannot read msgs/NETWORK.DAT: Is a directory"},
      {"bulletin a directory",
       [] {
         fs::remove("TOPCONF.BBS");
         fs::create_directory("TOPCONF.BBS");
       },
       "cannot replace TOPCONF.BBS: Is a directory"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    c.breakIt();
    expectFailure(runProgram(scratch.path()), c.err, c.what);
  }
}

// Runs the program as an unprivileged user: as root, the child drops to
// "nobody" (root ignores permissions); otherwise it runs as it is.
std::optional<ProgramOptions> asUnprivilegedUser() {
  if (::geteuid() != 0) return ProgramOptions{};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  return ProgramOptions{.inChild = [uid, gid] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      std::_Exit(125);
    }
  }};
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
  expectFailure(failed, "cannot create msgs/M0002.HDR: Permission denied",
                "header file missing");

  // With every header file there, the write-protected base reads normally.
  fs::permissions("msgs", fs::perms::owner_all);
  writeFile("msgs/M0002.HDR", "");
  fs::permissions("msgs", fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const ProgramResult run = runProgram(scratch.path(), *unprivileged);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), 529u + 3 * 153);
}

TEST(FaultTest, HostFilesOfExtremeShapes) {
  {
    // 65535 empty records: every conference listed, until conference 10000
    // does not fit the area column.
    ScratchDirectory scratch;
    writeBoard(0);
    testing::makeFileOfSize("msgs/MCONF.DAT", 65535 * 1024);
    expectFailure(runProgram(scratch.path()),
                  "msgs/MCONF.DAT: conference 10000 is listed, but its number "
                  "does not fit the 4-character area column",
                  "65535 records");
    EXPECT_TRUE(fs::exists("msgs/M9999.HDR"));
  }
  {
    // The same records with a level limit of 0 list nothing.
    ScratchDirectory scratch;
    writeBoard(0);
    testing::ConfigLines config;
    config.levelLimit = "0";
    config.topCount = "0";
    writeFile("DORVEX.CFG", config.text());
    testing::makeFileOfSize("msgs/MCONF.DAT", 65535 * 1024);
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(readFile("TOPCONF.BBS"), "");
  }
  {
    ScratchDirectory scratch;
    writeBoard(2);
    testing::makeFileOfSize("msgs/M0002.HDR", (std::uint64_t{1} << 32) + 5120);
    expectFailure(runProgram(scratch.path()),
                  "msgs/M0002.HDR: 4194309 messages do not fit the 5-character "
                  "count column",
                  "header file of 4 GiB");
  }
  {
    // Every byte 255: level -1, a name without a zero byte.
    ScratchDirectory scratch;
    writeBoard(0);
    writeFile("msgs/MCONF.DAT", std::string(2048, '\xff'));
    expectFailure(runProgram(scratch.path()),
                  "msgs/MCONF.DAT: conference 1: the name holds no zero byte in "
                  "its 41 bytes",
                  "records of 255");
  }
}

TEST(FaultTest, NamesHoldingEveryByteReachTheBulletin) {
  ScratchDirectory scratch;
  writeBoard(0, "20");
  FixtureBoard board;
  std::vector<std::string> names;
  for (int first = 1; first < 256; first += 30) {
    std::string name;
    for (int byte = first; byte < first + 30 && byte < 256; ++byte) {
      name.push_back(static_cast<char>(byte));
    }
    names.push_back(name);
    // Counts fall as the names go on, so the ranking keeps their order.
    board.conferences.push_back(
        {.name = name, .headerBytes = messagesBytes(1000 - names.size())});
  }
  board.writeTo("msgs");
  const ProgramResult run = runProgram(scratch.path());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string bulletin = readFile("TOPCONF.BBS");
  ASSERT_EQ(bulletin.size(), 552 + 153 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i] + std::string(30 - names[i].size(), ' ');
    EXPECT_EQ(testing::rowFieldOf(bulletin, i + 1, testing::RowField::kName), name)
        << "row " << i + 1;
  }
}

TEST(FaultTest, NetworkFileOfOneByte) {
  ScratchDirectory scratch;
  writeBoard(0, "10");
  FixtureBoard board;
  board.conferences = {{.name = "one", .networkLow = 1, .flags = 1, .headerBytes = 2048},
                       {.name = "two", .networkLow = 2, .flags = 1, .headerBytes = 1024}};
  board.writeTo("msgs");
  writeFile("msgs/NETWORK.DAT", "Z");
  const ProgramResult run = runProgram(scratch.path());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string bulletin = readFile("TOPCONF.BBS");
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, testing::RowField::kNetwork),
            "Z" + std::string(19, ' '));
  EXPECT_EQ(testing::rowFieldOf(bulletin, 2, testing::RowField::kNetwork),
            std::string(20, ' '));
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
  testing::ConfigLines config;
  config.bulletinPath = "display/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  ASSERT_EQ(runProgram(scratch.path()).exitStatus, 1);
  ASSERT_EQ(fs::file_size("CONF.BIN"), 40u * 128);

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
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), 529u + 3 * 153);
}

}  // namespace
}  // namespace dorvex
