// What an operator meets setting up a board: dorvex --check, which reports
// what a run would do and writes nothing, and --credit, the operator's own
// text in the bulletin's credit line.

#include <gtest/gtest.h>

#include <optional>

#include <chrono>

#include <thread>

#include <pwd.h>
#include <sys/wait.h>

#include <unistd.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pipeline/arguments.h"

#include "board_fixture.h"
#include "end_to_end.h"
#include "program_run.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;

// Every entry under the current directory with its kind, size and, for
// files below 1 MiB, its bytes.
std::map<std::string, std::string> treeOf() {
  // Paths are taken relative to the current directory, so it must be the scratch directory when
  // this is called. The map is ordered by path, which makes two snapshots comparable whatever
  // order the directory is walked in. The tests take one before a program run and one after, and
  // equality shows that no entry was added, removed, resized or changed in kind.
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    // The entry's own status is used, without following links, so a symbolic link is recorded as a
    // link. A file swapped for a link to an identical copy would therefore show up as a
    // difference.
    const fs::file_status status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) {
      const std::uintmax_t size = fs::file_size(entry.path());
      what += " " + std::to_string(size);
      // The limit is 1,048,576 bytes. From that size up only kind and size are compared, so a
      // change of content that keeps the size goes unnoticed in such a file.
      if (size < (1 << 20)) what += " " + readFile(entry.path());
    }
    tree[entry.path().string()] = what;
  }
  return tree;
}

// A board of five conferences: one above the level limit, one flagged, two
// networked, one without its header file.
void writeCheckedBoard() {
  // The files go into the current directory, so a ScratchDirectory has to exist first. Several
  // tests call this and then overwrite DORVEX.CFG or damage one part, relying on the rest being a
  // board that a run completes on.
  writeFile("DORVEX.CFG", testing::ConfigLines{}.text());
  FixtureBoard board;
  board.networks = std::vector<std::string>{"AnyNet", "OtherNet"};
  // The order matters, because a conference's place gives its header file's name: "Other echo" is
  // fourth and sets no headerBytes, so the missing file is msgs/M0004.HDR. Three conferences end
  // up ranked: General, Echo and Other echo. "Sysops only" falls to its level of 200 and "Hidden"
  // to its flags value of 2. Changing this list changes the counts and the topTableBytes(3) sizes
  // expected further down.
  board.conferences = {
      {.name = "General", .headerBytes = testing::messagesBytes(50)},
      {.name = "Sysops only", .level = 200, .headerBytes = testing::messagesBytes(9)},
      {.name = "Echo", .networkLow = 1, .flags = 1, .headerBytes = testing::messagesBytes(7)},
      {.name = "Other echo", .networkLow = 2, .flags = 1},
      {.name = "Hidden", .flags = 2, .headerBytes = testing::messagesBytes(3)},
  };
  board.writeTo("msgs");
  // An old bulletin is in place so that a check which replaced it would change the snapshot, even
  // if it created no new file.
  writeFile("TOPCONF.BBS", "yesterday's bulletin");
}

// The same board, its bulletin going to the directory display/.
void writeCheckedBoardWithDisplay() {
  // The plain board comes first because it writes a DORVEX.CFG of its own, which the text below
  // then replaces. The directory has to be made as well: a bulletin directory that does not exist
  // makes the run fail.
  writeCheckedBoard();
  testing::ConfigLines config;
  config.bulletinPath = "display/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  fs::create_directory("display");
}

// The line must match whole. The newline put before the text lets its first line match like the
// others, and the one after the line rejects mere beginnings: "  networked: 2" is not found in "
// networked: 2 (AnyNet 1, OtherNet 1)". A last line without its newline does not count.
bool holdsLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The order of steps carries the test. The snapshot is taken once the board is complete and
// compared before the real run at the end, since that run replaces the bulletin and creates
// M0004.HDR.
TEST(CheckTest, ReportsWhatARunWouldDoAndWritesNothing) {
  ScratchDirectory scratch;
  writeCheckedBoard();
  const auto before = treeOf();
  const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check"}});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(treeOf(), before);
  // The numbers follow from the board: 5 records less 1 above the level limit leave 4, and less 1
  // flagged leave 3 ranked. The two networked conferences carry networkLow 1 and 2, which the
  // report resolves to AnyNet and OtherNet, the first and second names in the list.
  for (const char* line :
       {"  conference records: 5", "  within the level limit: 4", "  left out by level: 1",
        "  flagged and left out: 1", "  networked: 2 (AnyNet 1, OtherNet 1)",
        "  header files missing (a run creates them empty): 1",
        "    msgs/M0004.HDR", "  NETWORK.DAT: present",
        "  mode: one table of the busiest conferences, 3 rows",
        "  conferences ranked: 3", "A run would complete."}) {
    EXPECT_TRUE(holdsLine(check.out, line)) << line << "\n" << check.out;
  }
  // The forecast size comes from the same helper that measures the real bulletin below, so the two
  // expectations can only hold together if the check's forecast is what the run writes.
  EXPECT_TRUE(holdsLine(check.out, "  file: TOPCONF.BBS (" +
                                       std::to_string(testing::topTableBytes(3)) +
                                       " bytes)"))
      << check.out;
  EXPECT_TRUE(holdsLine(check.out, "warning: DORVEX.CFG line 7: the top count asks for more "
                                   "rows than the 3 conferences ranked"))
      << check.out;

  // The run then does what the check said.
  const ProgramResult run = runProgram(scratch.path());
  // The run must succeed on the very board the check looked at, with nothing rewritten in between.
  // The header file the check listed as missing has to exist afterwards.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::topTableBytes(3));
  EXPECT_TRUE(fs::exists("msgs/M0004.HDR"));
}

