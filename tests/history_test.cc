// The history of the nightly counts, end to end: runs that record into it
// on nights of their own (the dates set with faketime), a weekly bulletin
// ranked by what the conferences gained, runs that share one history, and
// the files that are no history.

#include <gtest/gtest.h>

#include <glob.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "end_to_end.h"
#include "history/activity.h"
#include "base/run_failure.h"
#include "history/history.h"
#include "history/sqlite_database.h"
#include "program_run.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FixtureBoard;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::RowField;
using testing::rowFieldOf;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;

// Debian's libfaketime, where it is installed; empty otherwise.
std::string fakeTimeLibrary() {
  glob_t found;
  std::string library;
  if (::glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0) {
    library = found.gl_pathv[0];
  }
  ::globfree(&found);
  return library;
}

#define SKIP_WITHOUT_FAKETIME()                                                        \
  do {                                                                                 \
    if (fakeTimeLibrary().empty()) GTEST_SKIP() << "faketime is not installed";        \
    if (kEmulated) GTEST_SKIP() << "faketime's library cannot enter an emulated program"; \
  } while (false)

#ifdef DORVEX_EMULATED
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// The options that run dorvex with `arguments` at the UTC time `when`
// ("2026-12-01 04:30:00").
ProgramOptions at(const std::string& when, std::vector<std::string> arguments) {
  const std::string library = fakeTimeLibrary();
  return {.arguments = std::move(arguments), .inChild = [library, when] {
            ::setenv("LD_PRELOAD", library.c_str(), 1);
            ::setenv("FAKETIME", ("@" + when).c_str(), 1);
            ::setenv("TZ", "UTC", 1);
            ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            // The sanitizers' runtime need not come first for this.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS",
                     ((asan != nullptr ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0")
                         .c_str(),
                     1);
          }};
}

struct Night {
  std::map<std::string, std::uint64_t> messages;  // by conference name; missing: not on the board
};

// The board with the conferences A, B, C, E and F in that order, those of
// `night` with their counts; the others are above the level limit, so that
// the ranking does not take them.
void writeNight(const Night& night) {
  FixtureBoard board;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Echo", "Foxtrot"}) {
    const auto found = night.messages.find(name);
    board.conferences.push_back(
        {.name = name,
         .level = static_cast<std::int16_t>(found == night.messages.end() ? 500 : 10),
         .headerBytes = testing::messagesBytes(found == night.messages.end() ? 1 : found->second)});
  }
  fs::remove_all("msgs");
  board.writeTo("msgs");
}

// The names and counts of a bulletin's rows, in order.
std::vector<std::pair<std::string, std::string>> rowsOf(const std::string& bulletin,
                                                        std::size_t rows) {
  std::vector<std::pair<std::string, std::string>> shown;
  for (std::size_t row = 1; row <= rows; ++row) {
    std::string name = rowFieldOf(bulletin, row, RowField::kName);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string count = rowFieldOf(bulletin, row, RowField::kMsgs);
    count.erase(0, count.find_first_not_of(' '));
    count.erase(count.find_last_not_of(' ') + 1);
    shown.emplace_back(name, count);
  }
  return shown;
}

// The counts of the newest record of `path`, by conference name.
std::map<std::string, std::uint32_t> newestCounts(const std::string& path) {
  History history(path, History::Use::kRead);
  std::map<std::string, std::uint32_t> counts;
  for (const ConferenceCount& count : history.countsOf(history.newest()->id)) {
    counts[count.name] = count.messages;
  }
  return counts;
}

