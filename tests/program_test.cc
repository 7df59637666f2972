// The dorvex program as the operator runs it: arguments, what it shows on
// standard output and error, its exit status, and the files it leaves.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "history/history.h"
#include "pipeline/arguments.h"
#include "program_run.h"
#include "test_helpers.h"
#include "view/png_output.h"
#include "view/view_arguments.h"

namespace dorvex {
namespace {

using testing::configText;
using testing::entriesOf;
using testing::ProgramResult;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;

// What standard output holds when it is a file, as in runProgram: no clear-screen sequence comes
// before the title. Tests compare it whole, so one stray byte fails them.
const std::string kTitleAndNotice =
    "Dorvex v2.0\n"
    "Copyright (C) 2026 the Dorvex developers. Free to use on any board.\n";

// The directory has no DORVEX.CFG, which makes an ordinary run fail with status 1. Exit status 0
// here therefore shows that these options are answered without needing the configuration.
TEST(ProgramTest, HelpAndVersionTouchNoFile) {
  ScratchDirectory scratch;
  for (const char* flag : {"--help", "-h"}) {
    const ProgramResult run = runProgram(scratch.path(), {.arguments = {flag}});
    EXPECT_EQ(run.exitStatus, 0) << flag;
    // rfind with position 0 is a prefix test: the usage must open the output, with no title before
    // it.
    EXPECT_EQ(run.out.rfind("usage: dorvex", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << flag;
  }
  const ProgramResult version =
      runProgram(scratch.path(), {.arguments = {"--version"}});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "dorvex 2.0\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(entriesOf(scratch.path()).empty());
}

TEST(ProgramTest, UnknownArgumentIsAUsageError) {
  ScratchDirectory scratch;
  // The configuration is in place so that a missing file cannot be the cause of the failures
  // below; the argument alone must be.
  writeFile("DORVEX.CFG", testing::ConfigLines{}.text());
  // Each message is followed by a line end and the whole usage text, so the rows give just their
  // first line.
  const std::string usage = "\n" + std::string(kUsage);
  // The last row's argument is 130007 bytes: 2 dashes, 130000 letters and 5 more bytes. Linux
  // allows 131072 for a single argument with 4 KiB pages; beyond that execv would fail and the
  // child would exit with 127 instead of reaching the option parser. The credit of 30 characters
  // is the shortest one that breaks the limit of 29.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--frobnicate"}, "dorvex: unknown option '--frobnicate'" + usage},
      {{"--hisotry", "counts.db"},
       "dorvex: unknown option '--hisotry': did you mean --history?" + usage},
      {{"--Check"}, "dorvex: unknown option '--Check': did you mean --check?" + usage},
      {{"--sinse=7"}, "dorvex: unknown option '--sinse=7': did you mean --since?" + usage},
      {{"-x"}, "dorvex: unknown option '-x'" + usage},
      {{"TOPCONF"}, "dorvex: unknown argument 'TOPCONF'" + usage},
      {{"--help", "--version"}, "dorvex: --help takes no other argument" + usage},
      {{"--credit", std::string(30, 'c')},
       "dorvex: the credit is 30 characters long, more than 29" + usage},
      {{"--credit", "bell\x07"}, "dorvex: the credit holds a control character" + usage},
      // An empty variable before --check: the check is not taken for the text.
      {{"--credit", "", "--check"}, "dorvex: --credit needs a text" + usage},
      {{"--credit", "--check"},
       "dorvex: --credit needs a text, not '--check' (a value that begins with \"-\" is "
       "written --credit=VALUE)" + usage},
      // Quoted as failure lines quote: control bytes escaped, cut to 80 bytes.
      {{"--" + std::string(130 * 1000, 'x') + "\n\x1b[2J"},
       "dorvex: unknown option '--" + std::string(35, 'x') + "[...]" + std::string(32, 'x') +
           "\\n\\e[2J'" + usage},
  };
  for (const auto& c : cases) {
    const ProgramResult run =
        runProgram(scratch.path(), {.arguments = c.arguments});
    // Usage errors end with 2, which callers can tell from the 1 of a run that failed.
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // Refused arguments must leave no work file and no bulletin beside the configuration.
  EXPECT_EQ(entriesOf(scratch.path()), std::vector<std::string>{"DORVEX.CFG"});
}

TEST(ProgramTest, BadConfigurationEndsWithOneLineAndNoFile) {
  const std::vector<std::string> eight = {"", "msgs/", "TOPCONF", "100",
                                          "N", "Top", "10", ""};
  // Drops the empty last line, so the file has every other line right and the count alone is
  // wrong.
  const std::vector<std::string> seven(eight.begin(), eight.end() - 1);
  // In the last row, reading stops at byte 26, so "TOP" is the third and last line and the message
  // counts 3. Its literal is split after \x1a because the C of CONF is a hexadecimal digit and
  // would otherwise be taken into the escape.
  const struct {
    const char* what;
    // nullopt means that no file is written, which differs from a file with nothing in it.
    std::optional<std::string> config;
    std::string err;
  } cases[] = {
      {"no DORVEX.CFG", std::nullopt,
       "dorvex: cannot open <here>/DORVEX.CFG: No such file or directory\n"},
      {"seven lines", configText(seven),
       "dorvex: DORVEX.CFG: has 7 lines; 8 are read, and the empty line 1 or line 8 is "
       "missing (as when an example is copied without them): add an empty first line, "
       "before the message-base directory, and an empty last line\n"},
      {"LF-only lines", configText(eight, "\n"),
       "dorvex: DORVEX.CFG: its lines end in LF alone, which reads as one line: end "
       "them with CR LF, for example with unix2dos (Debian package dos2unix)\n"},
      {"byte 26 in line 3", configText({"", "msgs/"}) + "TOP\x1a" "CONF\r\n",
       "dorvex: DORVEX.CFG: has 3 lines; 8 are read, and lines 1 and 8 may be "
       "empty\n"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    if (c.config) writeFile("DORVEX.CFG", *c.config);
    // Taken after the configuration is written, so one comparison serves both the row without a
    // file and the rows with one.
    const std::vector<std::string> before = entriesOf(scratch.path());
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.out, kTitleAndNotice) << c.what;
    // The scratch path is known only at run time, so the row holds the 6 characters "<here>" and a
    // copy of the text gets the real path.
    std::string err = c.err;
    if (const std::size_t here = err.find("<here>"); here != std::string::npos) {
      err.replace(here, 6, scratch.path().string());
    }
    EXPECT_EQ(run.err, err) << c.what;
    EXPECT_EQ(entriesOf(scratch.path()), before) << c.what;
  }
}

// By hand on a terminal, the title (with its clear-screen sequence in
// front) comes before the failure line, which then stays on the screen.
TEST(ProgramTest, FailureLineOnATerminalComesAfterTheTitle) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  // No display directory is made, so the run must fail on the bulletin's directory.
  config.bulletinPath = "display/TOPCONF";
  writeFile("DORVEX.CFG", config.text());
  int master = -1;
  // forkpty gives the child the terminal as standard input, output and error, so both streams
  // arrive in `screen` in the order they were written. With runProgram's two separate files that
  // order would be lost.
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  // The alarm stays set across the exec and ends a program that hangs, so the waitpid below
  // returns even after the poll has given up.
  if (child == 0) {
    ::alarm(30);
    ::execl(DORVEX_PROGRAM, "dorvex", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ASSERT_GT(child, 0);
  std::string screen;
  // Drains the terminal before waiting for the child: a program blocked on a full terminal buffer
  // would not come to its end. On Linux the read fails once the child's side is closed, and that
  // ends the loop.
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) break;
    char bytes[4096];
    const ssize_t got = ::read(master, bytes, sizeof bytes);
    if (got <= 0) break;
    screen.append(bytes, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  // The search runs backwards to the last clear-screen, since a later one would wipe the failure
  // line even if an earlier one came before it.
  const std::size_t cleared = screen.rfind("\x1b[2J");
  const std::size_t failure = screen.find("dorvex: the bulletin's directory display/ (in ");
  // Both positions must be found before they are compared: npos is the largest value, so a missing
  // failure line would pass as coming after the clear.
  ASSERT_NE(cleared, std::string::npos) << screen;
  ASSERT_NE(failure, std::string::npos) << screen;
  EXPECT_LT(cleared, failure) << "the title's clear-screen wipes the failure line";
}

TEST(ProgramTest, HeaderTooLongShowsTheMessageWithoutBellInALog) {
  ScratchDirectory scratch;
  testing::ConfigLines config;
  // One character more than the 69 allowed, the smallest header that is refused.
  config.header = std::string(70, '=');
  writeFile("DORVEX.CFG", config.text());
  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 1);
  // The comparison is exact, so a bell byte anywhere in the message would fail it. The message for
  // the operator goes to standard output, and the line with the cause to standard error.
  EXPECT_EQ(run.out,
            kTitleAndNotice +
                "\nThe HEADER you specified in the .CFG file is too long!\n"
                "Please reduce the size of your HEADER to 69 characters or "
                "less.\n");
  EXPECT_EQ(run.err,
            "dorvex: DORVEX.CFG line 6: the header is 70 characters long, "
            "more than 69\n");
  EXPECT_EQ(entriesOf(scratch.path()), std::vector<std::string>{"DORVEX.CFG"});
}

TEST(ProgramTest, CompleteRunShowsTwoLinesAndLeavesOnlyTheBulletin) {
  ScratchDirectory scratch;
  // Two rows are asked for and the board has two conferences, so the table is full.
  writeFile("DORVEX.CFG", testing::ConfigLines{.topCount = "2"}.text());
  testing::FixtureBoard board;
  board.networks = std::vector<std::string>{"AnyNet"};
  board.conferences = {{.name = "General", .headerBytes = 5120},
                       {.name = "Echo", .networkLow = 1, .flags = 1}};
  board.writeTo("msgs");

  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, kTitleAndNotice);
  EXPECT_EQ(run.err, "");
  // The whole listing is compared, so a work file such as CONF.BAK left behind after a good run
  // would show up here.
  EXPECT_EQ(entriesOf(scratch.path()),
            (std::vector<std::string>{"DORVEX.CFG", "TOPCONF.BBS", "msgs"}));
  EXPECT_EQ(testing::readFile("TOPCONF.BBS").size(), testing::topTableBytes(2));
  // The message base must hold its own files and nothing more; the run may not write there.
  EXPECT_EQ(entriesOf("msgs"), (std::vector<std::string>{
                                   "M0001.HDR", "M0002.HDR", "MCONF.DAT",
                                   "NETWORK.DAT"}));
}

TEST(ProgramTest, FailureWhileTaggingLeavesTheWorkFilesSoFar) {
  ScratchDirectory scratch;
  writeFile("DORVEX.CFG", testing::ConfigLines{}.text());
  // An older bulletin stands in the way of the new one, to show that a failed run does not replace
  // it.
  writeFile("TOPCONF.BBS", "yesterday's bulletin");
  testing::FixtureBoard board;
  // The second name fills all 41 bytes with no zero byte to end it. Conference "one" uses network
  // 1 and passes; "two" uses network 2 and brings the failure, with one conference behind it and
  // one still to come.
  board.networks = std::vector<std::string>{"Good", std::string(41, 'x')};
  board.conferences = {{.name = "one", .networkLow = 1, .flags = 1},
                       {.name = "two", .networkLow = 2, .flags = 1},
                       {.name = "three"}};
  board.writeTo("msgs");

  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, kTitleAndNotice);
  EXPECT_EQ(run.err,
            "dorvex: msgs/NETWORK.DAT: network 2: the name holds no zero byte "
            "in its 41 bytes\n");
  // 3 times 41 is 123 bytes. The sizes pin how far the run had come, and the absence of CONF.MBS
  // shows that it stopped before making that file.
  EXPECT_EQ(testing::readFile("CONF.BAK").size(), 3u * 41);
  EXPECT_EQ(testing::readFile("CONF2.BAK").size(), 61u);
  EXPECT_FALSE(std::filesystem::exists("CONF.MBS"));
  EXPECT_EQ(testing::readFile("TOPCONF.BBS"), "yesterday's bulletin");
}

TEST(ProgramTest, ExampleBoardGivesItsTopTen) {
  ScratchDirectory scratch;
  const std::string examples = DORVEX_EXAMPLES_DIR;
  std::filesystem::copy_file(examples + "/DORVEX.CFG", "DORVEX.CFG");
  // The same runner starts the board maker, with `program` set to it; it fills msgs, which the run
  // below reads.
  const ProgramResult made = runProgram(
      scratch.path(), {.arguments = {examples + "/board.txt", "msgs"},
                       .program = MAKE_BOARD_PROGRAM});
  // Ends the test here, with the maker's own message, since without a board the later failures
  // would mislead.
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  const std::string bulletin = testing::readFile("TOPCONF.BBS");
  // The size is asserted first because the row fields are then picked out of the table.
  ASSERT_EQ(bulletin.size(), testing::topTableBytes(10));
  // The first row is the busiest conference, 20, with 12044 messages.
  using testing::RowField;
  // Fields are compared with their padding: the name's 15 letters and 15 spaces make 30, the area
  // is set right in 4 columns, and 12044 fills its 5.
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kName),
            "InterLink Linux" + std::string(15, ' '));
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kArea), "  20");
  EXPECT_EQ(testing::rowFieldOf(bulletin, 1, RowField::kMsgs), "12044");
}

