// A board user cannot use a root run. Operators run dorvex as root while
// the board's files belong to the board's own user, which every door
// program runs as. Each test here is one thing that user can do in its
// directories, and checks that the file it aims at stays as it was: the
// root run refuses such directories, or acts as the board's user with
// --user, and never writes through what that user planted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/arguments.h"

#include "board_fixture.h"
#include "history/history.h"
#include "end_to_end.h"
#include "program_run.h"
#include "pipeline/run_lock.h"
#include "board/work_files.h"
#include "test_helpers.h"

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

// The board's user, played by "nobody", and the tests' own root.
struct BoardUser {
  uid_t uid;
  gid_t gid;
};

std::optional<BoardUser> boardUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return BoardUser{nobody->pw_uid, nobody->pw_gid};
}

#define NEED_BOARD_USER(user)                                                        \
  const std::optional<BoardUser> user = boardUser();                                \
  if (!user) GTEST_SKIP() << "needs root and the user nobody to play the board's user"

// Runs `work` in a child process as the board's user; the child's pid.
pid_t startAs(const BoardUser& user, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
      std::_Exit(125);
    }
    std::_Exit(work() ? 0 : 1);
  }
  return child;
}

bool finished(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void giveTo(const BoardUser& user, const fs::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
  if (fs::is_directory(fs::symlink_status(path))) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), user.uid, user.gid), 0) << entry.path();
    }
  }
}

struct stat statusOf(const fs::path& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status;
}

// A file only root may read, outside the board, whose text must never
// reach a bulletin.
fs::path rootsSecret(const ScratchDirectory& scratch) {
  const fs::path secret = scratch.path().parent_path() /
                          ("dorvex-secret-" + std::to_string(::getpid()));
  writeFile(secret, std::string(1024, 'S'));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  return secret;
}

// A board whose bulletin goes to display/.
void writeBoardWithDisplay(std::size_t count) {
  writeBoard(count);
  fs::create_directory("display");
  fs::rename("TOPCONF.BBS", "display/TOPCONF.BBS");
  testing::ConfigLines config;
  config.bulletinPath = "display/TOPCONF";
  config.topCount = "0";
  writeFile("DORVEX.CFG", config.text());
}

// Root's secret, where the board user's links aim.
fs::path secretPath() {
  return fs::current_path().parent_path() / ("dorvex-secret-" + std::to_string(::getpid()));
}

// A directory of the board user's, "bbs/", holding its link `name` to
// root's secret; the absolute path of that link.
fs::path boardUsersLinkToSecret(const BoardUser& user, const std::string& name) {
  fs::create_directories("bbs");
  const fs::path link = fs::absolute("bbs") / name;
  fs::create_symlink(secretPath(), link);
  giveTo(user, "bbs");
  return link;
}

// Root's own link at `at`, in root's directory, to `target`.
void rootsLink(const fs::path& target, const std::string& at) {
  fs::remove(at);
  fs::create_symlink(target, at);
}