TEST(HistoryTest, WeeklyBulletinRanksWhatEachConferenceGained) {
  SKIP_WITHOUT_FAKETIME();
  ScratchDirectory scratch;
  writeFile("DORVEX.CFG",
            testing::ConfigLines{.header = "Busiest this week", .topCount = "5"}.text());
  // Three nights recorded; Charlie is purged on the second, Echo loses
  // messages every night, Foxtrot comes on the third.
  const std::vector<std::pair<const char*, Night>> nights = {
      {"2026-12-01 04:30:00", {{{"Alpha", 100}, {"Bravo", 50}, {"Charlie", 30}, {"Echo", 70}}}},
      {"2026-12-06 04:30:00", {{{"Alpha", 110}, {"Bravo", 80}, {"Charlie", 10}, {"Echo", 60}}}},
      {"2026-12-09 04:31:00",
       {{{"Alpha", 112}, {"Bravo", 90}, {"Charlie", 25}, {"Echo", 30}, {"Foxtrot", 7}}}},
  };
  for (const auto& [when, night] : nights) {
    writeNight(night);
    const ProgramResult run = runProgram(scratch.path(), at(when, {"-q", "--history", "hist.db"}));
    ASSERT_EQ(run.exitStatus, 0) << when << ": " << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(fs::exists("hist.db-journal"));
  EXPECT_FALSE(fs::exists("hist.db-wal"));

  // A week after the second night, a few minutes late: the window holds the
  // second and third records, and the gains count from the second.
  writeNight({{{"Alpha", 120}, {"Bravo", 95}, {"Charlie", 40}, {"Echo", 20}, {"Foxtrot", 12}}});
  const std::string weekly = "2026-12-13 04:37:00";
  const std::string before = readFile("hist.db");
  const ProgramResult check =
      runProgram(scratch.path(), at(weekly, {"--check", "--history", "hist.db", "--since", "7"}));
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("  records: 3, the oldest of 2026-12-01 04:30 UTC, the newest of "
                           "2026-12-09 04:31 UTC\n  --since 7 compares against: the record of "
                           "2026-12-06 04:30 UTC\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("warning:"), std::string::npos) << check.out;
  EXPECT_EQ(readFile("hist.db"), before);

  const ProgramResult run =
      runProgram(scratch.path(), at(weekly, {"-q", "--history", "hist.db", "--since", "7"}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Charlie 40 - 10, Bravo 95 - 80, Alpha 120 - 110; Foxtrot was not in the
  // second record and counts from its first, 12 - 7; Echo lost messages.
  const std::string bulletin = readFile("TOPCONF.BBS");
  EXPECT_EQ(bulletin.size(), testing::topTableBytes(5));
  EXPECT_EQ(rowsOf(bulletin, 5),
            (std::vector<std::pair<std::string, std::string>>{
                {"Charlie", "30"}, {"Bravo", "15"}, {"Alpha", "10"}, {"Foxtrot", "5"},
                {"Echo", "0"}}));
  EXPECT_NE(bulletin.find("Busiest this week"), std::string::npos);
  // The run recorded the counts themselves, not the gains.
  EXPECT_EQ(newestCounts("hist.db"),
            (std::map<std::string, std::uint32_t>{
                {"Alpha", 120}, {"Bravo", 95}, {"Charlie", 40}, {"Echo", 20}, {"Foxtrot", 12}}));

  // Thirty days back there is no record: the earliest serves, which the
  // check remarks on and a run does not warn of.
  const ProgramResult month = runProgram(
      scratch.path(), at(weekly, {"--check", "--history", "hist.db", "--since", "30"}));
  EXPECT_EQ(month.exitStatus, 0) << month.err;
  EXPECT_NE(month.out.find("warning: the history hist.db holds no record from 30 days ago: a "
                           "--since 30 run ranks by what each conference gained since its "
                           "earliest record, of 2026-12-01 04:30 UTC\n"),
            std::string::npos)
      << month.out;
  const ProgramResult monthly =
      runProgram(scratch.path(), at(weekly, {"-q", "--history", "hist.db", "--since", "30"}));
  EXPECT_EQ(monthly.exitStatus, 0) << monthly.err;
  EXPECT_EQ(monthly.err, "");
  EXPECT_EQ(rowsOf(readFile("TOPCONF.BBS"), 1),
            (std::vector<std::pair<std::string, std::string>>{{"Bravo", "45"}}));
}

// A weekly run shows gains, and a count past the count column stops it
// not: it warns, ranks the gains and records the count itself. A plain run
// on that board fails with the mend.
TEST(HistoryTest, WeeklyRunTakesATotalPastTheCountColumn) {
  SKIP_WITHOUT_FAKETIME();
  ScratchDirectory scratch;
  writeFile("DORVEX.CFG", testing::ConfigLines{.topCount = "2"}.text());
  const std::string warning =
      "dorvex: warning: msgs/M0001.HDR: 150,000 messages, more than the 99,999 the bulletin's "
      "count column holds: purge or split the conference\n";
  writeNight({{{"Alpha", 150000}, {"Bravo", 50}}});
  const ProgramResult first = runProgram(
      scratch.path(), at("2026-12-01 04:30:00", {"-q", "--history", "hist.db", "--since", "7"}));
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.err, warning);
  writeNight({{{"Alpha", 150012}, {"Bravo", 53}}});
  const ProgramResult check = runProgram(
      scratch.path(),
      at("2026-12-08 04:30:00", {"--check", "--history", "hist.db", "--since", "7"}));
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("warning: msgs/M0001.HDR: 150,012 messages, more than"),
            std::string::npos)
      << check.out;
  const ProgramResult weekly = runProgram(
      scratch.path(), at("2026-12-08 04:30:00", {"-q", "--history", "hist.db", "--since", "7"}));
  ASSERT_EQ(weekly.exitStatus, 0) << weekly.err;
  EXPECT_EQ(rowsOf(readFile("TOPCONF.BBS"), 2),
            (std::vector<std::pair<std::string, std::string>>{{"Alpha", "12"}, {"Bravo", "3"}}));
  EXPECT_EQ(newestCounts("hist.db"),
            (std::map<std::string, std::uint32_t>{{"Alpha", 150012}, {"Bravo", 53}}));
  const ProgramResult nightly = runProgram(
      scratch.path(), at("2026-12-09 04:30:00", {"-q", "--history", "hist.db"}));
  EXPECT_EQ(nightly.exitStatus, 1);
  EXPECT_EQ(nightly.err, "dorvex: msgs/M0001.HDR: 150012 messages do not fit the 5-character "
                         "count column: purge or split the conference\n");
}

TEST(HistoryTest, RunsSharingOneHistoryAllLand) {
  ScratchDirectory scratch;
  constexpr int kRuns = 6;
  std::vector<testing::StartedProgram> started;
  for (int n = 0; n < kRuns; ++n) {
    const fs::path directory = "board" + std::to_string(n);
    fs::create_directory(directory);
    fs::current_path(directory);
    testing::writeBoard(200);
    fs::current_path(scratch.path());
  }
  for (int n = 0; n < kRuns; ++n) {
    started.push_back(testing::startProgram(scratch.path() / ("board" + std::to_string(n)),
                                            {.arguments = {"-q", "--history", "../hist.db"}}));
  }
  for (const testing::StartedProgram& program : started) {
    const ProgramResult run = testing::finishProgram(program);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  // One night's runs: one record, whole, of the run that came last.
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.recordCount(), 1u);
  for (const HistoryRecord& record : history.recordsOfNightsFrom("1970-01-01")) {
    EXPECT_EQ(record.conferences, 200u);
    EXPECT_EQ(history.countsOf(record.id).size(), 200u);
  }
  EXPECT_FALSE(fs::exists("hist.db-journal"));
}

// A run finds the history held by another program (an operator's sqlite3
// in a transaction): it waits, and records once the other lets go; the
// wait ends at its limit of 10 s, which the busy line names.
TEST(HistoryTest, RunWaitsForAnotherProgramHoldingTheHistoryUpToTenSeconds) {
  ScratchDirectory scratch;
  testing::writeBoard(20);
  ASSERT_EQ(runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}}).exitStatus,
            0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open("hist.db", &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  const testing::StartedProgram run =
      testing::startProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  const ProgramResult waited = testing::finishProgram(run);
  EXPECT_EQ(waited.exitStatus, 0) << waited.err;
  EXPECT_EQ(waited.err, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));

  // The limit itself, without waiting it out: a wait that began 10 s ago
  // ends, one that began less than that goes on, and a new wait begins
  // anew.
  HistoryDatabase database;
  const auto now = std::chrono::steady_clock::now();
  database.busySince = now - std::chrono::seconds(10);
  EXPECT_EQ(HistoryDatabase::waitWhileBusy(&database, 3), 0);
  database.busySince = now - std::chrono::milliseconds(9900);
  EXPECT_EQ(HistoryDatabase::waitWhileBusy(&database, 3), 1);
  database.busySince = now - std::chrono::seconds(30);
  EXPECT_EQ(HistoryDatabase::waitWhileBusy(&database, 0), 1);
  EXPECT_GE(*database.busySince, now);
}