// A private TMPDIR for one check, and what is left in it.
class PrivateTmpdir {
 public:
  // The directory is made beside the current directory and not inside it, so that it does not
  // appear in the test's own snapshots. This requires the scratch directory to be current when the
  // object is constructed. The process id separates test processes running side by side, and the
  // counter separates objects within one process.
  PrivateTmpdir()
      : path_(fs::current_path().parent_path() /
              ("dorvex-tmpdir-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))) {
    fs::create_directory(path_);
  }
  // The whole directory goes with the object, so the object has to outlive each program run that
  // uses it as TMPDIR.
  ~PrivateTmpdir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // What checks left there (a sanitizer's runtime may leave files of its own).
  std::vector<std::string> left() const {
    std::vector<std::string> names = testing::entriesOf(path_);
    // Only names beginning with "dorvex-" are kept, which covers the "dorvex-check-" directory a
    // check makes. An empty result thus means that the program cleaned up, not that the directory
    // is empty.
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("dorvex-"); });
    return names;
  }

 private:
  static inline int made_ = 0;
  fs::path path_;
};

// Whether `text` holds a byte that drives a terminal: C0 but LF, DEL, or a
// C1 control as UTF-8 or alone.
bool drivesTheTerminal(std::string_view text) {
  // The byte is made unsigned first, because with a signed char the comparisons from 0x80 up could
  // not hold. Tab and carriage return count as controls too; of the bytes below 0x20 only the line
  // feed passes. Bytes 0x80 to 0x9F also occur inside ordinary UTF-8, so the byte before them
  // decides: C2 9B is the control U+009B and is reported, while E2 94 AC is the line-drawing
  // character U+252C and passes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F &&
                                                        (i == 0 || static_cast<unsigned char>(text[i - 1]) == 0xC2))) {
      return true;
    }
  }
  return false;
}

// What the board's files and DORVEX.CFG hold reaches the operator escaped,
// the board's own text as the board shows it.
TEST(CheckTest, ShowsNothingThatDrivesTheTerminal) {
  // Paths and board text are shown differently. In a path, byte 0x9B has no display form and
  // appears as the four characters \x9b. In the header, code page 437 applies: 0x82 becomes é,
  // 0xC2 becomes U+252C and 0x9B becomes the cent sign, while the escape byte, a control there
  // too, appears as \e. The literal "TOP\x9b" "1m" is split because the hex escape would otherwise
  // swallow the 1.
  const struct {
    testing::ConfigLines config;
    std::vector<std::string> shown;
  } cases[] = {
      {{.messageBasePath = "msgs/\x1b[2J\x1b]2;owned\x07/", .bulletinPath = "TOP\x9b" "1m"},
       {"msgs/\\e[2J\\e]2;owned\\x07/", "TOP\\x9b1m"}},
      {{.header = "Caf\x82 \x1b[5m\xc2\x9b"}, {"\"Caf\u00e9 \\e[5m\u252c\u00a2\""}},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeFile("DORVEX.CFG", c.config.text());
    FixtureBoard board;
    // The network name and the conference name carry control bytes of their own, so those two
    // sources are exercised in both cases. No exit status is asserted: the first case configures a
    // message base other than the msgs directory written here, and its error text has to be
    // escaped just as the report is.
    board.networks = {"Net\x1b[2J"};
    board.conferences = {{.name = "Bell\x07", .networkLow = 1, .flags = 1, .headerBytes = 0}};
    board.writeTo("msgs");
    const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check"}});
    EXPECT_FALSE(drivesTheTerminal(check.out)) << check.out;
    EXPECT_FALSE(drivesTheTerminal(check.err)) << check.err;
    for (const std::string& text : c.shown) EXPECT_NE(check.out.find(text), std::string::npos) << text << "\n" << check.out;
  }
}

// A check is started again and again and sent SIGTERM at a later moment each time. After each
// attempt the private TMPDIR, the working directory and the message base must hold the same names
// as before.
TEST(CheckTest, LeavesNothingWhereverItIsStopped) {
  ScratchDirectory scratch;
  writeCheckedBoard();
  testing::writeBoard(1000);
  // Both listings are taken after the second, larger board is written, since they are the
  // reference for all attempts. They hold names only, which is enough to spot a leftover file.
  const std::vector<std::string> before = testing::entriesOf(".");
  const std::vector<std::string> beforeMsgs = testing::entriesOf("msgs");
  const PrivateTmpdir tmpdir;
  const std::string tmp = tmpdir.path().string();
  // TMPDIR is set through the inChild hook and the path is captured by value, so the same options
  // serve the timing run and all the attempts after it.
  const testing::ProgramOptions options{
      .arguments = {"--check"}, .inChild = [tmp] { ::setenv("TMPDIR", tmp.c_str(), 1); }};
  // The moments are spread over a whole check, however long it takes here.
  const auto start = std::chrono::steady_clock::now();
  // The first check runs undisturbed to measure its duration. It must succeed, because the time of
  // a check that failed early would crowd the later signals into its first moments.
  ASSERT_EQ(runProgram(scratch.path(), options).exitStatus, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  constexpr int kAttempts = 30;
  int stopped = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const testing::StartedProgram started = testing::startProgram(scratch.path(), options);
    // Multiplying before dividing keeps the fraction. If a whole check takes 300 ms, attempt 0 is
    // signalled at once, attempt 15 after 150 ms and attempt 29 after 290 ms.
    std::this_thread::sleep_for(whole * attempt / kAttempts);
    ::kill(started.pid, SIGTERM);
    // The program has to be waited for before the directories are read; until it has ended, its
    // cleanup may still be under way.
    const ProgramResult check = testing::finishProgram(started);
    // An attempt may finish before its signal arrives, so only exit status 1 counts as stopped.
    // The other assertions hold in either case.
    if (check.exitStatus == 1) ++stopped;
    EXPECT_EQ(tmpdir.left(), std::vector<std::string>{}) << "attempt " << attempt;
    EXPECT_EQ(testing::entriesOf("."), before) << "attempt " << attempt;
    EXPECT_EQ(testing::entriesOf("msgs"), beforeMsgs) << "attempt " << attempt;
  }
  // Without one attempt that was really interrupted, the loop would have shown nothing about
  // stopping.
  EXPECT_GT(stopped, 0);
}