TEST(BoardUserTest, RootRefusesEveryWayAnotherUserCanChange) {
  NEED_BOARD_USER(user);
  const std::string kNobody = "can be written by nobody: run dorvex as nobody, or with --user nobody";
  const struct {
    const char* what;
    std::function<void(const BoardUser&)> plant;
    std::string err;  // after the scratch directory's path, when it starts with "/"
    std::vector<std::string> arguments = {};
    std::vector<std::string> left = {};  // work files a failed run leaves, as any does
    const char* program = DORVEX_PROGRAM;   // or the viewer, which has no check
  } cases[] = {
      {"the working directory is the board user's",
       [](const BoardUser& u) { giveTo(u, "."); }, "/ " + kNobody},
      {"the message base is the board user's, with a link to root's secret",
       [](const BoardUser& u) {
         giveTo(u, "msgs");
         rootsLink(secretPath(), "msgs/MCONF.DAT");
       },
       "msgs/ " + kNobody},
      {"the display directory is the board user's, with a link at the bulletin",
       [](const BoardUser& u) {
         giveTo(u, "display");
         rootsLink(secretPath(), "display/TOPCONF.BBS");
       },
       "display/ " + kNobody},
      {"the display directory is the board user's and sticky",
       [](const BoardUser& u) {
         giveTo(u, "display");
         ::chmod("display", 01755);
       },
       "display/ " + kNobody},
      {"the display directory is group-writable",
       [](const BoardUser&) {
         fs::permissions("display", fs::perms::group_write, fs::perm_options::add);
       },
       "display/ can be written by the group root: run dorvex as the board's user, or "
       "with --user USER"},
      {"a symlinked middle directory in a sticky directory",
       [](const BoardUser& u) {
         fs::create_directory("pub");
         fs::permissions("pub", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory("elsewhere");
         fs::create_symlink("../elsewhere", "pub/board");
         ASSERT_EQ(::lchown("pub/board", u.uid, u.gid), 0);
         testing::ConfigLines config;
         config.bulletinPath = "pub/board/TOPCONF";
         writeFile("DORVEX.CFG", config.text());
       },
       "pub/board is a link that belongs to nobody: run dorvex as nobody, or with --user "
       "nobody"},
      {"root's link at the bulletin to the board user's link to root's secret",
       [](const BoardUser& u) {
         rootsLink(boardUsersLinkToSecret(u, "TOPCONF.BBS"), "display/TOPCONF.BBS");
       },
       "/bbs/ " + kNobody},
      {"root's link at MCONF.DAT to the board user's link",
       [](const BoardUser& u) {
         rootsLink(boardUsersLinkToSecret(u, "MCONF.DAT"), "msgs/MCONF.DAT");
       },
       "/bbs/ " + kNobody},
      {"root's link at a header file to the board user's link",
       [](const BoardUser& u) {
         rootsLink(boardUsersLinkToSecret(u, "M0002.HDR"), "msgs/M0002.HDR");
       },
       "/bbs/ " + kNobody, {}, {kTallyFileName}},
      {"-C names root's link to a directory of the board user's",
       [](const BoardUser& u) {
         fs::create_directories("bbs/board");
         giveTo(u, "bbs");
         rootsLink(fs::absolute("bbs/board"), "work");
       },
       "/bbs/ " + kNobody, {"-C", "work"}},
      {"the history's directory is the board user's, with a link at the history",
       [](const BoardUser& u) {
         fs::create_directory("hist");
         giveTo(u, "hist");
         rootsLink(secretPath(), "hist/h.db");
       },
       "hist/ " + kNobody, {"--history", "hist/h.db"}},
      {"the history is the board user's",
       [](const BoardUser& u) {
         writeFile("h.db", "");
         giveTo(u, "h.db");
       },
       "h.db belongs to nobody: run dorvex as nobody, or with --user nobody, or make it "
       "root's (chown root, chmod go-w)",
       {"--history", "h.db"}},
      {"the history is group-writable",
       [](const BoardUser&) {
         writeFile("h.db", "");
         ::chmod("h.db", 0664);
       },
       "h.db belongs to root, but its mode 0664 lets its group change it: run dorvex as the "
       "board's user, or with --user USER, or make it root's (chown root, chmod go-w)",
       {"--history", "h.db"}},
      {"the history's directory is sticky, and others may make files in it",
       [](const BoardUser&) {
         fs::create_directory("pub");
         fs::permissions("pub", fs::perms::all | fs::perms::sticky_bit);
       },
       "a history in {scratch}/pub/ is refused in a root run: other users may create files "
       "there (mode 1777), and SQLite opens its journal there by name: keep it in a directory "
       "only root can write, or run dorvex with --user USER",
       {"--history", "pub/h.db"}},
      {"the history's directory is sticky, and its group may make files in it",
       [](const BoardUser&) {
         fs::create_directory("grp");
         ::chmod("grp", 01775);
       },
       "a history in {scratch}/grp/ is refused in a root run: other users may create files "
       "there (mode 1775), and SQLite opens its journal there by name: keep it in a directory "
       "only root can write, or run dorvex with --user USER",
       {"--history", "grp/h.db"}},
      {"a journal of the board user's beside root's history",
       [](const BoardUser& u) {
         History("h.db", History::Use::kRecord).record(1796000000, {{1, "Main", 5}});
         writeFile("h.db-journal", std::string(512, 'J'));
         giveTo(u, "h.db-journal");
       },
       "cannot open h.db-journal: it belongs to nobody, not to root, who runs dorvex: SQLite "
       "would take it as part of the history",
       {"--history", "h.db"}},
      {"root's secret hard-linked into a sticky message base",
       [](const BoardUser&) {
         fs::permissions("msgs", fs::perms::all | fs::perms::sticky_bit);
         fs::remove("msgs/MCONF.DAT");
         fs::create_hard_link(secretPath(), "msgs/MCONF.DAT");
       },
       "msgs/MCONF.DAT has 2 links, in a directory that other users may write: a root run "
       "takes no file there with more than one, which may be another user's link to a file of "
       "root's: run dorvex as the board's user, or with --user USER"},
      {"root's secret hard-linked into a message base its group may write, sticky",
       [](const BoardUser&) {
         ::chmod("msgs", 01775);
         fs::remove("msgs/MCONF.DAT");
         fs::create_hard_link(secretPath(), "msgs/MCONF.DAT");
       },
       "msgs/MCONF.DAT has 2 links, in a directory that other users may write: a root run "
       "takes no file there with more than one, which may be another user's link to a file of "
       "root's: run dorvex as the board's user, or with --user USER"},
      {"the viewer shows a bulletin in the board user's directory",
       [](const BoardUser& u) { giveTo(u, "display"); },
       "display/ can be written by nobody: run dorvex-view as nobody, or with --user nobody",
       {"display/TOPCONF.BBS"}, {}, DORVEX_VIEW_PROGRAM},
      {"the viewer writes a plain copy into the board user's directory",
       [](const BoardUser& u) {
         writeFile("TOPCONF.BBS", "@X1FHello@X07\r\n");
         giveTo(u, "display");
         rootsLink(secretPath(), "display/TOPCONFG.BBS");
       },
       "display/ can be written by nobody: run dorvex-view as nobody, or with --user nobody",
       {"--plain", "display/TOPCONFG.BBS", "TOPCONF.BBS"}, {}, DORVEX_VIEW_PROGRAM},
      {"the viewer charts the board user's history",
       [](const BoardUser& u) {
         writeFile("h.db", "");
         giveTo(u, "h.db");
       },
       "h.db belongs to nobody: run dorvex-view as nobody, or with --user nobody, or make it "
       "root's (chown root, chmod go-w)",
       {"--chart", "h.db", "--svg", "chart.svg"}, {}, DORVEX_VIEW_PROGRAM},
      {"DORVEX.CFG is the board user's",
       [](const BoardUser& u) { giveTo(u, "DORVEX.CFG"); },
       "DORVEX.CFG belongs to nobody: run dorvex as nobody, or with --user nobody, or make "
       "it root's (chown root, chmod go-w)"},
      {"DORVEX.CFG is group-writable",
       [](const BoardUser&) { ::chmod("DORVEX.CFG", 0664); },
       "DORVEX.CFG belongs to root, but its mode 0664 lets its group change it: run dorvex "
       "as the board's user, or with --user USER, or make it root's (chown root, chmod "
       "go-w)"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    const fs::path secret = rootsSecret(scratch);
    writeBoardWithDisplay(3);
    c.plant(*user);
    const std::vector<std::string> before = testing::entriesOf(".");
    const std::string err = testing::withScratch(
        c.err.front() == '/' ? scratch.path().string() + c.err : c.err, scratch.path());
    const bool viewer = std::string_view(c.program) == DORVEX_VIEW_PROGRAM;
    if (!viewer) {
      std::vector<std::string> checkArguments = c.arguments;
      checkArguments.push_back("--check");
      const ProgramResult check = runProgram(scratch.path(), {.arguments = checkArguments});
      EXPECT_EQ(check.exitStatus, 1) << c.what;
      EXPECT_EQ(check.err, "dorvex: " + err + "\n") << c.what;
      EXPECT_EQ(check.out.find("A run would complete"), std::string::npos) << c.what;
    }
    const ProgramResult run =
        runProgram(scratch.path(), {.arguments = c.arguments, .program = c.program});
    EXPECT_EQ(run.exitStatus, 1) << c.what;
    EXPECT_EQ(run.err, std::string(viewer ? "dorvex-view: " : "dorvex: ") + err + "\n")
        << c.what;
    std::vector<std::string> after = before;
    after.insert(after.end(), c.left.begin(), c.left.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(testing::entriesOf("."), after) << c.what;
    EXPECT_EQ(readFile("msgs/M0001.HDR").size(), 1024u * 3) << c.what;
    EXPECT_FALSE(fs::exists("elsewhere/TOPCONF.BBS")) << c.what;
    EXPECT_EQ(readFile(secret), std::string(1024, 'S')) << c.what;
    EXPECT_EQ(statusOf(secret).st_mode & 07777, 0600u) << c.what;
    fs::remove(secret);
  }
}

// A run as the board's user meets the same line for what another user left
// at a work file's name, or the lock's, in a shared sticky directory.
TEST(BoardUserTest, BoardUsersRunNamesWhatAnotherUserLeftInTheWay) {
  NEED_BOARD_USER(user);
  for (const char* name : {kLockFileName, kTallyFileName}) {
    ScratchDirectory scratch;
    writeBoard(3);
    fs::remove("TOPCONF.BBS");
    fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(name);
    const ProgramResult run = runProgram(scratch.path(), {.arguments = {"--user", "nobody"}});
    EXPECT_EQ(run.exitStatus, 1) << name;
    EXPECT_EQ(run.err, "dorvex: " + std::string(name) + " in " + scratch.path().string() +
                           "/ is a directory that root made: remove it, or give dorvex a "
                           "working directory of its own\n");
    EXPECT_FALSE(fs::exists("TOPCONF.BBS")) << name;
  }
}

// A sticky directory that root owns, such as /tmp, is a way a root run
// takes where what it reaches there is root's.
TEST(BoardUserTest, RootPassesAStickyDirectoryWhoseEntryIsRoots) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  writeBoardWithDisplay(3);
  ::chmod("display", 01777);
  const ProgramResult run = runProgram(scratch.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(readFile("display/TOPCONF.BBS").size(), testing::pagedBulletinBytes(3));
  // The board user's file at the bulletin's name there is in the way.
  giveTo(*user, "display/TOPCONF.BBS");
  expectFailure(runProgram(scratch.path()),
                "TOPCONF.BBS in display/ is a file that nobody made: remove it, or give "
                "dorvex a directory of its own",
                "the board user's bulletin");
}

TEST(BoardUserTest, WithUserTheRunIsTheBoardUsersOwn) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  writeBoardWithDisplay(3);
  giveTo(*user, ".");
  const ProgramResult run = runProgram(scratch.path(), {.arguments = {"--user", "nobody"}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile("display/TOPCONF.BBS").size(), testing::pagedBulletinBytes(3));
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    EXPECT_EQ(statusOf(entry.path()).st_uid, user->uid) << entry.path();
  }
  EXPECT_EQ(testing::entriesOf("."), (std::vector<std::string>{"DORVEX.CFG", "display", "msgs"}));

  // Links the board's user planted at MCONF.DAT or NETWORK.DAT are read as
  // that user: root's file stays unread.
  const fs::path secret = rootsSecret(scratch);
  for (const char* name : {"msgs/MCONF.DAT", "msgs/NETWORK.DAT"}) {
    fs::remove_all("msgs");
    writeBoardWithDisplay(3);
    testing::FixtureBoard board;
    board.networks = {"Net"};
    board.conferences = {{.name = "a", .headerBytes = 1024},
                         {.name = "b", .networkLow = 1, .flags = 1, .headerBytes = 0}};
    board.writeTo("msgs");
    giveTo(*user, ".");
    fs::remove(name);
    fs::create_symlink(secret, name);
    expectFailure(runProgram(scratch.path(), {.arguments = {"--user", "nobody"}}),
                  std::string("cannot open ") + name + ": Permission denied", name);
    EXPECT_EQ(readFile("display/TOPCONF.BBS"), kEarlier) << name;
  }
  fs::remove(secret);
}

// --user drops every group root had (cron starts root with its group 0 as
// a supplementary group), and -C DIR is entered as that user, after the
// change.
TEST(BoardUserTest, WithUserNothingOfRootsStays) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  const fs::path secret = rootsSecret(scratch);
  ::chmod(secret.c_str(), 0640);  // root's group may read it
  writeBoardWithDisplay(3);
  giveTo(*user, ".");
  rootsLink(secret, "msgs/MCONF.DAT");
  const auto withRootsGroup = [] {
    const gid_t groups[] = {0};
    if (::setgroups(1, groups) != 0) std::_Exit(125);
  };
  expectFailure(runProgram(scratch.path(),
                           {.arguments = {"--user", "nobody"}, .inChild = withRootsGroup}),
                "cannot open msgs/MCONF.DAT: Permission denied", "root's group");

  // Root's own DORVEX.CFG, which the board's user may not read: where it
  // is, and who may not read it.
  fs::remove("msgs/MCONF.DAT");
  ASSERT_EQ(::lchown("DORVEX.CFG", 0, 0), 0);
  ::chmod("DORVEX.CFG", 0600);
  expectFailure(runProgram(scratch.path(), {.arguments = {"--user", "nobody"}}),
                "cannot open " + (scratch.path() / "DORVEX.CFG").string() +
                    ": Permission denied: dorvex runs as nobody, who may not read it; make it "
                    "readable by nobody (chown nobody DORVEX.CFG, or chmod a+r DORVEX.CFG)",
                "root's DORVEX.CFG");

  fs::create_directory("root-only");
  ::chmod("root-only", 0700);
  const ProgramResult entered = runProgram(
      scratch.path(), {.arguments = {"-C", "root-only", "--user", "nobody"}});
  EXPECT_EQ(entered.exitStatus, 1);
  EXPECT_EQ(entered.err, "dorvex: cannot work in root-only (in " + scratch.path().string() +
                             "/): Permission denied\n");
  EXPECT_EQ(readFile(secret), std::string(1024, 'S'));
  fs::remove(secret);
}

// The check as root passes over a TMPDIR the board user can change, whose
// scratch directory that user could swap for a link into root's.
TEST(BoardUserTest, RootsCheckPassesOverATmpdirOfTheBoardUsers) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  writeBoardWithDisplay(3);
  fs::create_directory("tmp");
  giveTo(*user, "tmp");
  const std::string tmp = fs::absolute("tmp").string();
  const ProgramResult check = runProgram(
      scratch.path(),
      {.arguments = {"--check"}, .inChild = [tmp] { ::setenv("TMPDIR", tmp.c_str(), 1); }});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_EQ(testing::entriesOf("tmp"), std::vector<std::string>{});
}

