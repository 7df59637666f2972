// The reads of a history, each value checked as it is read.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "history/history.h"
#include "history/history_layout.h"
#include "history/history_rows.h"
#include "history/sqlite_database.h"
#include "history/record_time.h"
#include "platform/interruption.h"

namespace dorvex {

// Called first by each public read here, which keeps the result in a local until it returns.
// deadline_ is shared across reads, while longestStep() is asked for again each time.
BoundedWork History::readStep() const {
  // readLayout accepts an earlier layout and sets hasSchema_, so the hasSchema_ tests in the reads
  // would let it through. This test keeps statements written for the current tables from running
  // on older ones.
  if (earlierVersion_ != 0 && !migrated_) {
    throw RunFailure("cannot read " + name_ + ": it holds layout version " +
                     std::to_string(earlierVersion_) + ", not yet migrated");
  }
  return BoundedWork("cannot read " + name_, deadline_, longestStep());
}

// Throws on every call, so the checks below carry on after it without a return and may rely on
// what they tested.
void History::failDamaged(const std::string& what) const {
  throw RunFailure(name_ + " is damaged: " + what);
}

// The result may index the vectors of kNumbers entries. `rowInRange` lets a caller add a condition
// on the rest of its row, as forEachChangeAfter does with the row's record number; countsOf has
// none to add and passes true.
std::size_t History::checkedConference(std::int64_t number, bool rowInRange) const {
  if (number < 1 || number > kHighestConference || !rowInRange) {
    failDamaged("a count row of its conference " + std::to_string(number) + " is out of range");
  }
  return static_cast<std::size_t>(number);
}

std::optional<std::uint32_t> History::checkedCount(std::int64_t conference,
                                                   std::optional<std::int64_t> messages) const {
  // A null count means that the conference is not in the ranking, which differs from a count of 0,
  // so it passes through as no value.
  if (!messages) return std::nullopt;
  // The range is tested while the value is still signed and 64 bits wide: cast first, a stored -1
  // would become 4294967295 and look like a count.
  if (*messages < 0 || *messages > kMostCount) {
    failDamaged("a count of its conference " + std::to_string(conference) + " is " +
                std::to_string(*messages));
  }
  return static_cast<std::uint32_t>(*messages);
}

HistoryRecord History::checkedRecord(std::int64_t id, std::int64_t time, std::string night,
                                     std::int64_t conferences, std::int64_t messages) const {
  const std::string record = "its record " + std::to_string(id);
  if (id <= 0) failDamaged("a record is numbered " + std::to_string(id));
  if (time < 0 || time > kLatestTime) {
    failDamaged(record + " has the time " + std::to_string(time) + ", not one of 1970 to 9999");
  }
  // Nights are ordered by comparing their text, here and in SQL, which agrees with the calendar
  // only while each is a date in the one fixed form.
  if (!dayOfNight(night)) {
    failDamaged(record + " has the night \"" + oneLine(shortened(night)) + "\", not a date");
  }
  if (conferences < 0 || conferences > kHighestConference) {
    failDamaged(record + " counts " + std::to_string(conferences) + " conferences");
  }
  // The test of `conferences` has to come first, as it bounds the product. With 0 conferences only
  // a total of 0 passes.
  if (messages < 0 || messages > conferences * kMostCount) {
    failDamaged(record + " has the total " + std::to_string(messages) + " for " +
                std::to_string(conferences) + " conferences");
  }
  return {id, time, std::move(night), static_cast<std::uint64_t>(conferences),
          static_cast<std::uint64_t>(messages)};
}

std::uint64_t History::recordCount() {
  const BoundedWork step = readStep();
  if (!hasSchema_) return 0;
  Statement count(*database_, "SELECT count(*) FROM nightly_record", "cannot read " + name_);
  return count.step() ? static_cast<std::uint64_t>(count.integer(0)) : 0;
}

// Takes its columns by position, so a statement read through it must begin with kRecordColumns. A
// null night goes to the date check as empty text.
template <typename Row>
HistoryRecord History::recordOf(const Row& row) const {
  return checkedRecord(row.integer(0), row.integer(1), row.text(2).value_or(""), row.integer(3),
                       row.integer(4));
}

// All three must rise strictly: record 7 may follow record 6 only with a later night and a later
// time, and an equal time is refused too. Adjacent pairs are enough for a whole list, since the
// order carries over from pair to pair.
void History::checkOrder(const HistoryRecord& earlier, const HistoryRecord& later) const {
  if (earlier.id < later.id && earlier.night < later.night && earlier.time < later.time) return;
  failDamaged("its records " + std::to_string(earlier.id) + " (" + earlier.night + ") and " +
              std::to_string(later.id) + " (" + later.night +
              ") are out of order: a record's number, night and time follow the one before");
}

// Opens no step of its own: oldest() and newest() hold one around it. The record is found by time
// and then compared with the extremes of number and night, so a disorder at that end of the table
// raises a failure instead of giving a wrong record.
std::optional<HistoryRecord> History::endRecord(bool newest) {
  if (!hasSchema_) return std::nullopt;
  const char* const order = newest ? "DESC" : "ASC";
  Statement end(*database_,
                std::string(kRecordColumns) + "ORDER BY taken_at " + order + ", id " + order +
                    " LIMIT 1",
                "cannot read " + name_);
  if (!end.step()) return std::nullopt;
  const HistoryRecord record = recordOf(end);
  // The first or last by time is the first or last by number and night.
  const char* const most = newest ? "max" : "min";
  // Each aggregate has a subquery to itself, because SQLite can take a lone min() or max() from
  // the end of an index, whereas two in one SELECT make it scan.
  Statement ends(*database_,
                 std::string("SELECT (SELECT ") + most + "(id) FROM nightly_record), (SELECT " +
                     most + "(night) FROM nightly_record)",
                 "cannot read " + name_);
  // If records 1, 2 and 3 had the times 100, 300 and 200, the newest by time would be record 2 but
  // the highest number 3, and the history is refused.
  if (ends.step() && (ends.integer(0) != record.id || ends.text(1) != record.night)) {
    failDamaged("its records are out of order: the " + std::string(newest ? "newest" : "oldest") +
                " by time, record " + std::to_string(record.id) + " (" + record.night +
                "), is not the " + (newest ? "newest" : "oldest") + " by number and night");
  }
  return record;
}

std::optional<HistoryRecord> History::oldest() {
  const BoundedWork step = readStep();
  return endRecord(false);
}

std::optional<HistoryRecord> History::newest() {
  const BoundedWork step = readStep();
  return endRecord(true);
}

// The bound is inclusive: with records at 100, 200 and 300, the times 200 and 250 both give the
// one at 200, and 50 gives none.
std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t time) {
  const BoundedWork step = readStep();
  if (!hasSchema_) return std::nullopt;
  Statement latest(*database_,
                   std::string(kRecordColumns) +
                       "WHERE taken_at <= ?1 ORDER BY taken_at DESC, id DESC LIMIT 1",
                   "cannot read " + name_);
  latest.bind(1, time);
  if (!latest.step()) return std::nullopt;
  const HistoryRecord record = recordOf(latest);
  // The records after it by number follow it in time.
  Statement next(*database_, std::string(kRecordColumns) + "WHERE id > ?1 ORDER BY id LIMIT 1",
                 "cannot read " + name_);
  next.bind(1, record.id);
  // Only the nearest following record is compared. The newest record has none after it, and is
  // returned without this check.
  if (next.step()) checkOrder(record, recordOf(next));
  return record;
}

