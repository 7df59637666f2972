/*
 * Runs scanConferences on boards written to scratch directories and compares CONF.BAK with the
 * expected bytes, often together with the failure line and the header files left in msgs. The
 * paths are relative to the scratch directory, so a case sets that up first, then writes the board
 * and scans it. The ScanConferencesTest cases run once with one thread and once with four and
 * expect the same outcome from both. A last, Linux-only case watches the scan's threads through
 * /proc to see that they hold SIGTERM back.
 */
#include "tally/conference_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifdef __linux__
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#endif

#include "board_fixture.h"
#include "tally/conference_file.h"
#include "tally/header_files.h"
#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::FixtureConference;
using testing::messagesBytes;
using testing::readFile;
using testing::ScratchDirectory;

// The limit is passed as text because the scan itself converts it, so cases can hand over
// fractions or numbers out of range.
Settings scanSettings(std::string levelLimit = "100") {
  Settings settings;
  settings.MessageBasePath = "msgs/";
  settings.LevelLimit = std::move(levelLimit);
  return settings;
}

using testing::tallyLine;

// Every case runs with header sizes taken on one thread and on several.
class ScanConferencesTest : public ::testing::TestWithParam<std::size_t> {};
// Gives the two runs the suffixes 1Threads and 4Threads.
std::string threadsName(const ::testing::TestParamInfo<std::size_t>& threads) {
  return std::to_string(threads.param) + "Threads";
}
// Both counts are given outright: with 0 the scan would choose for itself and could take one
// thread for boards as small as these.
INSTANTIATE_TEST_SUITE_P(Threads, ScanConferencesTest,
                         ::testing::Values(std::size_t{1}, std::size_t{4}), threadsName);

// What the scan did not list: a conference with a level far above the limit.
FixtureConference unlisted() { return {.name = "unlisted", .level = 32767}; }

// The unlisted conferences in front show that a conference keeps its number in the file: the
// seventh record is written as 7 although it gives the first line.
TEST_P(ScanConferencesTest, WritesOneTallyLinePerListedConference) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = std::vector<FixtureConference>(6, unlisted());
  board.conferences.push_back(
      {.name = "General", .headerBytes = messagesBytes(5)});
  board.writeTo("msgs");

  scanConferences(scanSettings(), workplace, {.threads = GetParam()});
  // The line is 41 bytes: the count right-aligned in 5, the name padded to 30 (7 letters and 23
  // spaces), the number right-aligned in 4, then CR and LF.
  EXPECT_EQ(readFile("CONF.BAK"), "    5General" + std::string(23, ' ') + "   7\r\n");
  EXPECT_FALSE(fs::exists("msgs/M0001.HDR"));  // unlisted: never opened
}

// A level equal to the limit is not listed, and a fraction in the limit counts: 10.5 lets 10 in
// and keeps 11 out. The last two rows stand at the ends of the 16-bit level range: nothing lies
// below -32768, while 32768, which no level can hold, still lists 32767.
TEST_P(ScanConferencesTest, ListsLevelsStrictlyBelowTheLimit) {
  const struct {
    std::string levelLimit;
    std::vector<std::int16_t> levels;
    std::string listed;  // one letter per conference: y listed, n not
  } cases[] = {
      {"20", {19, 0, -5, 20, 21}, "yyynn"},
      {"10.5", {10, 11}, "yn"},
      {"0", {0, -1, 1}, "nyn"},
      {"", {0, -1}, "ny"},
      {"-32768", {-32768}, "n"},
      {"32768", {32767}, "y"},
  };
  // Each row gets its own scratch directory, so no header file or CONF.BAK of an earlier row can
  // affect it.
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    FixtureBoard board;
    for (const std::int16_t level : c.levels) {
      board.conferences.push_back({.name = "c", .level = level});
    }
    board.writeTo("msgs");
    scanConferences(scanSettings(c.levelLimit), workplace, {.threads = GetParam()});

    std::string expected;
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
      // Position i stands for conference i + 1, and skipped conferences still use up their number:
      // "nyn" expects a single line, numbered 2.
      if (c.listed[i] == 'y') expected += tallyLine("0", "c", std::to_string(i + 1));
    }
    EXPECT_EQ(readFile("CONF.BAK"), expected) << "limit " << c.levelLimit;
  }
}

