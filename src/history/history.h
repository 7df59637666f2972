#pragma once

// The history of the nightly counts (--history FILE): what each complete run
// ranked, one record a night, kept in an SQLite database so that a later
// run can rank by what the conferences gained since (--since DAYS), the
// viewer can chart them, and any SQLite tool can query them (the view
// nightly_counts; the layout in history_layout.h). Its opening is in
// history_open.cc, the check of its schema in history_schema.cc, the reads
// in history_reads.cc, the record in history_record.cc and the migration
// of the earlier layout in history_migration.cc.
//
// A record holds the night it was made (the run's local date), the run's
// time (seconds since 1970, UTC) and, for every conference that went into
// the ranking, its number, its name (the board's bytes) and its message
// count; a second record of the same night takes the first one's place.
// The database is marked as the program's (PRAGMA application_id) and
// versioned (PRAGMA user_version); it is written a record at a time, in one
// transaction with the rollback journal, synced as the bulletin is, so that
// a record is there whole or not at all and no -wal or -shm file stays
// beside it.
//
// Where the build has no SQLite, kHistoryAvailable is false and every
// opening raises RunFailure (history_unavailable.cc).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"

namespace dorvex {

struct HistoryDatabase;  // history/sqlite_database.h

// Whether this build keeps histories, and the line that says it does not.
extern const bool kHistoryAvailable;
inline constexpr char kHistoryUnavailable[] =
    "this build has no SQLite, which --history, --since and --chart need";

// The longest span a history is read over, in days (ten years): what
// dorvex --since and dorvex-view --days take at most.
inline constexpr int kMostHistoryDays = 3660;

// The version of the history's layout this program reads and writes.
inline constexpr int kHistoryVersion = 3;

// One conference as a record holds it.
struct ConferenceCount {
  std::uint32_t number = 0;
  std::string name;  // the board's bytes, as the ranking's name field, blanks after it cut
  std::uint32_t messages = 0;
};

// One record, without its conferences.
struct HistoryRecord {
  std::int64_t id = 0;
  std::int64_t time = 0;  // seconds since 1970, UTC
  std::string night;      // the run's local date, "2026-12-24"
  std::uint64_t conferences = 0;
  std::uint64_t messages = 0;  // the board's total: every conference's count added up
};

// How a history is opened: the ways to it (and the program whose name the
// refusals' advice gives) and a reader's scratch directory.
struct HistoryOptions {
  // The resolver of the program the history is opened by, which must
  // outlive the history; none: the one in use (platform/path_resolver.h).
  const PathResolver* ways = nullptr;
  // A reader's own directory for the copies it reads; empty: none.
  std::string scratchDirectory;
};

class History {
 public:
  // A run that records (which creates a missing history when it records);
  // the check of such a run, which reads and writes nothing but refuses
  // what the run would; or one that only reads (the chart).
  enum class Use { kRecord, kCheckRecording, kRead };

  // Opens and checks the history `path`. Raises RunFailure naming it when
  // it is not a history of this program ("... is not a history of dorvex:
  // it is not an SQLite database", another program's database, a history
  // of a newer version, one whose tables are not as this program makes
  // them, that holds a trigger or an index of another's on one of the
  // program's tables), cannot be opened, or, to record, cannot be written
  // (the file, or its directory, where the journal is made). A missing
  // history is not opened; to record, its directory must let the run create
  // it. Each of SQLite's side files beside it (NAME-journal, -wal, -shm)
  // that is there must be a regular file of the running user's with one
  // link, and a journal must name no super-journal (which SQLite would
  // delete), or the open is refused naming it, before SQLite reads a byte.
  //
  // As root with guarded ways (platform/path_resolver.h), the way to it is
  // refused where another user could change it, and so is a directory that
  // others may create files in (sticky or not: SQLite makes its side files
  // there by name) and an existing history that is not root's or that
  // group or others may write, as DORVEX.CFG is; the refusal's advice names
  // `program`.
  //
  // A history with a record that was interrupted (a hot journal) is rolled
  // back by a recording run, as SQLite does. A reader (the check, the
  // chart) never changes it: a history with a hot journal, or in
  // write-ahead log mode, is read through a copy of it and its side files in
  // `options.scratchDirectory`, the reader's own, where SQLite takes them
  // up; with none given, such a history is refused for now ("cannot read
  // NAME now: ..."). A version-1 history is migrated by
  // migrateEarlierLayout, after the opening.
  History(const std::string& path, Use use, HistoryOptions options = {});
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The history as every line names it (shortened, and quoted as one line).
  const std::string& name() const { return name_; }
  // Whether a file is at its name.
  bool present() const { return present_; }
  // Whether it holds this program's tables yet (a missing or empty file
  // gets them with its first record).
  bool hasSchema() const { return hasSchema_; }
  // Whether its last record was interrupted (its journal is hot), which the
  // next recording run rolls back; of a history that then holds the earlier
  // layout, what was interrupted was its migration (this program writes no
  // record in that layout).
  bool interrupted() const { return interrupted_; }
  bool migrationInterrupted() const { return interrupted_ && earlierVersion_ != 0; }