// The viewer on a pseudo-terminal, answering its pause with `key`: what it
// showed, how it ended, and whether the terminal had its own mode back.
struct TerminalShowing {
  std::string shown;
  // Stays -1 when the viewer was ended by a signal, the alarm's included, or could not be started.
  int exitStatus = -1;
  bool modeRestored = false;
};

// Reads until the viewer closes the terminal, and answers the pause once when its prompt has come.
// The mode is read through the master side, which on Linux reports the settings of the viewer's
// side, even after the viewer has ended.
TerminalShowing showOnTerminal(const std::string& bulletin, const std::string& key) {
  TerminalShowing showing;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::alarm(30);
    ::execl(DORVEX_VIEW_PROGRAM, "dorvex-view", bulletin.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  // The defaults fail the caller's checks: status -1 and a mode not restored.
  if (child < 0) return showing;
  // The prompt stays in `shown`, so without this flag each later read would send the key again.
  bool answered = false;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20000) <= 0) break;
    char bytes[4096];
    const ssize_t got = ::read(master, bytes, sizeof bytes);
    if (got <= 0) break;  // the viewer ended: the terminal closed
    showing.shown.append(bytes, static_cast<std::size_t>(got));
    // Looks through all that was collected, not the last read alone, since the prompt may arrive
    // split over two reads.
    if (!answered && showing.shown.find("q ends --") != std::string::npos) {
      // The terminal's mode while it waits, then the key, without Enter.
      termios waiting{};
      ::tcgetattr(master, &waiting);
      // With ICANON set, the terminal would hold the key back until a line end came.
      EXPECT_EQ(waiting.c_lflag & ICANON, 0u) << "the pause waits for Enter";
      if (::write(master, key.data(), key.size()) != static_cast<ssize_t>(key.size())) break;
      answered = true;
    }
  }
  termios after{};
  // Both flags are asked for: without ECHO, a shell taking over would not show what is typed.
  showing.modeRestored = ::tcgetattr(master, &after) == 0 && (after.c_lflag & ICANON) &&
                         (after.c_lflag & ECHO);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  if (WIFEXITED(status)) showing.exitStatus = WEXITSTATUS(status);
  return showing;
}

