// What an operator's machine does to an unattended run: two runs at once in
// one directory, links planted at the files it writes, FIFOs and devices at
// the names of its files, signals during the bulletin's write, a power cut
// after it, very long names and lines, and a message base without its
// MCONF.DAT. The run never hangs, never writes through a link it must not
// follow, and never loses the good bulletin.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "end_to_end.h"
#include "program_run.h"
#include "platform/interruption.h"
#include "files/replacement_file.h"
#include "pipeline/run_lock.h"
#include "board/file_names.h"
#include "board/work_files.h"
#include "test_helpers.h"
#include "view/png_output.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using testing::kEarlier;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeBoard;
using testing::writeFile;

// A hung run fails the test instead of holding it for ever.
ProgramOptions withWatchdog() {
  return {.inChild = [] { ::alarm(30); }};
}

// The bulletin a clean run writes on the board that is there now.
std::string cleanBulletin(const fs::path& directory) {
  const ProgramResult run = runProgram(directory);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return readFile(directory / "TOPCONF.BBS");
}

void expectNoTemporaryFile(const std::string& what) {
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << what << ": " << entry.path();
  }
}

TEST(SafetyTest, RunsAtOnceInOneDirectoryTakeTurns) {
  ScratchDirectory scratch;
  writeBoard(3000);
  const std::string good = cleanBulletin(scratch.path());
  for (int pair = 0; pair < 12; ++pair) {
    const testing::StartedProgram first = testing::startProgram(scratch.path());
    const testing::StartedProgram second = testing::startProgram(scratch.path());
    for (const ProgramResult& run :
         {testing::finishProgram(first), testing::finishProgram(second)}) {
      EXPECT_EQ(run.exitStatus, 0) << "pair " << pair << ": " << run.err;
      EXPECT_EQ(run.err, "") << "pair " << pair;
    }
    EXPECT_EQ(readFile("TOPCONF.BBS"), good) << "pair " << pair;
  }
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

TEST(SafetyTest, RunThatCannotTakeTheLockTouchesNothing) {
  ScratchDirectory scratch;
  writeBoard(3);
  const RunLock held(resolverInUse());
  const ProgramResult run =
      testing::runInProcess({.lockWait = std::chrono::milliseconds(200)});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "dorvex: " + shortened(fs::current_path().string()) +
                         ": another run of dorvex holds this working directory "
                         "(waited 0 seconds)\n");
  EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier);
  // Only the lock file this test holds.
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "DORVEX.LCK", "TOPCONF.BBS", "msgs"}));
}

TEST(SafetyTest, WaitingRunSaysSoOnceAndLeavesNoLockFile) {
  ScratchDirectory scratch;
  // A working directory whose name would forge a line of its own.
  fs::create_directory("board\nFAKE: dorvex completed");
  fs::current_path("board\nFAKE: dorvex completed");
  writeBoard(3);
  std::optional<RunLock> held;
  held.emplace(resolverInUse());
  std::thread release([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    held.reset();
  });
  const ProgramResult run = testing::runInProcess();
  release.join();
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::string waiting = "waiting for another run of dorvex in " +
                              oneLine(shortened(fs::current_path().string())) +
                              " (up to 60 s)\n";
  EXPECT_NE(waiting.find("board\\nFAKE: dorvex completed"), std::string::npos);
  const std::size_t at = run.out.find(waiting);
  EXPECT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(waiting, at + 1), std::string::npos) << "said more than once";
  EXPECT_EQ(run.out.find("\nFAKE"), std::string::npos);
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

// A waiting run opened the lock file just before its holder removed it and
// a third run made a new one: the lock it then takes is on a file no one
// else sees, and it must go on waiting, not run beside the third. The
// waiting run's lock call is held back (strace's delay injection), so that
// the order is certain.
TEST(SafetyTest, LockTakenOnARemovedLockFileIsTakenAnew) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  ScratchDirectory scratch;
  writeBoard(3);
  std::optional<RunLock> holder;
  holder.emplace(resolverInUse());
  testing::ProgramOptions waiting{
      .arguments = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                    "inject=flock:delay_enter=2000000:when=1", DORVEX_PROGRAM},
      .program = "/usr/bin/strace",
      .inChild = [] {
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::alarm(60);
      }};
  if (!fs::exists(waiting.program)) GTEST_SKIP() << "needs /usr/bin/strace";
  const testing::StartedProgram started = testing::startProgram(scratch.path(), waiting);
  // The waiting run has opened the holder's file and waits in its first
  // lock call: the holder ends, and a third run takes a new lock file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  holder.reset();
  holder.emplace(resolverInUse());
  // Past the waiting run's delayed call: it must not have run meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  siginfo_t info{};
  EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, 0) << "the waiting run ended while the third held the lock";
  EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier) << "the waiting run ran beside the third";
  holder.reset();
  const ProgramResult run = testing::finishProgram(started);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(readFile("TOPCONF.BBS"), kEarlier);
}