// A name of exactly 30 characters fills the column, while a longer one is cut to 29 and followed
// by a space, so the column stays 30 wide. Control bytes and 0xff pass through unchanged, even CR
// and LF, which means a reader of CONF.BAK can't rely on line ends to find the records.
TEST_P(ScanConferencesTest, FitsNamesAndCopiesTheirBytes) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  const std::string thirty(30, 'T');
  FixtureBoard board;
  board.conferences = {{.name = thirty},
                       {.name = std::string(35, 'L')},
                       {.name = ""},
                       {.name = "\r Music\n\x1a\xff"},
                       {.name = std::string(40, 'F')}};
  board.writeTo("msgs");
  scanConferences(scanSettings(), workplace, {.threads = GetParam()});
  EXPECT_EQ(readFile("CONF.BAK"),
            tallyLine("0", thirty, "1") +
                tallyLine("0", std::string(29, 'L') + " ", "2") +
                tallyLine("0", "", "3") + tallyLine("0", "\r Music\n\x1a\xff", "4") +
                tallyLine("0", std::string(29, 'F') + " ", "5"));
}

// Only whole blocks of 1024 bytes count: 1023 bytes give 0, and 102399999, one byte short of
// 100000 messages, gives 99999, the largest count that fits the column.
TEST_P(ScanConferencesTest, CountsMessagesFromHeaderSizes) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = "a", .headerBytes = 1023},
                       {.name = "b", .headerBytes = 102399999},
                       {.name = "c"}};  // no header file
  board.writeTo("msgs");
  scanConferences(scanSettings(), workplace, {.threads = GetParam()});
  EXPECT_EQ(readFile("CONF.BAK"), tallyLine("0", "a", "1") +
                                      tallyLine("99999", "b", "2") +
                                      tallyLine("0", "c", "3"));
  // Counting a conference without a header file leaves an empty one behind.
  EXPECT_EQ(fs::file_size("msgs/M0003.HDR"), 0u);
}

// A file of 1023 bytes yields no record, so nothing is listed, no header file is created and even
// a limit that is no plain number raises nothing.
TEST_P(ScanConferencesTest, ShortConferenceFileListsNothing) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  fs::create_directory("msgs");
  testing::makeFileOfSize("msgs/MCONF.DAT", 1023);
  scanConferences(scanSettings("7.5%"), workplace, {.threads = GetParam()});  // never converted: no record
  EXPECT_EQ(readFile("CONF.BAK"), "");
  EXPECT_EQ(testing::entriesOf("msgs"), std::vector<std::string>{"MCONF.DAT"});
}