// Sets up `path` with SQL of its own.
void makeDatabase(const std::string& path, const char* sql) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database);
  sqlite3_close(database);
}

TEST(HistoryTest, WhatIsNoHistoryStopsTheRunBeforeTheScan) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string err;
    std::string path = "hist.db";
  } cases[] = {
      {"a text file", [] { writeFile("hist.db", "30 4 * * * dorvex -q\n"); },
       "hist.db is not a history of dorvex: it is not an SQLite database"},
      {"another program's database",
       [] {
         makeDatabase("hist.db",
                      "CREATE TABLE callers (name TEXT); INSERT INTO callers VALUES ('x');");
       },
       "hist.db is not a history of dorvex: it is another program's SQLite database"},
      {"a newer history",
       [] {
         History("hist.db", History::Use::kRecord).record(1, {{1, "Main", 5}});
         makeDatabase("hist.db", "PRAGMA user_version = 4;");
       },
       "hist.db is a history of a newer dorvex (layout version 4; this one reads version 3)"},
      {"another program's empty database",
       [] { makeDatabase("hist.db", "PRAGMA application_id = 7; PRAGMA user_version = 1;"); },
       "hist.db is not a history of dorvex: it is another program's SQLite database"},
      {"a database with the history's marks alone",
       [] {
         makeDatabase("hist.db", "PRAGMA application_id = 1146246744; PRAGMA user_version = 1;");
       },
       "hist.db is damaged: it has no table nightly_record"},
      {"a directory", [] { fs::create_directory("hist.db"); },
       "cannot open hist.db: it is a directory, not a regular file"},
      {"a history in a directory that does not exist", [] {},
       "the history's directory nowhere/ (in {scratch}/) does not exist", "nowhere/hist.db"},
      {"a history in a file", [] { writeFile("notes", ""); },
       "the history's directory notes/ (in {scratch}/) is not a directory", "notes/hist.db"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    testing::writeBoard(3);
    fs::remove("msgs/M0002.HDR");  // which a run that scans creates
    c.make();
    const std::string history = fs::is_regular_file("hist.db") ? readFile("hist.db") : "";
    for (const char* action : {"--check", "-q"}) {
      const ProgramResult run =
          runProgram(scratch.path(), {.arguments = {action, "--history", c.path}});
      testing::expectFailure(run, testing::withScratch(c.err, scratch.path()),
                             std::string(c.what) + " " + action);
      EXPECT_FALSE(fs::exists("msgs/M0002.HDR")) << c.what;
      EXPECT_FALSE(fs::exists("CONF.BAK")) << c.what;
      if (fs::is_regular_file("hist.db")) {
        EXPECT_EQ(readFile("hist.db"), history) << c.what;
      }
      EXPECT_FALSE(fs::exists("hist.db-journal")) << c.what;
    }
  }
}

