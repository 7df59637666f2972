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

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <filesystem>

#include "base/run_failure.h"
#include "files/input_file.h"
#include "history/history.h"
#include "platform/files.h"
#include "platform/path_resolver.h"
#include "platform/shared_library.h"

namespace dorvex {

const bool kHistoryAvailable = true;

namespace {

// SQLite's functions, looked up when a history is first opened: the library
// is loaded then, so that a run without one never loads it.
struct SqliteCalls {
  decltype(&sqlite3_bind_blob) bind_blob;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_clear_bindings) clear_bindings;
  decltype(&sqlite3_close_v2) close_v2;
  decltype(&sqlite3_column_blob) column_blob;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_db_config) db_config;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_extended_errcode) extended_errcode;
  decltype(&sqlite3_extended_result_codes) extended_result_codes;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_get_autocommit) get_autocommit;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_system_errno) system_errno;
};

template <typename Function>
void lookUp(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(librarySymbol(library, name));
  if (function == nullptr) {
    throw RunFailure(std::string("cannot use SQLite (") + DORVEX_SQLITE_LIBRARY + "): it has no " +
                     name);
  }
}

// The calls; raises RunFailure when the library cannot be loaded.
const SqliteCalls& sqlite() {
  static const SqliteCalls calls = [] {
    std::string why;
    void* library = loadLibrary(DORVEX_SQLITE_LIBRARY, why);
    if (library == nullptr) {
      throw RunFailure(std::string("cannot load SQLite (") + DORVEX_SQLITE_LIBRARY + "): " + why);
    }
    SqliteCalls found{};
    lookUp(library, "sqlite3_bind_blob", found.bind_blob);
    lookUp(library, "sqlite3_bind_int64", found.bind_int64);
    lookUp(library, "sqlite3_busy_timeout", found.busy_timeout);
    lookUp(library, "sqlite3_clear_bindings", found.clear_bindings);
    lookUp(library, "sqlite3_close_v2", found.close_v2);
    lookUp(library, "sqlite3_column_blob", found.column_blob);
    lookUp(library, "sqlite3_column_bytes", found.column_bytes);
    lookUp(library, "sqlite3_column_int64", found.column_int64);
    lookUp(library, "sqlite3_db_config", found.db_config);
    lookUp(library, "sqlite3_errmsg", found.errmsg);
    lookUp(library, "sqlite3_exec", found.exec);
    lookUp(library, "sqlite3_extended_errcode", found.extended_errcode);
    lookUp(library, "sqlite3_extended_result_codes", found.extended_result_codes);
    lookUp(library, "sqlite3_finalize", found.finalize);
    lookUp(library, "sqlite3_get_autocommit", found.get_autocommit);
    lookUp(library, "sqlite3_last_insert_rowid", found.last_insert_rowid);
    lookUp(library, "sqlite3_open_v2", found.open_v2);
    lookUp(library, "sqlite3_prepare_v2", found.prepare_v2);
    lookUp(library, "sqlite3_reset", found.reset);
    lookUp(library, "sqlite3_step", found.step);
    lookUp(library, "sqlite3_system_errno", found.system_errno);
    return found;
  }();
  return calls;
}

// "DRVX": the mark of the program's histories among SQLite databases.
constexpr int kApplicationId = 0x44525658;
// How long a run waits for another that holds the database.
constexpr int kBusyWaitMilliseconds = 10000;

constexpr char kLayout[] =
    "CREATE TABLE nightly_record (id INTEGER PRIMARY KEY, taken_at INTEGER NOT NULL,"
    " conferences INTEGER NOT NULL, messages INTEGER NOT NULL,"
    " conference_set INTEGER NOT NULL, name_set INTEGER NOT NULL, counts BLOB NOT NULL);"
    "CREATE TABLE conference_name (conference INTEGER NOT NULL, from_record INTEGER NOT NULL,"
    " name BLOB NOT NULL, PRIMARY KEY (conference, from_record)) WITHOUT ROWID;"
    "CREATE INDEX nightly_record_by_time ON nightly_record (taken_at);"
    "CREATE TABLE first_count (conference INTEGER PRIMARY KEY, record INTEGER NOT NULL,"
    " messages INTEGER NOT NULL);"
    "PRAGMA application_id = 1146246744;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1146246744 && kHistoryVersion == 1);

constexpr char kRecordColumns[] = "SELECT id, taken_at, conferences, messages FROM nightly_record ";

}  // namespace

