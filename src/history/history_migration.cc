// The migration of a history of an earlier layout to this one: in place by
// a recording run, into a copy by the others. Version 2's count rows are
// rewritten by record, each with the count before it, in one statement;
// version 1 (one row a run, its counts packed in one blob) is read record
// by record.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "history/history.h"
#include "history/history_layout.h"
#include "history/history_rows.h"
#include "history/sqlite_database.h"
#include "platform/interruption.h"

namespace dorvex {

namespace {

// The value of the 4 bytes little-endian at `at` of `packed`.
std::uint32_t valueAt(std::string_view packed, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(packed[at + i]);
  return value;
}

// `from` whole into `target`, a new database, page by page.
void copyWhole(const HistoryDatabase& from, const HistoryDatabase& target) {
  sqlite3_backup* const backup = sqlite3_backup_init(target.handle, "main", from.handle, "main");
  if (backup == nullptr) throw RunFailure(target.reason());
  const int result = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) throw RunFailure(target.reason());
}

}  // namespace

void History::migrateEarlierLayout() {
  if (earlierVersion_ == 0 || migrated_) return;
  const BoundedWork step("cannot read " + name_, deadline_, longestStep());
  // Written as this version's records, in one transaction: in place, where
  // the run records, the earlier tables set aside under other names until
  // they are read; else into a copy in the scratch directory (in memory
  // without one), the file as it was.
  const bool inPlace = use_ == Use::kRecord;
  const std::string failing = inPlace ? "cannot migrate " + name_ + " to layout version " +
                                            std::to_string(kHistoryVersion)
                                      : "cannot read " + name_;
  std::unique_ptr<HistoryDatabase> source;
  try {
    if (inPlace) {
      // As durable as a record.
      database_->execute("PRAGMA journal_mode = DELETE");
      database_->execute("PRAGMA synchronous = EXTRA");
      database_->execute("PRAGMA legacy_alter_table = ON");
    } else {
      source = std::move(database_);
      const std::string copy =
          scratchDirectory_.empty()
              ? ":memory:"
              : (std::filesystem::path(scratchDirectory_) / kHistoryCopyNames[4]).string();
      open(copy, Opening::kCopy);
      database_->execute("PRAGMA journal_mode = OFF");
      database_->execute("PRAGMA synchronous = OFF");
    }
  } catch (const RunFailure& failure) {
    throw RunFailure(failing + ": " + failure.what());
  }
  HistoryDatabase& target = *database_;
  const HistoryDatabase& from = inPlace ? target : *source;
  const char* const records = inPlace ? "earlier_nightly_record" : "nightly_record";
  const char* const names = inPlace ? "earlier_conference_name" : "conference_name";
  try {
    if (earlierVersion_ == 2 && !inPlace) copyWhole(from, target);
    target.execute("BEGIN IMMEDIATE");
    try {
      if (earlierVersion_ == 2) {
        target.execute(migrationFromVersion2().c_str());
        // Its latest state, its counts now before its names.
        std::string bytes;
        {
          Statement state(target, "SELECT state FROM latest_state WHERE id = 1", "");
          if (state.step()) bytes = state.bytesView(0);
        }
        LatestOf latest(kNumbers);
        if (!unpackVersion2Latest(bytes, latest)) failDamaged("its latest state is cut short");
        Statement save(target, "UPDATE latest_state SET state = ?1 WHERE id = 1", "");
        save.bindBytes(1, packLatest(latest)).run();
      } else {
        // The earlier records are read in the order of their times' index,
        // which has the name of this layout's: that one is made last.
        if (inPlace) {
          target.execute(
              "DROP TABLE first_count;"
              "ALTER TABLE nightly_record RENAME TO earlier_nightly_record;"
              "ALTER TABLE conference_name RENAME TO earlier_conference_name;");
        }
        target.execute(layoutScript(LayoutPart::kTimeIndexLast).c_str());
        migrateRecords(from, records, names, target);
        if (inPlace) {
          target.execute("DROP TABLE earlier_nightly_record; DROP TABLE earlier_conference_name;");
        }
        target.execute(layoutScript(LayoutPart::kTimeIndexOnly).c_str());
      }
      target.execute("COMMIT");
    } catch (...) {
      target.rollBack();
      throw;
    }
  } catch (const RunFailure& failure) {
    throw RunFailure(failing + ": " + failure.what() +
                     (inPlace ? "; it is left as it was, at layout version " +
                                    std::to_string(earlierVersion_)
                              : ""));
  }
  if (inPlace) database_->execute("PRAGMA legacy_alter_table = OFF");
  migrated_ = true;
}