TEST(HistoryTest, RecordThatFailsAfterTheRenameSaysTheBulletinIsInPlace) {
  ScratchDirectory scratch;
  testing::writeBoard(3, "10");
  const ProgramResult first =
      runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const std::string history = readFile("hist.db");
  writeFile("TOPCONF.BBS", testing::kEarlier);
  // Room for the bulletin and the work files, none for the journal's first
  // page: the record fails once the bulletin is in place.
  ASSERT_LT(testing::topTableBytes(3), 4000u);
  const ProgramResult run = runProgram(
      scratch.path(), {.arguments = {"-q", "--history", "hist.db"}, .inChild = [] {
                         std::signal(SIGXFSZ, SIG_IGN);
                         const rlimit limit{4000, 4000};
                         ::setrlimit(RLIMIT_FSIZE, &limit);
                       }});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "dorvex: the new bulletin is in place, but the history hist.db could not be written: "
            "File too large\n");
  EXPECT_EQ(readFile("TOPCONF.BBS").size(), testing::topTableBytes(3));
  EXPECT_EQ(readFile("hist.db"), history);
  EXPECT_FALSE(fs::exists("hist.db-journal"));
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 1u);
}

// Each record's conferences read back with the names they had that night:
// a renaming, a renaming back, a conference that is new and one that went.
TEST(HistoryTest, RecordsKeepTheNamesOfTheirNight) {
  ScratchDirectory scratch;
  const std::vector<std::vector<ConferenceCount>> nights = {
      {{1, "Main", 5}, {2, "Chit-Chat", 7}, {4, "Caf\x82", 1}},
      {{1, "Main", 6}, {2, "Ramblings", 8}, {4, "Caf\x82", 2}},
      {{1, "Main", 6}, {2, "Ramblings", 9}, {4, "Caf\x82", 2}},
      {{1, "Main", 7}, {2, "Chit-Chat", 9}, {3, "Trades", 1}},
  };
  {
    History history("hist.db", History::Use::kRecord);
    for (std::size_t night = 0; night < nights.size(); ++night) {
      history.record(static_cast<std::int64_t>(night) * 86400, nights[night]);
    }
  }
  History history("hist.db", History::Use::kRead);
  const std::vector<HistoryRecord> records = history.recordsOfNightsFrom("1970-01-01");
  ASSERT_EQ(records.size(), nights.size());
  for (std::size_t night = 0; night < nights.size(); ++night) {
    std::vector<std::string> read;
    for (const ConferenceCount& count : history.countsOf(records[night].id)) {
      read.push_back(std::to_string(count.number) + " " + count.name + " " +
                     std::to_string(count.messages));
    }
    std::vector<std::string> recorded;
    for (const ConferenceCount& count : nights[night]) {
      recorded.push_back(std::to_string(count.number) + " " + count.name + " " +
                         std::to_string(count.messages));
    }
    EXPECT_EQ(read, recorded) << "night " << night;
  }
}

// The same night recorded again with nothing changed since writes the
// record's time alone: the file's header, the record's page and its entry
// in the index of times change, no other; a change that night writes its
// rows as before.
TEST(HistoryTest, NightRecordedAgainUnchangedWritesItsTimeAlone) {
  ScratchDirectory scratch;
  std::vector<ConferenceCount> counts;
  for (std::uint32_t number = 1; number <= 2000; ++number) {
    counts.push_back({number, "Conference " + std::to_string(number), number * 3});
  }
  {
    // The night before, and the night's first record, where every count
    // rose.
    History history("hist.db", History::Use::kRecord);
    history.record(1796000000, counts);
    for (ConferenceCount& count : counts) ++count.messages;
    history.record(1796086400, counts);
  }
  const std::string before = readFile("hist.db");
  // What this process writes, by the system's count (the journal included).
  const auto written = [] {
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t bytes = 0;
    while (io >> field && field != "wchar:") {
    }
    io >> bytes;
    return bytes;
  };
  const std::uint64_t writtenBefore = written();
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1796086400 + 600, counts);
  }
  if (fs::exists("/proc/self/io")) {
    // A few pages and their journal, not the night's 2,000 rows again.
    EXPECT_LT(written() - writtenBefore, 40u * 1024);
  }
  const std::string after = readFile("hist.db");
  ASSERT_EQ(after.size(), before.size());
  constexpr std::size_t kPage = 4096;
  std::size_t changed = 0;
  for (std::size_t at = 0; at < after.size(); at += kPage) {
    changed += after.compare(at, kPage, before, at, kPage) != 0 ? 1u : 0u;
  }
  EXPECT_LE(changed, 3u);
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.recordCount(), 2u);
  EXPECT_EQ(history.newest()->time, 1796086400 + 600);
  // A change that night is recorded in its place.
  counts[7].messages += 5;
  {
    History again("hist.db", History::Use::kRecord);
    again.record(1796086400 + 1200, counts);
  }
  History reread("hist.db", History::Use::kRead);
  EXPECT_EQ(reread.recordCount(), 2u);
  EXPECT_EQ(reread.countsOf(reread.newest()->id)[7].messages, 8u * 3 + 1 + 5);
}