TEST(CheckTest, UnusableTmpdirIsNeverTheWorkingDirectory) {
  ScratchDirectory scratch;
  writeCheckedBoard();
  fs::create_directory("sub");  // a relative TMPDIR that exists
  // The snapshot includes the directory sub, so an entry left inside it would be seen as well.
  const auto before = treeOf();
  // The working directory and the board, named as they may be.
  const std::string working = scratch.path().string();
  const std::string board = (scratch.path() / "msgs").string();
  for (const std::string& tmpdir :
       {std::string("/nonexistent"), std::string(), std::string("relative"), std::string("sub"),
        std::string("."),
        std::string("msgs"), working, board}) {
    // An unusable TMPDIR must not fail the check: each value still has to give exit status 0 and
    // the full verdict. The unchanged tree shows only that nothing remained at the end, which is
    // why the system calls are traced further down.
    const ProgramResult check = runProgram(
        scratch.path(), {.arguments = {"--check"},
                         .inChild = [tmpdir] { ::setenv("TMPDIR", tmpdir.c_str(), 1); }});
    EXPECT_EQ(check.exitStatus, 0) << tmpdir << ": " << check.err;
    EXPECT_TRUE(holdsLine(check.out, "A run would complete.")) << tmpdir;
    EXPECT_EQ(treeOf(), before) << tmpdir;
  }
  // Nor does a relative TMPDIR that exists take the scratch directory for a
  // moment: the check makes no directory there.
  if (std::system("strace -V >/dev/null 2>&1") == 0) {
    // The trace file lies beside the scratch directory, so writing it does not add an entry to the
    // directory under test.
    const fs::path trace = scratch.path().parent_path() /
                           ("dorvex-trace-" + std::to_string(::getpid()));
    // The shell inherits the current directory, so "sub" resolves against the scratch directory.
    // Both calls are traced because some architectures have only mkdirat, and -f follows child
    // processes. Leak detection is switched off because LeakSanitizer cannot work under ptrace,
    // which strace uses. strace passes on the program's exit status, so 0 means that the check
    // itself succeeded.
    const std::string command = "TMPDIR=sub ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " +
                                trace.string() + " -e trace=mkdir,mkdirat " + DORVEX_PROGRAM +
                                " --check >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string made = readFile(trace);
    fs::remove(trace);
    EXPECT_NE(made.find("dorvex-"), std::string::npos) << made;  // the trace saw the scratch made
    // strace prints path arguments in quotes, so a path beginning with "sub/ would be a directory
    // made under the relative TMPDIR.
    EXPECT_EQ(made.find("\"sub/"), std::string::npos) << made;
  }
  // Its scratch directory is private from its making: made 0700, which the
  // umask can only narrow, and never opened wider after. (Read from the
  // system calls, not raced against the check's end.)
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed: the scratch directory's mode is not traced";
  }
  // This TMPDIR is an absolute directory outside the board, one the check is expected to accept.
  // The earlier values were ones it had to pass over.
  const PrivateTmpdir tmp;
  const fs::path trace = scratch.path().parent_path() /
                         ("dorvex-trace-mode-" + std::to_string(::getpid()));
  const std::string command = "TMPDIR=" + tmp.path().string() +
                              " ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o " + trace.string() +
                              " -e trace=mkdir,mkdirat,chmod,fchmod,fchmodat " + DORVEX_PROGRAM +
                              " --check >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string calls = readFile(trace);
  fs::remove(trace);
  // mkdir("...", 0700), or mkdirat(AT_FDCWD, "...", 0700) where there is
  // no mkdir (arm64).
  const std::string made = "\"" + tmp.path().string() + "/dorvex-check-";
  // The search text starts with the opening quote and the full TMPDIR path, so the position found
  // lies in the call that made the check's own directory. The mode is then looked for from there
  // on.
  const std::size_t at = calls.find(made);
  ASSERT_NE(at, std::string::npos) << calls;
  // The text covers the mode and the result together: a call with 0700 that returned an error
  // would not match.
  EXPECT_NE(calls.find("\", 0700) = 0", at), std::string::npos) << calls;
  // One search is enough for the three traced calls, since "chmod" is also part of "fchmod" and
  // "fchmodat".
  EXPECT_EQ(calls.find("chmod"), std::string::npos) << calls;
  EXPECT_EQ(tmp.left(), std::vector<std::string>{});
}