// Takes the highest number below the given one, not that number less one, so gaps in the numbering
// do no harm. The given record is itself checked against the one found.
std::optional<HistoryRecord> History::recordBefore(const HistoryRecord& record) {
  const BoundedWork step = readStep();
  if (!hasSchema_) return std::nullopt;
  Statement before(*database_,
                   std::string(kRecordColumns) + "WHERE id < ?1 ORDER BY id DESC LIMIT 1",
                   "cannot read " + name_);
  before.bind(1, record.id);
  if (!before.step()) return std::nullopt;
  HistoryRecord earlier = recordOf(before);
  checkOrder(earlier, record);
  return earlier;
}

std::vector<HistoryRecord> History::recordsOfNightsFrom(const std::string& firstNight) {
  const BoundedWork step = readStep();
  std::vector<HistoryRecord> records;
  if (!hasSchema_) return records;
  Statement from(*database_,
                 std::string(kRecordColumns) + "WHERE night >= ?1 ORDER BY night LIMIT ?2",
                 "cannot read " + name_);
  // Rows come oldest night first, so where the limit cuts the list short it is the newest nights
  // that are left out.
  from.bindText(1, firstNight).bind(2, kMostHistoryDays + 1);
  while (from.step()) {
    records.push_back(recordOf(from));
    if (records.size() > 1) checkOrder(records[records.size() - 2], records.back());
  }
  return records;
}