TEST(SafetyTest, LockFileLeftByAKilledRunIsTakenOver) {
  ScratchDirectory scratch;
  writeBoard(3);
  const struct {
    const char* what;
    void (*plant)();
  } cases[] = {
      {"a killed run's", [] { ::close(::open(kLockFileName, O_CREAT | O_WRONLY, 0600)); }},
      {"one that others may open", [] { ::close(::open(kLockFileName, O_CREAT | O_WRONLY, 0666)); ::chmod(kLockFileName, 0666); }},
      {"a link", [] { fs::create_symlink("victim", kLockFileName); }},
  };
  for (const auto& c : cases) {
    writeFile("victim", "precious");
    c.plant();
    const ProgramResult run = runProgram(scratch.path(), withWatchdog());
    EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(kLockFileName))) << c.what;
    EXPECT_EQ(readFile("victim"), "precious") << c.what;
  }
}

// A FUSE mount of `source` at `mountPoint`, as a board served to another
// node is seen; unmounted when it ends.
class FuseMount {
 public:
  FuseMount(const fs::path& source, const fs::path& mountPoint) : mountPoint_(mountPoint) {
    fs::create_directory(mountPoint);
    const std::string command = "bindfs -o entry_timeout=0,attr_timeout=0,negative_timeout=0 " +
                                source.string() + " " + mountPoint.string() + " 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~FuseMount() {
    if (mounted_) {
      const std::string command = "umount " + mountPoint_.string();
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot unmount " << mountPoint_;
    }
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path mountPoint_;
  bool mounted_ = false;
};

TEST(SafetyTest, RunsOnTwoMountsOfOneBoardNeverGiveABadBulletin) {
  if (::geteuid() != 0 || std::system("command -v bindfs >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root and bindfs (Debian packages bindfs and fuse3) to mount a board "
                    "twice";
  }
  ScratchDirectory scratch;
  fs::create_directory("board");
  fs::current_path("board");
  writeBoard(300);
  const std::string good = cleanBulletin(fs::current_path());
  fs::current_path(scratch.path());
  const FuseMount first(scratch.path() / "board", scratch.path() / "node1");
  const FuseMount second(scratch.path() / "board", scratch.path() / "node2");
  if (!first.mounted() || !second.mounted()) GTEST_SKIP() << "bindfs cannot mount here";
  // On two mounts each run gets its own lock: only the work files' checks
  // keep them apart.
  int completed = 0;
  for (int pair = 0; pair < 60; ++pair) {
    writeFile("board/TOPCONF.BBS", kEarlier);
    const testing::StartedProgram one = testing::startProgram(scratch.path() / "node1");
    const testing::StartedProgram two = testing::startProgram(scratch.path() / "node2");
    const std::string what = "pair " + std::to_string(pair);
    for (const ProgramResult& run : {testing::finishProgram(one), testing::finishProgram(two)}) {
      EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << what;
      if (run.exitStatus == 0) ++completed;
      if (run.exitStatus == 1) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << what << run.err;
      }
    }
    const std::string bulletin = readFile("board/TOPCONF.BBS");
    EXPECT_TRUE(bulletin == good || bulletin == kEarlier) << what;
    expectNoTemporaryFile(what);
    for (const char* name : kWorkFileNames) fs::remove(fs::path("board") / name);
  }
  EXPECT_GT(completed, 0);
}

TEST(SafetyTest, WorkFilesAreMadeNewWhateverIsAtTheirNames) {
  const struct {
    const char* what;
    const char* name;
    void (*plant)(const char* name);
  } cases[] = {
      {"a link", kTallyFileName, [](const char* name) { fs::create_symlink("victim", name); }},
      {"a hard link", kSortedFileName,
       [](const char* name) { fs::create_hard_link("victim", name); }},
      {"a FIFO", kRankFileName, [](const char* name) { ::mkfifo(name, 0644); }},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    const std::string good = cleanBulletin(scratch.path());
    writeFile("victim", "precious");
    fs::permissions("victim", fs::perms::owner_read | fs::perms::owner_write);
    c.plant(c.name);
    const ProgramResult run = runProgram(scratch.path(), withWatchdog());
    EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.err;
    EXPECT_EQ(readFile("victim"), "precious") << c.what;
    EXPECT_EQ(readFile("TOPCONF.BBS"), good) << c.what;
    EXPECT_EQ(testing::entriesOf("."),
              (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs", "victim"}))
        << c.what;
  }
}

TEST(SafetyTest, LinkPlantedAtAMissingHeaderFileIsRefused) {
  ScratchDirectory scratch;
  writeBoard(3);
  fs::remove("msgs/M0002.HDR");
  fs::create_symlink("../victim", "msgs/M0002.HDR");
  expectFailure(runProgram(scratch.path()),
                "cannot create msgs/M0002.HDR: it is a link that leads nowhere, and a "
                "missing file is created only as a new file",
                "a missing header file");
  EXPECT_FALSE(fs::exists("victim"));
}

// Makes a link at `link` to `target` as the user `owner`.
void linkAs(uid_t owner, const fs::path& target, const fs::path& link) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(owner) != 0 || ::symlink(target.c_str(), link.c_str()) != 0) {
      std::_Exit(1);
    }
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot make " << link;
}

TEST(SafetyTest, LinkOfAnotherUserInAStickyDirectoryIsNotFollowed) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody to plant another user's link";
  }
  ScratchDirectory scratch;
  writeBoard(3);
  testing::ConfigLines config;
  config.bulletinPath = "pub/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  fs::create_directory("pub");
  fs::permissions("pub", fs::perms::all | fs::perms::sticky_bit);
  // nobody reaches pub/, which only root and its sticky rule guard.
  fs::permissions(".", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  writeFile("secret", "root's own");
  fs::permissions("secret", fs::perms::owner_read | fs::perms::owner_write);
  linkAs(nobody->pw_uid, scratch.path() / "secret", "pub/TOPCONF.BBS");

  expectFailure(runProgram(scratch.path()),
                "pub/TOPCONF.BBS is a link that belongs to nobody: run dorvex as nobody, or "
                "with --user nobody",
                "nobody's link");
  EXPECT_EQ(readFile("secret"), "root's own");

  // The operator's own link there is followed.
  fs::remove("pub/TOPCONF.BBS");
  fs::create_symlink(scratch.path() / "secret", "pub/TOPCONF.BBS");
  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("secret").size(), testing::topTableBytes(3));
  EXPECT_TRUE(fs::is_symlink("pub/TOPCONF.BBS"));
}