TEST(ViewerProgramTest, PauseOnATerminalTakesOneKey) {
  ScratchDirectory scratch;
  // The second line lies behind the pause and the clear-screen, so its presence in the output
  // tells whether the viewer went on.
  writeFile("B.BBS", "first\r\n@MORE@@CLS@second\r\n");
  // q and Escape end the showing, space and Enter continue it; in each case the exit status is 0
  // and the mode must be back.
  const struct {
    const char* key;
    bool goesOn;
  } cases[] = {{"q", false}, {"\x1b", false}, {" ", true}, {"\r", true}};
  for (const auto& c : cases) {
    const TerminalShowing showing = showOnTerminal("B.BBS", c.key);
    EXPECT_EQ(showing.exitStatus, 0) << showing.shown;
    EXPECT_NE(showing.shown.find("first"), std::string::npos);
    EXPECT_EQ(showing.shown.find("second") != std::string::npos, c.goesOn) << showing.shown;
    EXPECT_TRUE(showing.modeRestored) << "key " << c.key;
  }
}

// Whether the terminal behind `master` has its own mode: lines and echo.
bool hasItsOwnMode(int master) {
  termios mode{};
  // A failed tcgetattr counts as not having the mode.
  return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

// Waits up to 5 s for the terminal behind `master` to be in (or out of)
// its own mode.
bool comesToMode(int master, bool own) {
  // 500 tries, 10 ms apart. Polling is needed because the viewer changes the mode in its own time,
  // with nothing to tell the test when it has.
  for (int i = 0; i < 500; ++i) {
    if (hasItsOwnMode(master) == own) return true;
    ::usleep(10000);
  }
  return false;
}

// Stopped at its pause (Ctrl-Z), the viewer gives the terminal its mode
// back, and takes its own again when it goes on; quit there (Ctrl-\\), it
// gives the mode back before it ends.
TEST(ViewerProgramTest, TerminalHasItsModeWhileStoppedAndAfterQuit) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "an emulator stands between the signal and the program's own handler";
#endif
  ScratchDirectory scratch;
  writeFile("B.BBS", "first\r\n@MORE@@CLS@second\r\n");
  // Each round starts a fresh viewer on a fresh terminal, as the quit round ends the process by a
  // signal.
  for (const bool quit : {false, true}) {
    int master = -1;
    int slave = -1;
    // openpty with a plain fork, not forkpty, which would put the child in a session of its own.
    // Its process group would then be orphaned, and the system discards the default stop of
    // SIGTSTP for such a group.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // A job of its own, as a shell starts it, so that Ctrl-Z stops it.
      ::setpgid(0, 0);
      // SIGQUIT dumps core by default; the limit of 0 keeps a core file from being written.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave, fd);
      ::close(master);
      ::alarm(30);
      ::execl(DORVEX_VIEW_PROGRAM, "dorvex-view", "B.BBS", static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(slave);
    // The parent's copy of the child's side is closed by now, so a read fails if the viewer ends
    // early, instead of blocking.
    std::string shown;
    // A signal sent before the prompt could reach the viewer before it has changed the mode, and
    // the test would prove nothing.
    while (shown.find("q ends --") == std::string::npos) {
      pollfd ready{master, POLLIN, 0};
      ASSERT_GT(::poll(&ready, 1, 20000), 0) << shown;
      char bytes[4096];
      const ssize_t got = ::read(master, bytes, sizeof bytes);
      ASSERT_GT(got, 0);
      shown.append(bytes, static_cast<std::size_t>(got));
    }
    // The prompt may be on the screen a moment before or after the change of mode, so the change
    // is awaited too.
    ASSERT_TRUE(comesToMode(master, false));
    int status = 0;
    if (quit) {
      ::kill(child, SIGQUIT);
      ::waitpid(child, &status, 0);
      // The viewer must end by SIGQUIT itself, not by an ordinary exit, so that whoever started it
      // sees that it was quit.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT);
      EXPECT_TRUE(hasItsOwnMode(master)) << "quit";
    } else {
      ::kill(child, SIGTSTP);
      // Without WUNTRACED waitpid would wait for an end, which a stopped process does not reach.
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      EXPECT_TRUE(WIFSTOPPED(status));
      // No polling here: once the stop is reported, the viewer can do nothing more, so the mode
      // must already be back.
      EXPECT_TRUE(hasItsOwnMode(master)) << "stopped";
      ::kill(child, SIGCONT);
      // The key is sent after this, because in line mode a "q" without a line end would not reach
      // the viewer.
      EXPECT_TRUE(comesToMode(master, false)) << "went on";
      ASSERT_EQ(::write(master, "q", 1), 1);
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_TRUE(hasItsOwnMode(master)) << "ended";
    }
    ::close(master);
  }
}

// What a bulletin holds reaches a terminal only as the terminal view shows
// it: the raw copies to a terminal are refused in a line naming that view,
// and the ASCII copy holds printable ASCII, CR and LF alone.
TEST(ViewerProgramTest, BulletinBytesReachATerminalOnlyAsShown) {
  ScratchDirectory scratch;
  // Holds a title-setting sequence, a clear-screen, and the byte 0x9b, which some terminals take
  // for ESC and "[" in one. The literal is split after \x9b because "31" would be read as more of
  // the escape.
  writeFile("B.BBS", "@X1Ftitle\x1b]0;owned\x07 \x1b[2J\x9b" "31m Caf\x82\r\n");
  const struct {
    const char* option;
    bool refused;
  } cases[] = {{"--plain", true}, {"--ans", true}, {"--plain-ascii", false}};
  for (const auto& c : cases) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // Standard error goes to the same terminal, so `shown` holds the refusal as well as any copy
      // that was written.
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(slave, fd);
      ::close(master);
      ::alarm(30);
      ::execl(DORVEX_VIEW_PROGRAM, "dorvex-view", c.option, "-", "B.BBS",
              static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(slave);
    // The parent has closed its copy of the child's side, so the read below fails once the viewer
    // ends. The alarm bounds the wait, as there is no poll in this loop.
    std::string shown;
    char bytes[4096];
    for (ssize_t got; (got = ::read(master, bytes, sizeof bytes)) > 0;) {
      shown.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.option;
    EXPECT_EQ(WEXITSTATUS(status), c.refused ? 1 : 0) << c.option << ": " << shown;
    if (c.refused) {
      // Comparing the whole text shows that not one byte of the bulletin came out before the
      // refusal.
      EXPECT_EQ(shown, std::string("dorvex-view: standard output is a terminal, and ") +
                           c.option +
                           " - writes the bulletin's bytes as they are, some of which a terminal "
                           "takes as commands: see it with dorvex-view B.BBS, or send it to a "
                           "file or a pipe\r\n");
    } else {
      // The terminal's own line ends turn each LF into CR LF.
      EXPECT_EQ(shown, "title<]0;owned* <[2Jc31m Cafe\r\r\n");
    }
  }
}

TEST(ViewerProgramTest, ArgumentsAndUnreadableFiles) {
  ScratchDirectory scratch;
  const std::string viewer = DORVEX_VIEW_PROGRAM;
  // In @X1F the 1 is the blue background and the F the bright white foreground, shown as 44 and 97
  // in the second row; the row's closing reset stands for @X07.
  writeFile("TOPCONF.BBS", "@X1FHello@X07\r\n");
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, 0, "dorvex-view 2.0\n", ""},
      {{"TOPCONF.BBS"}, 0, "\x1b[0;97;44mHello\x1b[0m\n", ""},
      // "-" is standard output, byte for byte as the file would be.
      {{"--plain", "-", "TOPCONF.BBS"}, 0, "Hello\r\n", ""},
      {{"MISSING.BBS"}, 1, "",
       "dorvex-view: cannot open MISSING.BBS: No such file or directory\n"},
      // A name holding a line feed cannot split the failure line.
      {{"MISS\nING.BBS"}, 1, "",
       "dorvex-view: cannot open MISS\\nING.BBS: No such file or directory\n"},
      {{"--html", "nowhere/page.html", "TOPCONF.BBS"}, 1, "",
       "dorvex-view: cannot create nowhere/page.html: No such file or directory\n"},
      // A history's name mistyped: named, and nothing made for it.
      {{"--chart", "hsit.db", "--svg", "c.svg"}, 1, "",
       "dorvex-view: cannot open hsit.db: No such file or directory\n"},
      {{}, 2, "", "dorvex-view: no bulletin named\n" + std::string(kViewUsage)},
      {{"--frob", "TOPCONF.BBS"}, 2, "", "dorvex-view: unknown option '--frob'\n" + std::string(kViewUsage)},
      {{"--plian", "-", "TOPCONF.BBS"}, 2, "",
       "dorvex-view: unknown option '--plian': did you mean --plain?\n" + std::string(kViewUsage)},
  };
  for (const auto& c : cases) {
    const ProgramResult run =
        runProgram(scratch.path(), {.arguments = c.arguments, .program = viewer});
    // The first argument names the row in failure messages; the row without arguments has none to
    // take.
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments[0];
    if (what == "--chart" && !kHistoryAvailable) continue;  // a usage error of its own there
    EXPECT_EQ(run.exitStatus, c.exitStatus) << what;
    EXPECT_EQ(run.out, c.out) << what;
    EXPECT_EQ(run.err, c.err) << what;
  }
  // The failed rows must leave nothing: no page.html, no c.svg, and no empty database under the
  // mistyped name.
  EXPECT_EQ(entriesOf(scratch.path()), std::vector<std::string>{"TOPCONF.BBS"});

  // Each output to standard output is the file it would write.
  for (const char* option : {"--ans", "--html", "--plain-ascii"}) {
    // The same bulletin goes once to standard output and once to "out", which each round writes
    // anew.
    const ProgramResult piped = runProgram(
        scratch.path(), {.arguments = {option, "-", "TOPCONF.BBS"}, .program = viewer});
    const ProgramResult written = runProgram(
        scratch.path(), {.arguments = {option, "out", "TOPCONF.BBS"}, .program = viewer});
    EXPECT_EQ(piped.exitStatus, 0) << option << piped.err;
    EXPECT_EQ(piped.out, testing::readFile("out")) << option;
    // Two empty outputs would be equal too, so the copy must also hold something.
    EXPECT_NE(piped.out, "") << option;
  }
  std::filesystem::remove("out");

  const ProgramResult help = runProgram(scratch.path(), {.arguments = {"--help"}, .program = viewer});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("usage: dorvex-view", 0), 0u);
}