// The viewer as root writes nowhere the board user could lead it: not
// through its link in its web directory, whatever the output.
TEST(BoardUserTest, RootsViewerRefusesTheBoardUsersDirectories) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  const fs::path secret = rootsSecret(scratch);
  writeFile("TOPCONF.BBS", "@X1FHello@X07\r\n");
  fs::create_directory("www");
  for (const char* option : {"--html", "--ans"}) {
    fs::remove("www/top.out");
    fs::create_symlink(secret, "www/top.out");
    giveTo(*user, "www");
    const ProgramResult view = runProgram(
        scratch.path(),
        {.arguments = {option, "www/top.out", "TOPCONF.BBS"}, .program = DORVEX_VIEW_PROGRAM});
    EXPECT_EQ(view.exitStatus, 1) << option;
    EXPECT_EQ(view.err,
              "dorvex-view: www/ can be written by nobody: run dorvex-view as nobody, or with "
              "--user nobody\n")
        << option;
    EXPECT_EQ(readFile(secret), std::string(1024, 'S')) << option;
    EXPECT_TRUE(fs::is_symlink("www/top.out")) << option;
  }
  // In root's own directory, the page is written whole, by a rename.
  ASSERT_EQ(::lchown("www", 0, 0), 0);
  fs::remove("www/top.out");
  const ProgramResult view = runProgram(
      scratch.path(),
      {.arguments = {"--html", "www/top.html", "TOPCONF.BBS"}, .program = DORVEX_VIEW_PROGRAM});
  EXPECT_EQ(view.exitStatus, 0) << view.err;
  EXPECT_NE(readFile("www/top.html").find("Hello"), std::string::npos);
  // Nor does it read a history of the board user's.
  writeFile("h.db", "");
  giveTo(*user, "h.db");
  const ProgramResult chart = runProgram(
      scratch.path(),
      {.arguments = {"--chart", "h.db", "--svg", "www/chart.svg"}, .program = DORVEX_VIEW_PROGRAM});
  EXPECT_EQ(chart.exitStatus, 1);
  EXPECT_EQ(chart.err, "dorvex-view: h.db belongs to nobody: run dorvex-view as nobody, or with "
                       "--user nobody, or make it root's (chown root, chmod go-w)\n");
  EXPECT_FALSE(fs::exists("www/chart.svg"));
  fs::remove(secret);
}