TEST(SafetyTest, FifosAndDevicesAreRefusedWithoutWaiting) {
  const struct {
    const char* name;
    std::string err;
  } cases[] = {
      {"DORVEX.CFG", "cannot open DORVEX.CFG: it is a FIFO, not a regular file"},
      {"msgs/MCONF.DAT", "cannot open msgs/MCONF.DAT: it is a FIFO, not a regular file"},
      {"msgs/M0002.HDR", "cannot open msgs/M0002.HDR: it is a FIFO, not a regular file"},
      {"msgs/NETWORK.DAT",
       "cannot open msgs/NETWORK.DAT: it is a FIFO, not a regular file"},
      {"TOPCONF.BBS", "cannot replace TOPCONF.BBS: it is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    testing::FixtureBoard board;
    board.networks = {"Net"};
    board.conferences = {{.name = "a", .headerBytes = 1024},
                         {.name = "b", .headerBytes = 2048},
                         {.name = "c", .networkLow = 1, .flags = 1}};
    board.writeTo("msgs");
    fs::remove(c.name);
    ASSERT_EQ(::mkfifo(c.name, 0644), 0) << c.name;
    const ProgramResult run = runProgram(scratch.path(), withWatchdog());
    EXPECT_EQ(run.signal, 0) << c.name << " held the run";
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.err, "dorvex: " + c.err + "\n") << c.name;
    EXPECT_EQ(fs::status(c.name).type(), fs::file_type::fifo) << c.name;
  }
  // A device behind the operator's link is never replaced either.
  ScratchDirectory scratch;
  writeBoard(3);
  fs::remove("TOPCONF.BBS");
  fs::create_symlink("/dev/null", "TOPCONF.BBS");
  expectFailure(runProgram(scratch.path(), withWatchdog()),
                "cannot replace TOPCONF.BBS: it leads into /dev, where no bulletin belongs",
                "/dev/null");
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

TEST(SafetyTest, ViewerOutputsAreWrittenTheSameSafeWay) {
  const struct {
    std::vector<std::string> arguments;
    const char* output;
  } cases[] = {
      {{"--html", "out.html"}, "out.html"},
      {{"--ans", "out.ans"}, "out.ans"},
      {{"--png", "out"}, "out-1.png"},
  };
  for (const auto& c : cases) {
    if (c.arguments[0] == "--png" && !pngOutputAvailable()) continue;
    ScratchDirectory scratch;
    writeFile("TOPCONF.BBS", "@X1FHello\r\n");
    ASSERT_EQ(::mkfifo(c.output, 0644), 0);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("TOPCONF.BBS");
    ProgramOptions options = withWatchdog();
    options.arguments = arguments;
    options.program = DORVEX_VIEW_PROGRAM;
    const ProgramResult run = runProgram(scratch.path(), options);
    EXPECT_EQ(run.signal, 0) << c.output;
    EXPECT_EQ(run.exitStatus, 1) << c.output;
    EXPECT_EQ(run.err, std::string("dorvex-view: cannot replace ") + c.output +
                           ": it is a FIFO, not a regular file\n");
    EXPECT_EQ(fs::status(c.output).type(), fs::file_type::fifo);
  }
}

TEST(SafetyTest, ViewerOnHostileInputStaysBounded) {
  ScratchDirectory scratch;
  // Ten million line feeds: one screen of ten million empty rows.
  writeFile("feeds.BBS", std::string(10 << 20, '\n'));
  ProgramOptions terminal = withWatchdog();
  terminal.program = DORVEX_VIEW_PROGRAM;
  terminal.arguments = {"feeds.BBS"};
  const ProgramResult shown = runProgram(scratch.path(), terminal);
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_EQ(shown.out.size(), std::size_t{10 << 20} * std::string_view("\x1b[0m\n").size());
#if !defined(DORVEX_SANITIZED) && !defined(DORVEX_EMULATED)
  // A few screens' worth, not the file's rows.
  EXPECT_LT(shown.peakMemoryKiB, 40 * 1024);
#endif
  if (!pngOutputAvailable()) return;
  const struct {
    std::string bytes;
    std::string err;
  } cases[] = {
      {[] {
         std::string bytes;
         for (int i = 0; i < 20000; ++i) bytes += "x@CLS@";
         return bytes;
       }(),
       "dorvex-view: hostile.BBS holds 20000 screens; --png writes at most 1000 pictures\n"},
      {std::string(10 << 20, '\n'),
       "dorvex-view: hostile.BBS: screen 1 has 10485760 rows; a picture holds at most 1000\n"},
  };
  for (const auto& c : cases) {
    writeFile("hostile.BBS", c.bytes);
    ProgramOptions pictures = withWatchdog();
    pictures.program = DORVEX_VIEW_PROGRAM;
    pictures.arguments = {"--png", "shot", "hostile.BBS"};
    const ProgramResult run = runProgram(scratch.path(), pictures);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(testing::entriesOf("."), (std::vector<std::string>{"feeds.BBS", "hostile.BBS"}));
  }
}

TEST(SafetyTest, ViewerTitleIsTheUtf8ItIs) {
  ScratchDirectory scratch;
  writeFile("Caf\xC3\xA9.BBS", "@X1FHello\r\n");
  const struct {
    std::vector<std::string> arguments;
    std::string title;
  } cases[] = {
      {{"--title", "Caf\xC3\xA9 <Board>", "--html", "page.html", "Caf\xC3\xA9.BBS"},
       "<title>Caf\xC3\xA9 &lt;Board&gt;</title>"},
      {{"--html", "page.html", "Caf\xC3\xA9.BBS"}, "<title>Caf\xC3\xA9.BBS</title>"},
      {{"--title", "bad \xFF byte", "--html", "page.html", "Caf\xC3\xA9.BBS"},
       "<title>bad \xEF\xBF\xBD byte</title>"},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.program = DORVEX_VIEW_PROGRAM;
    options.arguments = c.arguments;
    const ProgramResult run = runProgram(scratch.path(), options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(readFile("page.html").find(c.title), std::string::npos) << c.title;
  }
}

// In a child process: a replacement of `bulletin`, half written, when
// `signalNumber` arrives. Returns the child's exit status and what it wrote
// on standard error.
std::pair<int, std::string> interruptReplacement(int signalNumber,
                                                 const std::string& bulletin = "TOPCONF.BBS") {
  int ready[2];
  if (::pipe(ready) != 0) return {-1, ""};
  const pid_t child = ::fork();
  if (child == 0) {
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    stopCleanlyOnSignals("dorvex");
    ReplacementFile replacement(resolverInUse(), bulletin);
    replacement.write("half of a new bulletin");
    const char byte = 'x';
    if (::write(ready[1], &byte, 1) != 1) std::_Exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (started) ::kill(child, signalNumber);
  int status = 0;
  ::waitpid(child, &status, 0);
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string err = readFile("err.txt");
  fs::remove("err.txt");
  return {exitStatus, err};
}

// Every signal whose default would end the program.
constexpr struct {
  int number;
  const char* name;
} kStopSignals[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},
                    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
                    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}};

TEST(SafetyTest, SignalDuringTheBulletinsWriteLeavesNoTemporaryFile) {
  for (const auto& s : kStopSignals) {
    ScratchDirectory scratch;
    writeFile("TOPCONF.BBS", kEarlier);
    const auto [exitStatus, err] = interruptReplacement(s.number);
    EXPECT_EQ(exitStatus, 1) << s.name;
    EXPECT_EQ(err, std::string("dorvex: stopped by ") + s.name + "\n");
    EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"TOPCONF.BBS"}) << s.name;
    EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier) << s.name;
  }
}

