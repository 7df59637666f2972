#pragma once

// The history kept in an SQLite database. Its layout, version 3:
//
//   nightly_record     one row a night: id, night (the run's local date,
//                      "2026-12-24", one record each), taken_at (seconds
//                      since 1970, UTC), conferences, messages (the
//                      board's total); ids follow the nights
//   conference_count   a conference's count from a record on: a row where
//                      it changes, where the conference comes, and, with no
//                      count (NULL), where it leaves the ranking, with the
//                      count it had before (NULL where it had none); so
//                      that a record's counts are those of the latest rows
//                      at or before it, and a night where nothing changed
//                      adds no row. Its rows are kept by record, so that a
//                      night's rows go after the others' and the rows
//                      after a record are read in one range; a record's
//                      counts are the newest ones, each taken back to its
//                      count before by the rows after the record
//   conference_name    the name a conference has from a record on, as UTF-8
//                      text and as the board's bytes, by conference
//   latest_state       one row: every conference a record held, with its
//                      count (none when it left) and name in the newest
//                      record, packed by number: 2 bytes of how many, then
//                      each one's 2 bytes of its number, 1 of whether it
//                      has a count, 4 of the count and 1 of its name's
//                      length, then their names' bytes in the same order
//                      (numbers little-endian), so that a night's counts
//                      change the first part alone; read and written whole
//   nightly_counts     a view of one row a conference a night: night,
//                      taken_at (UTC, "2026-12-24 04:30:00"), conference,
//                      name, messages; for any SQLite tool, never read here
//
// with an index of the records' times, which --since looks up. Version 2
// (the count rows kept by conference, without the count before, and an
// index of them by record) and version 1 (one row a run, its counts packed
// in one blob) are migrated by the first recording run, and read through a
// migrated copy by the check and the chart (history_migration.cc).
//
// A history may come from anyone: nothing in it runs (no trigger, no view
// in place of a table, SQLite's untrusted-schema mode), its layout is
// checked whole before the scan, and every value is checked as it is read.

//
// This header is the layout itself, as the reader and the writer share it:
// the marks, the tables' statements, the ranges of the values, and the
// packing of latest_state. It needs no SQLite.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/board_numbers.h"
#include "history/history.h"