// Count rows hold only changes, so a record's full list is rebuilt backwards from the newest
// state. An `id` with no record gives an empty list, the same as a history without a schema.
std::vector<ConferenceCount> History::countsOf(std::int64_t id, Names names) {
  const BoundedWork step = readStep();
  if (!hasSchema_) return {};
  const std::string record = "the counts of its record " + std::to_string(id);
  std::int64_t conferences = 0;
  {
    Statement of(*database_, "SELECT conferences FROM nightly_record WHERE id = ?1",
                 "cannot read " + name_);
    of.bind(1, id);
    if (!of.step()) return {};
    conferences = of.integer(0);
  }
  // The newest counts, each taken back to its count before the first of
  // its rows after the record: the rows after it are read newest first.
  std::vector<ConferenceCount> counts;
  {
    const LatestState latest(*database_, name_);
    std::vector<std::optional<std::uint32_t>> messages(kNumbers);
    for (std::uint32_t number = 1; number < kNumbers; ++number) {
      messages[number] = latest.entries[number].messages;
    }
    Statement after(*database_,
                    "SELECT conference, messages_before FROM conference_count "
                    "WHERE from_record > ?1 ORDER BY from_record DESC, conference DESC",
                    "cannot read " + name_);
    after.bind(1, id);
    // Each row overwrites the one before, so the oldest row after the record has the last word. If
    // conference 5 had 10, 12 and 15 in records 1, 2 and 3, then for record 1 it starts at 15,
    // record 3's row makes it 12 and record 2's makes it 10. Read oldest first, it would end at
    // 12.
    while (after.step()) {
      const std::int64_t number = after.integer(0);
      messages[checkedConference(number, true)] = checkedCount(number, after.nullableInteger(1));
    }
    for (std::uint32_t number = 1; number < kNumbers; ++number) {
      // A conference whose count went back to null was not ranked in this record and is left out.
      // The list comes out in order of number.
      if (messages[number]) counts.push_back({number, "", *messages[number]});
    }
  }
  // The record's own number of conferences is an independent check on the rebuilding: a lost or
  // surplus change row that alters how many are ranked shows up here.
  if (static_cast<std::int64_t>(counts.size()) != conferences) {
    failDamaged(record + " are " + std::to_string(counts.size()) + " conferences, not " +
                std::to_string(conferences));
  }
  if (names == Names::kRead) {
    // A name holds from the record that gave it until the next name row. With rows from records 2
    // and 5, record 4 takes the name from record 2.
    Statement named(*database_,
                    "SELECT board_name FROM conference_name WHERE conference = ?1 AND "
                    "from_record <= ?2 ORDER BY from_record DESC LIMIT 1",
                    "cannot read " + name_);
    for (ConferenceCount& count : counts) {
      named.bind(1, count.number).bind(2, id);
      if (named.step()) {
        const std::string_view name = named.bytesView(0);
        if (name.size() > kLongestName) {
          failDamaged("the name of its conference " + std::to_string(count.number) + " is " +
                      std::to_string(name.size()) + " bytes long");
        }
        // Copied before the reset, since SQLite keeps a column's bytes only until the statement is
        // next stepped or reset. A conference without a name row keeps its empty name.
        count.name = std::string(name);
      }
      named.reset();
    }
  }
  return counts;
}

// `take` runs while the statement is still open, and rows are checked one at a time: if a later
// row is damaged, the changes before it have already been handed over when the failure is raised.
void History::forEachChangeAfter(std::int64_t id,
                                 const std::function<void(const CountChange&)>& take) {
  const BoundedWork step = readStep();
  if (!hasSchema_) return;
  // The rows after `id`, in the order they are kept, each with the count
  // before it.
  Statement rows(*database_,
                 "SELECT conference, from_record, messages_before, messages FROM conference_count "
                 "WHERE from_record > ?1 ORDER BY from_record, conference",
                 "cannot read " + name_);
  rows.bind(1, id);
  while (rows.step()) {
    const std::int64_t number = rows.integer(0);
    const std::int64_t record = rows.integer(1);
    // No count before means the conference was unranked until this record; no count after means it
    // left the ranking with it.
    take(CountChange{static_cast<std::uint32_t>(checkedConference(number, record > id)), record,
                     checkedCount(number, rows.nullableInteger(2)),
                     checkedCount(number, rows.nullableInteger(3))});
  }
}

std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> History::newestCounts() {
  const BoundedWork step = readStep();
  std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> counts;
  if (!hasSchema_) return counts;
  const LatestState latest(*database_, name_);
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    // A known conference that has left the ranking is listed too, with no count, unlike in
    // countsOf. Those that no record has held are skipped.
    if (latest.entries[number].known) counts.emplace_back(number, latest.entries[number].messages);
  }
  return counts;
}

std::string History::nameOf(std::uint32_t conference) {
  const BoundedWork step = readStep();
  if (!hasSchema_ || conference >= kNumbers) return "";
  const LatestState latest(*database_, name_);
  // Returned as a copy, because the entry's name views bytes owned by `latest`, which ends with
  // this call.
  return std::string(latest.entries[conference].name);
}

}  // namespace dorvex
