// A history is a file SQLite opens by its name, with side files it makes,
// reads and removes by name beside it, and it may come from anyone. Each
// case here plants something beside or in a history and checks that the
// run, the check and the chart refuse it in one line, before anything is
// written; and that a record interrupted by a killed run, a record that
// waits on another program's lock, and a history that appears between the
// check before the scan and the record end as they should.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "end_to_end.h"
#include "history/history.h"
#include "view/history_chart.h"
#include "pipeline/run_lock.h"
#include "program_run.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOptions;
using testing::ProgramResult;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDirectory;
using testing::writeFile;

// Runs `sql` on the database `path`.
void runSql(const std::string& path, const std::string& sql) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database) << ": " << sql;
  sqlite3_close(database);
}

// Runs `sql` on the database `path` with the collation "board" known, as
// another program might have it.
void runSqlWithCollation(const std::string& path, const std::string& sql) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  sqlite3_create_collation(database, "board", SQLITE_UTF8, nullptr,
                           [](void*, int a, const void* x, int b, const void* y) {
                             return std::string_view(static_cast<const char*>(x), static_cast<std::size_t>(a))
                                 .compare(std::string_view(static_cast<const char*>(y), static_cast<std::size_t>(b)));
                           });
  EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(database) << ": " << sql;
  sqlite3_close(database);
}

// A hot journal of the history that names `superJournal` as the
// super-journal of its transaction, as SQLite writes one: its header, and
// at its end the name, its length, its checksum and the journal's magic.
void writeJournalNaming(const std::string& superJournal) {
  const std::string magic = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
  const auto bigEndian = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  std::string journal = magic + bigEndian(0) + bigEndian(7) + bigEndian(2) + bigEndian(512) +
                        bigEndian(4096);
  journal.resize(512, '\0');
  std::uint32_t checksum = 0;
  for (const char c : superJournal) checksum += static_cast<unsigned char>(c);
  journal += bigEndian(1073741824 / 4096 + 1) + superJournal +
             bigEndian(static_cast<std::uint32_t>(superJournal.size())) + bigEndian(checksum) +
             magic;
  writeFile("hist.db-journal", journal);
}

// In a started program's child: the history's `calls` ("fsync", "pread")
// held by the disk (tests/shims/stalled_disk.cc), and a watchdog.
void onStalledDisk(const char* calls) {
  ::setenv("LD_PRELOAD", DORVEX_STALLED_DISK, 1);
  ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0", 1);
  ::setenv("STALLED_CALLS", calls, 1);
  ::setenv("STALLED_PATH", "/hist.db", 1);
  ::alarm(30);
}

// A history of two nights of the three conferences writeBoard makes.
void writeHistory() {
  History history("hist.db", History::Use::kRecord);
  history.record(1796000000, {{1, "Conference 1", 2}, {2, "Conference 2", 4}, {3, "Three", 6}});
  history.record(1796086400, {{1, "Conference 1", 3}, {2, "Conference 2", 5}, {3, "Three", 7}});
}

// Every file under the working directory, by path, with its bytes (a
// FIFO's and a directory's as their kind).
std::map<std::string, std::string> snapshot() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const fs::file_status status = fs::symlink_status(entry.path());
    std::string content = fs::is_regular_file(status) ? readFile(entry.path())
                          : fs::is_symlink(status)     ? "link to " + fs::read_symlink(entry.path()).string()
                                                       : "other";
    files[entry.path().string()] = std::move(content);
  }
  return files;
}

enum Action { kRun = 1, kCheck = 2, kChart = 4 };

ProgramResult act(Action action, const ScratchDirectory& scratch, bool since) {
  std::vector<std::string> arguments;
  std::string program = DORVEX_PROGRAM;
  if (action == kChart) {
    arguments = {"--chart", "hist.db", "--days", "1", "--svg", "chart.svg"};
    program = DORVEX_VIEW_PROGRAM;
  } else {
    arguments = {action == kRun ? "-q" : "--check", "--history", "hist.db"};
    if (since) arguments.insert(arguments.end(), {"--since", "7"});
  }
  return runProgram(scratch.path(), {.arguments = arguments,
                                     .program = program,
                                     .inChild = [] { ::alarm(30); }});
}

