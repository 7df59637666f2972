#pragma once

// The history of the nightly counts (--history FILE): what each complete run
// ranked, one record a run, kept in an SQLite database so that a later run
// can rank by what the conferences gained since (--since DAYS) and the
// viewer can chart them.
//
// A record holds the run's time (seconds since 1970, UTC) and, for every
// conference that went into the ranking, its number, its name (the board's
// bytes) and its message count. The database is marked as the program's
// (PRAGMA application_id) and versioned (PRAGMA user_version); it is written
// a record at a time, in one transaction with the rollback journal, synced
// as the bulletin is, so that a record is there whole or not at all and no
// -wal or -shm file stays beside it.
//
// Where the build has no SQLite, kHistoryAvailable is false and every
// opening raises RunFailure (history_unavailable.cc).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

// Whether this build keeps histories, and the line that says it does not.
extern const bool kHistoryAvailable;
inline constexpr char kHistoryUnavailable[] =
    "this build has no SQLite, which --history, --since and --chart need";

// The version of the history's layout this program reads and writes.
inline constexpr int kHistoryVersion = 1;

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
  std::uint64_t conferences = 0;
  std::uint64_t messages = 0;  // the board's total: every conference's count added up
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
  // of a newer version), cannot be opened, or, to record, cannot be
  // written (the file, or its directory, where the journal is made). A
  // missing history is not opened; to record, its directory must let the
  // run create it. As root with guarded ways (platform/path_resolver.h),
  // the way to it is refused where another user could change it, and so is
  // an existing history that is not root's or that group or others may
  // write, as DORVEX.CFG is; the refusal's advice names `program`.
  History(const std::string& path, Use use, const char* program = "dorvex");
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The history as failure lines name it.
  const std::string& name() const { return name_; }
  // Whether a file is at its name.
  bool present() const { return present_; }
  // Whether it holds this program's tables yet (a missing or empty file
  // gets them with its first record).
  bool holdsRecords() const { return made_; }

  std::uint64_t recordCount();
  std::optional<HistoryRecord> oldest();
  std::optional<HistoryRecord> newest();
  // The latest record made at or before `time`: one look in the index of
  // the records' times.
  std::optional<HistoryRecord> latestAtOrBefore(std::int64_t time);
  // The records from `time` on, oldest first.
  std::vector<HistoryRecord> recordsFrom(std::int64_t time);
  // The conferences of record `id`, by number, their names left empty
  // with Names::kLeftOut. Raises RunFailure for a record whose counts are
  // damaged.
  enum class Names { kRead, kLeftOut };
  std::vector<ConferenceCount> countsOf(std::int64_t id, Names names = Names::kRead);
  // The count of conference `number` in the earliest record that holds it.
  std::optional<std::uint32_t> firstCountOf(std::uint32_t number);

  // Adds the record of `counts` made at `time`, in one transaction, waiting
  // up to 10 s for another program that holds the database. Raises
  // RunFailure with the reason alone ("database or disk is full").
  // REQUIRES: opened with Use::kRecord.
  void record(std::int64_t time, const std::vector<ConferenceCount>& counts);

 private:
  struct Database;
  // Opens the database, creating it when `create`.
  void open(bool create);
  void checkLayout();
  void readLayout();

  std::string name_;
  std::string path_;  // as SQLite is given it
  Use use_;
  bool present_ = false;
  bool made_ = false;
  std::unique_ptr<Database> database_;
};

}  // namespace dorvex