// The handler knows the temporary file by its directory, so that no length
// of the directory's path leaves it unknown: here the temporary file's full
// name is longer than any path the system takes.
TEST(SafetyTest, SignalLeavesNoTemporaryFileInADeepDirectory) {
  ScratchDirectory scratch;
  fs::path deep = scratch.path();
  while (deep.string().size() < 4075 - 200) deep /= std::string(199, 'd');
  deep /= std::string(4075 - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), 4075u);
  fs::create_directories(deep);
  writeFile(deep / "B.BBS", kEarlier);
  const auto [exitStatus, err] = interruptReplacement(SIGTERM, (deep / "B.BBS").string());
  EXPECT_EQ(exitStatus, 1);
  EXPECT_EQ(err, "dorvex: stopped by SIGTERM\n");
  EXPECT_EQ(testing::entriesOf(deep), std::vector<std::string>{"B.BBS"});
}

TEST(SafetyTest, SignalAfterTheRenameLetsTheRunComplete) {
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", kEarlier);
  const pid_t child = ::fork();
  if (child == 0) {
    stopCleanlyOnSignals("dorvex");
    ReplacementFile bulletin(resolverInUse(), "TOPCONF.BBS");
    bulletin.write("the new bulletin");
    bulletin.commit(ReplacementFile::AfterCommit::kSignalsHeldUntilExit);
    ::kill(::getpid(), SIGTERM);
    ::kill(::getpid(), SIGINT);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(readFile("TOPCONF.BBS"), "the new bulletin");
}

// Whether the started program has ended; it is not waited for.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

TEST(SafetyTest, SignalsTheParentIgnoredStayIgnored) {
  ScratchDirectory scratch;
  writeBoard(3000);
  const std::string good = cleanBulletin(scratch.path());
  writeFile("TOPCONF.BBS", kEarlier);
  // As under nohup, and as a background job of a script: ignored from the
  // fork on, so that no signal can come before.
  void (*const hangUp)(int) = ::signal(SIGHUP, SIG_IGN);
  void (*const interrupt)(int) = ::signal(SIGINT, SIG_IGN);
  const testing::StartedProgram started = testing::startProgram(scratch.path());
  ::signal(SIGHUP, hangUp);
  ::signal(SIGINT, interrupt);
  int sent = 0;
  for (; !hasEnded(started.pid); ++sent) {
    ::kill(started.pid, sent % 2 ? SIGHUP : SIGINT);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const ProgramResult run = testing::finishProgram(started);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile("TOPCONF.BBS"), good);
}

// A board large enough for several threads, run where no thread can start
// (door programs have used up the board user's processes): the scan goes on
// alone, and the run completes as any other.
TEST(SafetyTest, ThreadsThatCannotStartLeaveTheScanToTheOthers) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "an emulator starts threads of its own, which the process limit refuses";
#endif
  std::optional<ProgramOptions> options = testing::asUnprivilegedUser();
  if (!options) GTEST_SKIP() << "needs the user nobody, whose process count is limited";
  ScratchDirectory scratch;
  writeBoard(2000);
  fs::permissions(".", fs::perms::all);
  const std::vector<std::string> before = testing::entriesOf(".");
  const ProgramResult plain = runProgram(scratch.path(), *options);
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const std::string bulletin = readFile("TOPCONF.BBS");
  ProgramOptions limited = *options;
  limited.inChild = [drop = options->inChild] {
    // One process of this user: this one, and no thread beside it.
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) std::_Exit(125);
    // The leak check at exit needs a thread of its own.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (drop) drop();
  };
  ProgramResult run = runProgram(scratch.path(), limited);
  // The program cannot even start while another process of that user runs
  // (a test beside this one): it is started again.
  for (int attempt = 0; run.exitStatus == 127 && attempt < 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run = runProgram(scratch.path(), limited);
  }
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile("TOPCONF.BBS"), bulletin);
  EXPECT_EQ(testing::entriesOf("."), before);
}

