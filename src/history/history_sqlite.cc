// The history kept in an SQLite database. Its layout, version 1:
//
//   nightly_record   one row a run: id, taken_at (seconds since 1970, UTC),
//                    conferences, messages (the board's total),
//                    conference_set and name_set (digests of the record's
//                    conference numbers, and of its numbers with their
//                    names: FNV-1a of each number as 4 bytes little-endian
//                    and, for name_set, of the name's length as 1 byte and
//                    its bytes, by number), and counts: every conference of
//                    the record by number, each as 4 bytes of its number
//                    and 4 of its message count, little-endian
//   conference_name  the name a conference has from a record on: a row
//                    where its name is new or changed, so that a record's
//                    names are those of the latest rows at or before it
//   first_count      one row a conference number: the record that first
//                    held it and its count there, so that a conference
//                    missing from an older record is counted from its
//                    earliest one without a look at every record
//
// with an index of the records' times, which --since looks up. A record is
// one row, its counts read in one look; on a night whose conferences and
// names are the previous record's, as on most, nothing else is written, so
// that a board of 9999 conferences records in one insert.
//
// A history may come from anyone: nothing in it runs (no trigger, no view
// in place of a table, SQLite's untrusted-schema mode), its layout is
// checked whole before the scan, and every value is checked as it is read.

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>
#include <thread>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "history/history.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"

namespace dorvex {

const bool kHistoryAvailable = true;

namespace {

// "DRVX": the mark of the program's histories among SQLite databases.
constexpr int kApplicationId = 0x44525658;
// How long a run waits for another that holds the database, and how long
// one step with the history (its opening, or its record) may take in all.
constexpr auto kBusyWait = std::chrono::seconds(10);
constexpr auto kLongestStep = std::chrono::seconds(60);
constexpr auto kBusyPause = std::chrono::milliseconds(5);
// SQLite's steps between two looks at the time and the signals.
constexpr int kStepsBetweenLooks = 1000;

// The ranges of what a record holds.
constexpr std::int64_t kLatestTime = 253402300799;  // 9999-12-31 23:59:59 UTC
constexpr std::int64_t kHighestConference = 9999;
constexpr std::int64_t kMostCount = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kLongestName = 255;

// The program's part of a history's schema, as sqlite_schema holds it: the
// type, the name and the statement that made each.
struct SchemaEntry {
  const char* type;
  const char* name;
  const char* sql;
};
constexpr SchemaEntry kSchema[] = {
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
static_assert(kApplicationId == 1146246744 && kHistoryVersion == 1);

// The statements that make a new history's layout, in one script.
std::string layoutScript() {
  std::string script;
  for (const SchemaEntry& entry : kSchema) script += std::string(entry.sql) + ";";
  return script + "PRAGMA application_id = 1146246744; PRAGMA user_version = 1;";
}

constexpr char kRecordColumns[] = "SELECT id, taken_at, conferences, messages FROM nightly_record ";

// The side files SQLite opens by name beside a database.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

}  // namespace

// The open database, and the bounds of the step it is in: SQLite's work
// and its waits end when a stop signal waits or the step has taken too
// long.
struct History::Database {
  sqlite3* handle = nullptr;
  std::chrono::steady_clock::time_point deadline;
  const char* stoppedBy = nullptr;
  bool overTime = false;
  std::optional<std::chrono::steady_clock::time_point> busySince;

  ~Database() {
    if (handle != nullptr) sqlite3_close_v2(handle);
  }

  void beginStep() {
    deadline = std::chrono::steady_clock::now() + kLongestStep;
    stoppedBy = nullptr;
    overTime = false;
  }

  // Whether the work must end now.
  bool mustEnd() {
    if (stoppedBy == nullptr) stoppedBy = pendingStopSignal();
    if (stoppedBy == nullptr && std::chrono::steady_clock::now() > deadline) overTime = true;
    return stoppedBy != nullptr || overTime;
  }

