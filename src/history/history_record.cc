// The record of a night: one transaction that adds the night's record, or
// takes the place of its earlier one, with the rows of what changed.

#include <deque>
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

namespace {

// Whether `counts` are the conferences the newest record holds, `latest`,
// each with its count and name, and no other.
bool holdsTheSame(const LatestOf& latest, const std::vector<ConferenceCount>& counts) {
  std::size_t ranked = 0;
  for (const LatestEntry& entry : latest) ranked += entry.messages ? 1u : 0u;
  if (ranked != counts.size()) return false;
  for (const ConferenceCount& count : counts) {
    if (count.number >= latest.size()) return false;
    const LatestEntry& entry = latest[count.number];
    if (entry.messages != count.messages || entry.name != count.name) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> History::placeOfRecord(std::int64_t time) {
  if (!hasSchema_) return std::nullopt;
  const std::string night = localNightOf(time);
  // The newest two records by number, which the checks before have found
  // to be so by night and time too.
  Statement last(*database_, std::string(kRecordColumns) + "ORDER BY id DESC LIMIT 2",
                 "cannot read " + name_);
  if (!last.step()) return std::nullopt;
  const HistoryRecord newest = recordOf(last);
  std::optional<HistoryRecord> before;
  if (last.step()) {
    before = recordOf(last);
    checkOrder(*before, newest);
  }
  if (newest.night > night) {
    throw RunFailure(name_ + " holds a record of a night after tonight's (" + night +
                     "): is the system's clock right?");
  }
  const bool replacing = newest.night == night;
  const std::optional<HistoryRecord>& previous = replacing ? before : newest;
  if (previous && previous->time >= time) {
    throw RunFailure(name_ + " holds a record made after this run's time (" +
                     utcTimeText(time) + "): is the system's clock right?");
  }
  if (replacing) return newest.id;
  return std::nullopt;
}

void History::refuseRecordAt(std::int64_t time) {
  const BoundedWork step = readStep();
  placeOfRecord(time);
}

void History::record(std::int64_t time, const std::vector<ConferenceCount>& counts,
                     const std::string& failing) {
  deadline_ = std::chrono::steady_clock::now() + longestStep();
  const BoundedWork step(failing.empty() ? "cannot write " + name_ : failing, deadline_,
                         longestStep());
  if (!database_) createForRecord();
  HistoryDatabase& database = *database_;
  // The rollback journal, removed at each commit; and the commit synced as
  // the bulletin's rename is, the journal's directory included.
  database.execute("PRAGMA journal_mode = DELETE");
  database.execute("PRAGMA synchronous = EXTRA");
  database.execute("BEGIN IMMEDIATE");
  try {
    // Another run may have made the history meanwhile, or another program
    // put something else at its name.
    checkLayout();
    if (earlierVersion_ != 0) {
      throw RunFailure(name_ + " was given layout version " + std::to_string(earlierVersion_) +
                       " by another program during the run");
    }
    if (!hasSchema_) {
      database.execute(layoutScript().c_str());
      hasSchema_ = true;
    }
    const std::string night = localNightOf(time);
    const std::optional<std::int64_t> replaced = placeOfRecord(time);
    // Each conference as the newest record holds it.
    LatestState state(database, name_);
    LatestOf& latest = state.entries;
    std::deque<std::string> held;  // names read to restore, living as long as `latest`
    std::uint64_t messages = 0;
    for (const ConferenceCount& count : counts) messages += count.messages;
    std::int64_t id = 0;
    if (replaced && holdsTheSame(latest, counts)) {
      // The night recorded again, nothing changed since: its time alone.
      Statement retime(database, "UPDATE nightly_record SET taken_at = ?1 WHERE id = ?2", "");
      retime.bind(1, time).bind(2, *replaced).run();
      database.execute("COMMIT");
      return;
    }
    if (replaced) {
      // Tonight's earlier record goes: each conference it changed is as it
      // was before it, each value restored checked as every read checks it.
      id = *replaced;
      const auto conferenceOf = [&](std::int64_t number) -> LatestEntry& {
        if (number < 1 || number > kHighestConference) {
          failDamaged("a row of its record " + std::to_string(id) + " holds the conference " +
                      std::to_string(number));
        }
        LatestEntry& entry = latest[static_cast<std::size_t>(number)];
        entry.changed = true;
        return entry;
      };
      Statement counted(database,
                        "SELECT conference, messages_before FROM conference_count "
                        "WHERE from_record = ?1",
                        "");
      counted.bind(1, id);
      while (counted.step()) {
        conferenceOf(counted.integer(0)).messages =
            checkedCount(counted.integer(0), counted.nullableInteger(1));
      }
      // A name it gave is the one before; a conference it gave the first
      // name came with it, and is as no record held it.
      Statement named(database,
                      "SELECT conference, (SELECT board_name FROM conference_name AS before "
                      "WHERE before.conference = tonight.conference AND before.from_record < ?1 "
                      "ORDER BY before.from_record DESC LIMIT 1) FROM conference_name AS tonight "
                      "WHERE from_record = ?1",
                      "");
      named.bind(1, id);
      while (named.step()) {
        LatestEntry& entry = conferenceOf(named.integer(0));
        if (named.isNull(1)) {
          entry = LatestEntry{.changed = true};
          continue;
        }
        const std::string_view name = named.bytesView(1);
        if (name.size() > kLongestName) {
          failDamaged("the name of its conference " + std::to_string(named.integer(0)) + " is " +
                      std::to_string(name.size()) + " bytes long");
        }
        entry.name = held.emplace_back(name);
      }
      for (const char* table : {"conference_count", "conference_name"}) {
        Statement drop(database, std::string("DELETE FROM ") + table + " WHERE from_record = ?1",
                       "");
        drop.bind(1, id).run();
      }
    }
    // The night's record, new or in the place of the one before.
    {
      Statement put(database,
                    "INSERT INTO nightly_record (night, taken_at, conferences, messages) "
                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (night) DO UPDATE SET "
                    "taken_at = excluded.taken_at, conferences = excluded.conferences, "
                    "messages = excluded.messages RETURNING id",
                    "");
      put.bindText(1, night)
          .bind(2, time)
          .bind(3, static_cast<std::int64_t>(counts.size()))
          .bind(4, static_cast<std::int64_t>(messages));
      if (!put.step()) throw RunFailure(database.reason());
      id = put.integer(0);
      put.run();
    }
    writeChanges(database, id, byNumber(counts), latest);
    saveLatest(database, latest);
    database.execute("COMMIT");
  } catch (...) {
    database.rollBack();
    throw;
  }
}

}  // namespace dorvex