namespace {

// Why the last call on `handle` failed, as the operator reads it: the
// system's reason for a failing open, read or write, SQLite's otherwise.
std::string reasonOf(sqlite3* handle) {
  const int code = sqlite().extended_errcode(handle) & 0xFF;
  const int system = sqlite().system_errno(handle);
  if ((code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL) && system != 0) {
    return errorText(system);
  }
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
    return "it is busy: another program has held it for " +
           std::to_string(kBusyWaitMilliseconds / 1000) + " s";
  }
  return sqlite().errmsg(handle);
}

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

// The packed counts of a record, and back (the layout above).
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

// Nothing when `packed` is not whole. The names are left empty.
std::optional<std::vector<ConferenceCount>> unpackedCounts(std::string_view packed) {
  constexpr std::size_t kEntryBytes = 8;
  if (packed.size() % kEntryBytes != 0) return std::nullopt;
  std::vector<ConferenceCount> counts(packed.size() / kEntryBytes);
  const auto valueAt = [&packed](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(packed[at + i]);
    return value;
  };
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i].number = valueAt(i * kEntryBytes);
    counts[i].messages = valueAt(i * kEntryBytes + 4);
  }
  return counts;
}

}  // namespace

struct History::Database {
  sqlite3* handle = nullptr;
  ~Database() {
    if (handle != nullptr) sqlite().close_v2(handle);
  }
  std::string reason() const { return reasonOf(handle); }
};

namespace {

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* database, const std::string& sql, const std::string& failing)
      : database_(database), failing_(failing) {
    if (sqlite().prepare_v2(database, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite().finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int column, std::int64_t value) {
    if (sqlite().bind_int64(statement_, column, value) != SQLITE_OK) fail();
    return *this;
  }
  Statement& bindBytes(int column, const std::string& bytes) {
    if (sqlite().bind_blob(statement_, column, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_STATIC) != SQLITE_OK) {
      fail();
    }
    return *this;
  }
  // Steps once: true with a row, false when done.
  bool step() {
    const int result = sqlite().step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail();
  }
  // Steps to the end, for a statement that gives no rows; ready to run again.
  void run() {
    while (step()) {
    }
    sqlite().reset(statement_);
    sqlite().clear_bindings(statement_);
  }
  std::int64_t integer(int column) const { return sqlite().column_int64(statement_, column); }
  // The bytes of `column`, valid until the next step.
  std::string_view bytesView(int column) const {
    const void* data = sqlite().column_blob(statement_, column);
    const int size = sqlite().column_bytes(statement_, column);
    return data == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data),
                                                                   static_cast<std::size_t>(size));
  }
  std::string bytes(int column) const {
    const void* data = sqlite().column_blob(statement_, column);
    const int size = sqlite().column_bytes(statement_, column);
    return data == nullptr ? std::string() : std::string(static_cast<const char*>(data),
                                                         static_cast<std::size_t>(size));
  }

  [[noreturn]] void fail() const {
    const std::string reason = reasonOf(database_);
    throw RunFailure(failing_.empty() ? reason : failing_ + ": " + reason);
  }

 private:
  sqlite3* database_;
  std::string failing_;
  sqlite3_stmt* statement_ = nullptr;
};

HistoryRecord recordOf(const Statement& row) {
  return {row.integer(0), row.integer(1), static_cast<std::uint64_t>(row.integer(2)),
          static_cast<std::uint64_t>(row.integer(3))};
}

std::string directoryOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

}  // namespace

History::History(const std::string& path, Use use, const char* program)
    : name_(shortened(path)), use_(use) {
  // SQLite is loaded now, before the scan, even for a history made later.
  sqlite();
  // The check says what the run would: it refuses all the run refuses.
  const bool recording = use == Use::kRecord || use == Use::kCheckRecording;
  // The way to the history, refused where another user could change it;
  // then the name SQLite is given, which leads where the resolver led.
  path_ = systemPathOf(path);
  if (path_.empty()) {
    throw RunFailure((recording ? "cannot create " : "cannot open ") + name_ + ": " +
                     errorText(errno));
  }
  std::optional<InputFile> existing =
      InputFile::openIfExists(path, InputFile::Buffering::kUnbuffered);
  if (!existing) {
    if (recording) {
      if (const std::string refusal = creationRefusal(path, false); !refusal.empty()) {
        throw RunFailure("cannot create " + name_ + ": " + refusal);
      }
    }
    return;  // made with its first record
  }
  // Refused as DORVEX.CFG is.
  if (const std::string refusal = othersFileRefusal(*existing, program); !refusal.empty()) {
    throw RunFailure(refusal);
  }
  existing.reset();
  present_ = true;
  if (recording) {
    if (!writableFile(path)) throw RunFailure("cannot write " + name_ + ": " + errorText(errno));
    const std::string directory = directoryOf(path);
    if (!writableDirectory(directory)) {
      throw RunFailure("cannot write " + name_ + ": its journal is made beside it, in " +
                       shortened(directory) + ": " + errorText(errno));
    }
  }
  open(false);
  checkLayout();
}