  // Why the last call failed, as the operator reads it: the stop or the
  // time that ended it; the system's reason for a failing open, read or
  // write; SQLite's otherwise.
  std::string reason() const {
    if (stoppedBy != nullptr) return std::string("stopped by ") + stoppedBy;
    if (overTime) {
      return "it took more than " + std::to_string(kLongestStep.count()) + " s";
    }
    const int code = sqlite3_extended_errcode(handle) & 0xFF;
    const int system = sqlite3_system_errno(handle);
    if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL) && system != 0) {
      return errorText(system);
    }
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
      return "it is busy: another program has held it for " +
             std::to_string(kBusyWait.count()) + " s";
    }
    return sqlite3_errmsg(handle);
  }

  void execute(const char* sql) const {
    if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw RunFailure(reason());
    }
  }
  // Ends the transaction open, if one is, whatever ended the work.
  void rollBack() {
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(handle, kStepsBetweenLooks, endWhenDue, this);
  }

  static int endWhenDue(void* database) {
    return static_cast<Database*>(database)->mustEnd() ? 1 : 0;
  }
  // In place of SQLite's own sleep: a wait that ends with the step.
  static int waitWhileBusy(void* opened, int tries) {
    auto& database = *static_cast<Database*>(opened);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0 || !database.busySince) database.busySince = now;
    if (database.mustEnd() || now - *database.busySince >= kBusyWait) return 0;
    std::this_thread::sleep_for(kBusyPause);
    return 1;
  }
};

namespace {

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(const History::Database& database, const std::string& sql, std::string failing)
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
  Statement& bindBytes(int column, const std::string& bytes) {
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
  // Steps to the end, for a statement that gives no rows; ready to run again.
  void run() {
    while (step()) {
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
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
  const History::Database& database_;
  std::string failing_;
  sqlite3_stmt* statement_ = nullptr;
};

// `counts` by number, as a record keeps them.
std::vector<const ConferenceCount*> byNumber(const std::vector<ConferenceCount>& counts) {
  std::vector<const ConferenceCount*> sorted;
  sorted.reserve(counts.size());
  for (const ConferenceCount& count : counts) sorted.push_back(&count);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ConferenceCount* a, const ConferenceCount* b) {
                     return a->number < b->number;
                   });
  return sorted;
}

// The digests of the conference numbers of `sorted`, and of its numbers and
// names (the layout above), as SQLite's signed integers.
struct Digests {
  std::int64_t conferences = 0;
  std::int64_t names = 0;
};
Digests digestsOf(const std::vector<const ConferenceCount*>& sorted) {
  constexpr std::uint64_t kPrime = 1099511628211u;
  std::uint64_t conferences = 14695981039346656037u;
  std::uint64_t names = conferences;
  for (const ConferenceCount* count : sorted) {
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint64_t byte = (count->number >> shift) & 0xFF;
      conferences = (conferences ^ byte) * kPrime;
      names = (names ^ byte) * kPrime;
    }
    names = (names ^ (count->name.size() & 0xFF)) * kPrime;
    for (const char c : count->name) names = (names ^ static_cast<unsigned char>(c)) * kPrime;
  }
  return {static_cast<std::int64_t>(conferences), static_cast<std::int64_t>(names)};
}