  // Every value below is checked as it is read: a record whose number,
  // time (1970 to 9999), night (a date of the calendar), totals, conference
  // numbers (1-9999) or counts (32 bits) are out of range, or records read
  // together whose numbers, nights and times do not all increase, raise
  // RunFailure "NAME is damaged: ...".
  std::uint64_t recordCount();
  // The oldest and the newest record, which must be so by number, night
  // and time alike.
  std::optional<HistoryRecord> oldest();
  std::optional<HistoryRecord> newest();
  // The latest record made at or before `time`: one look in the index of
  // the records' times, and one at the record after it.
  std::optional<HistoryRecord> latestAtOrBefore(std::int64_t time);
  // The record before `record`.
  std::optional<HistoryRecord> recordBefore(const HistoryRecord& record);
  // The records of the nights from `firstNight` ("2026-12-24") on, oldest
  // first: at most kMostHistoryDays + 1, whatever the history holds.
  std::vector<HistoryRecord> recordsOfNightsFrom(const std::string& firstNight);
  // The conferences of record `id`, by number, their names left empty
  // with Names::kLeftOut.
  enum class Names { kRead, kLeftOut };
  std::vector<ConferenceCount> countsOf(std::int64_t id, Names names = Names::kRead);
  // A change of a conference's count after a record: in record `record`,
  // from `before` to `after` (nothing where it was not ranked).
  struct CountChange {
    std::uint32_t conference = 0;
    std::int64_t record = 0;
    std::optional<std::uint32_t> before;
    std::optional<std::uint32_t> after;
  };
  // Gives `take` every change of a conference's count in the records after
  // record `id` (its count changed, it came, it left), by record and then
  // conference, as they are read: a conference whose count stays the same
  // has none.
  void forEachChangeAfter(std::int64_t id, const std::function<void(const CountChange&)>& take);
  // The count of each conference any record held, in the newest record
  // (nothing for one that left the ranking), by number.
  std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> newestCounts();
  // A conference's name in the newest record that held it (the board's
  // bytes).
  std::string nameOf(std::uint32_t conference);

  // The earlier layout the file holds, version 1 or 2, which a recording
  // run migrates before the scan (and a run that only reads reads through
  // a migrated copy); 0 for this version's.
  int earlierVersion() const { return earlierVersion_; }
  // The start-up's step after the opening, for a history of an earlier
  // version: in place for Use::kRecord, in one transaction as durable as a
  // record; else into a copy in the scratch directory (in memory without
  // one), which the reads then read. Nothing for a history of this version.
  // Every read below refuses a history of an earlier version until it is
  // migrated. Raises RunFailure ("cannot migrate NAME to layout version 3:
  // ...; it is left as it was, at layout version 2").
  void migrateEarlierLayout();

  // Refuses, as record() would, a record made at `time` where the newest
  // record's night lies after the night of `time` (whether or not that
  // night holds a record), or a record before it was made at or after
  // `time`: "NAME holds a record of a night after tonight's (2026-12-24):
  // is the system's clock right?".
  void refuseRecordAt(std::int64_t time);