TEST(CheckTest, FailingBoardGivesTheRunsOwnLine) {
  // Each case spoils one thing on a board that otherwise completes. The functions are plain
  // pointers, so the lambdas cannot capture anything and act on the current directory alone.
  const struct {
    const char* what;
    void (*breakIt)();
  } cases[] = {
      {"no MCONF.DAT", [] { fs::remove("msgs/MCONF.DAT"); }},
      {"header too long",
       [] {
         testing::ConfigLines config;
         // 70 characters is one more than the longest header accepted, 69.
         config.header = std::string(70, 'h');
         writeFile("DORVEX.CFG", config.text());
       }},
      {"a name without its zero byte",
       [] {
         FixtureBoard board;
         board.conferences = {{.name = "fine"}, {.name = std::string(41, 'x')}};
         board.writeTo("msgs");
       }},
      {"no bulletin directory",
       [] {
         testing::ConfigLines config;
         config.bulletinPath = "nowhere/TOPCONF";
         writeFile("DORVEX.CFG", config.text());
       }},
      {"a directory at CONF2.BAK", [] { fs::create_directory("CONF2.BAK"); }},
      {"a bulletin name the file system cannot hold",
       [] {
         testing::ConfigLines config;
         config.bulletinPath = std::string(252, 'L');  // 256 bytes with ".BBS"
         writeFile("DORVEX.CFG", config.text());
       }},
      {"a broken top count",
       [] {
         testing::ConfigLines config;
         config.topCount = "2.5%";
         writeFile("DORVEX.CFG", config.text());
       }},
      {"seven lines",
       [] {
         std::vector<std::string> lines = testing::ConfigLines{}.lines();
         // Dropping the last of the default lines leaves the seven that the case is named after.
         lines.pop_back();
         writeFile("DORVEX.CFG", testing::configText(lines));
       }},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeCheckedBoard();
    c.breakIt();
    // The snapshot comes after the damage and before the check, which runs ahead of the real run.
    // A failing run may already have created files, and those must not be blamed on the check.
    const auto before = treeOf();
    const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check"}});
    EXPECT_EQ(check.exitStatus, 1) << c.what;
    EXPECT_EQ(treeOf(), before) << c.what;
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    // The texts are compared with each other and not with a fixed message, so rewording an error
    // needs no change here as long as both modes give the same line. The newline count below adds
    // that it is exactly one line.
    EXPECT_EQ(check.err, run.err) << c.what;
    EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << c.what;
  }
}

TEST(CheckTest, DirectoriesARunCannotWriteAreItsFailures) {
  // Root is not held back by permission bits, so the test needs a user who is.
  const std::optional<testing::ProgramOptions> unprivileged = testing::asUnprivilegedUser();
  if (!unprivileged) GTEST_SKIP() << "cannot run as an unprivileged user here";
  const struct {
    const char* what;
    const char* readOnly;
  } cases[] = {{"the working directory", "."}, {"the bulletin's directory", "display"}};
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeCheckedBoardWithDisplay();
    // The program may run as a different user from the one who made the files, so everything is
    // opened to all first. After that the one directory narrowed below is the only possible cause
    // of failure. The recursive walk does not yield msgs itself, hence its separate call.
    fs::permissions(".", fs::perms::all);
    fs::permissions("display", fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator("msgs")) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions("msgs", fs::perms::all);
    // Read and execute stay on for everyone, so the directory can still be entered and its files
    // read. Only creating, renaming or removing entries in it fails.
    fs::permissions(c.readOnly, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // The options are copied because only the check takes an argument; the run after it uses the
    // original, with the same user and no arguments.
    testing::ProgramOptions check = *unprivileged;
    check.arguments = {"--check"};
    const ProgramResult checked = runProgram(scratch.path(), check);
    const ProgramResult run = runProgram(scratch.path(), *unprivileged);
    // Write permission is given back before the assertions and before the scratch directory goes
    // out of scope, since entries cannot be removed from a directory its user may not write.
    fs::permissions(c.readOnly, fs::perms::all);
    EXPECT_EQ(checked.exitStatus, 1) << c.what << ": " << checked.out;
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_NE(run.err, "") << c.what;
    EXPECT_EQ(checked.err, run.err) << c.what;
  }
}