// The packed counts of a record (the layout above).
std::string packedCounts(const std::vector<const ConferenceCount*>& sorted) {
  std::string packed;
  packed.reserve(sorted.size() * 8);
  const auto put = [&packed](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      packed.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  for (const ConferenceCount* count : sorted) {
    put(count->number);
    put(count->messages);
  }
  return packed;
}

// The value of the 4 bytes little-endian at `at` of `packed`.
std::uint32_t valueAt(std::string_view packed, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(packed[at + i]);
  return value;
}

// The directory that `path` lies in, as a line shows it ("/var/tmp/").
std::string shownDirectoryOf(const std::string& path) {
  std::error_code ignored;
  std::string directory =
      std::filesystem::absolute(path, ignored).lexically_normal().parent_path().string();
  if (directory.empty() || directory.back() != '/') directory += '/';
  return oneLine(shortened(directory));
}

std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

History::History(const std::string& path, Use use, const char* program,
                 const std::string& scratchDirectory)
    : name_(oneLine(shortened(path))), path_(path), program_(program) {
  // The check says what the run would: it refuses all the run refuses.
  const bool recording = use == Use::kRecord || use == Use::kCheckRecording;
  // The way to the history, refused where another user could change it;
  // then the name SQLite is given, which leads where the resolver led.
  sqlitePath_ = systemPathOf(path);
  if (sqlitePath_.empty()) {
    throw RunFailure((recording ? "cannot create " : "cannot open ") + name_ + ": " +
                     errorText(errno));
  }
  // SQLite makes, reads and removes its journal beside the history by
  // name: in a root run, no other user may make files there.
  if (const std::optional<std::uint32_t> mode = sharedDirectoryMode(path)) {
    const std::string advice = std::string_view(program) == "dorvex"
                                   ? "or run dorvex with --user USER"
                                   : "or run " + std::string(program) + " as the board's user";
    throw RunFailure("a history in " + shownDirectoryOf(path) +
                     " is refused in a root run: other users may create files there (mode " +
                     octal(*mode) + "), and SQLite opens its journal there by name: keep it in "
                     "a directory only root can write, " + advice);
  }
  if (!checkExisting()) {
    if (recording) {
      if (const std::string refusal = creationRefusal(path, false); !refusal.empty()) {
        throw RunFailure("cannot create " + name_ + ": " + refusal);
      }
    }
    return;  // made with its first record
  }
  if (recording) {
    if (!writableFile(path)) throw RunFailure("cannot write " + name_ + ": " + errorText(errno));
    const std::string directory = directoryOf(path);
    if (!writableDirectory(directory)) {
      throw RunFailure("cannot write " + name_ + ": its journal is made beside it, in " +
                       oneLine(shortened(directory)) + ": " + errorText(errno));
    }
  }
  open(sqlitePath_, use == Use::kRecord);
  // A record that was interrupted is rolled back at the first read, by a
  // run that may write the history; one that only reads it cannot.
  sqlite3_stmt* probe = nullptr;
  int result = sqlite3_prepare_v2(database_->handle, "PRAGMA schema_version", -1, &probe, nullptr);
  if (result == SQLITE_OK) result = sqlite3_step(probe);
  sqlite3_finalize(probe);
  if (result == SQLITE_READONLY_ROLLBACK) {
    interrupted_ = true;
    if (use == Use::kCheckRecording) {
      openRolledBackCopy(scratchDirectory);
    } else if (writableFile(fullPath_) && writableDirectory(directoryOf(fullPath_))) {
      open(sqlitePath_, true);
    } else {
      throw RunFailure("cannot read " + name_ + " now: " + name_ +
                       "-journal holds a record that was interrupted, which the next dorvex "
                       "run finishes");
    }
  }
  checkLayout();
}

History::~History() = default;

bool History::checkExisting() {
  std::optional<InputFile> existing =
      InputFile::openIfExists(path_, InputFile::Buffering::kUnbuffered);
  if (!existing) return false;
  // Refused as DORVEX.CFG is.
  if (const std::string refusal = othersFileRefusal(*existing, program_); !refusal.empty()) {
    throw RunFailure(refusal);
  }
  identity_ = existing->identity();
  present_ = true;
  return true;
}

void History::createForRecord() {
  // Made new, as no other file can be; or made by another run meanwhile,
  // and then checked as any existing history is.
  identity_ = createNewFile(path_, name_);
  if (identity_) {
    present_ = true;
  } else if (!checkExisting()) {
    throw RunFailure("cannot create " + name_ + ": " + kDanglingLinkRefusal);
  }
  open(sqlitePath_, true);
}

void History::open(const std::string& path, bool writable) {
  auto database = std::make_unique<Database>();
  int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  // A guarded way's name holds no link; none may be met at it either.
  if (waysAreGuarded() && path == sqlitePath_) flags |= SQLITE_OPEN_NOFOLLOW;
  const int result = sqlite3_open_v2(path.c_str(), &database->handle, flags, nullptr);
  if (database->handle == nullptr) throw RunFailure("cannot open " + name_ + ": out of memory");
  if (result != SQLITE_OK) throw RunFailure("cannot open " + name_ + ": " + database->reason());
  sqlite3* const handle = database->handle;
  sqlite3_extended_result_codes(handle, 1);
  // The file may come from elsewhere: nothing in it runs, and nothing
  // writes to it but this program's statements.
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_exec(handle, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
  database->beginStep();
  sqlite3_busy_handler(handle, Database::waitWhileBusy, database.get());
  sqlite3_progress_handler(handle, kStepsBetweenLooks, Database::endWhenDue, database.get());
  if (path == sqlitePath_) {
    // The names SQLite gives its side files follow the one it took for
    // the history, links resolved.
    const char* full = sqlite3_db_filename(handle, "main");
    fullPath_ = full != nullptr && *full != '\0' ? full : path;
    database_ = std::move(database);
    checkSideFiles();
    confirmIdentity();
  } else {
    database_ = std::move(database);
  }
}

void History::checkSideFiles() const {
  const std::uint32_t user = runningUser();
  for (const char* suffix : kSideFiles) {
    const std::optional<EntryStatus> side = entryStatusAt(fullPath_ + suffix);
    if (!side) continue;
    const std::string shown = name_ + suffix;
    std::string why;
    if (side->irregularKind) {
      why = notRegularReason(*side->irregularKind);
    } else if (side->ownerUser != user) {
      why = "it belongs to " + userNameOf(side->ownerUser) + ", not to " + userNameOf(user) +
            ", who runs " + program_ + ": SQLite would take it as part of the history";
    } else if (side->links != 1) {
      why = "it has " + std::to_string(side->links) +
            " links: SQLite would take it as part of the history";
    }
    if (!why.empty()) throw RunFailure("cannot open " + shown + ": " + why);
  }
}

void History::confirmIdentity() const {
  if (!identity_) return;
  const std::optional<FileIdentity> now = identityAt(fullPath_);
  const std::optional<EntryStatus> entry = entryStatusAt(fullPath_);
  if (now != identity_ || !entry || (waysAreGuarded() && entry->ownerUser != 0)) {
    throw RunFailure(name_ + " changed while it was opened: another program is using it");
  }
}

void History::openRolledBackCopy(const std::string& scratchDirectory) {
  const auto copy = [&](const std::string& from, const char* to) {
    InputFile source(from, InputFile::Buffering::kBuffered, Links::kRefuse, name_);
    OutputFile target((std::filesystem::path(scratchDirectory) / to).string(), name_,
                      OutputFile::Mode::kCreateNew);
    char block[64 * 1024];
    for (std::size_t got; (got = source.read(block, sizeof block)) > 0;) {
      target.write(std::string_view(block, got));
    }
    target.close();
  };
  copy(fullPath_, kHistoryCopyName);
  copy(fullPath_ + "-journal", kHistoryCopyJournalName);
  open((std::filesystem::path(scratchDirectory) / kHistoryCopyName).string(), true);
}

void History::checkLayout() {
  // Its marks and its tables are read in one look, a read transaction of
  // their own unless the caller's is open: another run may make the
  // history between two looks.
  sqlite3* const handle = database_->handle;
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
    std::string type, name;
    std::optional<std::string> sql;
  };
  std::vector<Entry> entries;
  {
    Statement schema(*database_, "SELECT type, name, sql FROM sqlite_schema", reading);
    while (schema.step()) {
      Entry entry{schema.text(0).value_or(""), schema.text(1).value_or(""), schema.text(2)};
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
    made_ = false;  // an empty file, which its first record makes a history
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
  // Each of the program's tables and indexes as it made them; what an
  // operator adds under other names is left alone.
  for (const SchemaEntry& expected : kSchema) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return entry.name == expected.name; });
    if (found == entries.end()) {
      failDamaged(std::string("it has no ") + expected.type + " " + expected.name);
    }
    if (found->type != expected.type || found->sql != std::string(expected.sql)) {
      failDamaged(std::string("its ") + expected.type + " " + expected.name +
                  " is not as dorvex makes it");
    }
  }
  made_ = true;
}

