#include "history/sqlite_database.h"

#include <cstdlib>
#include <thread>

#include "platform/files.h"

namespace dorvex {

namespace {

constexpr auto kLongestStep = std::chrono::seconds(60);
constexpr auto kBusyPause = std::chrono::milliseconds(5);

// SQLite's limits for a database that may come from anyone, as SQLite's
// own guidance lists them, sized to the largest history a board of 9999
// conferences makes: its longest value is latest_state, 9999 entries of at
// most 263 bytes (2.6 MB); its longest statement the layout's script (3
// KB). A history's work holds at most kHeapLimit of SQLite's memory.
constexpr int kLongestValue = 4 << 20;
constexpr int kLongestStatement = 100000;
constexpr sqlite3_int64 kHeapLimit = 48 << 20;
constexpr struct {
  int limit;
  int value;
} kLimits[] = {
    {SQLITE_LIMIT_LENGTH, kLongestValue},
    {SQLITE_LIMIT_SQL_LENGTH, kLongestStatement},
    {SQLITE_LIMIT_COLUMN, 100},
    {SQLITE_LIMIT_EXPR_DEPTH, 20},
    {SQLITE_LIMIT_COMPOUND_SELECT, 3},
    {SQLITE_LIMIT_VDBE_OP, 25000},
    {SQLITE_LIMIT_FUNCTION_ARG, 8},
    {SQLITE_LIMIT_ATTACHED, 0},
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 256},  // an INSERT of 64 rows of 4 values
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
};

}  // namespace

std::chrono::seconds longestStep() {
  const char* setting = std::getenv("DORVEX_HISTORY_SECONDS");
  if (setting == nullptr) return kLongestStep;
  const long seconds = std::strtol(setting, nullptr, 10);
  return seconds >= 1 && seconds < kLongestStep.count() ? std::chrono::seconds(seconds)
                                                        : kLongestStep;
}

void limitForUntrustedFiles(sqlite3* handle) {
  sqlite3_hard_heap_limit64(kHeapLimit);
  for (const auto& [limit, value] : kLimits) sqlite3_limit(handle, limit, value);
}

HistoryDatabase::~HistoryDatabase() {
  if (handle != nullptr) sqlite3_close_v2(handle);
}

std::string HistoryDatabase::reason() const {
  const int code = sqlite3_extended_errcode(handle) & 0xFF;
  const int system = sqlite3_system_errno(handle);
  if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL) && system != 0) {
    return errorText(system);
  }
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
    return "it is busy: another program has held it for " + std::to_string(kBusyWait.count()) +
           " s";
  }
  return sqlite3_errmsg(handle);
}

void HistoryDatabase::execute(const char* sql) const {
  if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw RunFailure(reason());
  }
}

void HistoryDatabase::rollBack() const {
  sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

int HistoryDatabase::waitWhileBusy(void* opened, int tries) {
  auto& database = *static_cast<HistoryDatabase*>(opened);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0 || !database.busySince) database.busySince = now;
  if (now - *database.busySince >= kBusyWait) return 0;
  std::this_thread::sleep_for(kBusyPause);
  return 1;
}

}  // namespace dorvex