void History::migrateRecords(const HistoryDatabase& from, const char* records, const char* names,
                             HistoryDatabase& target) const {
  // Each record, oldest first, with the names its conferences had then: a
  // name as the latest of its rows at or before the record; of each night,
  // the latest record, held until the next shows a night of its own.
  Statement named(from,
                  std::string("SELECT conference, from_record, name FROM ") + names +
                      " ORDER BY from_record, conference",
                  "cannot read " + name_);
  Statement read(from,
                 std::string("SELECT id, taken_at, conferences, messages, counts FROM ") +
                     records + " ORDER BY taken_at, id",
                 "cannot read " + name_);
  Statement addRecord(target,
                      "INSERT INTO nightly_record (night, taken_at, conferences, messages) "
                      "VALUES (?1, ?2, ?3, ?4)",
                      "");
  std::vector<std::string> current(kNumbers);  // each conference's name by now
  bool nameWaiting = named.step();
  LatestOf latest(kNumbers);
  std::vector<std::string> latestNames(kNumbers);  // the names `latest` views
  struct Held {
    HistoryRecord record;
    std::vector<ConferenceCount> counts;
  };
  std::optional<Held> held;
  const auto write = [&](const Held& night) {
    addRecord.bindText(1, night.record.night)
        .bind(2, night.record.time)
        .bind(3, static_cast<std::int64_t>(night.record.conferences))
        .bind(4, static_cast<std::int64_t>(night.record.messages))
        .run();
    std::vector<const ConferenceCount*> sorted;
    sorted.reserve(night.counts.size());
    for (const ConferenceCount& count : night.counts) sorted.push_back(&count);
    writeChanges(target, sqlite3_last_insert_rowid(target.handle), sorted, latest);
    // The names `latest` took from this record, kept past it.
    for (const ConferenceCount& count : night.counts) {
      std::string& kept = latestNames[count.number];
      if (latest[count.number].name.data() != kept.data()) {
        kept = count.name;
        latest[count.number].name = kept;
      }
    }
  };
  while (read.step()) {
    HistoryRecord record = checkedRecord(read.integer(0), read.integer(1),
                                         localNightOf(read.integer(1)), read.integer(2),
                                         read.integer(3));
    if (held && held->record.night != record.night) write(*held);
    while (nameWaiting && named.integer(1) <= record.id) {
      const std::int64_t number = named.integer(0);
      const std::string_view name = named.bytesView(2);
      if (number < 1 || number > kHighestConference || name.size() > kLongestName) {
        failDamaged("a conference's name is out of range");
      }
      current[static_cast<std::size_t>(number)] = name;
      nameWaiting = named.step();
    }
    const std::string_view packed = read.bytesView(4);
    constexpr std::size_t kEntryBytes = 8;
    if (packed.size() % kEntryBytes != 0 || packed.size() / kEntryBytes != record.conferences) {
      failDamaged("the counts of its record " + std::to_string(record.id) + " are cut short");
    }
    std::vector<ConferenceCount> counts(packed.size() / kEntryBytes);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      counts[i].number = valueAt(packed, i * kEntryBytes);
      counts[i].messages = valueAt(packed, i * kEntryBytes + 4);
      if (counts[i].number < 1 || counts[i].number > kHighestConference ||
          (i > 0 && counts[i].number <= counts[i - 1].number)) {
        failDamaged("the counts of its record " + std::to_string(record.id) +
                    " hold the conference " + std::to_string(counts[i].number) +
                    " out of order or range");
      }
      counts[i].name = current[counts[i].number];
    }
    held = Held{std::move(record), std::move(counts)};
  }
  if (held) write(*held);
  saveLatest(target, latest);
}

}  // namespace dorvex