// A board's files that the running user may not write: the line names
// whose they are and how to mend it, the run and the check alike. Root
// gives the files to the users of each case and runs dorvex as nobody.
TEST(NightlyJobTest, UnwritableFilesSayWhoseTheyAreAndHowToMend) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the files to other users";
  // getpwnam's answer is overwritten by the next call.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "needs the user nobody";
  const uid_t runner = nobody->pw_uid;
  const passwd* daemon = ::getpwnam("daemon");
  if (daemon == nullptr) GTEST_SKIP() << "needs the user daemon";
  const uid_t other = daemon->pw_uid;
  // Only the cases where the file or directory belongs to the other user end in this text. Where
  // the owner is the runner, the advice is a chmod instead, as for the read-only history.
  const std::string theirs =
      "cannot be written: Permission denied; it belongs to daemon: run dorvex as daemon, or as "
      "root with --user daemon";
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    uid_t workingDirectoryOwner;
    // The order is always the running user first and the other user second, and each lambda names
    // only the one it uses. An ASSERT inside a lambda leaves just that lambda; the test goes on
    // with the case.
    void (*prepare)(uid_t runner, uid_t other);
    std::string err;
  } cases[] = {
      {"another user's working directory", {}, other, [](uid_t, uid_t) {},
       "the working directory {scratch}/ " + theirs},
      {"another user's bulletin directory", {}, runner,
       [](uid_t, uid_t owner) { ASSERT_EQ(::chown("display", owner, 0), 0); },
       "the bulletin's directory display/ (in {scratch}/, DORVEX.CFG line 3) " + theirs},
      // The scan meets it (M0004.HDR is missing), after the first work file.
      {"another user's message base, where a header file is made", {}, runner,
       [](uid_t, uid_t owner) { ASSERT_EQ(::chown("msgs", owner, 0), 0); },
       "cannot create msgs/M0004.HDR: its directory msgs/ (in {scratch}/) " + theirs},
      {"a read-only history", {"--history", "hist.db"}, runner,
       [](uid_t owner, uid_t) {
         // The file is given to the running user and then stripped of its write bits, which
         // separates this case from the next: the owner can mend it alone, so no other user is
         // named.
         writeFile("hist.db", "");
         ASSERT_EQ(::chown("hist.db", owner, 0), 0);
         fs::permissions("hist.db", fs::perms::owner_read | fs::perms::group_read |
                                        fs::perms::others_read);
       },
       "the history hist.db (in {scratch}/) is read-only: make it writable, chmod u+w "
       "{scratch}/hist.db"},
      {"another user's history", {"--history", "hist.db"}, runner,
       [](uid_t, uid_t owner) {
         writeFile("hist.db", "");
         ASSERT_EQ(::chown("hist.db", owner, 0), 0);
       },
       "the history hist.db (in {scratch}/) " + theirs},
      {"a history in another user's directory, where its journal is made",
       {"--history", "hist/h.db"}, runner,
       [](uid_t historyOwner, uid_t directoryOwner) {
         // The database belongs to the running user and is writable; only its directory is not.
         // The case thus isolates the journal, which has to be created next to the file.
         fs::create_directory("hist");
         writeFile("hist/h.db", "");
         ASSERT_EQ(::chown("hist/h.db", historyOwner, 0), 0);
         ASSERT_EQ(::chown("hist", directoryOwner, 0), 0);
       },
       "cannot write hist/h.db (in {scratch}/): its journal is made beside it, and its "
       "directory hist/ (in {scratch}/) " + theirs},
      {"a history in a directory not made yet", {"--history", "{scratch}/history/counts.db"},
       runner, [](uid_t, uid_t) {}, "the history's directory {scratch}/history/ does not exist"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeCheckedBoardWithDisplay();
    for (const auto& entry : fs::recursive_directory_iterator(".")) {
      // Ownership is set from general to particular: everything goes to the runner, then prepare
      // hands single items to the other user, then the working directory gets its owner. The walk
      // does not yield "." itself, so that needs the separate call below.
      ASSERT_EQ(::chown(entry.path().c_str(), runner, 0), 0);
    }
    c.prepare(runner, other);
    ASSERT_EQ(::chown(".", c.workingDirectoryOwner, 0), 0);
    // Write permission is left to the owner alone, so whether the runner can create files here
    // depends only on who owns the directory.
    fs::permissions(".", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const auto before = treeOf();
    testing::ProgramOptions options = *testing::asUnprivilegedUser();
    for (const std::string& argument : c.arguments) {
      // The placeholder {scratch} can stand in arguments as well as in expected messages, because
      // the scratch path is known only once the case is running.
      options.arguments.push_back(testing::withScratch(argument, scratch.path()));
    }
    const ProgramResult run = runProgram(scratch.path(), options);
    // The check reuses the run's options with one argument added, so history and user are the same
    // for both.
    options.arguments.push_back("--check");
    const ProgramResult check = runProgram(scratch.path(), options);
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.err, "dorvex: " + testing::withScratch(c.err, scratch.path()) + "\n")
        << c.what;
    EXPECT_EQ(check.exitStatus, 1) << c.what;
    EXPECT_EQ(check.err, run.err) << c.what;
    // A run that fails during the scan has already made its first work file, which is taken away
    // before the comparison. Removing a file that is not there is no error, so the cases that fail
    // earlier pass through here too.
    fs::remove("CONF.BAK");
    EXPECT_TRUE(treeOf() == before) << c.what << ": the run created something";
  }
}

// The warning lines of a check's report.
std::vector<std::string> warningsOf(const std::string& out) {
  // The warnings are returned in the order printed and with their prefix. The word must stand at
  // the start of the line, so a warning quoted within another line is not picked up. Text after
  // the last newline is ignored.
  std::vector<std::string> warnings;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (line.rfind("warning: ", 0) == 0) warnings.push_back(line);
  }
  return warnings;
}