TEST(SafetyTest, FileSizeLimitIsAnOrdinaryWriteFailure) {
  ScratchDirectory scratch;
  // 3000 conferences: the work files stay below 400 KB, the paged bulletin
  // does not.
  writeBoard(3000);
  const ProgramResult run = runProgram(scratch.path(), {.inChild = [] {
    const rlimit limit{400 * 1024, 400 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }});
  expectFailure(run, "cannot write TOPCONF.BBS: File too large", "ulimit -f");
}

TEST(SafetyTest, RunsStoppedAtAnyMomentLoseNothing) {
  ScratchDirectory scratch;
  writeBoard(3000);
  const std::string good = cleanBulletin(scratch.path());
  writeFile("TOPCONF.BBS", kEarlier);
  for (int attempt = 0; attempt < 36; ++attempt) {
    const testing::StartedProgram started = testing::startProgram(scratch.path());
    std::this_thread::sleep_for(std::chrono::microseconds(attempt * 1500));
    const auto& sent = kStopSignals[static_cast<std::size_t>(attempt) % std::size(kStopSignals)];
    ::kill(started.pid, sent.number);
    const ProgramResult run = testing::finishProgram(started);
    const std::string what = "attempt " + std::to_string(attempt) + ", " + sent.name;
    // Stopped before its handlers were installed, stopped, or done.
    EXPECT_TRUE(run.signal != 0 || run.exitStatus == 1 || run.exitStatus == 0) << what;
    const std::string bulletin = readFile("TOPCONF.BBS");
    if (run.exitStatus == 1) {
      EXPECT_EQ(run.err, std::string("dorvex: stopped by ") + sent.name + "\n") << what;
      // Exit 1: the bulletin was not replaced.
      EXPECT_EQ(bulletin, kEarlier) << what;
    }
    if (run.signal == 0) {
      EXPECT_FALSE(fs::exists(kLockFileName)) << what;
    }
    expectNoTemporaryFile(what);
    EXPECT_TRUE(bulletin == kEarlier || bulletin == good) << what;
    if (run.exitStatus == 0) {
      EXPECT_EQ(bulletin, good) << what;
      writeFile("TOPCONF.BBS", kEarlier);
    }
  }
}

TEST(SafetyTest, BulletinIsNeverTheRunsOwnOutput) {
  const struct {
    const char* leadsTo;  // empty: the log the run's output goes to
    std::string err;
  } cases[] = {
      {"/dev/stdout", "cannot replace TOPCONF.BBS: it leads into /dev, where no bulletin belongs"},
      {"/proc/self/fd/1",
       "cannot replace TOPCONF.BBS: it leads into /proc, where no bulletin belongs"},
      {"", "cannot replace TOPCONF.BBS: it is this program's own standard output"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    const fs::path log = scratch.path().parent_path() /
                         ("dorvex-run-log-" + std::to_string(::getpid()));
    writeFile(log, "earlier lines\n");
    fs::remove("TOPCONF.BBS");
    fs::create_symlink(std::string(c.leadsTo).empty() ? log.string() : c.leadsTo,
                       "TOPCONF.BBS");
    // The run's output appended to the log, as cron lines often have it.
    const ProgramResult run = runProgram(scratch.path(), {.inChild = [log] {
      const int file = ::open(log.c_str(), O_WRONLY | O_APPEND);
      if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) std::_Exit(126);
    }});
    EXPECT_EQ(run.exitStatus, 1) << c.leadsTo;
    EXPECT_EQ(run.err, "dorvex: " + c.err + "\n") << c.leadsTo;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << c.leadsTo;
    EXPECT_EQ(readFile(log).rfind("earlier lines\n", 0), 0u) << c.leadsTo;
    EXPECT_TRUE(fs::is_symlink("TOPCONF.BBS")) << c.leadsTo;
    expectNoTemporaryFile(c.leadsTo);
    fs::remove(log);
  }
}

// Another program that swaps the temporary file for a link after the run's
// last look at it, while the rename is on its way (a disk holding the
// rename), gets its link put in place, as it could have put it there
// itself; the run never says that its bulletin is in place.
TEST(SafetyTest, TemporaryFileSwappedJustBeforeTheRenameIsNoBulletinInPlace) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "the disk's shim would be loaded into the emulator, not the program";
#else
  ScratchDirectory scratch;
  writeBoard(3);
  writeFile("elsewhere", "not a bulletin\n");
  const testing::StartedProgram started =
      testing::startProgram(scratch.path(), {.arguments = {"-q"}, .inChild = [] {
                                               ::setenv("LD_PRELOAD", DORVEX_STALLED_DISK, 1);
                                               ::setenv("ASAN_OPTIONS",
                                                        "verify_asan_link_order=0:detect_leaks=0",
                                                        1);
                                               ::setenv("STALLED_CALLS", "renameat", 1);
                                               ::setenv("STALLED_PATH", ".tmp", 1);
                                               ::setenv("STALLED_SECONDS", "1", 1);
                                               ::setenv("STALLED_MARK", "held", 1);
                                             }});
  // The rename is held: the run has made its last look.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists("held") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(fs::exists("held")) << "the rename was never held";
  std::optional<fs::path> temporary;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (isTemporaryFileName(entry.path().filename().string())) temporary = entry.path();
  }
  ASSERT_TRUE(temporary.has_value()) << "no temporary file";
  fs::rename(*temporary, "moved-away");
  fs::create_symlink("elsewhere", *temporary);
  const ProgramResult run = testing::finishProgram(started);
  EXPECT_EQ(run.exitStatus, kExitFailed);
  EXPECT_EQ(run.err, "dorvex: cannot replace TOPCONF.BBS: another program moved its new contents "
                     "away during the run\n");
  EXPECT_EQ(readFile("elsewhere"), "not a bulletin\n");