TEST(ViewerProgramTest, WritesEveryOutputOfTheExampleBulletin) {
  ScratchDirectory scratch;
  const std::string examples = DORVEX_EXAMPLES_DIR;
  std::filesystem::copy_file(examples + "/DORVEX.CFG", "DORVEX.CFG");
  // Both programs must succeed first, as the viewer needs the bulletin made from the example
  // board.
  ASSERT_EQ(runProgram(scratch.path(), {.arguments = {examples + "/board.txt", "msgs"},
                                        .program = MAKE_BOARD_PROGRAM})
                .exitStatus,
            0);
  ASSERT_EQ(runProgram(scratch.path()).exitStatus, 0);
  std::vector<std::string> arguments = {"--html", "page.html", "--ans", "art.ans",
                                        "--plain", "PLAIN.BBS", "--plain-ascii", "ASCII.BBS"};
  const bool png = dorvex::pngOutputAvailable();
  // PNG output depends on the build, so it is asked for only where available. It goes in before
  // the bulletin's name, which is added last.
  if (png) arguments.insert(arguments.end(), {"--png", "shot"});
  arguments.push_back("TOPCONF.BBS");
  const ProgramResult run = runProgram(
      scratch.path(), {.arguments = arguments, .program = DORVEX_VIEW_PROGRAM});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(testing::readFile("page.html").find("Saltmarsh Point"), std::string::npos);
  // The byte 0xdb is the full block in code page 437, so the ANSI copy must keep the board's bytes
  // and not turn them into UTF-8.
  EXPECT_NE(testing::readFile("art.ans").find("\xdb"), std::string::npos);
  if (png) {
    EXPECT_TRUE(std::filesystem::exists("shot-1.png"));
    EXPECT_FALSE(std::filesystem::exists("shot-2.png"));  // a top-ten table is one screen
  }
  // The plain copies have every row of the colour copy, column for column:
  // the colour one's without its colour codes; the ASCII one's with as many
  // characters, each ASCII.
  const auto linesOf = [](const std::string& text) {
    std::vector<std::string> lines;
    // Steps from one CR LF to the next: "ab\r\ncd\r\n" gives "ab" and "cd", with `at` going 0, 4,
    // 8.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      // Adding 2 to npos would wrap round and start the text over. EXPECT with a break is used
      // because ASSERT cannot stand in a lambda that returns a value.
      if (end == std::string::npos) break;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  };
  std::vector<std::string> uncoloured;
  for (std::string line : linesOf(testing::readFile("TOPCONF.BBS"))) {
    // Each code is four characters, "@X" and two digits, so "@X1FHi" becomes "Hi". The search
    // starts over after each erase until none is left.
    for (std::size_t at; (at = line.find("@X")) != std::string::npos;) line.erase(at, 4);
    uncoloured.push_back(line);
  }
  const std::string plain = testing::readFile("PLAIN.BBS");
  EXPECT_EQ(plain.find("@X"), std::string::npos);
  EXPECT_EQ(linesOf(plain), uncoloured);
  const std::vector<std::string> ascii = linesOf(testing::readFile("ASCII.BBS"));
  // The loop below indexes both lists with one counter, so their lengths must agree first.
  ASSERT_EQ(ascii.size(), uncoloured.size());
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    // Sizes are compared, not texts: each character outside ASCII is replaced by exactly one,
    // which keeps the columns in line.
    EXPECT_EQ(ascii[i].size(), uncoloured[i].size()) << "row " << i + 1;
    // Where char is signed, 0xdb would be negative and pass as less than 0x80; the cast prevents
    // that.
    for (const char c : ascii[i]) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << ascii[i];
  }
  // Index 3 is the fourth line of the bulletin, the table's first row, with "|" in place of the
  // drawn border.
  EXPECT_NE(ascii[3].find("| InterLink Linux"), std::string::npos) << ascii[3];
}