void History::failDamaged(const std::string& what) const {
  throw RunFailure(name_ + " is damaged: " + what);
}

HistoryRecord History::checkedRecord(std::int64_t id, std::int64_t time,
                                     std::int64_t conferences, std::int64_t messages) const {
  const std::string record = "its record " + std::to_string(id);
  if (id <= 0) failDamaged("a record is numbered " + std::to_string(id));
  if (time < 0 || time > kLatestTime) {
    failDamaged(record + " has the time " + std::to_string(time) + ", not one of 1970 to 9999");
  }
  if (conferences < 0 || conferences > kHighestConference) {
    failDamaged(record + " counts " + std::to_string(conferences) + " conferences");
  }
  if (messages < 0 || messages > conferences * kMostCount) {
    failDamaged(record + " has the total " + std::to_string(messages) + " for " +
                std::to_string(conferences) + " conferences");
  }
  return {id, time, static_cast<std::uint64_t>(conferences),
          static_cast<std::uint64_t>(messages)};
}

namespace {

// The first row of `statement` as a record, checked by `check`.
template <typename Check>
std::optional<HistoryRecord> firstRecordOf(Statement& statement, Check check) {
  if (!statement.step()) return std::nullopt;
  return check(statement.integer(0), statement.integer(1), statement.integer(2),
               statement.integer(3));
}

}  // namespace

