#include "platform/path_resolver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "board_fixture.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;
using testing::writeFile;

// A gid without an entry in the group database is shown as its number, so the expected refusal can
// still be built on a system that lacks the entry.
std::string groupOf(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

// What resolving `path` gives in a guarded resolver that trusts the user
// running the tests: the refusal, or "" when the way is taken.
std::string refusalOf(const std::string& path, LastLink last = LastLink::kFollow) {
  // The effective user is the trusted one because the files a test makes belong to it; any other
  // id would turn the rows about modes and links into refusals over ownership.
  const PathResolver ways(static_cast<std::uint32_t>(::geteuid()), "dorvex");
  try {
    ways.resolve(path, last);
  } catch (const RunFailure& refusal) {
    return refusal.what();
  }
  return "";
}

// The refusals of a guarded way, as the user that runs the tests trusts
// itself (and root): the rows that need another user's files are made with
// root's chown, and skipped without it.
TEST(PathResolverTest, GuardedWayRefusesWhatAnotherUserCouldChange) {
  const passwd* nobody = ::getpwnam("nobody");
  // Both halves matter: giveAway reads through `nobody`, so rows that call it must be skipped when
  // the account is missing, even for root.
  const bool canChown = ::geteuid() == 0 && nobody != nullptr;
  const auto giveAway = [&](const char* path) {
    // lchown changes a link itself, where chown would follow it and give away the target. The
    // ASSERT leaves only this lambda; the row still goes on to its checks.
    ASSERT_EQ(::lchown(path, nobody->pw_uid, nobody->pw_gid), 0) << path;
  };
  const std::string group = groupOf(::getegid());
  const struct {
    const char* what;
    bool needsOtherUser;
    std::function<void()> make;
    std::string path;
    // Empty when the way must be taken, otherwise the exact text. A leading '@' marks a row that
    // is checked only for the phrase "that nobody made".
    std::string refusal;
  } cases[] = {
      {"a group-writable directory", false,
       [] {
         // The mode is set by a separate chmod because the umask cuts the one create_directory
         // asks for, and would usually drop the write bits the row is about.
         fs::create_directory("d");
         ::chmod("d", 0775);
       },
       "d/f",
       "d/ can be written by the group " + group +
           ": run dorvex as the board's user, or with --user USER"},
      {"a directory that others but not its group may write", false,
       [] {
         fs::create_directory("d");
         ::chmod("d", 0757);
       },
       "d/f",
       "d/ can be written by every user: run dorvex as the board's user, or with --user USER"},
      {"a sticky directory's file with two links", false,
       [] {
         fs::create_directory("d");
         ::chmod("d", 01777);
         writeFile("d/f", "x");
         // The second name raises the link count of d/f to 2, which is all that separates this row
         // from the next, where the same file is taken.
         fs::create_hard_link("d/f", "d/g");
       },
       "d/f",
       "d/f has 2 links, in a directory that other users may write: a root run takes no file "
       "there with more than one, which may be another user's link to a file of root's: run "
       "dorvex as the board's user, or with --user USER"},
      {"a sticky directory's file with one link", false,
       [] {
         fs::create_directory("d");
         ::chmod("d", 01777);
         writeFile("d/f", "x");
       },
       "d/f", ""},
      {"a sticky directory that only its owner may write, with a file of two links", false,
       [] {
         // Mode 01755 has the sticky bit but no write bit for group or others, so nobody else
         // could have planted the second link and the count is not held against the file.
         fs::create_directory("d");
         ::chmod("d", 01755);
         writeFile("d/f", "x");
         fs::create_hard_link("d/f", "d/g");
       },
       "d/f", ""},
      {"another user's directory", true,
       [&] {
         fs::create_directory("d");
         giveAway("d");
       },
       "d/f", "d/ can be written by nobody: run dorvex as nobody, or with --user nobody"},
      {"another user's link in a sticky directory", true,
       [&] {
         fs::create_directory("d");
         ::chmod("d", 01777);
         writeFile("target", "x");
         // A link's target is read from the link's own directory, so "../target" in d means the
         // file beside d. Only the link changes owner; the target stays the trusted user's.
         fs::create_symlink("../target", "d/f");
         giveAway("d/f");
       },
       "d/f", "d/f is a link that belongs to nobody: run dorvex as nobody, or with --user nobody"},
      {"a link of the trusted user's into a sticky directory, to another user's file", true,
       [&] {
         fs::create_directory("d");
         ::chmod("d", 01777);
         writeFile("d/f", "x");
         giveAway("d/f");
         // The link l is the trusted user's own, so the refusal has to come from the file it leads
         // to: the rules hold after a link is followed too.
         fs::create_symlink("d/f", "l");
       },
       "l", "@in the way"},
      {"another user's file in a sticky directory", true,
       [&] {
         fs::create_directory("d");
         ::chmod("d", 01777);
         writeFile("d/f", "x");
         giveAway("d/f");
       },
       "d/f", "@in the way"},
  };
  for (const auto& c : cases) {
    // Skipped before make runs, since giveAway would fail or read a null entry.
    if (c.needsOtherUser && !canChown) continue;
    ScratchDirectory scratch;
    c.make();
    const std::string refusal = refusalOf(c.path);
    if (c.refusal.rfind('@', 0) == 0) {
      EXPECT_NE(refusal.find("that nobody made"), std::string::npos) << c.what << ": " << refusal;
    } else {
      EXPECT_EQ(refusal, c.refusal) << c.what;
    }
  }
}

// Links that lead round in a circle end the walk as the system's own would,
// and the open that follows fails with ELOOP; no walk goes on for ever.
TEST(PathResolverTest, LinkCycleEndsTheWalk) {
  ScratchDirectory scratch;
  fs::create_symlink("b", "a");
  fs::create_symlink("a", "b");
  fs::create_directory("d");
  // Read from d, "../d/e" is d/e again: a link to itself that passes through a directory each time
  // round.
  fs::create_symlink("../d/e", "d/e");
  const PathResolver ways(static_cast<std::uint32_t>(::geteuid()), "dorvex");
  for (const char* path : {"a", "a/file", "d/e/file"}) {
    const ResolvedPath resolved = ways.resolve(path, LastLink::kFollow);
    // A cycle is reported in the result and not thrown, unlike a refusal.
    EXPECT_EQ(resolved.errorNumber, ELOOP) << path;
  }
}

// The bulletin's destination, by the same walk: each link at the end of
// the way followed, as written, by the rules of an unguarded run.
TEST(PathResolverTest, DestinationFollowsLinksAtTheEndByTheWalksRules) {
  const passwd* nobody = ::getpwnam("nobody");
  const bool canChown = ::geteuid() == 0 && nobody != nullptr;
  const struct {
    const char* what;
    bool needsOtherUser;
    std::function<void()> make;
    std::string path;      // the way as followed
    std::string refusal;
  } cases[] = {
      {"a file", false, [] { writeFile("T.BBS", "x"); }, "T.BBS", ""},
      {"two links to a file elsewhere", false,
       [] {
         fs::create_directories("display/shared");
         writeFile("display/shared/T.BBS", "x");
         fs::create_symlink("display/L.BBS", "T.BBS");
         fs::create_symlink("shared/T.BBS", "display/L.BBS");
       },
       "display/shared/T.BBS", ""},
      {"a link into a directory that is not there", false,
       [] { fs::create_symlink("gone/N.BBS", "T.BBS"); }, "gone/N.BBS", ""},
      {"a link that leads nowhere", false, [] { fs::create_symlink("N.BBS", "T.BBS"); }, "N.BBS",
       ""},
      {"links in a circle", false,
       [] {
         fs::create_symlink("U.BBS", "T.BBS");
         fs::create_symlink("T.BBS", "U.BBS");
       },
       "", "too many levels of links"},
      {"a link into /dev", false, [] { fs::create_symlink("/dev/null", "T.BBS"); }, "",
       "it leads into /dev, where no bulletin belongs"},
      {"a link into /proc", false, [] { fs::create_symlink("/proc/self/fd/1", "T.BBS"); }, "",
       "it leads into /proc, where no bulletin belongs"},
      {"another user's link in a sticky directory all may write", true,
       [&] {
         ::chmod(".", 01777);
         writeFile("elsewhere", "x");
         fs::create_symlink("elsewhere", "T.BBS");
         ASSERT_EQ(::lchown("T.BBS", nobody->pw_uid, nobody->pw_gid), 0);
       },
       "", "it is a link in a directory that anyone may write (sticky), and it belongs to "
           "neither this user nor the directory's owner"},
  };
  for (const auto& c : cases) {
    if (c.needsOtherUser && !canChown) continue;
    ScratchDirectory scratch;
    c.make();
    const PathResolver ways;
    PathResolver::Destination destination = ways.resolveDestination("T.BBS");
    EXPECT_EQ(destination.refusal, c.refusal) << c.what;
    if (c.refusal.empty()) {
      EXPECT_EQ(destination.path, c.path) << c.what;
      // Its directory is open to make the new file in, where it is there.
      const bool there = fs::is_directory(fs::path(c.path).parent_path().empty()
                                              ? fs::path(".")
                                              : fs::path(c.path).parent_path());
      EXPECT_EQ(destination.directory.get() >= 0, there) << c.what;
      if (!there) {
        EXPECT_EQ(destination.errorNumber, ENOENT) << c.what;
      }
    }
  }
}

// An unguarded resolver holds nothing: every name is as written, from the
// working directory, whichever that is now.
TEST(PathResolverTest, UnguardedResolverTakesNamesAsWritten) {
  ScratchDirectory scratch;
  const PathResolver ways;
  EXPECT_FALSE(ways.guarded());
  const ResolvedPath resolved = ways.resolve("msgs/MCONF.DAT", LastLink::kFollow);
  EXPECT_EQ(resolved.directory, kWorkingDirectoryDescriptor);
  EXPECT_EQ(resolved.name, "msgs/MCONF.DAT");
  EXPECT_FALSE(resolved.walked);
  // In use only while its Use lives.
  const PathResolver guarded(static_cast<std::uint32_t>(::geteuid()), "dorvex");
  EXPECT_FALSE(pathsAreGuarded());
  {
    const PathResolver::Use use(guarded);
    EXPECT_TRUE(pathsAreGuarded());
  }
  EXPECT_FALSE(pathsAreGuarded());
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// A process running as root that installed no resolver opens nothing: the
// resolver it falls back to refuses every way, the file layer's opens with
// it. (The tests' own processes install one, which takes names as written.)
TEST(PathResolverTest, RootWithoutAResolverOpensNothing) {
  EXPECT_EQ(waysNeedAResolver(), ::geteuid() == 0);
  testing::ScratchDirectory scratch;
  testing::writeFile("f", "x");
  const PathResolver closed(PathResolver::Closed::kAllWays);
  const PathResolver::Use use(closed);
  for (const auto& attempt : std::vector<std::function<void()>>{
           [] { resolvePath("f", LastLink::kFollow); },
           [] { resolverInUse().resolveDestination("f"); },
           [] { openResolvedDirectory("."); },
           [] { resolverInUse().systemPathOf("f"); },
       }) {
    EXPECT_EQ(testing::failureOf(attempt), kNoResolverRefusal);
  }
}

}  // namespace
}  // namespace dorvex