// A night is the run's local date, not UTC's: east of UTC, a run at 20:00
// UTC records the next day's night.
TEST(HistoryTest, NightIsTheLocalDate) {
  ScratchDirectory scratch;
  const char* const before = std::getenv("TZ");
  const std::string earlier = before != nullptr ? before : "";
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  {
    History history("hist.db", History::Use::kRecord);
    history.record(86400 + 20 * 3600, {{1, "Main", 5}});  // 1970-01-02 20:00 UTC
  }
  if (before != nullptr) {
    ::setenv("TZ", earlier.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.newest()->night, "1970-01-03");
}

// Nights follow the records' numbers: a record on a night before the
// newest, whether or not that night holds one, is refused before the scan
// and at the record, and the history stays as it was; the newest night is
// recorded again. (The tests run in UTC, where a night is the UTC date.)
TEST(HistoryTest, RecordOfANightBeforeTheNewestIsRefused) {
  ScratchDirectory scratch;
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kFirst = 1796000000;  // 2026-11-30 00:53 UTC
  {
    History history("hist.db", History::Use::kRecord);
    history.record(kFirst, {{1, "Main", 5}});
    history.record(kFirst + 2 * kDay, {{1, "Main", 7}});
  }
  const struct {
    std::int64_t time;
    std::string failure;
  } cases[] = {
      {kFirst + kDay,
       "hist.db holds a record of a night after tonight's (2026-12-01): is the system's clock "
       "right?"},
      {kFirst,
       "hist.db holds a record of a night after tonight's (2026-11-30): is the system's clock "
       "right?"},
      // The newest night again, but earlier than the record before it.
      {kFirst + 2 * kDay - 60, ""},
  };
  for (const auto& c : cases) {
    History history("hist.db", History::Use::kRecord);
    if (c.failure.empty()) {
      history.record(c.time, {{1, "Main", 8}});
      continue;
    }
    try {
      history.refuseRecordAt(c.time);
      ADD_FAILURE() << c.time << " was not refused before the scan";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.failure);
    }
    try {
      history.record(c.time, {{1, "Main", 6}});
      ADD_FAILURE() << c.time << " was recorded";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), c.failure);
    }
  }
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.recordCount(), 2u);
  EXPECT_EQ(history.newest()->night, "2026-12-02");
  EXPECT_EQ(history.countsOf(history.newest()->id).front().messages, 8u);
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// The record a --since run compares against: the latest made at or before
// DAYS days ago plus 12 hours, to the second; the earliest when none is
// that old.
TEST(HistoryTest, SinceComparesAgainstTheLatestRecordInsideItsAllowance) {
  testing::ScratchDirectory scratch;
  constexpr std::int64_t kNow = 1796000000;
  constexpr std::int64_t kEdge = kNow - 7 * 86400 + 12 * 3600;
  {
    History history("hist.db", History::Use::kRecord);
    for (const std::int64_t time : {kEdge - 86400, kEdge, kEdge + 86400}) {
      history.record(time, {{1, "Main", static_cast<std::uint32_t>(time % 1000)}});
    }
  }
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(comparisonTime(kNow, 7), kEdge);
  const Comparison week = comparisonOf(history, kNow, 7);
  ASSERT_TRUE(week.record);
  EXPECT_EQ(week.record->time, kEdge);
  EXPECT_FALSE(week.fromEarliest);
  // A second earlier, the edge's record is too new: the one a day before.
  EXPECT_EQ(comparisonOf(history, kNow - 1, 7).record->time, kEdge - 86400);
  // Older than every record: the earliest, said to be so.
  const Comparison month = comparisonOf(history, kNow, 30);
  EXPECT_EQ(month.record->time, kEdge - 86400);
  EXPECT_TRUE(month.fromEarliest);
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// A record is on the disk as the bulletin is: the journal flushed before the
// history is written over, the history flushed before the journal goes (the
// record's commit), and the directory flushed after, so that the commit
// survives a power cut.
TEST(HistoryTest, RecordIsOnTheDiskBeforeAndAfterItsCommit) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  ScratchDirectory scratch;
  testing::writeBoard(3);
  ASSERT_EQ(runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}}).exitStatus,
            0);
  const fs::path trace = scratch.path().parent_path() /
                         ("dorvex-trace-" + std::to_string(::getpid()));
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -o " + trace.string() +
      " -e trace=fsync,fdatasync,unlink,unlinkat " + DORVEX_PROGRAM +
      " -q --history hist.db >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(trace);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  fs::remove(trace);
  const std::string directory = scratch.path().string() + ">)";
  int journalFlushed = -1, historyFlushed = -1, committed = -1, directoryFlushed = -1;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const std::string& call = calls[static_cast<std::size_t>(i)];
    const bool flush = call.find("fsync(") != std::string::npos ||
                       call.find("fdatasync(") != std::string::npos;
    if (flush && call.find("hist.db-journal>)") != std::string::npos && journalFlushed < 0) {
      journalFlushed = i;
    } else if (flush && call.find("/hist.db>)") != std::string::npos && committed < 0) {
      historyFlushed = i;
    } else if (call.find("unlink") != std::string::npos &&
               call.find("hist.db-journal\"") != std::string::npos) {
      committed = i;
    } else if (flush && call.find(directory) != std::string::npos && committed >= 0) {
      directoryFlushed = i;
    }
  }
  EXPECT_GE(journalFlushed, 0) << "the journal was not flushed";
  EXPECT_GT(historyFlushed, journalFlushed) << "the history was not flushed after its journal";
  EXPECT_GT(committed, historyFlushed) << "the journal went before the history was flushed";
  EXPECT_GT(directoryFlushed, committed) << "the directory was not flushed after the commit";
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// The rows of `sql` on the database `path`, each its columns joined by "|".
std::vector<std::string> rowsOfQuery(const std::string& path, const std::string& sql) {
  sqlite3* database = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const unsigned char* text = sqlite3_column_text(statement, column);
      row += (column > 0 ? "|" : "") + std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return rows;
}