std::uint64_t History::recordCount() {
  if (!made_) return 0;
  Statement count(*database_, "SELECT count(*) FROM nightly_record", "cannot read " + name_);
  return count.step() ? static_cast<std::uint64_t>(count.integer(0)) : 0;
}

std::optional<HistoryRecord> History::oldest() {
  if (!made_) return std::nullopt;
  Statement first(*database_, std::string(kRecordColumns) + "ORDER BY taken_at, id LIMIT 1",
                  "cannot read " + name_);
  return firstRecordOf(first, [this](auto... columns) { return checkedRecord(columns...); });
}

std::optional<HistoryRecord> History::newest() {
  if (!made_) return std::nullopt;
  Statement last(*database_,
                 std::string(kRecordColumns) + "ORDER BY taken_at DESC, id DESC LIMIT 1",
                 "cannot read " + name_);
  return firstRecordOf(last, [this](auto... columns) { return checkedRecord(columns...); });
}

std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t time) {
  if (!made_) return std::nullopt;
  Statement latest(*database_,
                   std::string(kRecordColumns) +
                       "WHERE taken_at <= ?1 ORDER BY taken_at DESC, id DESC LIMIT 1",
                   "cannot read " + name_);
  latest.bind(1, time);
  return firstRecordOf(latest, [this](auto... columns) { return checkedRecord(columns...); });
}

std::vector<HistoryRecord> History::recordsFrom(std::int64_t time) {
  std::vector<HistoryRecord> records;
  if (!made_) return records;
  Statement from(*database_,
                 std::string(kRecordColumns) + "WHERE taken_at >= ?1 ORDER BY taken_at, id",
                 "cannot read " + name_);
  from.bind(1, time);
  while (from.step()) {
    records.push_back(
        checkedRecord(from.integer(0), from.integer(1), from.integer(2), from.integer(3)));
  }
  return records;
}

std::vector<ConferenceCount> History::countsOf(std::int64_t id, Names names) {
  if (!made_) return {};
  std::vector<ConferenceCount> counts;
  {
    Statement of(*database_, "SELECT counts, conferences FROM nightly_record WHERE id = ?1",
                 "cannot read " + name_);
    of.bind(1, id);
    if (!of.step()) return {};
    const std::string_view packed = of.bytesView(0);
    constexpr std::size_t kEntryBytes = 8;
    const std::string record = "the counts of its record " + std::to_string(id);
    if (packed.size() % kEntryBytes != 0 ||
        static_cast<std::int64_t>(packed.size() / kEntryBytes) != of.integer(1)) {
      failDamaged(record + " are cut short");
    }
    counts.resize(packed.size() / kEntryBytes);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      counts[i].number = valueAt(packed, i * kEntryBytes);
      counts[i].messages = valueAt(packed, i * kEntryBytes + 4);
      if (counts[i].number < 1 || counts[i].number > kHighestConference ||
          (i > 0 && counts[i].number <= counts[i - 1].number)) {
        failDamaged(record + " hold the conference " + std::to_string(counts[i].number) +
                    " out of order or range");
      }
    }
  }
  if (names == Names::kRead) {
    // Each conference's latest name at or before the record; the rows come
    // by conference, and by record within one.
    Statement named(*database_,
                    "SELECT conference, name FROM conference_name WHERE from_record <= ?1 "
                    "ORDER BY conference, from_record",
                    "cannot read " + name_);
    named.bind(1, id);
    auto next = counts.begin();
    while (named.step() && next != counts.end()) {
      const std::int64_t number = named.integer(0);
      while (next != counts.end() && next->number < number) ++next;
      if (next == counts.end() || next->number != number) continue;
      const std::string_view name = named.bytesView(1);
      if (name.size() > kLongestName) {
        failDamaged("the name of its conference " + std::to_string(number) + " is " +
                    std::to_string(name.size()) + " bytes long");
      }
      next->name = std::string(name);
    }
  }
  return counts;
}