TEST(HostileHistoryTest, WhatIsPlantedBesideOrInAHistoryIsRefusedBeforeAnythingIsWritten) {
  const int kAll = kRun | kCheck | kChart;
  const struct {
    const char* what;
    std::function<void()> plant;
    int actions;
    std::string err;  // after "PROGRAM: "
    bool since = false;
  } cases[] = {
      {"a FIFO at the journal", [] { ASSERT_EQ(::mkfifo("hist.db-journal", 0600), 0); }, kAll,
       "cannot open hist.db-journal: it is a FIFO, not a regular file"},
      {"a link at the journal",
       [] {
         writeFile("elsewhere", "precious");
         fs::create_symlink("elsewhere", "hist.db-journal");
       },
       kAll, "cannot open hist.db-journal: it is a link, not a regular file"},
      {"a directory at the write-ahead log", [] { fs::create_directory("hist.db-wal"); }, kAll,
       "cannot open hist.db-wal: it is a directory, not a regular file"},
      {"a hard link at the shared memory file",
       [] {
         writeFile("elsewhere", "precious");
         fs::create_hard_link("elsewhere", "hist.db-shm");
       },
       kAll, "cannot open hist.db-shm: it has 2 links: SQLite would take it as part of the history"},
      {"a trigger",
       [] {
         runSql("hist.db",
                "CREATE TRIGGER t AFTER INSERT ON nightly_record BEGIN "
                "INSERT INTO first_count VALUES (99, 1, 1); END;");
       },
       kAll, "hist.db holds a trigger (t), which no history of dorvex has: nothing in a history may run"},
      {"a journal that names a super-journal",
       [] {
         writeFile("victim", "precious");
         writeJournalNaming("victim");
       },
       kAll,
       "cannot open hist.db-journal: it names a super-journal (victim), which SQLite would "
       "delete, and dorvex never writes one"},
      {"an index of another's on a table of the history",
       [] {
         runSql("hist.db",
                "CREATE INDEX slow ON nightly_record "
                "(like('%' || printf('%.*c', 40000, 'a') || 'b', night));");
       },
       kAll,
       "hist.db holds an index (slow) on its table nightly_record that dorvex does not make: "
       "dorvex's tables may have only its own"},
      {"an index needing an unknown collation",
       [] {
         runSqlWithCollation("hist.db",
                             "CREATE INDEX by_name ON conference_name (name COLLATE board);");
       },
       kAll,
       "hist.db holds an index (by_name) on its table conference_name that dorvex does not "
       "make: dorvex's tables may have only its own"},
      {"a view in place of a table",
       [] {
         runSql("hist.db",
                "DROP VIEW nightly_counts; DROP TABLE conference_name; "
                "CREATE VIEW conference_name AS SELECT 1 AS conference, 1 AS from_record, "
                "'x' AS name, X'78' AS board_name;");
       },
       kAll, "hist.db is damaged: its table conference_name is not as dorvex makes it"},
      {"a table missing a column",
       [] { runSql("hist.db", "ALTER TABLE nightly_record DROP COLUMN conferences;"); }, kAll,
       "hist.db is damaged: its table nightly_record is not as dorvex makes it"},
      {"the view made another way",
       [] {
         runSql("hist.db",
                "DROP VIEW nightly_counts; CREATE VIEW nightly_counts AS SELECT 1 AS night;");
       },
       kAll, "hist.db is damaged: its view nightly_counts is not as dorvex makes it"},
      {"the index dropped", [] { runSql("hist.db", "DROP INDEX nightly_record_by_time;"); }, kAll,
       "hist.db is damaged: it has no index nightly_record_by_time"},
      {"a board total of -1", [] { runSql("hist.db", "UPDATE nightly_record SET messages = -1;"); },
       kAll, "hist.db is damaged: its record 2 has the total -1 for 3 conferences", true},
      {"a time near the lowest there is",
       [] { runSql("hist.db", "UPDATE nightly_record SET taken_at = -9223372036854775000;"); },
       kAll,
       "hist.db is damaged: its record 2 has the time -9223372036854775000, not one of 1970 to "
       "9999",
       true},
      {"a night that is no date",
       [] { runSql("hist.db", "UPDATE nightly_record SET night = '5000-37-99' WHERE id = 2;"); },
       kAll, "hist.db is damaged: its record 2 has the night \"5000-37-99\", not a date"},
      {"nights out of order, for the run and the check",
       [] { runSql("hist.db", "UPDATE nightly_record SET night = '2026-11-29' WHERE id = 2;"); },
       kRun | kCheck,
       "hist.db is damaged: its records 1 (2026-11-30) and 2 (2026-11-29) are out of order: a "
       "record's number, night and time follow the one before"},
      {"nights out of order, for the chart",
       [] { runSql("hist.db", "UPDATE nightly_record SET night = '2026-11-29' WHERE id = 2;"); },
       kChart,
       "hist.db is damaged: its records are out of order: the newest by time, record 2 "
       "(2026-11-29), is not the newest by number and night"},
      // The upper bound of each range, one past it.
      {"a time past 9999",
       [] { runSql("hist.db", "UPDATE nightly_record SET taken_at = 253402300800 WHERE id = 2;"); },
       kAll, "hist.db is damaged: its record 2 has the time 253402300800, not one of 1970 to 9999",
       true},
      {"10000 conferences in a record",
       [] { runSql("hist.db", "UPDATE nightly_record SET conferences = 10000 WHERE id = 2;"); },
       kAll, "hist.db is damaged: its record 2 counts 10000 conferences", true},
      {"a board total past its conferences' counts",
       [] { runSql("hist.db", "UPDATE nightly_record SET messages = 12884901886 WHERE id = 2;"); },
       kAll, "hist.db is damaged: its record 2 has the total 12884901886 for 3 conferences", true},
      {"a count of a conference numbered 10000",
       [] { runSql("hist.db",
                "INSERT INTO conference_count (conference, from_record, messages) "
                "VALUES (10000, 2, 5);"); }, kChart,
       "hist.db is damaged: a count row of its conference 10000 is out of range"},
      {"a count of 2^32",
       [] {
         runSql("hist.db",
                "UPDATE conference_count SET messages = 4294967296 WHERE from_record = 2 AND "
                "conference = 1;");
       },
       kChart, "hist.db is damaged: a count of its conference 1 is 4294967296"},
      {"a count of a conference numbered 0",
       [] { runSql("hist.db",
                "INSERT INTO conference_count (conference, from_record, messages) "
                "VALUES (0, 2, 5);"); }, kChart,
       "hist.db is damaged: a count row of its conference 0 is out of range"},
      {"a count out of range",
       [] { runSql("hist.db", "UPDATE conference_count SET messages = -7 WHERE from_record = 2;"); },
       kChart, "hist.db is damaged: a count of its conference 1 is -7"},
      {"a count before out of range",
       [] {
         runSql("hist.db",
                "UPDATE conference_count SET messages_before = -7 WHERE from_record = 2 AND "
                "conference = 1;");
       },
       kChart, "hist.db is damaged: a count of its conference 1 is -7"},
  };
  for (const auto& c : cases) {
    for (const Action action : {kRun, kCheck, kChart}) {
      if (!(c.actions & action)) continue;
      ScratchDirectory scratch;
      testing::writeBoard(3);
      writeHistory();
      c.plant();
      const std::map<std::string, std::string> before = snapshot();
      const ProgramResult result = act(action, scratch, c.since);
      const std::string what = std::string(c.what) + ", " +
                               (action == kRun ? "the run" : action == kCheck ? "the check" : "the chart");
      EXPECT_EQ(result.signal, 0) << what;
      EXPECT_EQ(result.exitStatus, 1) << what;
      EXPECT_EQ(result.err,
                std::string(action == kChart ? "dorvex-view: " : "dorvex: ") + c.err + "\n")
          << what;
      EXPECT_EQ(snapshot(), before) << what;
    }
  }
}