// Whole lists are compared, so a missing, extra, repeated or reordered warning fails the test. A
// check lists the warnings and then the remarks; a run prints only the warnings.
TEST(CheckTest, WarnsOnceOfEachLikelyMistake) {
  // The single conference explains topCount "1" in many cases: one row asked for and one ranked
  // gives no remark. In the first case the level limit reads as 0, nothing is ranked, and the
  // remark about 0 conferences appears. The last three cases mark the threshold of the count
  // warning: 89,999 messages are silent, 90,000 and 99,999 warn.
  const struct {
    testing::ConfigLines config;
    const char* conferenceName;
    std::vector<std::string> warnings;
    // The board's ordinary state: --check remarks on it, a run says nothing.
    std::vector<std::string> remarks = {};
    std::uint64_t messages = 1;  // the conference's
  } cases[] = {
      {{.bulletinPath = "TOPCONF ", .levelLimit = "abc", .header = "Caf\xC3\xA9 corner"},
       "General",
       {"DORVEX.CFG line 3: the bulletin ends in a blank, which is part of the path",
        "DORVEX.CFG line 4: the level limit \"abc\" holds no number and reads as 0: no "
        "conference is listed",
        "DORVEX.CFG line 6: the header looks like UTF-8; the board shows it as code page "
        "437: \"Caf\xC3\xA9 corner\""},
       {"DORVEX.CFG line 7: the top count asks for more rows than the 0 conferences ranked"}},
      {{.bulletinPath = "display/TOPCONF.bbs", .topCount = "1"}, "General",
       {"DORVEX.CFG line 3: the bulletin \"display/TOPCONF.bbs\" ends in .BBS, which the run "
        "adds: it writes display/TOPCONF.bbs.BBS; leave .BBS out"}},
      {{.bulletinPath = "display/TOPCONF.BBS", .topCount = "1"}, "General",
       {"DORVEX.CFG line 3: the bulletin \"display/TOPCONF.BBS\" ends in .BBS, which the run "
        "adds: it writes display/TOPCONF.BBS.BBS; leave .BBS out"}},
      {{.bulletinPath = "display\\", .topCount = "1"}, "General",
       {"DORVEX.CFG line 3: the bulletin \"display\\\" ends in a separator: the run writes the "
        "hidden file display\\.BBS; add the bulletin's name, such as TOPCONF"}},
      {{.bulletinPath = "TOPCONF\t", .topCount = "1"}, "General",
       {"DORVEX.CFG line 3: the bulletin ends in a blank, which is part of the path"}},
      {{.bulletinPath = "display/", .topCount = "1"}, "General",
       {"DORVEX.CFG line 3: the bulletin \"display/\" ends in a separator: the run writes the "
        "hidden file display/.BBS; add the bulletin's name, such as TOPCONF"}},
      {{.messageBasePath = "msgs/", .includeFlagged = "Yes", .topCount = "none"},
       "Bell\x07here",
       {"DORVEX.CFG line 5: \"Yes\" is neither Y nor N and reads as N: flagged conferences "
        "are left out",
        "DORVEX.CFG line 7: the top count \"none\" holds no number and reads as 0: every "
        "conference is listed in pages",
        "msgs/MCONF.DAT: conference 1's name holds control bytes: \"Bell\\x07here\""}},
      {{.includeFlagged = " Y", .topCount = "1"}, "General",
       {"DORVEX.CFG line 5: \" Y\" is neither Y nor N and reads as N: flagged conferences "
        "are left out"}},
      {{.includeFlagged = "y", .topCount = "1"}, "General", {}},
      {{.includeFlagged = "Maybe", .topCount = "1"}, "General", {}},
      // A count nearing what the count column holds, nights before it fails.
      {{.topCount = "1"}, "General",
       {"msgs/M0001.HDR: 90,000 messages, near the 99,999 the bulletin's count column holds: "
        "purge or split the conference"},
       {}, 90000},
      {{.topCount = "1"}, "General",
       {"msgs/M0001.HDR: 99,999 messages, near the 99,999 the bulletin's count column holds: "
        "purge or split the conference"},
       {}, 99999},
      {{.topCount = "1"}, "General", {}, {}, 89999},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeFile("DORVEX.CFG", c.config.text());
    // Several cases put the bulletin in display/. Without the directory they would fail outright
    // instead of completing with a warning.
    fs::create_directory("display");
    FixtureBoard board;
    // A header file takes 1024 bytes per message here, so 90,000 messages need 92,160,000 bytes.
    board.conferences = {{.name = c.conferenceName, .headerBytes = c.messages * 1024}};
    board.writeTo("msgs");
    const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check"}});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings) expected.push_back("warning: " + warning);
    for (const std::string& remark : c.remarks) expected.push_back("warning: " + remark);
    EXPECT_EQ(warningsOf(check.out), expected) << check.out;
    // A run gives the same warnings on standard error, after completing.
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The comparison covers all of standard error, so a remark that leaked into a run's output
    // would fail it, as would a warning that is missing.
    std::string err;
    for (const std::string& warning : c.warnings) err += "dorvex: warning: " + warning + "\n";
    EXPECT_EQ(run.err, err);
  }
}

// The plain configuration runs first and gives the reference bulletin and tree. The warned one
// then runs on the same board and must produce the same bytes.
TEST(NightlyJobTest, WarningsChangeNothingElse) {
  const struct {
    testing::ConfigLines warned;
    testing::ConfigLines plain;  // what the warned configuration reads as
  } cases[] = {
      {{.includeFlagged = "Yes"}, {.includeFlagged = "N"}},
      {{.topCount = "ten"}, {.topCount = "0"}},
      {{.levelLimit = "high"}, {.levelLimit = "0"}},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeCheckedBoard();
    writeFile("DORVEX.CFG", c.plain.text());
    const ProgramResult plain = runProgram(scratch.path());
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const std::string bulletin = readFile("TOPCONF.BBS");
    // This is taken after the first run, which creates M0004.HDR; a snapshot from before it would
    // differ for that reason alone.
    const auto tree = treeOf();
    writeFile("DORVEX.CFG", c.warned.text());
    const ProgramResult warned = runProgram(scratch.path(), {.arguments = {"-q"}});
    EXPECT_EQ(warned.exitStatus, 0);
    EXPECT_EQ(warned.out, "");
    // Position 0 is the only one searched, so the warning must be the first thing on standard
    // error. The line number is left open because it differs between the cases.
    EXPECT_EQ(warned.err.rfind("dorvex: warning: DORVEX.CFG line ", 0), 0u) << warned.err;
    EXPECT_EQ(readFile("TOPCONF.BBS"), bulletin);
    // DORVEX.CFG is itself part of the tree, so the plain text has to be back before the
    // comparison.
    writeFile("DORVEX.CFG", c.plain.text());
    EXPECT_EQ(treeOf(), tree);
  }
}

// The 43 characters of the first credit line of a bulletin.
std::string creditOf(const std::string& bulletin) {
  // The first band in the text marks the line, and the credit starts right after its five
  // characters. A bulletin without a band gives an empty string, which matches none of the
  // expected credits.
  const std::string band = "@X70 ";
  const std::size_t at = bulletin.find(band);
  return at == std::string::npos ? "" : bulletin.substr(at + band.size(), 43);
}