  // Adds the record of `counts` made at `time`, on the night that is its
  // local date, in place of that night's record if there is one; in one
  // transaction, waiting up to 10 s for another program that holds the
  // database. Raises RunFailure with the reason alone ("database or disk
  // is full").
  //
  // Each call here, and the opening, is bounded (platform/interruption.h):
  // a stop signal, held back or not, ends the program at once, and so does
  // the passing of 60 s from the opening (from its start, for the record),
  // with the line "PROGRAM: FAILING: stopped by SIGTERM" or "...: it took
  // longer than 60 s"; FAILING is "cannot read NAME", or `failing` for the
  // record. The history is then as a killed program leaves it: a record
  // cut short, which the next recording run rolls back.
  // REQUIRES: opened with Use::kRecord.
  void record(std::int64_t time, const std::vector<ConferenceCount>& counts,
              const std::string& failing = "");

 private:
  // Opens the database at `path`: the history (to record, or only to read
  // it), or a copy of it in a scratch directory.
  enum class Opening { kHistory, kHistoryToRead, kCopy };
  void open(const std::string& path, Opening opening);
  // Refuses the side files SQLite would open by name beside the history,
  // and a journal that names a super-journal.
  void checkSideFiles() const;
  void refuseSuperJournal() const;
  // Refuses a history that is not at its name as it was checked or made.
  void confirmIdentity() const;
  // Makes a missing history, as a new file; takes the one another run made
  // meanwhile as an existing one.
  void createForRecord();
  // Checks the file at the history's name as an existing history; false
  // when there is none.
  bool checkExisting();
  void checkLayout();
  void readLayout();
  // Version 1's records, the latest of each night kept, into this layout:
  // in place, for a recording run, or into a copy in memory for one that
  // reads.
  // Streams the records of version 1's tables `records` and `names` in
  // `from` into this layout's in `target`.
  void migrateRecords(const HistoryDatabase& from, const char* records, const char* names,
                      HistoryDatabase& target) const;
  // Opens, for a reader, a copy of the history and the side files that
  // hold its state in `scratchDirectory`, where SQLite then takes them up;
  // without one, refuses to read the history now, for `why`.
  void openPrivateCopy(const std::string& scratchDirectory, const std::string& why);
  HistoryRecord checkedRecord(std::int64_t id, std::int64_t time, std::string night,
                              std::int64_t conferences, std::int64_t messages) const;
  template <typename Row>
  HistoryRecord recordOf(const Row& row) const;
  // Raises "NAME is damaged" unless `later` follows `earlier` by number,
  // night and time.
  void checkOrder(const HistoryRecord& earlier, const HistoryRecord& later) const;
  // The oldest record, or the newest, checked.
  std::optional<HistoryRecord> endRecord(bool newest);
  [[noreturn]] void failDamaged(const std::string& what) const;
  // The conference `number` of a count row, checked, the rest of the row
  // being in range where `rowInRange`: "NAME is damaged: a count row of
  // its conference 10000 is out of range".
  std::size_t checkedConference(std::int64_t number, bool rowInRange) const;
  // The count `messages` of a row of the conference `conference` (nothing
  // for none), checked as a count: "NAME is damaged: a count of its
  // conference 7 is -2".
  std::optional<std::uint32_t> checkedCount(std::int64_t conference,
                                            std::optional<std::int64_t> messages) const;
  // The record tonight's, made at `time`, takes the place of, if any;
  // raises RunFailure as refuseRecordAt.
  std::optional<std::int64_t> placeOfRecord(std::int64_t time);
  // The bound of the opening and of a read.
  BoundedWork readStep() const;

  std::string name_;
  std::string path_;        // as given
  std::string sqlitePath_;  // as SQLite is given it
  std::string fullPath_;    // as SQLite names it, and its side files after it
  const PathResolver& ways_;
  const char* program_;  // ways_'s
  Use use_;
  bool present_ = false;
  bool hasSchema_ = false;
  bool interrupted_ = false;
  int earlierVersion_ = 0;
  bool migrated_ = false;
  bool walMode_ = false;
  // A reader's scratch directory, for the copies it reads (empty: none).
  std::string scratchDirectory_;
  // The file checked or made, which must stay at the name.
  std::optional<FileIdentity> identity_;
  // When the step under way must have ended.
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<HistoryDatabase> database_;
};

// The names of a reader's copy of a history in its scratch directory: the
// copy and its side files, and a copy in the layout of this version, with
// its journal; nullptr after them.
inline constexpr const char* kHistoryCopyNames[] = {
    "history.db", "history.db-journal", "history.db-wal", "history.db-shm",
    "migrated.db", "migrated.db-journal", nullptr};

}  // namespace dorvex