namespace dorvex {

// "DRVX": the mark of the program's histories among SQLite databases.
inline constexpr int kApplicationId = 0x44525658;
static_assert(kApplicationId == 1146246744 && kHistoryVersion == 3);

// The ranges of what a record holds.
inline constexpr std::int64_t kLatestTime = 253402300799;  // 9999-12-31 23:59:59 UTC
inline constexpr std::int64_t kMostCount = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::size_t kLongestName = 255;
// Room for every conference by its number, 0 unused.
inline constexpr std::size_t kNumbers = static_cast<std::size_t>(kHighestConference) + 1;

// The program's part of a history's schema, as sqlite_schema holds it: the
// type, the name and the statement that made each.
struct SchemaEntry {
  const char* type;
  const char* name;
  const char* sql;
};
inline constexpr SchemaEntry kSchema[] = {
    {"table", "nightly_record",
     "CREATE TABLE nightly_record (id INTEGER PRIMARY KEY, night TEXT NOT NULL UNIQUE,"
     " taken_at INTEGER NOT NULL, conferences INTEGER NOT NULL, messages INTEGER NOT NULL)"},
    {"table", "conference_count",
     "CREATE TABLE conference_count (from_record INTEGER NOT NULL, conference INTEGER NOT NULL,"
     " messages INTEGER, messages_before INTEGER, PRIMARY KEY (from_record, conference))"
     " WITHOUT ROWID"},
    {"table", "conference_name",
     "CREATE TABLE conference_name (conference INTEGER NOT NULL, from_record INTEGER NOT NULL,"
     " name TEXT NOT NULL, board_name BLOB NOT NULL, PRIMARY KEY (conference, from_record))"
     " WITHOUT ROWID"},
    {"table", "latest_state",
     "CREATE TABLE latest_state (id INTEGER PRIMARY KEY CHECK (id = 1), state BLOB NOT NULL)"},
    {"index", "nightly_record_by_time",
     "CREATE INDEX nightly_record_by_time ON nightly_record (taken_at)"},
    // A count row holds from its record up to the conference's next one.
    {"view", "nightly_counts",
     "CREATE VIEW nightly_counts AS SELECT r.night AS night,"
     " strftime('%Y-%m-%d %H:%M:%S', r.taken_at, 'unixepoch') AS taken_at,"
     " c.conference AS conference,"
     " (SELECT n.name FROM conference_name AS n WHERE n.conference = c.conference"
     " AND n.from_record <= r.id ORDER BY n.from_record DESC LIMIT 1) AS name,"
     " c.messages AS messages"
     " FROM (SELECT conference, from_record, messages,"
     " lead(from_record, 1, 9223372036854775807) OVER"
     " (PARTITION BY conference ORDER BY from_record) AS until FROM conference_count) AS c"
     " JOIN nightly_record AS r ON r.id >= c.from_record AND r.id < c.until"
     " WHERE c.messages IS NOT NULL"},
};
// Version 2's, which a recording run migrates.
inline constexpr SchemaEntry kSchemaVersion2[] = {
    {"table", "nightly_record",
     "CREATE TABLE nightly_record (id INTEGER PRIMARY KEY, night TEXT NOT NULL UNIQUE,"
     " taken_at INTEGER NOT NULL, conferences INTEGER NOT NULL, messages INTEGER NOT NULL)"},
    {"table", "conference_count",
     "CREATE TABLE conference_count (conference INTEGER NOT NULL, from_record INTEGER NOT NULL,"
     " messages INTEGER, PRIMARY KEY (conference, from_record)) WITHOUT ROWID"},
    {"table", "conference_name",
     "CREATE TABLE conference_name (conference INTEGER NOT NULL, from_record INTEGER NOT NULL,"
     " name TEXT NOT NULL, board_name BLOB NOT NULL, PRIMARY KEY (conference, from_record))"
     " WITHOUT ROWID"},
    {"table", "latest_state",
     "CREATE TABLE latest_state (id INTEGER PRIMARY KEY CHECK (id = 1), state BLOB NOT NULL)"},
    {"index", "nightly_record_by_time",
     "CREATE INDEX nightly_record_by_time ON nightly_record (taken_at)"},
    {"index", "conference_count_by_record",
     "CREATE INDEX conference_count_by_record ON conference_count (from_record)"},
    {"view", "nightly_counts",
     "CREATE VIEW nightly_counts AS SELECT night, taken_at, conference, name, messages FROM"
     " (SELECT r.night AS night,"
     " strftime('%Y-%m-%d %H:%M:%S', r.taken_at, 'unixepoch') AS taken_at,"
     " k.conference AS conference,"
     " (SELECT n.name FROM conference_name AS n WHERE n.conference = k.conference"
     " AND n.from_record <= r.id ORDER BY n.from_record DESC LIMIT 1) AS name,"
     " (SELECT c.messages FROM conference_count AS c WHERE c.conference = k.conference"
     " AND c.from_record <= r.id ORDER BY c.from_record DESC LIMIT 1) AS messages"
     " FROM nightly_record AS r CROSS JOIN"
     " (SELECT DISTINCT conference FROM conference_count) AS k)"
     " WHERE messages IS NOT NULL"},
};
// Version 1's, which a recording run migrates.
inline constexpr SchemaEntry kSchemaVersion1[] = {
    {"table", "nightly_record",
     "CREATE TABLE nightly_record (id INTEGER PRIMARY KEY, taken_at INTEGER NOT NULL,"
     " conferences INTEGER NOT NULL, messages INTEGER NOT NULL,"
     " conference_set INTEGER NOT NULL, name_set INTEGER NOT NULL, counts BLOB NOT NULL)"},
    {"table", "conference_name",
     "CREATE TABLE conference_name (conference INTEGER NOT NULL, from_record INTEGER NOT NULL,"
     " name BLOB NOT NULL, PRIMARY KEY (conference, from_record)) WITHOUT ROWID"},
    {"index", "nightly_record_by_time",
     "CREATE INDEX nightly_record_by_time ON nightly_record (taken_at)"},
    {"table", "first_count",
     "CREATE TABLE first_count (conference INTEGER PRIMARY KEY, record INTEGER NOT NULL,"
     " messages INTEGER NOT NULL)"},
};

// The statements that make a new history's layout, in one script: all of
// them, or in two parts, the index of the records' times apart (which the
// migration makes last, version 1's having its name).
enum class LayoutPart { kWhole, kTimeIndexLast, kTimeIndexOnly };
std::string layoutScript(LayoutPart part = LayoutPart::kWhole);
// The statements that make a history of version 2 one of this layout, in
// its transaction.
std::string migrationFromVersion2();

// What latest_state holds of a conference, by number: `known` where any
// record held it, its count in the newest record (nothing when it left the
// ranking) and its name there; `changed` by the record being written.
struct LatestEntry {
  bool known = false;
  bool changed = false;
  std::optional<std::uint32_t> messages;
  std::string_view name;  // the bytes of a name that lives as long as this
};
using LatestOf = std::vector<LatestEntry>;  // kNumbers of them

// latest_state's bytes (see above): the known conferences of `latest`,
// names of at most kLongestName bytes.
std::string packLatest(const LatestOf& latest);
// The conferences of `packed` into `latest` (kNumbers entries), their names
// viewing `packed`; false when it is not whole, or out of order or range.
bool unpackLatest(std::string_view packed, LatestOf& latest);
// The same of version 2's latest_state, where each conference's name
// followed its count.
bool unpackVersion2Latest(std::string_view packed, LatestOf& latest);

}  // namespace dorvex