TEST(NightlyJobTest, QuietRunSaysNothingUnlessSomethingIsWrong) {
  // The first two cases differ only in the top count: 3 equals the conferences ranked, while the
  // default asks for more. The check remarks on the latter, but a run stays silent on it.
  const struct {
    const char* what;
    void (*breakIt)();
    int exitStatus;
    std::string err;
  } cases[] = {
      {"a good board",
       [] { writeFile("DORVEX.CFG", testing::ConfigLines{.topCount = "3"}.text()); }, 0, ""},
      {"a top count above the conferences ranked", [] {}, 0, ""},
      {"an earlier run's temporary file, which stays",
       [] { writeFile("dorvex-0123456789abcdef.tmp", "half a bulletin"); }, 0,
       "dorvex: warning: dorvex-0123456789abcdef.tmp was left by a run that was stopped before "
       "it could remove it: remove it (rm dorvex-0123456789abcdef.tmp) once no run is writing "
       "it\n"},
      {"an earlier run's temporary file in the bulletin's own directory",
       [] {
         fs::create_directory("display");
         writeFile("DORVEX.CFG",
                   testing::ConfigLines{.bulletinPath = "display/TOPCONF", .topCount = "3"}.text());
         writeFile("display/dorvex-00000000000000ff.tmp", "half a bulletin");
       },
       0,
       "dorvex: warning: display/dorvex-00000000000000ff.tmp was left by a run that was stopped "
       "before it could remove it: remove it (rm display/dorvex-00000000000000ff.tmp) once no "
       "run is writing it\n"},
      {"names that only look like a temporary file's",
       [] {
         // Each name misses the pattern by one detail: a g among the hex digits, 15 digits in
         // place of 16, capital letters, a longer ending, a letter in front. None of them may
         // cause a warning.
         for (const char* name : {"dorvex-0123456789abcdeg.tmp", "dorvex-0123456789abcde.tmp",
                                  "dorvex-0123456789ABCDEF.tmp", "dorvex-0123456789abcdef.tmpx",
                                  "xdorvex-0123456789abcdef.tmp"}) {
           writeFile(name, "");
         }
       },
       0, ""},
      {"no MCONF.DAT", [] { fs::remove("msgs/MCONF.DAT"); }, 1,
       "dorvex: cannot open msgs/MCONF.DAT: no such file in any letter case\n"},
      {"a header too long",
       [] {
         testing::ConfigLines config;
         config.header = std::string(70, 'h');
         writeFile("DORVEX.CFG", config.text());
       },
       1, "dorvex: DORVEX.CFG line 6: the header is 70 characters long, more than 69\n"},
  };
  for (const auto& c : cases) {
    for (const char* quiet : {"-q", "--quiet"}) {
      // Both spellings of the option get a fresh board, because a run changes the one it works on.
      ScratchDirectory scratch;
      writeCheckedBoard();
      c.breakIt();
      const ProgramResult run = runProgram(scratch.path(), {.arguments = {quiet}});
      EXPECT_EQ(run.exitStatus, c.exitStatus) << c.what << ", " << quiet;
      EXPECT_EQ(run.out, "") << c.what << ", " << quiet;
      EXPECT_EQ(run.err, c.err) << c.what << ", " << quiet;
      // The expectation hangs on the wording of the case: only the one whose text ends in "which
      // stays" leaves this file in the working directory. Rewording that text breaks the
      // assertion. It also shows that a run warns about the leftover but does not delete it.
      EXPECT_EQ(fs::exists("dorvex-0123456789abcdef.tmp"),
                std::string(c.what).ends_with("which stays"))
          << c.what;
    }
  }
}

TEST(NightlyJobTest, DashCWorksInTheDirectoryItNames) {
  ScratchDirectory scratch;
  fs::create_directory("board");
  // The helper writes into the current directory, so the test steps into board to build there and
  // then back out. The runs start one level above the board.
  fs::current_path("board");
  writeCheckedBoard();
  fs::current_path(scratch.path());
  const fs::path board = scratch.path() / "board";
  // Three forms are covered: an absolute path as its own argument, a relative one attached to the
  // option, and a relative one after another option.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-C", board.string()}, {"-Cboard"}, {"-q", "-C", "board"}}) {
    const ProgramResult run = runProgram(scratch.path(), {.arguments = arguments});
    EXPECT_EQ(run.exitStatus, 0) << arguments.back() << ": " << run.err;
    EXPECT_EQ(readFile(board / "TOPCONF.BBS").size(), testing::topTableBytes(3));
    // board must still be the only entry where the program was started, so no work file, history
    // or bulletin went to the starting directory.
    EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"board"});
  }
  // As the check does.
  const ProgramResult check = runProgram(scratch.path(), {.arguments = {"-C", "board", "--check"}});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_TRUE(holdsLine(check.out, "A run would complete.")) << check.out;

  // Status 1 is a directory the program could not work in. Status 2 is a mistake in the command
  // line, and there the usage text follows the message.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string err;
  } failures[] = {
      {{"-C", "nowhere"}, 1,
       "dorvex: cannot work in nowhere (in {scratch}/): No such file or directory\n"},
      {{"-C", "board/DORVEX.CFG"}, 1,
       "dorvex: cannot work in board/DORVEX.CFG (in {scratch}/): Not a directory\n"},
      // A directory without DORVEX.CFG: named by where it was looked for.
      {{"-C", "."}, 1,
       "dorvex: cannot open " + (scratch.path() / "DORVEX.CFG").string() +
           ": No such file or directory\n"},
      {{"-C", "-q"}, 2,
       std::string("dorvex: -C needs a directory, not '-q' (a directory that begins with \"-\" "
                   "is written ./-q)\n") + std::string(kUsage)},
  };
  for (const auto& f : failures) {
    const ProgramResult run = runProgram(scratch.path(), {.arguments = f.arguments});
    EXPECT_EQ(run.exitStatus, f.exitStatus) << f.arguments[1];
    EXPECT_EQ(run.err, testing::withScratch(f.err, scratch.path()));
  }
}