TEST(ViewerProgramTest, PageTitleIsTheFileNameOrTheGivenText) {
  ScratchDirectory scratch;
  std::filesystem::create_directory("display");
  writeFile("display/TOPCONF.BBS", "@X1FHello\r\n");
  // An absolute path is given, so the title is right only if the directories are cut from it.
  const std::string bulletin = (scratch.path() / "display/TOPCONF.BBS").string();
  // The second row also has "<" and ">" in the text, which must arrive escaped or they would read
  // as a tag.
  const struct {
    std::vector<std::string> arguments;
    std::string title;
  } cases[] = {
      {{"--html", "page.html", bulletin}, "<title>TOPCONF.BBS</title>"},
      {{"--title", "Our <busiest> areas", "--html", "page.html", bulletin},
       "<title>Our &lt;busiest&gt; areas</title>"},
  };
  for (const auto& c : cases) {
    const ProgramResult run = runProgram(
        scratch.path(), {.arguments = c.arguments, .program = DORVEX_VIEW_PROGRAM});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string page = testing::readFile("page.html");
    EXPECT_NE(page.find(c.title), std::string::npos) << page.substr(0, 300);
    // The page may be published, and the scratch path stands for the operator's directories, which
    // must not appear anywhere in it.
    EXPECT_EQ(page.find(scratch.path().string()), std::string::npos);
  }
}

}  // namespace
}  // namespace dorvex