// A history of layout version 1, made by the version that wrote it: three
// nights, the second recorded twice (04:30 and 04:37), a rename on the
// third, and a name in code page 437.
const std::string kVersion1 = std::string(DORVEX_SOURCE_DIR) + "/tests/fixtures/history-version1.db";

ProgramOptions inUtc(std::vector<std::string> arguments) {
  return {.arguments = std::move(arguments), .inChild = [] { ::setenv("TZ", "UTC", 1); }};
}

// The rows of hist.db's view nightly_counts of the nights before `night`,
// by night and conference.
std::vector<std::string> viewedBefore(const std::string& night) {
  return rowsOfQuery("hist.db",
                     "SELECT night, taken_at, conference, name, messages FROM nightly_counts "
                     "WHERE night < '" + night + "' ORDER BY night, conference");
}

// A history of an earlier layout, `version`, at hist.db: the check says
// `checkLines` of it and the chart draws `point`, both through a migrated
// copy, leaving the file as it was; a migration that cannot be written
// leaves it so too, and says so; then a run migrates it.
void expectMigratedByARunAlone(const ScratchDirectory& scratch, int version,
                               const std::string& checkLines, const std::string& point) {
  const std::string before = readFile("hist.db");
  const ProgramResult check = runProgram(scratch.path(), inUtc({"--check", "--history", "hist.db"}));
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find(checkLines), std::string::npos) << check.out;
  ProgramOptions chart = inUtc({"--chart", "hist.db", "--svg", "chart.svg"});
  chart.program = DORVEX_VIEW_PROGRAM;
  const ProgramResult drawn = runProgram(scratch.path(), chart);
  EXPECT_EQ(drawn.exitStatus, 0) << drawn.err;
  EXPECT_NE(readFile("chart.svg").find(point), std::string::npos);
  EXPECT_EQ(readFile("hist.db"), before);

  const ProgramResult full = runProgram(
      scratch.path(), {.arguments = {"-q", "--history", "hist.db"}, .inChild = [] {
                         ::setenv("TZ", "UTC", 1);
                         std::signal(SIGXFSZ, SIG_IGN);
                         const rlimit limit{5200, 5200};
                         ::setrlimit(RLIMIT_FSIZE, &limit);
                       }});
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "dorvex: cannot migrate hist.db to layout version 3: File too large; it is "
                      "left as it was, at layout version " +
                          std::to_string(version) + "\n");
  EXPECT_EQ(readFile("hist.db"), before);

  const ProgramResult run = runProgram(scratch.path(), inUtc({"-q", "--history", "hist.db"}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
}

TEST(HistoryTest, VersionOneHistoryIsMigratedKeepingEachNightsLatestRecord) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  fs::copy_file(kVersion1, "hist.db");
  expectMigratedByARunAlone(scratch, 1,
                            "  records: 3, the oldest of 2026-12-01 04:30 UTC, the newest of "
                            "2026-12-03 04:30 UTC\n  layout version 1: the next run migrates it "
                            "to version 3, keeping every night's latest record\n",
                            "<title>Ramblings, 2026-12-02: 6</title>");
  EXPECT_EQ(rowsOfQuery("hist.db", "PRAGMA user_version"), std::vector<std::string>{"3"});
  EXPECT_EQ(viewedBefore("2026-12-04"),
            (std::vector<std::string>{
                "2026-12-01|2026-12-01 04:30:00|1|Main Board|100",
                "2026-12-01|2026-12-01 04:30:00|2|Chit-Chat|50",
                "2026-12-01|2026-12-01 04:30:00|3|Caf\u00e9 Corner|20",
                "2026-12-02|2026-12-02 04:37:00|1|Main Board|112",
                "2026-12-02|2026-12-02 04:37:00|2|Chit-Chat|56",
                "2026-12-02|2026-12-02 04:37:00|3|Caf\u00e9 Corner|25",
                "2026-12-03|2026-12-03 04:30:00|1|Main Board|90",
                "2026-12-03|2026-12-03 04:30:00|2|Ramblings|60",
                "2026-12-03|2026-12-03 04:30:00|3|Caf\u00e9 Corner|30",
            }));
  // And tonight's record beside them.
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 4u);
}