// The failure must leave msgs empty: neither the conference file nor a header file is created in
// its place.
TEST_P(ScanConferencesTest, MissingConferenceFileFailsAndCreatesNothing) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  fs::create_directory("msgs");
  EXPECT_EQ(testing::failureOf([&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "cannot open msgs/MCONF.DAT: no such file in any letter case");
  EXPECT_EQ(readFile("CONF.BAK"), "");  // emptied first, as always
  EXPECT_TRUE(testing::entriesOf("msgs").empty());
}

// The area column is 4 characters wide, so 9999 is the highest number that can be listed. Higher
// records are harmless while their level keeps them off the list, and fail the scan as soon as one
// is listed.
TEST_P(ScanConferencesTest, ConferenceNumbersReachTheAreaColumnWidth) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = std::vector<FixtureConference>(10001, unlisted());
  // Index 9998 is conference 9999, as numbers start at 1.
  board.conferences[9998] = {.name = "last", .headerBytes = messagesBytes(3)};
  board.writeTo("msgs");
  scanConferences(scanSettings(), workplace, {.threads = GetParam()});  // 10000 and 10001 are not listed
  EXPECT_EQ(readFile("CONF.BAK"), tallyLine("3", "last", "9999"));

  // Index 9999 is conference 10000, the first number too wide for the column.
  board.conferences[9999] = {.name = "too far"};
  board.writeTo("msgs");
  EXPECT_EQ(testing::failureOf([&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "msgs/MCONF.DAT: conference 10000 is listed, but its number "
            "does not fit the 4-character area column");
  // The line for 9999 is there once, not twice: the second scan emptied CONF.BAK and wrote it
  // again before it failed.
  EXPECT_EQ(readFile("CONF.BAK"), tallyLine("3", "last", "9999"));
  EXPECT_FALSE(fs::exists("msgs/M10000.HDR"));
}

// In each row the first conference is sound, so its line shows how far the scan came. A fault in
// the second conference leaves that line in place, whereas a limit that can't be converted fails
// before any line is written. The 4 GiB row needs a size wider than 32 bits: 2^32 / 1024 is
// 4194304, where a size cut to 32 bits would pass as 0 messages.
TEST_P(ScanConferencesTest, FailuresLeaveTheLinesWrittenBefore) {
  const std::string first = tallyLine("2", "first", "1");
  const struct {
    const char* what;
    FixtureConference second;
    std::string levelLimit;
    std::string failure;
    std::string tally;
  } cases[] = {
      {"name without a zero byte", {.name = std::string(41, 'x')}, "100",
       "msgs/MCONF.DAT: conference 2: the name holds no zero byte in its 41 "
       "bytes",
       first},
      {"100000 messages", {.name = "big", .headerBytes = messagesBytes(100000)},
       "100", "msgs/M0002.HDR: 100000 messages do not fit the 5-character count "
       "column: purge or split the conference",
       first},
      {"a header file of 4 GiB", {.name = "huge", .headerBytes = 1ull << 32},
       "100", "msgs/M0002.HDR: 4194304 messages do not fit the 5-character "
       "count column: purge or split the conference",
       first},
      {"a broken level limit", {.name = "second"}, "1E999",
       "DORVEX.CFG line 4: the number \"1E999\" is beyond the "
       "double-precision range",
       ""},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    Workplace workplace(resolverInUse());
    FixtureBoard board;
    board.conferences = {{.name = "first", .headerBytes = messagesBytes(2)},
                         c.second};
    board.writeTo("msgs");
    EXPECT_EQ(testing::failureOf([&] { scanConferences(scanSettings(c.levelLimit), workplace, {.threads = GetParam()}); }),
              c.failure) << c.what;
    EXPECT_EQ(readFile("CONF.BAK"), c.tally) << c.what;
  }
}

// The name is checked before the header file is dealt with, so a conference that fails on its name
// leaves no new file behind.
TEST_P(ScanConferencesTest, NameFailureComesBeforeTheHeaderFile) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = std::string(41, 'x')}};
  board.writeTo("msgs");
  EXPECT_THROW(scanConferences(scanSettings(), workplace, {.threads = GetParam()}), RunFailure);
  EXPECT_FALSE(fs::exists("msgs/M0001.HDR"));
}