#endif
}

TEST(SafetyTest, NewBulletinIsOnTheDiskBeforeAndAfterItsRename) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  ScratchDirectory scratch;
  writeBoard(3);
  // In a directory of its own, so that flushing the working directory
  // instead would show.
  fs::create_directory("display");
  testing::ConfigLines config;
  config.bulletinPath = "display/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  const fs::path trace = scratch.path().parent_path() /
                         ("dorvex-trace-" + std::to_string(::getpid()));
  // LeakSanitizer cannot work under strace; the leak check is not this test's.
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace.string() +
      " -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 " + DORVEX_PROGRAM +
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  fs::remove(trace);

  // The descriptors of the temporary file and of the directory.
  std::string temporaryFd, directoryFd;
  int fileFlushed = -1, renamed = -1, directoryFlushed = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const std::string& call = calls[static_cast<std::size_t>(i)];
    const auto result = [&call] { return call.substr(call.rfind("= ") + 2); };
    if (call.find("openat(") != std::string::npos && call.find(".tmp\"") != std::string::npos) {
      temporaryFd = result();
    } else if (call.find("openat(") != std::string::npos &&
               call.find("O_DIRECTORY") != std::string::npos &&
               call.find("O_PATH") == std::string::npos && temporaryFd.empty()) {
      // The bulletin's directory, opened once, the last directory opened
      // before its temporary file.
      directoryFd = result();
    } else if (call.find("fsync(") != std::string::npos) {
      const std::string fd = call.substr(call.find("fsync(") + 6);
      if (!temporaryFd.empty() && fd.rfind(temporaryFd + ")", 0) == 0 && renamed < 0) {
        fileFlushed = i;
      }
      if (!directoryFd.empty() && fd.rfind(directoryFd + ")", 0) == 0 && renamed >= 0) {
        directoryFlushed = i;
      }
    } else if (call.find("rename") != std::string::npos &&
               call.find("TOPCONF.BBS") != std::string::npos) {
      renamed = i;
    }
  }
  EXPECT_GE(fileFlushed, 0) << "the new bulletin was not flushed before its rename";
  EXPECT_GT(renamed, fileFlushed);
  EXPECT_GT(directoryFlushed, renamed) << "its directory was not flushed after";
}