// A history of layout version 2, made by the version that wrote it: four
// nights, the second recorded twice (04:30 and 04:37), Chit-Chat leaving
// the ranking on the third and coming back on the fourth, Ramblings coming
// on the third and renamed on the fourth, and a name in code page 437.
const std::string kVersion2 = std::string(DORVEX_SOURCE_DIR) + "/tests/fixtures/history-version2.db";

TEST(HistoryTest, VersionTwoHistoryIsMigratedWithTheCountBeforeEachChange) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  fs::copy_file(kVersion2, "hist.db");
  const std::vector<std::string> nights = {
      "2026-12-01|2026-12-01 04:30:00|1|Main Board|100",
      "2026-12-01|2026-12-01 04:30:00|2|Chit-Chat|50",
      "2026-12-01|2026-12-01 04:30:00|3|Caf\u00e9 Corner|20",
      "2026-12-02|2026-12-02 04:37:00|1|Main Board|112",
      "2026-12-02|2026-12-02 04:37:00|2|Chit-Chat|56",
      "2026-12-02|2026-12-02 04:37:00|3|Caf\u00e9 Corner|25",
      "2026-12-03|2026-12-03 04:30:00|1|Main Board|90",
      "2026-12-03|2026-12-03 04:30:00|3|Caf\u00e9 Corner|30",
      "2026-12-03|2026-12-03 04:30:00|4|Ramblings|60",
      "2026-12-04|2026-12-04 04:30:00|1|Main Board|95",
      "2026-12-04|2026-12-04 04:30:00|2|Chit-Chat|70",
      "2026-12-04|2026-12-04 04:30:00|3|Caf\u00e9 Corner|30",
      "2026-12-04|2026-12-04 04:30:00|4|Ramble On|61",
  };
  ASSERT_EQ(viewedBefore("2026-12-05"), nights);
  expectMigratedByARunAlone(scratch, 2,
                            "  records: 4, the oldest of 2026-12-01 04:30 UTC, the newest of "
                            "2026-12-04 04:30 UTC\n  layout version 2: the next run migrates it "
                            "to version 3\n",
                            "<title>Main Board, 2026-12-02: 12</title>");
  EXPECT_EQ(rowsOfQuery("hist.db", "PRAGMA user_version"), std::vector<std::string>{"3"});
  EXPECT_EQ(viewedBefore("2026-12-05"), nights);
  // Each count row with the count before it: none where the conference
  // came, or came back.
  EXPECT_EQ(rowsOfQuery("hist.db",
                        "SELECT from_record, conference, messages, messages_before "
                        "FROM conference_count WHERE from_record <= 4"),
            (std::vector<std::string>{"1|1|100|", "1|2|50|", "1|3|20|", "2|1|112|100",
                                      "2|2|56|50", "2|3|25|20", "3|1|90|112", "3|2||56",
                                      "3|3|30|25", "3|4|60|", "4|1|95|90", "4|2|70|",
                                      "4|4|61|60"}));
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.recordCount(), 5u);  // and tonight's record beside them
  std::vector<std::string> second;
  for (const ConferenceCount& count : history.countsOf(3)) {
    second.push_back(std::to_string(count.number) + " " + count.name + " " +
                     std::to_string(count.messages));
  }
  EXPECT_EQ(second, (std::vector<std::string>{"1 Main Board 90", "3 Caf\x82 Corner 30",
                                              "4 Ramblings 60"}));
}