// What an operator adds under names of its own stays, and is no reason to
// refuse the history.
TEST(HostileHistoryTest, OperatorsOwnTablesAndViewsAreLeftAlone) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  writeHistory();
  runSql("hist.db",
         "CREATE TABLE notes (night TEXT, remark TEXT); INSERT INTO notes VALUES ('x', 'y');"
         "CREATE INDEX notes_by_night ON notes (night);"
         "CREATE VIEW totals AS SELECT taken_at, messages FROM nightly_record;");
  for (const Action action : {kCheck, kRun, kChart}) {
    const ProgramResult result = act(action, scratch, true);
    EXPECT_EQ(result.exitStatus, 0) << action << ": " << result.err;
  }
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 3u);
}

// A history in write-ahead log mode, its log holding a change not yet
// taken into the file: the check and the chart read it through a copy of
// their own and make nothing beside it; the run records into it and leaves
// it in rollback mode.
TEST(HostileHistoryTest, WriteAheadLogModeHistoryIsReadThroughACopy) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  writeHistory();
  {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open("hist.db", &database), SQLITE_OK);
    int keep = 1;
    sqlite3_db_config(database, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_file_control(database, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    ASSERT_EQ(sqlite3_exec(database,
                           "PRAGMA journal_mode = WAL; CREATE TABLE notes (remark TEXT);"
                           "INSERT INTO notes VALUES ('in the log');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
  }
  ASSERT_GT(fs::file_size("hist.db-wal"), 0u);
  fs::remove("hist.db-shm");
  const std::map<std::string, std::string> before = snapshot();
  for (const Action action : {kCheck, kChart}) {
    const ProgramResult result = act(action, scratch, false);
    EXPECT_EQ(result.exitStatus, 0) << action << ": " << result.err;
    fs::remove("chart.svg");
    EXPECT_TRUE(snapshot() == before) << action << ": beside it now: "
                                      << testing::entriesOf(".").size() << " entries";
  }
  const ProgramResult run = act(kRun, scratch, false);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(fs::exists("hist.db-wal"));
  EXPECT_FALSE(fs::exists("hist.db-shm"));
  EXPECT_EQ(readFile("hist.db").substr(18, 2), std::string("\x01\x01", 2));
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 3u);
}

// The chart reads the records of the nights it draws and no others: a
// history of 5,000 nights gives --days 3 its 4 nights, and a chart without
// --days the newest 3,660.
TEST(HostileHistoryTest, ChartReadsOnlyTheNightsItDraws) {
  ScratchDirectory scratch;
  {
    History history("hist.db", History::Use::kRecord);
    history.record(1796000000, {{1, "Main", 5}});
  }
  runSql("hist.db",
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
         "INSERT INTO nightly_record (night, taken_at, conferences, messages) "
         "SELECT date(1796000000 + i * 86400, 'unixepoch'), 1796000000 + i * 86400, 1, 5 + i "
         "FROM n;"
         "INSERT INTO conference_count (from_record, conference, messages, messages_before) "
         "SELECT id, 1, messages, messages - 1 FROM nightly_record WHERE id > 1;"
         // Main's 5,004 messages in the newest record.
         "UPDATE latest_state SET state = X'01000100018C130000044D61696E';");
  History history("hist.db", History::Use::kRead);
  const ChartData days = chartDataOf(history, {.top = 5, .days = 3});
  ASSERT_EQ(days.records.size(), 4u);
  EXPECT_EQ(days.records.front().id, 4997);
  ASSERT_EQ(days.series.size(), 1u);
  EXPECT_EQ(days.series[0].values,
            (std::vector<std::optional<std::uint64_t>>{1, 1, 1, 1}));
  const ChartData all = chartDataOf(history, {.top = 5});
  ASSERT_EQ(all.records.size(), std::size_t{kMostHistoryDays});
  EXPECT_EQ(all.records.front().id, 5000 - kMostHistoryDays + 1);
  EXPECT_EQ(all.board.front(), std::optional<std::uint64_t>(1));
}

// A history of layout version 1, of `records` nights of `conferences`
// conferences each, a tenth of the counts changing each night: the layout
// of the committed one, filled with SQLite.
void writeVersionOneHistory(int records, int conferences) {
  sqlite3* fixture = nullptr;
  ASSERT_EQ(sqlite3_open_v2((std::string(DORVEX_SOURCE_DIR) + "/tests/fixtures/history-version1.db")
                                .c_str(),
                            &fixture, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  std::string layout = "PRAGMA application_id = 1146246744; PRAGMA user_version = 1;";
  sqlite3_stmt* schema = nullptr;
  sqlite3_prepare_v2(fixture, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL", -1, &schema,
                     nullptr);
  while (sqlite3_step(schema) == SQLITE_ROW) {
    layout += reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)) + std::string(";");
  }
  sqlite3_finalize(schema);
  sqlite3_close(fixture);
  runSql("hist.db", layout + "BEGIN;");
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open("hist.db", &database), SQLITE_OK);
  sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* name = nullptr;
  sqlite3_prepare_v2(database, "INSERT INTO conference_name VALUES (?1, 1, ?2)", -1, &name,
                     nullptr);
  for (int number = 1; number <= conferences; ++number) {
    const std::string text = "Conference " + std::to_string(number);
    sqlite3_bind_int(name, 1, number);
    sqlite3_bind_blob(name, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(name);
    sqlite3_reset(name);
  }
  sqlite3_finalize(name);
  sqlite3_stmt* record = nullptr;
  sqlite3_prepare_v2(database, "INSERT INTO nightly_record VALUES (?1, ?2, ?3, ?4, 0, 0, ?5)", -1,
                     &record, nullptr);
  for (int id = 1; id <= records; ++id) {
    std::string counts;
    std::int64_t total = 0;
    for (int number = 1; number <= conferences; ++number) {
      const auto messages = static_cast<std::uint32_t>(number + (id + number % 10) / 10);
      total += messages;
      for (const std::uint32_t value : {static_cast<std::uint32_t>(number), messages}) {
        for (int shift = 0; shift < 32; shift += 8) counts += static_cast<char>(value >> shift);
      }
    }
    sqlite3_bind_int(record, 1, id);
    sqlite3_bind_int64(record, 2, 1700000000 + std::int64_t{id} * 86400);
    sqlite3_bind_int(record, 3, conferences);
    sqlite3_bind_int64(record, 4, total);
    sqlite3_bind_blob(record, 5, counts.data(), static_cast<int>(counts.size()), SQLITE_TRANSIENT);
    sqlite3_step(record);
    sqlite3_reset(record);
  }
  sqlite3_finalize(record);
  EXPECT_EQ(sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(database);
}

// Migrating a version-1 history holds a record at a time: the check, the
// chart and the run that migrates it in place each stay within a few
// megabytes, whatever the history's size (here 5 MB of counts).
TEST(HostileHistoryTest, MigrationHoldsARecordAtATime) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  constexpr int kRecords = 300;
  constexpr int kConferences = 2000;
  writeVersionOneHistory(kRecords, kConferences);
  const std::uint64_t bytes = fs::file_size("hist.db");
  for (const Action action : {kCheck, kChart, kRun}) {
    std::vector<std::string> arguments;
    std::string program = DORVEX_PROGRAM;
    if (action == kChart) {
      arguments = {"--chart", "hist.db", "--svg", "chart.svg"};
      program = DORVEX_VIEW_PROGRAM;
    } else {
      arguments = {action == kRun ? "-q" : "--check", "--history", "hist.db"};
    }
#if !defined(DORVEX_SANITIZED) && !defined(DORVEX_EMULATED)
    const bool measured = true;
#else
    const bool measured = false;
#endif
    const ProgramResult result = runProgram(
        scratch.path(), {.arguments = arguments, .program = program,
                         .inChild = [] { ::setenv("TZ", "UTC", 1); }, .measureOwnMemory = measured});
    EXPECT_EQ(result.exitStatus, 0) << action << ": " << result.err;
    if (measured) {
      std::printf("[ figures  ] %s, a history of %llu bytes: %ld KiB at the peak\n",
                  action == kCheck ? "the check" : action == kChart ? "the chart" : "the run",
                  static_cast<unsigned long long>(bytes), result.peakMemoryKiB);
      EXPECT_LT(result.peakMemoryKiB, 32 * 1024) << action;
    }
  }
  History history("hist.db", History::Use::kRead);
  EXPECT_EQ(history.earlierVersion(), 0);
  EXPECT_EQ(history.recordCount(), std::uint64_t{kRecords} + 1);
  const std::vector<ConferenceCount> last = history.countsOf(kRecords);
  ASSERT_EQ(last.size(), std::size_t{kConferences});
  EXPECT_EQ(last.back().messages, std::uint32_t{kConferences + kRecords / 10});
  EXPECT_EQ(last.back().name, "Conference 2000");
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Kills a run that records into hist.db while the disk holds the sync
// before its commit, which removes the journal: the journal stays, as a
// power cut leaves it; so does the killed run's lock file, which goes.
void killRunWhileItsSyncIsHeld(const ScratchDirectory& scratch) {
  const fs::path journal = scratch.path() / "hist.db-journal";
  const testing::StartedProgram started = testing::startProgram(
      scratch.path(), {.arguments = {"-q", "--history", "hist.db"},
                       .inChild = [] { onStalledDisk("fsync"); }});
  EXPECT_TRUE(waitFor([&] { return fs::exists(journal); }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(started.pid, SIGKILL);
  testing::finishProgram(started);
  fs::remove(kLockFileName);
}

#define NEED_STRACE()                                                                   \
  if (std::system("strace -V >/dev/null 2>&1") != 0 || !fs::exists("/usr/bin/strace")) \
  GTEST_SKIP() << "needs strace (/usr/bin/strace)"

// A run killed while it records, before its commit removes the journal:
// the check says so and predicts the run, the chart draws what was there
// before, and the next run rolls the record back and completes.
TEST(HostileHistoryTest, RecordOfAKilledRunIsRolledBackByTheNext) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "the disk's shim would be loaded into the emulator, not the program";
#endif
  ScratchDirectory scratch;
  testing::writeBoard(3);
  writeHistory();
  const std::string journal = (scratch.path() / "hist.db-journal").string();
  killRunWhileItsSyncIsHeld(scratch);
  ASSERT_TRUE(fs::exists(journal));

  const std::map<std::string, std::string> before = snapshot();
  const ProgramResult check =
      runProgram(scratch.path(), {.arguments = {"--check", "--history", "hist.db"}});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("  hist.db-journal: a record that was interrupted; the next run rolls "
                           "it back\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("  records: 2, "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("A run would complete.\n"), std::string::npos) << check.out;
  EXPECT_EQ(snapshot(), before);

  // The chart reads it through a copy of its own, rolled back there, as
  // its owner or as a user who may not write it: the two nights before,
  // and the history and its journal left as they were.
  const passwd* nobody = ::getuid() == 0 ? ::getpwnam("nobody") : nullptr;
  for (const bool asNobody : {false, true}) {
    if (asNobody && nobody == nullptr) continue;
    if (asNobody) {
      // Nobody's history, which nobody may not write.
      ASSERT_EQ(::chown("hist.db", nobody->pw_uid, nobody->pw_gid), 0);
      ASSERT_EQ(::chown("hist.db-journal", nobody->pw_uid, nobody->pw_gid), 0);
      ::chmod("hist.db", 0444);
      ::chmod(".", 0755);
    }
    const ProgramResult chart = runProgram(
        scratch.path(),
        {.arguments = {"--chart", "hist.db", "--svg", "-"},
         .program = DORVEX_VIEW_PROGRAM,
         .inChild = [asNobody, nobody] {
           if (asNobody && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
             std::_Exit(125);
           }
         }});
    EXPECT_EQ(chart.exitStatus, 0) << chart.err;
    EXPECT_NE(chart.out.find(" over 2 nights"), std::string::npos) << asNobody;
    EXPECT_EQ(snapshot(), before) << asNobody;
  }
  if (nobody != nullptr) {
    ASSERT_EQ(::chown("hist.db", 0, 0), 0);
    ASSERT_EQ(::chown("hist.db-journal", 0, 0), 0);
    ::chmod("hist.db", 0644);
  }

  const ProgramResult next =
      runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 3u);
}

// A migration killed before its commit leaves a hot journal on a history of
// the earlier layout: the check names it as the migration it was, and the
// next run rolls it back and migrates again.
TEST(HostileHistoryTest, MigrationOfAKilledRunIsNamedAsSuch) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "the disk's shim would be loaded into the emulator, not the program";
#endif
  ScratchDirectory scratch;
  testing::writeBoard(3);
  writeVersionOneHistory(3, 3);
  const std::string journal = (scratch.path() / "hist.db-journal").string();
  killRunWhileItsSyncIsHeld(scratch);
  ASSERT_TRUE(fs::exists(journal));

  const ProgramResult check =
      runProgram(scratch.path(), {.arguments = {"--check", "--history", "hist.db"}});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("  hist.db-journal: a migration to layout version 3 that was "
                           "interrupted; the next run rolls it back and migrates again\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("a record that was interrupted"), std::string::npos) << check.out;
  const ProgramResult run = runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 4u);
}

// Stop signals are held back once the bulletin is in place: a record that
// waits on a history another program holds still ends at one, in a line.
TEST(HostileHistoryTest, SignalWhileTheRecordWaitsEndsTheRunAndFreesTheLock) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  writeHistory();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open("hist.db", &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const testing::StartedProgram started = testing::startProgram(
      scratch.path(), {.arguments = {"-q", "--history", "hist.db"}, .inChild = [] { ::alarm(60); }});
  ASSERT_TRUE(waitFor([] { return readFile("TOPCONF.BBS") != testing::kEarlier; },
                      std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(started.pid, SIGTERM);
  const ProgramResult run = testing::finishProgram(started);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "dorvex: the new bulletin is in place, but the history hist.db could not be written: "
            "stopped by SIGTERM\n");
  EXPECT_FALSE(fs::exists(kLockFileName));
  EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 2u);
}

// However long a disk holds the history's sync or its reads, SIGTERM ends
// the program at once and the bound (shortened here to 1 s) at its time,
// each in its line, with the lock and the work files gone; the next run
// rolls the record that was cut short back.
TEST(HostileHistoryTest, HeldDiskEndsAtSigtermOrAtTheBound) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "the disk's shim would be loaded into the emulator, not the program";
#endif
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* program;
    const char* calls;  // held by the disk
    bool sigterm;
    std::string err;
  } cases[] = {
      {"the record, at SIGTERM", {"-q", "--history", "hist.db"}, DORVEX_PROGRAM, "fsync", true,
       "dorvex: the new bulletin is in place, but the history hist.db could not be written: "
       "stopped by SIGTERM\n"},
      {"the record, at the bound", {"-q", "--history", "hist.db"}, DORVEX_PROGRAM, "fsync", false,
       "dorvex: the new bulletin is in place, but the history hist.db could not be written: it "
       "took longer than 1 s\n"},
      {"the check, at the bound", {"--check", "--history", "hist.db"}, DORVEX_PROGRAM, "pread",
       false, "dorvex: cannot read hist.db: it took longer than 1 s\n"},
      {"the chart, at SIGTERM", {"--chart", "hist.db", "--svg", "chart.svg"}, DORVEX_VIEW_PROGRAM,
       "pread", true, "dorvex-view: cannot read hist.db: stopped by SIGTERM\n"},
      {"the chart, at the bound", {"--chart", "hist.db", "--svg", "chart.svg"},
       DORVEX_VIEW_PROGRAM, "pread", false,
       "dorvex-view: cannot read hist.db: it took longer than 1 s\n"},
  };
  for (const auto& c : cases) {
    ScratchDirectory scratch;
    testing::writeBoard(3);
    writeHistory();
    const std::string calls = c.calls;
    const testing::StartedProgram started = testing::startProgram(
        scratch.path(), {.arguments = c.arguments,
                         .program = c.program,
                         .inChild = [calls] {
                           onStalledDisk(calls.c_str());
                           ::setenv("DORVEX_HISTORY_SECONDS", "1", 1);
                         }});
    const auto began = std::chrono::steady_clock::now();
    if (c.sigterm) {
      // Once the record's journal is there, or the chart has had time to
      // reach its first read.
      if (calls == "fsync") {
        ASSERT_TRUE(waitFor([] { return fs::exists("hist.db-journal"); }, std::chrono::seconds(5)))
            << c.what;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(started.pid, SIGTERM);
    }
    const auto signalled = std::chrono::steady_clock::now();
    const ProgramResult result = testing::finishProgram(started);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(result.signal, 0) << c.what;
    EXPECT_EQ(result.exitStatus, 1) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    if (c.sigterm) {
      EXPECT_LT(ended - signalled, std::chrono::seconds(2)) << c.what;
    } else {
      EXPECT_GE(ended - began, std::chrono::milliseconds(900)) << c.what;
      EXPECT_LT(ended - began, std::chrono::seconds(4)) << c.what;
    }
    for (const std::string& left : {std::string(kLockFileName), std::string("CONF.BAK"),
                                    std::string("CONF2.BAK"), std::string("CONF.MBS"),
                                    std::string("CONF.BIN"), std::string("chart.svg")}) {
      EXPECT_FALSE(fs::exists(left)) << c.what << ": " << left;
    }
    if (calls == "fsync") {
      EXPECT_NE(readFile("TOPCONF.BBS"), testing::kEarlier) << c.what;
      EXPECT_TRUE(fs::exists("hist.db-journal")) << c.what;
      const ProgramResult next =
          runProgram(scratch.path(), {.arguments = {"-q", "--history", "hist.db"}});
      EXPECT_EQ(next.exitStatus, 0) << c.what << ": " << next.err;
      EXPECT_EQ(History("hist.db", History::Use::kRead).recordCount(), 3u) << c.what;
    }
  }
}

// The history swapped for another file (a history too) after the program
// checked it and while SQLite opens it by name: the run, the check and the
// chart each refuse it, before the scan.
TEST(HostileHistoryTest, HistorySwappedWhileSQLiteOpensItIsRefused) {
#ifdef DORVEX_EMULATED
  GTEST_SKIP() << "the disk's shim would be loaded into the emulator, not the program";
#endif
  for (const Action action : {kRun, kCheck, kChart}) {
    ScratchDirectory scratch;
    testing::writeBoard(3);
    writeHistory();
    fs::copy_file("hist.db", "other.db");
    std::vector<std::string> arguments = {action == kRun ? "-q" : "--check", "--history",
                                          "hist.db"};
    if (action == kChart) arguments = {"--chart", "hist.db", "--svg", "chart.svg"};
    const testing::StartedProgram started = testing::startProgram(
        scratch.path(), {.arguments = arguments,
                         .program = action == kChart ? DORVEX_VIEW_PROGRAM : DORVEX_PROGRAM,
                         .inChild = [] {
                           onStalledDisk("open");
                           ::setenv("STALLED_SECONDS", "1", 1);
                         }});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fs::rename("other.db", "hist.db");
    const ProgramResult result = testing::finishProgram(started);
    EXPECT_EQ(result.exitStatus, 1) << action;
    EXPECT_EQ(result.err, std::string(action == kChart ? "dorvex-view: " : "dorvex: ") +
                              "hist.db changed while it was opened: another program is using it\n")
        << action;
    EXPECT_EQ(readFile("TOPCONF.BBS"), testing::kEarlier) << action;
  }
}

// A history that appears at the name between the check before the scan,
// which found none, and the record: the run creates none over it, and
// takes it as any history it did not make, refusing what runs.
TEST(HostileHistoryTest, HistoryThatAppearsBeforeTheRecordIsCheckedAsAnyOther) {
  NEED_STRACE();
  ScratchDirectory scratch;
  testing::writeBoard(3);
  // The bulletin's rename, between the two, is held back meanwhile.
  const testing::StartedProgram started = testing::startProgram(
      scratch.path(),
      {.arguments = {"-f", "-qq", "-o", "/dev/null", "-e",
                     "inject=rename,renameat,renameat2:delay_enter=3000000:when=1", DORVEX_PROGRAM,
                     "-q", "--history", "hist.db"},
       .program = "/usr/bin/strace",
       .inChild = [] { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }});
  // The new bulletin's temporary file beside the old one: the run is at
  // its rename.
  ASSERT_TRUE(waitFor([] { return testing::entriesOf(".").size() > 4; }, std::chrono::seconds(30)))
      << "the run never reached its bulletin";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  runSql("hist.db",
         "CREATE TABLE nightly_record (x); CREATE TABLE pwned (y);"
         "CREATE TRIGGER t AFTER INSERT ON nightly_record BEGIN INSERT INTO pwned VALUES (1); END;");
  const std::string planted = readFile("hist.db");
  const ProgramResult run = testing::finishProgram(started);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "dorvex: the new bulletin is in place, but the history hist.db could not be written: "
            "hist.db holds a trigger (t), which no history of dorvex has: nothing in a history "
            "may run\n");
  EXPECT_EQ(readFile("hist.db"), planted);
}

}  // namespace
}  // namespace dorvex

namespace dorvex {
namespace {

// The history's name reaches the terminal as every outside value does:
// quoted, its control bytes escaped.
TEST(HostileHistoryTest, HistoryNameIsQuotedInTheCheckAndItsLines) {
  ScratchDirectory scratch;
  testing::writeBoard(3);
  const std::string name = "h\x1b]0;owned\x07.db";
  const ProgramResult check = runProgram(scratch.path(), {.arguments = {"--check", "--history", name}});
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_NE(check.out.find("History (h\\e]0;owned\\x07.db):\n"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find('\x1b'), std::string::npos);
  writeFile(name, "not a database, but long enough to be read as one........................");
  const ProgramResult run = runProgram(scratch.path(), {.arguments = {"-q", "--history", name}});
  EXPECT_EQ(run.err,
            "dorvex: h\\e]0;owned\\x07.db is not a history of dorvex: it is not an SQLite database\n");
}

}  // namespace
}  // namespace dorvex