// The failure line names the missing directory and where it was looked for, and the scan doesn't
// create the directory. CONF.BAK is there and empty even so.
TEST_P(ScanConferencesTest, MissingMessageBaseDirectoryFails) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  EXPECT_EQ(testing::failureOf(
                [&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "cannot open msgs/MCONF.DAT: the message-base directory msgs/ (in " +
                scratch.path().string() + "/) does not exist");
  EXPECT_EQ(readFile("CONF.BAK"), "");
  EXPECT_FALSE(fs::exists("msgs"));
}

TEST_P(ScanConferencesTest, MissingHeaderFilesAreCreatedInOrderUpToAFailure) {
  // Conferences 1-40 alternate: header file there, missing. Conference 30
  // has too many messages; conference 35's header file is a directory.
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  for (std::uint64_t n = 1; n <= 40; ++n) {
    FixtureConference conference{.name = "c" + std::to_string(n)};
    // Odd conferences get a header file of n messages; even ones get none, so the scan has to
    // create theirs.
    if (n % 2 == 1) conference.headerBytes = messagesBytes(n);
    board.conferences.push_back(conference);
  }
  // Index 29 is conference 30, whose count is one too many for the column.
  board.conferences[29].headerBytes = messagesBytes(100000);
  // Conference 35 must get no header file from the fixture, since a directory takes that name
  // below.
  board.conferences[34].headerBytes.reset();
  board.writeTo("msgs");
  fs::create_directory("msgs/M0035.HDR");

  // With several threads the trouble at 35 may be found before the scan gets to 30, yet the
  // failure raised must be the one that comes first in conference order.
  EXPECT_EQ(testing::failureOf(
                [&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "msgs/M0030.HDR: 100000 messages do not fit the 5-character count column: purge or "
            "split the conference");
  std::string expected;
  for (std::uint64_t n = 1; n < 30; ++n) {
    const std::string count = n % 2 == 1 ? std::to_string(n) : "0";
    expected += tallyLine(count, "c" + std::to_string(n), std::to_string(n));
  }
  EXPECT_EQ(readFile("CONF.BAK"), expected);
  // The even conferences below 30 have had their files created by the time of the failure; those
  // above it must still be missing, whatever the threads had already looked at.
  for (std::uint64_t n = 2; n <= 40; n += 2) {
    if (n == 30) continue;  // its own header file, too big
    const std::string header = "msgs/" + *headerFileName(n);
    EXPECT_EQ(fs::exists(header), n < 30) << header;
  }

  // With conference 30 mended, the directory at 35 is the first failure.
  ScratchDirectory again;
  // The second round runs in a new scratch directory, so the header files created in the first
  // can't hide a missing one here.
  board.conferences[29].headerBytes = messagesBytes(30);
  board.writeTo("msgs");
  fs::create_directory("msgs/M0035.HDR");
  EXPECT_EQ(testing::failureOf([&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "cannot open msgs/M0035.HDR: it is a directory, not a regular file");
  // Conferences 1 to 34 have their lines, each 41 bytes long.
  EXPECT_EQ(readFile("CONF.BAK").size(), 34u * 41);
  EXPECT_TRUE(fs::exists("msgs/M0034.HDR"));
  EXPECT_FALSE(fs::exists("msgs/M0036.HDR"));
}

// The bad name sits in conference 3, between two missing header files. The one for 2 must be
// created and the one for 4 must not, so a record's failure takes its place in the same order as a
// header file's.
TEST_P(ScanConferencesTest, RecordFailureComesAfterTheHeaderFilesBeforeIt) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences = {{.name = "first", .headerBytes = messagesBytes(1)},
                       {.name = "missing"},
                       {.name = std::string(41, 'x')},
                       {.name = "after"}};
  board.writeTo("msgs");
  EXPECT_EQ(testing::failureOf([&] { scanConferences(scanSettings(), workplace, {.threads = GetParam()}); }),
            "msgs/MCONF.DAT: conference 3: the name holds no zero byte in its 41 bytes");
  EXPECT_EQ(readFile("CONF.BAK"), tallyLine("1", "first", "1") + tallyLine("0", "missing", "2"));
  EXPECT_TRUE(fs::exists("msgs/M0002.HDR"));
  EXPECT_FALSE(fs::exists("msgs/M0004.HDR"));
}

// The product modulo 99999 gives each of the 3000 conferences a count of its own, at most 99998,
// so it fits the column: conference 1 has 7919, conference 13 has 102947 - 99999 = 2948. A size
// credited to the wrong conference would therefore show up as a wrong line.
TEST_P(ScanConferencesTest, LargeBoardGivesTheSameLinesOnAnyNumberOfThreads) {
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  std::string expected;
  for (std::uint64_t n = 1; n <= 3000; ++n) {
    board.conferences.push_back({.name = "c" + std::to_string(n),
                                 .headerBytes = messagesBytes((n * 7919) % 99999)});
    expected += tallyLine(std::to_string((n * 7919) % 99999), "c" + std::to_string(n),
                          std::to_string(n));
  }
  board.writeTo("msgs");
  scanConferences(scanSettings(), workplace, {.threads = GetParam()});
  EXPECT_EQ(readFile("CONF.BAK"), expected);
}

#ifdef __linux__
// The signals thread `task` of this process holds back, as /proc shows them;
// nullopt once it has ended (its signals are then shown empty, with a
// pending-signal limit of 0, which a live thread never has).
std::optional<std::uint64_t> heldBackSignalsOf(const std::string& task) {
  // A thread that ended before this point has no status file to open; the loop then reads nothing
  // and the result is nullopt as well.
  std::ifstream status("/proc/self/task/" + task + "/status");
  bool alive = false;
  std::optional<std::uint64_t> held;
  for (std::string line; std::getline(status, line);) {
    // The line reads queued/limit, so an ending of "/0" is the limit of an ended thread.
    if (line.starts_with("SigQ:")) alive = !line.ends_with("/0");
    // The first 7 characters are the label "SigBlk:"; stoull skips the tab after it and reads the
    // mask as hexadecimal.
    if (line.starts_with("SigBlk:")) held = std::stoull(line.substr(7), nullptr, 16);
  }
  return alive ? held : std::nullopt;
}

// Gives the thread ids as text. The list is a snapshot: a thread in it may have ended by the time
// its status is read.
std::set<std::string> tasksOfThisProcess() {
  std::set<std::string> tasks;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    tasks.insert(task.path().filename().string());
  }
  return tasks;
}

// A stop signal is the main thread's to take: one that came to a thread of
// the scan as it ended would end the program on a stack that is going away.
TEST(ScanThreadsTest, HoldTheStopSignalsBackFromTheirStart) {
  // In the mask /proc shows, signal n is bit n - 1, so SIGTERM, 15 on Linux, is bit 14 or 0x4000.
  constexpr std::uint64_t kTerm = std::uint64_t{1} << (SIGTERM - 1);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  {
    // Where /proc does not show what a thread holds back (an emulator
    // keeps its own), there is nothing to see.
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    const std::optional<std::uint64_t> shown = heldBackSignalsOf(std::to_string(::gettid()));
    // The signal has to be let through again before the scans: a new thread inherits its creator's
    // mask, so the scan's threads would otherwise hold SIGTERM back without the scan doing
    // anything for it.
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    if (!shown || !(*shown & kTerm)) GTEST_SKIP() << "/proc does not show a thread's signal mask";
  }
  ScratchDirectory scratch;
  Workplace workplace(resolverInUse());
  FixtureBoard board;
  board.conferences.assign(3000, {.name = "c", .headerBytes = messagesBytes(3)});
  board.writeTo("msgs");

  // The threads already there (the test's, a sanitizer's) are not the scan's.
  const std::set<std::string> before = tasksOfThisProcess();
  std::atomic<bool> scanning{true};
  // Kept beside the set because the main thread must not read a set the watcher is inserting into;
  // the atomic count can be read at any time.
  std::atomic<std::size_t> seenCount{0};
  std::set<std::string> seen, notHolding;  // the watcher's until it ends
  std::thread watcher([&] {
    const std::string self = std::to_string(::gettid());
    while (scanning) {
      for (const std::string& task : tasksOfThisProcess()) {
        // The watcher started after the snapshot in `before`, so it has to leave itself out by its
        // own id.
        if (before.contains(task) || task == self) continue;
        const std::optional<std::uint64_t> held = heldBackSignalsOf(task);
        // The thread ended between the listing and the look at it, so its mask says nothing.
        if (!held) continue;
        if (seen.insert(task).second) ++seenCount;
        if (!(*held & kTerm)) notHolding.insert(task);
      }
    }
  });
  // A scan's threads live for milliseconds: scans are made until the watcher
  // has seen some.
  for (int scan = 0; scan < 500; ++scan) {
    scanConferences(scanSettings(), workplace, {.threads = 4});
    // At least 21 scans are made, then more until three threads have been seen, up to 500 in all.
    if (scan >= 20 && seenCount >= 3) break;
  }
  scanning = false;
  // Only after the join may this thread read the two sets.
  watcher.join();
  // Without a single thread seen, the empty notHolding below would prove nothing.
  EXPECT_GE(seen.size(), 1u);
  EXPECT_EQ(notHolding.size(), 0u) << "of " << seen.size() << " threads seen";
  sigset_t now;
  // With a null new set the call changes nothing and only reports the current mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGTERM)) << "the scanning thread keeps its mask";
}
#endif

}  // namespace
}  // namespace dorvex