// A night recorded again takes back all its first record changed: a
// conference that left comes back with its count, a renaming is undone,
// and one that came that night only is as no record had held it.
TEST(HistoryTest, NightRecordedAgainTakesBackWhatItsFirstRecordChanged) {
  ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1796000000, {{1, "Main", 10}, {2, "Chit-Chat", 20}, {3, "Trades", 30}});
    history.record(1796086400, {{1, "Main", 11}, {3, "Swaps", 30}, {4, "Newcomer", 5}});
    history.record(1796086400 + 600, {{1, "Main", 12}, {2, "Chit-Chat", 21}, {3, "Trades", 30}});
  }
  EXPECT_EQ(rowsOfQuery("hist.db",
                        "SELECT from_record, conference, messages, messages_before "
                        "FROM conference_count WHERE from_record = 2"),
            (std::vector<std::string>{"2|1|12|10", "2|2|21|20"}));
  EXPECT_EQ(rowsOfQuery("hist.db", "SELECT conference FROM conference_name WHERE from_record = 2"),
            std::vector<std::string>{});
  History history("hist.db", History::Use::kRead);
  using Newest = std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>>;
  EXPECT_EQ(history.newestCounts(), (Newest{{1, 12}, {2, 21}, {3, 30}}));
  EXPECT_EQ(history.nameOf(3), "Trades");
  EXPECT_EQ(history.nameOf(4), "");
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// The board of the conferences `counts`, numbered from 1 in that order.
void writeBoardOf(const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
  FixtureBoard board;
  for (const auto& [name, messages] : counts) {
    board.conferences.push_back({.name = name, .level = 10, .headerBytes = testing::messagesBytes(messages)});
  }
  fs::remove_all("msgs");
  board.writeTo("msgs");
}

// The manual's queries of the view, as an operator runs them.
constexpr char kNewByMonth[] =
    "SELECT substr(night, 1, 7) AS month, sum(max(messages - previous, 0)) AS new_messages "
    "FROM (SELECT night, messages, lag(messages) OVER (PARTITION BY conference ORDER BY night) "
    "AS previous FROM nightly_counts) WHERE previous IS NOT NULL GROUP BY month ORDER BY month";
constexpr char kBusiestOfAMonth[] =
    "SELECT conference, sum(max(messages - previous, 0)) AS new_messages "
    "FROM (SELECT night, conference, messages, lag(messages) OVER (PARTITION BY conference "
    "ORDER BY night) AS previous FROM nightly_counts) WHERE previous IS NOT NULL AND night LIKE "
    "'2026-12-%' GROUP BY conference ORDER BY new_messages DESC LIMIT 10";

// A week with a purge, a rename and two runs on one night: one record a
// night, the view's rows, and a weekly bulletin of the rises, which the
// purge does not hide.
TEST(HistoryTest, WeekWithAPurgeAndARenameGivesEachNightOnceAndEveryRise) {
  SKIP_WITHOUT_FAKETIME();
  ScratchDirectory scratch;
  writeFile("DORVEX.CFG", testing::ConfigLines{.header = "New this week", .topCount = "2"}.text());
  const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::uint64_t>>>>
      nights = {
          {"2026-12-01 04:30:00", {{"Alpha", 12250}, {"Bravo", 50}}},
          {"2026-12-02 04:30:00", {{"Alpha", 10000}, {"Bravo", 60}}},  // Alpha purged
          {"2026-12-02 04:37:00", {{"Alpha", 10000}, {"Bravo", 61}}},  // the same night again
          {"2026-12-03 04:30:00", {{"Alpha", 10083}, {"Bravo Renamed", 70}}},
      };
  for (const auto& [when, counts] : nights) {
    writeBoardOf(counts);
    const ProgramResult run = runProgram(scratch.path(), at(when, {"-q", "--history", "hist.db"}));
    ASSERT_EQ(run.exitStatus, 0) << when << ": " << run.err;
  }
  writeBoardOf({{"Alpha", 10100}, {"Bravo Renamed", 75}});
  const ProgramResult weekly = runProgram(
      scratch.path(), at("2026-12-08 04:37:00", {"-q", "--history", "hist.db", "--since", "7"}));
  ASSERT_EQ(weekly.exitStatus, 0) << weekly.err;
  // Alpha: 0 on the purge, then 83 and 17; Bravo: 11, 9 and 5.
  const std::string bulletin = readFile("TOPCONF.BBS");
  EXPECT_EQ(rowsOf(bulletin, 2), (std::vector<std::pair<std::string, std::string>>{
                                     {"Alpha", "100"}, {"Bravo Renamed", "25"}}));
  EXPECT_NE(bulletin.find("@X1F  New @X19"), std::string::npos);
  EXPECT_EQ(bulletin.find("@X1F Msgs @X19"), std::string::npos);

  EXPECT_EQ(rowsOfQuery("hist.db",
                        "SELECT night, taken_at, name, messages FROM nightly_counts "
                        "WHERE conference = 2 ORDER BY night"),
            (std::vector<std::string>{"2026-12-01|2026-12-01 04:30:00|Bravo|50",
                                      "2026-12-02|2026-12-02 04:37:00|Bravo|61",
                                      "2026-12-03|2026-12-03 04:30:00|Bravo Renamed|70",
                                      "2026-12-08|2026-12-08 04:37:00|Bravo Renamed|75"}));
  EXPECT_EQ(rowsOfQuery("hist.db", kNewByMonth), std::vector<std::string>{"2026-12|125"});
  EXPECT_EQ(rowsOfQuery("hist.db", kBusiestOfAMonth),
            (std::vector<std::string>{"1|100", "2|25"}));
}

}  // namespace
}  // namespace dorvex
