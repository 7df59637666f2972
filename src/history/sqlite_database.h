#pragma once

// The history's SQLite database as the history's files use it: the open
// database with SQLite's limits for files from elsewhere, its busy wait and
// its reasons for a failure, and a prepared statement. Inside
// src/history only.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "platform/files.h"

namespace dorvex {

// How long a run waits for another that holds the database.
inline constexpr auto kBusyWait = std::chrono::seconds(10);

// How long one step with the history (its opening and its reads, or its
// record) may take in all: 60 s, unless DORVEX_HISTORY_SECONDS shortens it
// (as the tests do).
std::chrono::seconds longestStep();

// Sets SQLite's limits for a database that may come from anyone on
// `handle` (see sqlite_database.cc for their sizes).
void limitForUntrustedFiles(sqlite3* handle);

// The open database.
struct HistoryDatabase {
  HistoryDatabase() = default;
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // Why the last call failed, as the operator reads it: the system's
  // reason for a failing open, read or write; SQLite's otherwise.
  std::string reason() const;
  // Runs `sql`; raises RunFailure with the reason.
  void execute(const char* sql) const;
  // Ends the transaction open, if one is.
  void rollBack() const;

  // In place of SQLite's own sleep: waits up to kBusyWait in all.
  static int waitWhileBusy(void* opened, int tries);

  sqlite3* handle = nullptr;
  std::optional<std::chrono::steady_clock::time_point> busySince;
};


// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(const HistoryDatabase& database, const std::string& sql, std::string failing)
      : database_(database), failing_(std::move(failing)) {
    if (sqlite3_prepare_v2(database.handle, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      fail();
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int column, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, column, value) != SQLITE_OK) fail();
    return *this;
  }
  Statement& bindNull(int column) {
    if (sqlite3_bind_null(statement_, column) != SQLITE_OK) fail();
    return *this;
  }
  Statement& bindText(int column, const std::string& text) {
    if (sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      fail();
    }
    return *this;
  }
  Statement& bindBytes(int column, std::string_view bytes) {
    if (sqlite3_bind_blob(statement_, column, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      fail();
    }
    return *this;
  }
  // The same of text and bytes that live, unchanged, until the statement
  // has run and is reset: SQLite reads them in place.
  Statement& bindHeldText(int column, std::string_view text) {
    if (sqlite3_bind_text(statement_, column, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK) {
      fail();
    }
    return *this;
  }
  Statement& bindHeldBytes(int column, std::string_view bytes) {
    if (sqlite3_bind_blob(statement_, column, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_STATIC) != SQLITE_OK) {
      fail();
    }
    return *this;
  }
  // Steps once: true with a row, false when done.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail();
  }
  // Ready to run again, its bindings kept for the next bind.
  void reset() { sqlite3_reset(statement_); }
  // Steps to the end, for a statement that gives no rows; ready to run again.
  void run() {
    while (step()) {
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::optional<std::int64_t> nullableInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
  }
  // The bytes of `column`, valid until the next step.
  std::string_view bytesView(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return data == nullptr ? std::string_view()
                           : std::string_view(static_cast<const char*>(data),
                                              static_cast<std::size_t>(size));
  }
  // The text of `column` (nothing for NULL).
  std::optional<std::string> text(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    const unsigned char* data = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  }

  [[noreturn]] void fail() const {
    const std::string reason = database_.reason();
    throw RunFailure(failing_.empty() ? reason : failing_ + ": " + reason);
  }

 private:
  const HistoryDatabase& database_;
  std::string failing_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace dorvex