std::optional<std::uint32_t> History::firstCountOf(std::uint32_t number) {
  if (!made_) return std::nullopt;
  Statement first(*database_, "SELECT messages FROM first_count WHERE conference = ?1",
                  "cannot read " + name_);
  first.bind(1, number);
  if (!first.step()) return std::nullopt;
  const std::int64_t messages = first.integer(0);
  if (messages < 0 || messages > kMostCount) {
    failDamaged("the first count of its conference " + std::to_string(number) + " is " +
                std::to_string(messages));
  }
  return static_cast<std::uint32_t>(messages);
}

void History::record(std::int64_t time, const std::vector<ConferenceCount>& counts) {
  if (!database_) {
    createForRecord();
  } else {
    database_->beginStep();
  }
  Database& database = *database_;
  sqlite3* const handle = database.handle;
  // The rollback journal, removed at each commit; and the commit synced as
  // the bulletin's rename is, the journal's directory included.
  database.execute("PRAGMA journal_mode = DELETE");
  database.execute("PRAGMA synchronous = EXTRA");
  database.execute("BEGIN IMMEDIATE");
  try {
    // Another run may have made the history meanwhile, or another program
    // put something else at its name.
    checkLayout();
    if (!made_) {
      database.execute(layoutScript().c_str());
      made_ = true;
    }
    const std::vector<const ConferenceCount*> sorted = byNumber(counts);
    const Digests digests = digestsOf(sorted);
    // Where the conferences and their names are the previous record's, as
    // on most nights, none is new and no name changed.
    std::optional<std::int64_t> previousId;
    bool sameConferences = false;
    bool sameNames = false;
    {
      Statement previous(database,
                         "SELECT id, conference_set, name_set FROM nightly_record "
                         "ORDER BY id DESC LIMIT 1",
                         "");
      if (previous.step()) {
        previousId = previous.integer(0);
        sameConferences = previous.integer(1) == digests.conferences;
        sameNames = previous.integer(2) == digests.names;
      }
    }
    // The names as they stood, to tell which changed.
    std::vector<ConferenceCount> before;
    if (!sameNames && previousId) before = countsOf(*previousId, Names::kRead);
    std::uint64_t messages = 0;
    for (const ConferenceCount& count : counts) messages += count.messages;
    const std::string packed = packedCounts(sorted);
    Statement addRecord(database,
                        "INSERT INTO nightly_record "
                        "(taken_at, conferences, messages, conference_set, name_set, counts) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        "");
    addRecord.bind(1, time)
        .bind(2, static_cast<std::int64_t>(counts.size()))
        .bind(3, static_cast<std::int64_t>(messages))
        .bind(4, digests.conferences)
        .bind(5, digests.names)
        .bindBytes(6, packed)
        .run();
    const std::int64_t id = sqlite3_last_insert_rowid(handle);
    if (!sameConferences) {
      Statement addFirst(database,
                         "INSERT OR IGNORE INTO first_count (conference, record, messages) "
                         "VALUES (?1, ?2, ?3)",
                         "");
      for (const ConferenceCount& count : counts) {
        addFirst.bind(1, count.number).bind(2, id).bind(3, count.messages).run();
      }
    }
    if (!sameNames) {
      Statement addName(database,
                        "INSERT INTO conference_name (conference, from_record, name) "
                        "VALUES (?1, ?2, ?3)",
                        "");
      auto was = before.begin();
      for (const ConferenceCount* count : sorted) {
        while (was != before.end() && was->number < count->number) ++was;
        const bool unchanged =
            was != before.end() && was->number == count->number && was->name == count->name;
        if (!unchanged) addName.bind(1, count->number).bind(2, id).bindBytes(3, count->name).run();
      }
    }
    database.execute("COMMIT");
  } catch (...) {
    database.rollBack();
    throw;
  }
}

}  // namespace dorvex