// With --user, root's viewer is the board user's own from the start: it
// shows, converts and charts the board's files, and reaches nothing of
// root's through the board user's links.
TEST(BoardUserTest, WithUserRootsViewerIsTheBoardUsers) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  const fs::path secret = rootsSecret(scratch);
  fs::create_directory("board");
  writeFile("board/TOPCONF.BBS", "@X1FHello@X07\r\n");
  {
    History history("board/h.db", History::Use::kRecord);
    history.record(1796000000, {{1, "Main", 5}});
  }
  fs::create_symlink(secret, "board/SECRET.BBS");
  giveTo(*user, "board");
  const auto view = [&scratch](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--user", "nobody"});
    return runProgram(scratch.path(), {.arguments = arguments, .program = DORVEX_VIEW_PROGRAM});
  };
  const ProgramResult shown = view({"board/TOPCONF.BBS"});
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_EQ(shown.out, "\x1b[0;97;44mHello\x1b[0m\n");
  // A plain copy piped to standard output, and one written in its place.
  const ProgramResult piped = view({"--plain-ascii", "-", "board/TOPCONF.BBS"});
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.out, "Hello\r\n");
  const ProgramResult plain = view({"--plain", "board/TOPCONFG.BBS", "board/TOPCONF.BBS"});
  EXPECT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(readFile("board/TOPCONFG.BBS"), "Hello\r\n");
  EXPECT_EQ(statusOf("board/TOPCONFG.BBS").st_uid, user->uid);
  const ProgramResult chart = view({"--chart", "board/h.db", "--svg", "-"});
  EXPECT_EQ(chart.exitStatus, 0) << chart.err;
  EXPECT_EQ(chart.out.rfind("<?xml", 0), 0u) << chart.out.substr(0, 80);
  EXPECT_NE(chart.out.find("</svg>"), std::string::npos);
  // The board user's link to root's secret is read as the board user.
  const ProgramResult secretShown = view({"board/SECRET.BBS"});
  EXPECT_EQ(secretShown.exitStatus, 1);
  EXPECT_EQ(secretShown.err, "dorvex-view: cannot open board/SECRET.BBS: Permission denied\n");
  EXPECT_EQ(secretShown.out, "");
  EXPECT_EQ(testing::entriesOf("."), std::vector<std::string>{"board"});
  fs::remove(secret);
}