TEST(SafetyTest, BulletinNamesOfUpTo255BytesWork) {
  ScratchDirectory scratch;
  writeBoard(3);
  testing::ConfigLines config;
  config.bulletinPath = std::string(251, 'B');  // 255 bytes with ".BBS"
  writeFile("DORVEX.CFG", config.text());
  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile(config.bulletinPath + ".BBS").size(), testing::topTableBytes(3));
}

TEST(SafetyTest, HugeConfigurationLinesGiveShortMessagesAndLittleMemory) {
  constexpr std::size_t kLineBytes = 32 << 20;
  const std::string huge(kLineBytes, '7');
  const struct {
    int line;
    std::string err;
  } cases[] = {
      {2, "DORVEX.CFG line 2: the path is 33554432 bytes long, and no path is "
          "longer than 4096"},
      {3, "DORVEX.CFG line 3: the path is 33554432 bytes long, and no path is "
          "longer than 4096"},
      {4, "DORVEX.CFG line 4: the number \"" + std::string(40, '7') +
              "...\" is beyond the double-precision range"},
      {6, "DORVEX.CFG line 6: the header is 33554432 characters long, more than 69"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    std::vector<std::string> lines = testing::ConfigLines{}.lines();
    lines[static_cast<std::size_t>(c.line - 1)] = huge;
    writeFile("DORVEX.CFG", testing::configText(lines));
#if !defined(DORVEX_SANITIZED) && !defined(DORVEX_EMULATED)
    // The started program's own memory, not this process's image it was
    // forked from (which holds the line several times over).
    const ProgramResult run = runProgram(scratch.path(), {.measureOwnMemory = true});
#else
    const ProgramResult run = runProgram(scratch.path());
#endif
    expectFailure(run, c.err, "line " + std::to_string(c.line));
#if !defined(DORVEX_SANITIZED) && !defined(DORVEX_EMULATED)
    EXPECT_GT(run.peakMemoryKiB, 0) << "line " << c.line;
    // The line once, and at most one working copy of it.
    EXPECT_LT(run.peakMemoryKiB * 1024, static_cast<long>(2 * kLineBytes + (12 << 20)))
        << "line " << c.line;
#endif
  }
}

// Memory that runs out ends the run with one line saying where, never an
// abort, and leaves nothing behind.
TEST(SafetyTest, MemoryThatRunsOutIsOneLine) {
#if defined(DORVEX_SANITIZED) || defined(DORVEX_EMULATED)
  GTEST_SKIP() << "a sanitizer's or an emulator's own memory fills any limit";
#endif
  ScratchDirectory scratch;
  writeBoard(3);
  std::vector<std::string> lines = testing::ConfigLines{}.lines();
  lines[5] = std::string(96 << 20, 'h');  // the header: more than the run may hold
  writeFile("DORVEX.CFG", testing::configText(lines));
  const ProgramResult run = runProgram(scratch.path(), {.inChild = [] {
    const rlimit addressSpace{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_AS, &addressSpace);
  }});
  expectFailure(run, "out of memory while reading DORVEX.CFG", "a 96 MB header");
  EXPECT_EQ(testing::entriesOf("."),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
}

TEST(SafetyTest, MissingConferenceFileFailsWithAHint) {
  const struct {
    std::string messageBasePath;
    std::string err;
  } cases[] = {
      {"msgs", "cannot open msgsMCONF.DAT: no such file in any letter case; "
               "DORVEX.CFG line 2 names the directory msgs but does not end in a "
               "separator (msgs/)"},
      {"msgs/ ", "cannot open msgs/ MCONF.DAT: no such file in any letter case; "
                 "DORVEX.CFG line 2 ends in a blank, which is part of the path"},
      {"nowhere/", "cannot open nowhere/MCONF.DAT: the message-base directory "
                   "nowhere/ (in {scratch}/) does not exist"},
      {"empty/", "cannot open empty/MCONF.DAT: no such file in any letter case"},
      {"C:\\BBS\\MSGS\\",
       "cannot open C:\\BBS\\MSGS\\MCONF.DAT: no such file in any letter case; DORVEX.CFG "
       "line 2 \"C:\\BBS\\MSGS\\\" is a DOS path: write the message-base directory as this "
       "system names it, such as /srv/bbs/msgs/"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    fs::create_directory("empty");
    testing::ConfigLines config;
    config.messageBasePath = c.messageBasePath;
    writeFile("DORVEX.CFG", config.text());
    const std::vector<std::string> before = testing::entriesOf("msgs");
    expectFailure(runProgram(scratch.path()), c.err, c.messageBasePath);
    EXPECT_EQ(readFile(kTallyFileName), "") << c.messageBasePath;
    EXPECT_EQ(testing::entriesOf("msgs"), before) << c.messageBasePath;
    EXPECT_TRUE(testing::entriesOf("empty").empty()) << c.messageBasePath;
    EXPECT_EQ(testing::entriesOf("."),
              (std::vector<std::string>{"CONF.BAK", "DORVEX.CFG", "TOPCONF.BBS",
                                        "empty", "msgs"}))
        << c.messageBasePath;
  }
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// A root run opens every named entry from the directory its walk checked,
// never through a link at that name: each such open carries O_NOFOLLOW.
TEST(SafetyTest, RootRunOpensNoNamedEntryThroughALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, whose run guards its ways";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  testing::ScratchDirectory scratch;
  testing::writeBoard(3);
  const fs::path trace = scratch.path().parent_path() /
                         ("dorvex-trace-" + std::to_string(::getpid()));
  for (const char* action : {"", "--check"}) {
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace.string() +
                                " -e trace=openat " + DORVEX_PROGRAM + " " + action +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << action;
    std::ifstream in(trace);
    int named = 0;
    for (std::string line; std::getline(in, line);) {
      const std::size_t call = line.find("openat(");
      if (call == std::string::npos || line.find("openat(AT_FDCWD", call) != std::string::npos) {
        continue;  // the loader's and the C library's, by their full names
      }
      if (line.find(", \".\"", call) != std::string::npos ||
          line.find(", \"..\"", call) != std::string::npos) {
        continue;  // the directory itself, or its parent on the climb to /
      }
      ++named;
      EXPECT_NE(line.find("O_NOFOLLOW"), std::string::npos) << action << ": " << line;
    }
    EXPECT_GT(named, 5) << action << ": the trace holds no open of a named entry";
    fs::remove(trace);
  }
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// A run lists each directory it looks into once, however many of its names
// it looks for in another letter case: a board kept in lower case, whose
// MCONF.DAT, header files and NETWORK.DAT are all found so.
TEST(SafetyTest, RunListsEachDirectoryOnce) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "strace would count the emulator's own listings";
#endif
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  testing::ScratchDirectory scratch;
  testing::writeBoard(300);
  for (const auto& entry : std::filesystem::directory_iterator("msgs")) {
    std::string lower = entry.path().filename().string();
    for (char& c : lower) c = foldedCase(c);
    std::filesystem::rename(entry.path(), entry.path().parent_path() / lower);
  }
  const std::filesystem::path trace =
      scratch.path().parent_path() / ("dorvex-listings-" + std::to_string(::getpid()));
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o " +
                              trace.string() + " -e trace=getdents64 " + DORVEX_PROGRAM +
                              " -q >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The end of each listing: a getdents64 that finds no more names, on the
  // directory its descriptor stands for.
  std::map<std::string, int> listings;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find("getdents64(");
    if (open == std::string::npos || !line.ends_with("= 0")) continue;
    const std::size_t from = line.find('<', open);
    const std::size_t to = line.find('>', from);
    ++listings[line.substr(from + 1, to - from - 1)];
  }
  std::filesystem::remove(trace);
  EXPECT_NE(readFile("TOPCONF.BBS"), kEarlier);
  EXPECT_FALSE(listings.empty());
  for (const auto& [directory, times] : listings) EXPECT_EQ(times, 1) << directory;
}

}  // namespace
}  // namespace dorvex
