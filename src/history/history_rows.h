#pragma once

// The rows of a history that the reads, the record and the migration share:
// latest_state read whole, a record's changes written as rows, and the
// texts of a record (its night, a name as UTF-8). Inside src/history only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/history_layout.h"
#include "history/sqlite_database.h"

namespace dorvex {

// The columns of a record, in the order History::recordOf takes them, as
// the start of a statement that reads nightly_record.
inline constexpr char kRecordColumns[] =
    "SELECT id, taken_at, night, conferences, messages FROM nightly_record ";

// The board's code page 437 `text` as UTF-8, each byte as the board shows
// it.
std::string utf8OfBoardText(std::string_view text);

// The night of the time `time`: its local date, "2026-12-24".
std::string localNightOf(std::int64_t time);

// `counts` by number, as a record keeps them.
std::vector<const ConferenceCount*> byNumber(const std::vector<ConferenceCount>& counts);

// How many rows one INSERT puts in, where there are that many: SQLite's
// work a statement, not a row's, is then shared by them.
inline constexpr std::size_t kRowsAStatement = 64;

// Inserts `rows` rows into `into`, a table and its columns
// ("conference_name (conference, from_record, name, board_name)"), each of
// `width` values, kRowsAStatement a statement: `bindRow(statement, first,
// i)` binds row i's values to the statement's parameters from `first` on
// (held text and bytes living until insertRows returns). Raises RunFailure
// with SQLite's reason.
void insertRows(const HistoryDatabase& database, std::string_view into, int width,
                std::size_t rows, const std::function<void(Statement&, int, std::size_t)>& bindRow);

// The rows that record `id` adds to `latest`, the counts `sorted` (by
// number): a count row for each conference whose count changed, that came
// or that left, with its count before, a name row for each whose name is
// new or changed.
void writeChanges(const HistoryDatabase& database, std::int64_t id,
                  const std::vector<const ConferenceCount*>& sorted, LatestOf& latest);

// Writes `latest` as latest_state, where anything of it changed.
void saveLatest(const HistoryDatabase& database, LatestOf& latest);

// latest_state as read: each conference's entry, its name viewing the bytes
// read, which it keeps (so it neither copies nor moves). A history without
// records has none. Raises RunFailure "NAME is damaged: its latest state is
// cut short", NAME the history's `historyName`.
class LatestState {
 public:
  LatestState(const HistoryDatabase& database, const std::string& historyName);
  LatestState(const LatestState&) = delete;
  LatestState& operator=(const LatestState&) = delete;

  LatestOf entries = LatestOf(kNumbers);

 private:
  std::string bytes_;
};

}  // namespace dorvex