TEST(BoardUserTest, UserIsRootsAloneToChange) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  writeBoard(3);
  fs::permissions(".", fs::perms::all);
  std::optional<ProgramOptions> asNobody = testing::asUnprivilegedUser();
  ASSERT_TRUE(asNobody);
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string err;
  } cases[] = {
      {{"--user", "root"}, 2,
       std::string("dorvex: --user root: only root may run dorvex as another user\n") +
           std::string(kUsage)},
      {{"--user=no-such-user-here"}, 1, "dorvex: --user no-such-user-here: no such user\n"},
  };
  for (const auto& c : cases) {
    ProgramOptions options = *asNobody;
    options.arguments = c.arguments;
    const ProgramResult run = runProgram(scratch.path(), options);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << c.arguments[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier);
  }
  // Naming oneself is no change.
  ProgramOptions options = *asNobody;
  options.arguments = {"--user", "nobody", "--check"};
  EXPECT_EQ(runProgram(scratch.path(), options).exitStatus, 0);
}

TEST(BoardUserTest, TemporaryFileSwappedForALinkGainsNothing) {
  NEED_BOARD_USER(user);
  ScratchDirectory scratch;
  // Root's program, which the board user would like to be set-user-ID root.
  fs::create_directory("root-only");
  writeFile("root-only/shell", "#!/bin/sh\n");
  fs::permissions("root-only/shell", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  fs::create_directory("board");
  fs::current_path("board");
  writeBoardWithDisplay(3000);
  fs::current_path(scratch.path());
  giveTo(*user, "board");
  ::chmod("board/display/TOPCONF.BBS", 06777);
  const fs::path shell = scratch.path() / "root-only/shell";

  for (int attempt = 0; attempt < 5; ++attempt) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t attacker = startAs(*user, [&] {
      const int watch = ::inotify_init1(IN_CLOEXEC);
      if (watch < 0 || ::inotify_add_watch(watch, "board/display", IN_CREATE) < 0) return false;
      const char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) return false;
      alignas(inotify_event) char events[4096];
      for (;;) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) return false;
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          const std::string name = event->len > 0 ? event->name : "";
          if (name.starts_with("dorvex-") && name.ends_with(".tmp")) {
            const std::string path = "board/display/" + name;
            ::rename(path.c_str(), "board/display/moved-away");
            ::symlink(shell.c_str(), path.c_str());
            return true;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const ProgramResult run =
        runProgram(scratch.path() / "board", {.arguments = {"--user", "nobody"}});
    ::kill(attacker, SIGKILL);
    finished(attacker);
    // The run saw the swap and failed, or finished before it: root's
    // program is as it was either way.
    EXPECT_TRUE(run.exitStatus == 0 ||
                run.err.find("another program moved its new contents away") != std::string::npos)
        << run.err;
    EXPECT_EQ(statusOf(shell).st_mode & 07777, 0755u) << "attempt " << attempt;
    EXPECT_EQ(statusOf(shell).st_uid, 0u);
    EXPECT_EQ(readFile(shell), "#!/bin/sh\n");
    if (run.exitStatus == 0) {
      // Never set-user-ID, set-group-ID or sticky, whatever the earlier one.
      EXPECT_EQ(statusOf("board/display/TOPCONF.BBS").st_mode & 07777, 0777u);
    }
    fs::remove("board/display/moved-away");
    for (const auto& entry : fs::directory_iterator("board/display")) {
      if (entry.path().extension() == ".tmp") fs::remove(entry.path());
    }
  }
}

// The viewer, run as the board's user, says of an output it may not write
// whose the directory is and what to do, as dorvex's lines do.
TEST(BoardUserTest, ViewersUnwritableOutputSaysWhoseItsDirectoryIs) {
  NEED_BOARD_USER(user);
  const passwd* daemon = ::getpwnam("daemon");
  if (daemon == nullptr) GTEST_SKIP() << "needs the user daemon to own the web directory";
  ScratchDirectory scratch;
  writeFile("TOPCONF.BBS", "@X1FHello@X07\r\n");
  fs::create_directory("www");
  ASSERT_EQ(::chown("www", daemon->pw_uid, daemon->pw_gid), 0);
  ::chmod("www", 0755);
  const ProgramResult run = runProgram(
      scratch.path(), {.arguments = {"--user", "nobody", "--html", "www/page.html", "TOPCONF.BBS"},
                       .program = DORVEX_VIEW_PROGRAM});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "dorvex-view: cannot create www/page.html: its directory www/ (in " +
                         scratch.path().string() +
                         "/) cannot be written: Permission denied; it belongs to daemon: run "
                         "dorvex-view as daemon, or as root with --user daemon\n");
  EXPECT_TRUE(testing::entriesOf("www").empty());
}

