// The check of a history's schema: the program's marks, its tables,
// indexes and view as it makes them, and nothing that runs.

#include <algorithm>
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

namespace dorvex {

void History::checkLayout() {
  // Its marks and its tables are read in one look, a read transaction of
  // their own unless the caller's is open: another run may make the
  // history between two looks.
  sqlite3* const handle = database_->handle;
  // SQLite's own page cache, whatever size the file suggests.
  sqlite3_exec(handle, "PRAGMA cache_size = -2000", nullptr, nullptr, nullptr);
  const bool ownLook = sqlite3_get_autocommit(handle) != 0;
  if (ownLook && sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw RunFailure("cannot read " + name_ + ": " + database_->reason());
  }
  try {
    readLayout();
  } catch (...) {
    if (ownLook) database_->rollBack();
    throw;
  }
  if (ownLook) sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
}

void History::readLayout() {
  const std::string reading = "cannot read " + name_;
  std::int64_t application = 0;
  {
    sqlite3* handle = database_->handle;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(handle, "PRAGMA application_id", -1, &statement, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(statement);
    if (result == SQLITE_ROW) application = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if ((result & 0xFF) == SQLITE_NOTADB) {
      throw RunFailure(name_ + " is not a history of dorvex: it is not an SQLite database");
    }
    if (result != SQLITE_ROW) throw RunFailure(reading + ": " + database_->reason());
  }
  // What the schema holds: whatever would run is refused first, in any
  // database; the program's entries are compared in its own.
  struct Entry {
    std::string type, name, table;
    std::optional<std::string> sql;
  };
  std::vector<Entry> entries;
  {
    Statement schema(*database_, "SELECT type, name, tbl_name, sql FROM sqlite_schema", reading);
    while (schema.step()) {
      Entry entry{schema.text(0).value_or(""), schema.text(1).value_or(""),
                  schema.text(2).value_or(""), schema.text(3)};
      if (entry.type == "trigger") {
        throw RunFailure(name_ + " holds a trigger (" + oneLine(shortened(entry.name)) +
                         "), which no history of dorvex has: nothing in a history may run");
      }
      entries.push_back(std::move(entry));
    }
  }
  if (application != kApplicationId) {
    if (application != 0 || !entries.empty()) {
      throw RunFailure(name_ +
                       " is not a history of dorvex: it is another program's SQLite database");
    }
    hasSchema_ = false;  // an empty file, which its first record makes a history
    return;
  }
  Statement version(*database_, "PRAGMA user_version", reading);
  const std::int64_t number = version.step() ? version.integer(0) : 0;
  if (number > kHistoryVersion) {
    throw RunFailure(name_ + " is a history of a newer dorvex (layout version " +
                     std::to_string(number) + "; this one reads version " +
                     std::to_string(kHistoryVersion) + ")");
  }
  if (number < 1) throw RunFailure(name_ + " is not a history of dorvex: it has no layout version");
  // Each of the program's tables, indexes and views as it made them, and
  // no index on its tables but its own (an index's expressions and
  // collations run as the tables are written and read); what an operator
  // adds under other names, and on tables of its own, is left alone.
  const auto checkEntries = [&](const auto& schema, std::string_view automaticIndex) {
    for (const SchemaEntry& expected : schema) {
      const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.name == expected.name;
      });
      if (found == entries.end()) {
        failDamaged(std::string("it has no ") + expected.type + " " + expected.name);
      }
      if (found->type != expected.type || found->sql != std::string(expected.sql)) {
        failDamaged(std::string("its ") + expected.type + " " + expected.name +
                    " is not as dorvex makes it");
      }
    }
    const auto isOurs = [&](const std::string& name, const char* type) {
      return std::any_of(std::begin(schema), std::end(schema), [&](const SchemaEntry& expected) {
        return name == expected.name && std::string_view(type) == expected.type;
      });
    };
    for (const Entry& entry : entries) {
      if (entry.type != "index" || !isOurs(entry.table, "table") || isOurs(entry.name, "index") ||
          (entry.name == automaticIndex && !entry.sql)) {
        continue;
      }
      throw RunFailure(name_ + " holds an index (" + oneLine(shortened(entry.name)) +
                       ") on its table " + oneLine(shortened(entry.table)) +
                       " that dorvex does not make: dorvex's tables may have only its own");
    }
  };
  earlierVersion_ = number < kHistoryVersion ? static_cast<int>(number) : 0;
  if (number == 1) {
    checkEntries(kSchemaVersion1, "");
  } else if (number == 2) {
    checkEntries(kSchemaVersion2, "sqlite_autoindex_nightly_record_1");
  } else {
    checkEntries(kSchema, "sqlite_autoindex_nightly_record_1");
  }
  hasSchema_ = true;
}

}  // namespace dorvex