History::~History() = default;

void History::open(bool create) {
  auto database = std::make_unique<Database>();
  int flags = use_ == Use::kRecord ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // A guarded way's name holds no link; none may be met at it either.
  if (waysAreGuarded()) flags |= SQLITE_OPEN_NOFOLLOW;
  const int result = sqlite().open_v2(path_.c_str(), &database->handle, flags, nullptr);
  if (database->handle == nullptr) throw RunFailure("cannot open " + name_ + ": out of memory");
  if (result != SQLITE_OK) {
    throw RunFailure((create ? "cannot create " : "cannot open ") + name_ + ": " +
                     database->reason());
  }
  sqlite().extended_result_codes(database->handle, 1);
  // The file may come from elsewhere: nothing in it runs, and nothing
  // writes to it but this program's statements.
  sqlite().db_config(database->handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite().db_config(database->handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite().busy_timeout(database->handle, kBusyWaitMilliseconds);
  database_ = std::move(database);
}

void History::checkLayout() {
  // Its marks and its tables are read in one look, a read transaction of
  // their own unless the caller's is open: another run may make the
  // history between two looks.
  sqlite3* const handle = database_->handle;
  const bool ownLook = sqlite().get_autocommit(handle) != 0;
  if (ownLook && sqlite().exec(handle, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw RunFailure("cannot read " + name_ + ": " + database_->reason());
  }
  try {
    readLayout();
  } catch (...) {
    if (ownLook) sqlite().exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (ownLook) sqlite().exec(handle, "COMMIT", nullptr, nullptr, nullptr);
}

void History::readLayout() {
  const std::string reading = "cannot read " + name_;
  std::int64_t application = 0;
  {
    sqlite3* handle = database_->handle;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite().prepare_v2(handle, "PRAGMA application_id", -1, &statement, nullptr);
    if (result == SQLITE_OK) result = sqlite().step(statement);
    if (result == SQLITE_ROW) application = sqlite().column_int64(statement, 0);
    sqlite().finalize(statement);
    if ((sqlite().extended_errcode(handle) & 0xFF) == SQLITE_NOTADB) {
      throw RunFailure(name_ + " is not a history of dorvex: it is not an SQLite database");
    }
    if (result != SQLITE_ROW) throw RunFailure(reading + ": " + database_->reason());
  }
  if (application == kApplicationId) {
    Statement version(database_->handle, "PRAGMA user_version", reading);
    const std::int64_t found = version.step() ? version.integer(0) : 0;
    if (found > kHistoryVersion) {
      throw RunFailure(name_ + " is a history of a newer dorvex (layout version " +
                       std::to_string(found) + "; this one reads version " +
                       std::to_string(kHistoryVersion) + ")");
    }
    if (found < 1) {
      throw RunFailure(name_ + " is not a history of dorvex: it has no layout version");
    }
    made_ = true;
    return;
  }
  Statement tables(database_->handle, "SELECT count(*) FROM sqlite_master", reading);
  if (application != 0 || (tables.step() && tables.integer(0) != 0)) {
    throw RunFailure(name_ +
                     " is not a history of dorvex: it is another program's SQLite database");
  }
  made_ = false;  // an empty file, which its first record makes a history
}

std::uint64_t History::recordCount() {
  if (!made_) return 0;
  Statement count(database_->handle, "SELECT count(*) FROM nightly_record", "cannot read " + name_);
  return count.step() ? static_cast<std::uint64_t>(count.integer(0)) : 0;
}

namespace {

std::optional<HistoryRecord> firstRecordOf(Statement& statement) {
  if (!statement.step()) return std::nullopt;
  return recordOf(statement);
}

}  // namespace

std::optional<HistoryRecord> History::oldest() {
  if (!made_) return std::nullopt;
  Statement first(database_->handle,
                  std::string(kRecordColumns) + "ORDER BY taken_at, id LIMIT 1",
                  "cannot read " + name_);
  return firstRecordOf(first);
}

std::optional<HistoryRecord> History::newest() {
  if (!made_) return std::nullopt;
  Statement last(database_->handle,
                 std::string(kRecordColumns) + "ORDER BY taken_at DESC, id DESC LIMIT 1",
                 "cannot read " + name_);
  return firstRecordOf(last);
}

std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t time) {
  if (!made_) return std::nullopt;
  Statement latest(database_->handle,
                   std::string(kRecordColumns) +
                       "WHERE taken_at <= ?1 ORDER BY taken_at DESC, id DESC LIMIT 1",
                   "cannot read " + name_);
  latest.bind(1, time);
  return firstRecordOf(latest);
}

std::vector<HistoryRecord> History::recordsFrom(std::int64_t time) {
  std::vector<HistoryRecord> records;
  if (!made_) return records;
  Statement from(database_->handle,
                 std::string(kRecordColumns) + "WHERE taken_at >= ?1 ORDER BY taken_at, id",
                 "cannot read " + name_);
  from.bind(1, time);
  while (from.step()) records.push_back(recordOf(from));
  return records;
}

std::vector<ConferenceCount> History::countsOf(std::int64_t id, Names names) {
  if (!made_) return {};
  std::vector<ConferenceCount> counts;
  {
    Statement of(database_->handle, "SELECT counts FROM nightly_record WHERE id = ?1",
                 "cannot read " + name_);
    of.bind(1, id);
    if (!of.step()) return {};
    std::optional<std::vector<ConferenceCount>> unpacked = unpackedCounts(of.bytesView(0));
    if (!unpacked) {
      throw RunFailure(name_ + " is damaged: the counts of its record " + std::to_string(id) +
                       " are cut short");
    }
    counts = std::move(*unpacked);
  }
  if (names == Names::kRead) {
    // Each conference's latest name at or before the record; the rows come
    // by conference, and by record within one.
    Statement named(database_->handle,
                    "SELECT conference, name FROM conference_name WHERE from_record <= ?1 "
                    "ORDER BY conference, from_record",
                    "cannot read " + name_);
    named.bind(1, id);
    auto next = counts.begin();
    while (named.step() && next != counts.end()) {
      const auto number = static_cast<std::uint32_t>(named.integer(0));
      while (next != counts.end() && next->number < number) ++next;
      if (next != counts.end() && next->number == number) next->name = named.bytes(1);
    }
  }
  return counts;
}

std::optional<std::uint32_t> History::firstCountOf(std::uint32_t number) {
  if (!made_) return std::nullopt;
  Statement first(database_->handle, "SELECT messages FROM first_count WHERE conference = ?1",
                  "cannot read " + name_);
  first.bind(1, number);
  if (!first.step()) return std::nullopt;
  return static_cast<std::uint32_t>(first.integer(0));
}

void History::record(std::int64_t time, const std::vector<ConferenceCount>& counts) {
  if (!database_) open(true);
  sqlite3* const handle = database_->handle;
  const auto execute = [&](const char* sql) {
    if (sqlite().exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw RunFailure(database_->reason());
    }
  };
  // The rollback journal, removed at each commit; and the commit synced as
  // the bulletin's rename is, the journal's directory included.
  execute("PRAGMA journal_mode = DELETE");
  execute("PRAGMA synchronous = EXTRA");
  execute("BEGIN IMMEDIATE");
  try {
    // Another run may have made the history meanwhile, or another program
    // put something else at its name.
    checkLayout();
    if (!made_) {
      execute(kLayout);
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
      Statement previous(handle,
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
    Statement addRecord(handle,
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
    const std::int64_t id = sqlite().last_insert_rowid(handle);
    if (!sameConferences) {
      Statement addFirst(handle,
                         "INSERT OR IGNORE INTO first_count (conference, record, messages) "
                         "VALUES (?1, ?2, ?3)",
                         "");
      for (const ConferenceCount& count : counts) {
        addFirst.bind(1, count.number).bind(2, id).bind(3, count.messages).run();
      }
    }
    if (!sameNames) {
      Statement addName(handle,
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
    execute("COMMIT");
  } catch (...) {
    sqlite().exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace dorvex