TEST(BoardUserTest, EarlierBulletinsPermissionsAndOwnerCarryOver) {
  NEED_BOARD_USER(user);
  const struct {
    mode_t earlier;
    bool boardUsers;
    mode_t expected;
  } cases[] = {
      {06755, false, 0755},
      {0640, true, 0640},
      {01604, false, 0604},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(3);
    if (c.boardUsers) giveTo(*user, "TOPCONF.BBS");
    ::chmod("TOPCONF.BBS", c.earlier);
    const ProgramResult run = runProgram(scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const struct stat status = statusOf("TOPCONF.BBS");
    EXPECT_EQ(status.st_mode & 07777, c.expected) << std::oct << c.earlier;
    EXPECT_EQ(status.st_uid, c.boardUsers ? user->uid : 0u);
    EXPECT_EQ(status.st_gid, c.boardUsers ? user->gid : 0u);
    EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::pagedBulletinBytes(3));
  }
}

// In a shared sticky working directory another user can stop a run by
// what it leaves at the lock's or a work file's name, never change what the
// run writes: the run says what is in the way, and whose it is.
TEST(BoardUserTest, SharedStickyWorkingDirectoryGivesOtherUsersNothing) {
  NEED_BOARD_USER(user);
  const struct {
    const char* name;
    bool directory;
    const char* kind;
  } cases[] = {
      {kLockFileName, false, "a file"},
      {kLockFileName, true, "a directory"},
      {kRankFileName, false, "a file"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    writeBoard(2000);
    const ProgramResult clean = runProgram(scratch.path());
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    const std::string good = readFile("TOPCONF.BBS");
    fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Another user takes the name, locks what it made, and writes forged
    // records into a file for the whole run.
    const pid_t other = startAs(*user, [&] {
      int taken = -1;
      if (c.directory) {
        if (::mkdir(c.name, 0755) != 0) return false;
      } else if ((taken = ::open(c.name, O_RDWR | O_CREAT, 0666)) < 0 ||
                 ::flock(taken, LOCK_EX) != 0) {
        return false;
      }
      const std::string forged(128 * 3000, 'F');
      const char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) return false;
      for (;;) {
        if (taken >= 0 && ::pwrite(taken, forged.data(), forged.size(), 0) < 0) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = runProgram(scratch.path(), {.inChild = [] { ::alarm(30); }});
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(other, SIGKILL);
    finished(other);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_EQ(run.err, "dorvex: " + std::string(c.name) + " in " + scratch.path().string() +
                           "/ is " + c.kind +
                           " that nobody made: remove it, or give dorvex a working directory "
                           "of its own\n");
    EXPECT_LT(took, std::chrono::seconds(20)) << "the run waited for the other user's lock";
    EXPECT_EQ(readFile("TOPCONF.BBS"), good) << c.name;
    // The work files written before the one in the way stay, as after any
    // failure.
    std::vector<std::string> expected = {"DORVEX.CFG", "TOPCONF.BBS", "msgs", c.name};
    if (c.name == std::string(kRankFileName)) {
      expected.insert(expected.end(), {kTallyFileName, kTaggedFileName, kSortedFileName});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::entriesOf("."), expected) << c.name;
  }
}

}  // namespace
}  // namespace dorvex