TEST(NightlyJobTest, UnusableBulletinDirectoryFailsBeforeTheScan) {
  const std::optional<testing::ProgramOptions> unprivileged = testing::asUnprivilegedUser();
  // The table below keeps only a pointer to these characters, so the string has to live as long as
  // the table does. 300 characters exceed the 255 bytes that common file systems allow for one
  // name.
  static const std::string kLongName(300, 'A');
  const struct {
    const char* what;
    const char* bulletinPath;
    void (*prepare)();
    std::string err;
  } cases[] = {
      {"a name longer than a file system holds", kLongName.c_str(), [] {},
       "cannot replace " + shortened(kLongName + ".BBS") + ": File name too long"},
      {"mistyped", "dispaly/TOPCONF", [] {},
       "the bulletin's directory dispaly/ (in {scratch}/) does not exist (DORVEX.CFG line 3)"},
      {"a file", "notes/TOPCONF", [] { writeFile("notes", "x"); },
       "the bulletin's directory notes/ (in {scratch}/) is not a directory (DORVEX.CFG line 3)"},
      {"read-only", "display/TOPCONF",
       [] {
         fs::create_directory("display");
         fs::permissions("display", fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
       },
       // As root, the test runs it as nobody: the directory is root's.
       std::string("the bulletin's directory display/ (in {scratch}/, DORVEX.CFG line 3) ") +
           (::geteuid() == 0
                ? "cannot be written: Permission denied; it belongs to root"
                : "is read-only: make it writable, chmod u+w {scratch}/display")},
  };
  for (const auto& c : cases) {
    // Only this case depends on permission bits, so it alone is dropped where no unprivileged user
    // is available; the others run as the current user.
    if (std::string(c.what) == "read-only" && !unprivileged) continue;
    ScratchDirectory scratch;
    writeCheckedBoard();  // M0004.HDR is missing: a scan would create it
    testing::ConfigLines config;
    config.bulletinPath = c.bulletinPath;
    writeFile("DORVEX.CFG", config.text());
    c.prepare();
    // The unprivileged user has to be able to write here and in msgs. Otherwise the working
    // directory would be reported in place of the bulletin's directory. Permissions of display are
    // left as the case set them.
    fs::permissions(".", fs::perms::all);
    fs::permissions("msgs", fs::perms::all);
    const auto before = treeOf();
    testing::ProgramOptions options = unprivileged.value_or(testing::ProgramOptions{});
    const ProgramResult run = runProgram(scratch.path(), options);
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.err, "dorvex: " + testing::withScratch(c.err, scratch.path()) + "\n")
        << c.what;
    EXPECT_EQ(treeOf(), before) << c.what << ": the run created something";
    // The arguments are replaced while the user stays the same, so the check meets the same
    // obstacle as the run.
    options.arguments = {"--check"};
    const ProgramResult check = runProgram(scratch.path(), options);
    EXPECT_EQ(check.err, run.err) << c.what;
    if (std::string(c.what) == "mistyped") {
      // Said as it is, never that a run would create what it then fails at.
      EXPECT_NE(check.out.find("-> dispaly/TOPCONF.BBS (not there)\n"), std::string::npos)
          << check.out;
    }
    // The read-only case would otherwise leave a directory without write permission behind.
    if (fs::exists("display")) fs::permissions("display", fs::perms::all);
  }
}

// A directory on a read-only mount (a service's sandbox) is said to be so,
// with the system's own reason, not as a permission to change.
TEST(NightlyJobTest, ReadOnlyMountIsSaidAsSuch) {
  ScratchDirectory scratch;
  writeCheckedBoardWithDisplay();
  // Two steps are needed: a bind mount first takes over the flags of the file system beneath it,
  // and only the remount makes it read-only.
  if (std::system("mount --bind display display 2>/dev/null && "
                  "mount -o remount,bind,ro display 2>/dev/null") != 0) {
    // The first mount may have succeeded where the remount failed, so it is undone before
    // skipping. If nothing was mounted, the failing umount is ignored.
    std::system("umount display 2>/dev/null");
    GTEST_SKIP() << "cannot make a read-only bind mount here (needs root and mount rights)";
  }
  const std::string err = "dorvex: the bulletin's directory display/ (in " +
                          scratch.path().string() +
                          "/) cannot be written: Read-only file system (DORVEX.CFG line 3)\n";
  const ProgramResult run = runProgram(scratch.path());
  const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check"}});
  // The mount has to go before the scratch directory is removed, since a mount point cannot be
  // deleted. Both program runs therefore come before it, and the results are judged afterwards.
  EXPECT_EQ(std::system("umount display"), 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_EQ(check.err, err);
}

TEST(CreditTest, OperatorsTextFollowsTheProgramsNameCentred) {
  // The credit is centred in 43 characters, with an odd space going to the right. "Dorvex v2.0"
  // has 11, leaving 32, so 16 on each side. "Dorvex v2.0 * My BBS" has 20, leaving 23, so 11 and
  // 12. The longest text fills all 43. The accented one is counted after conversion to code page
  // 437, where é is the single byte 0x82: 18 characters leave 25, so 12 and 13, whereas counting
  // UTF-8 bytes would give 12 and 12.
  const struct {
    std::vector<std::string> arguments;
    std::string credit;
  } cases[] = {
      {{}, std::string(16, ' ') + "Dorvex v2.0" + std::string(16, ' ')},
      {{"--credit", "My BBS"},
       std::string(11, ' ') + "Dorvex v2.0 * My BBS" + std::string(12, ' ')},
      {{"--credit", "Odd"}, std::string(13, ' ') + "Dorvex v2.0 * Odd" + std::string(13, ' ')},
      {{"--credit", "Seven!"},
       std::string(11, ' ') + "Dorvex v2.0 * Seven!" + std::string(12, ' ')},
      {{"--credit", "Lanterns Reach BBS * 555-0142"},
       "Dorvex v2.0 * Lanterns Reach BBS * 555-0142"},
      {{"--credit", "Caf\xC3\xA9"},
       std::string(12, ' ') + "Dorvex v2.0 * Caf\x82" + std::string(13, ' ')},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeCheckedBoard();
    const ProgramResult run = runProgram(scratch.path(), {.arguments = c.arguments});
    // A failed run leaves the old bulletin text in place, so the credit is read only after
    // success.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(creditOf(readFile("TOPCONF.BBS")), c.credit) << c.credit;
  }
}

}  // namespace
}  // namespace dorvex
