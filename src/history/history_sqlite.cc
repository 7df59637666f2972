// The history kept in an SQLite database. Its layout, version 2:
//
//   nightly_record     one row a night: id, night (the run's local date,
//                      "2026-12-24", one record each), taken_at (seconds
//                      since 1970, UTC), conferences, messages (the
//                      board's total); ids follow the nights
//   conference_count   a conference's count from a record on: a row where
//                      it changes, where the conference comes, and, with no
//                      count (NULL), where it leaves the ranking; so that a
//                      record's counts are those of the latest rows at or
//                      before it, and a night where nothing changed adds no
//                      row
//   conference_name    the name a conference has from a record on, as UTF-8
//                      text and as the board's bytes, the same way
//   latest_state       one row: every conference a record held, with its
//                      count (none when it left) and name in the newest
//                      record, packed by number (each: 2 bytes of its
//                      number, 1 of whether it has a count, 4 of the count,
//                      1 of its name's length and its name's bytes; numbers
//                      little-endian), read and written whole
//   nightly_counts     a view of one row a conference a night: night,
//                      taken_at (UTC, "2026-12-24 04:30:00"), conference,
//                      name, messages; for any SQLite tool, never read here
//
// with indexes of the records' times, which --since looks up, and of the
// count rows by record, which a --since run and the chart read. Version 1
// (one row a run, its counts packed in one blob) is migrated by the first
// recording run, and read as a copy in memory by the check and the chart.
//
// A history may come from anyone: nothing in it runs (no trigger, no view
// in place of a table, SQLite's untrusted-schema mode), its layout is
// checked whole before the scan, and every value is checked as it is read.

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <string_view>
#include <thread>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "history/history.h"
#include "history/record_time.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "text/cp437.h"

namespace dorvex {

const bool kHistoryAvailable = true;

namespace {

// "DRVX": the mark of the program's histories among SQLite databases.
constexpr int kApplicationId = 0x44525658;
// How long a run waits for another that holds the database, and how long
// one step with the history (its opening and its reads, or its record) may
// take in all, unless DORVEX_HISTORY_SECONDS shortens it (as the tests do).
constexpr auto kBusyWait = std::chrono::seconds(10);
constexpr auto kLongestStep = std::chrono::seconds(60);
constexpr auto kBusyPause = std::chrono::milliseconds(5);

std::chrono::seconds longestStep() {
  const char* setting = std::getenv("DORVEX_HISTORY_SECONDS");
  if (setting == nullptr) return kLongestStep;
  const long seconds = std::strtol(setting, nullptr, 10);
  return seconds >= 1 && seconds < kLongestStep.count() ? std::chrono::seconds(seconds)
                                                        : kLongestStep;
}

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
constexpr SchemaEntry kSchemaVersion1[] = {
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
static_assert(kApplicationId == 1146246744 && kHistoryVersion == 2);

// The statements that make a new history's layout, in one script: all of
// them, or in two parts, the index of the records' times apart.
enum LayoutPart { kWholeLayout, kTimeIndexLast, kTimeIndexOnly };
constexpr char kTimeIndex[] = "nightly_record_by_time";
std::string layoutScript(LayoutPart part = kWholeLayout) {
  std::string script;
  for (const SchemaEntry& entry : kSchema) {
    const bool timeIndex = std::string_view(entry.name) == kTimeIndex;
    if ((part == kTimeIndexLast && timeIndex) || (part == kTimeIndexOnly && !timeIndex)) continue;
    script += std::string(entry.sql) + ";";
  }
  if (part == kTimeIndexOnly) return script;
  return script + "PRAGMA application_id = 1146246744; PRAGMA user_version = 2;";
}

constexpr char kRecordColumns[] =
    "SELECT id, taken_at, night, conferences, messages FROM nightly_record ";

// SQLite's limits for a database that may come from anyone, as SQLite's
// own guidance lists them, sized to the largest history a board of 9999
// conferences makes: its longest value is latest_state, 9999 entries of at
// most 263 bytes (2.6 MB); its longest statement the layout's script (3
// KB). A history's work holds at most kHeapLimit of SQLite's memory, and
// its page cache is SQLite's default, whatever the file suggests.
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
    {SQLITE_LIMIT_VARIABLE_NUMBER, 10},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
};

void limitForUntrustedFiles(sqlite3* handle) {
  sqlite3_hard_heap_limit64(kHeapLimit);
  for (const auto& [limit, value] : kLimits) sqlite3_limit(handle, limit, value);
}

// The side files SQLite opens by name beside a database.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

}  // namespace

// The open database.
struct History::Database {
  sqlite3* handle = nullptr;
  std::optional<std::chrono::steady_clock::time_point> busySince;

  ~Database() {
    if (handle != nullptr) sqlite3_close_v2(handle);
  }

  // Why the last call failed, as the operator reads it: the system's
  // reason for a failing open, read or write; SQLite's otherwise.
  std::string reason() const {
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
  // Ends the transaction open, if one is.
  void rollBack() const { sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr); }

  // In place of SQLite's own sleep: waits up to kBusyWait in all.
  static int waitWhileBusy(void* opened, int tries) {
    auto& database = *static_cast<Database*>(opened);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0 || !database.busySince) database.busySince = now;
    if (now - *database.busySince >= kBusyWait) return 0;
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

// The value of the 4 bytes little-endian at `at` of `packed`.
std::uint32_t valueAt(std::string_view packed, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(packed[at + i]);
  return value;
}

// The board's code page 437 `text` as UTF-8, each byte as the board shows
// it.
std::string utf8OfBoardText(std::string_view text) {
  std::string shown;
  for (const char byte : text) shown += utf8(cp437Glyph(static_cast<unsigned char>(byte)));
  return shown;
}

// The night of the time `time`: its local date, "2026-12-24".
std::string localNightOf(std::int64_t time) {
  const auto when = static_cast<std::time_t>(time);
  const std::tm* local = std::localtime(&when);
  char text[16];
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", local) != 10) {
    return utcDateText(time);
  }
  return text;
}

// The directory that `path` lies in, as a line shows it ("/var/tmp/").
std::string shownDirectoryOf(const std::string& path) {
  std::error_code ignored;
  std::string directory =
      std::filesystem::absolute(path, ignored).lexically_normal().parent_path().string();
  if (directory.empty() || directory.back() != '/') directory += '/';
  return oneLine(shortened(directory));
}

// `path` as the lines that say where the history is show it: a relative
// name with the directory it lies in, "counts.db (in /srv/bbs/dorvex/)".
std::string locatedName(const std::string& path) {
  if (std::filesystem::path(path).is_absolute()) return oneLine(shortened(path));
  return oneLine(shortened(path)) + " (in " + shownWorkingDirectory() + ")";
}

std::string octal(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

History::History(const std::string& path, Use use, const char* program,
                 const std::string& scratchDirectory)
    : name_(oneLine(shortened(path))),
      path_(path),
      program_(program),
      use_(use),
      deadline_(std::chrono::steady_clock::now() + longestStep()) {
  const BoundedWork step = readStep();
  scratchDirectory_ = scratchDirectory;
  // The check says what the run would: it refuses all the run refuses.
  const bool recording = use == Use::kRecord || use == Use::kCheckRecording;
  const std::string located = locatedName(path);
  // A directory mistyped, or not yet made, is named as such.
  const std::string directory = directoryOf(path);
  if (!existsAt(directory)) {
    throw RunFailure("the history's directory " + locatedName(directory + "/") + " does not exist");
  }
  if (irregularKindOf(directory, Links::kFollow) != "a directory") {
    throw RunFailure("the history's directory " + locatedName(directory + "/") +
                     " is not a directory");
  }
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
    const std::string advice = "or run " + std::string(program) + " with --user USER";
    throw RunFailure("a history in " + shownDirectoryOf(path) +
                     " is refused in a root run: other users may create files there (mode " +
                     octal(*mode) + "), and SQLite opens its journal there by name: keep it in "
                     "a directory only root can write, " + advice);
  }
  if (!checkExisting()) {
    if (recording) {
      if (const std::string refusal = creationRefusal(path, false); !refusal.empty()) {
        throw RunFailure("cannot create " + located + ": " + refusal);
      }
    }
    return;  // made with its first record
  }
  if (recording) {
    if (!writableFile(path)) {
      throw RunFailure("the history " + located + " " + unwritableState(path, errno));
    }
    if (!writableDirectory(directory)) {
      throw RunFailure("cannot write " + located + ": its journal is made beside it, and " +
                       unwritableDirectoryOf(path, errno));
    }
  }
  open(sqlitePath_, use == Use::kRecord ? Opening::kHistory : Opening::kHistoryToRead);
  // A reader never rolls a record back in place, nor lets SQLite make its
  // write-ahead log's files there: it reads a history in either state
  // through a copy of its own.
  if (use != Use::kRecord && walMode_) {
    openPrivateCopy(scratchDirectory, "it is in write-ahead log mode, which the next dorvex "
                                      "run ends");
  } else if (use != Use::kRecord) {
    sqlite3_stmt* probe = nullptr;
    int result =
        sqlite3_prepare_v2(database_->handle, "PRAGMA schema_version", -1, &probe, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (result == SQLITE_READONLY_ROLLBACK) {
      interrupted_ = true;
      openPrivateCopy(scratchDirectory, name_ + "-journal holds a record that was interrupted, "
                                                "which the next dorvex run rolls back");
    }
  }
  checkLayout();
  // The earlier layout: migrated in place by a run that records, before
  // the scan; read as a copy by the others.
  if (earlierLayout_) migrate();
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
  // The header's read and write versions are 2 in write-ahead log mode.
  char header[20] = {};
  if (existing->read(header, sizeof header) == sizeof header &&
      std::string_view(header, 16) == std::string_view("SQLite format 3\0", 16)) {
    walMode_ = header[18] == 2 || header[19] == 2;
  }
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
  open(sqlitePath_, Opening::kHistory);
}

void History::open(const std::string& path, Opening opening) {
  auto database = std::make_unique<Database>();
  const bool history = opening != Opening::kCopy;
  // One thread uses a history: no locking of its own inside SQLite.
  int flags = (opening == Opening::kHistoryToRead ? SQLITE_OPEN_READONLY
               : opening == Opening::kCopy         ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                   : SQLITE_OPEN_READWRITE) |
              SQLITE_OPEN_NOMUTEX;
  // A guarded way's name holds no link; none may be met at it either.
  if (waysAreGuarded() && history) flags |= SQLITE_OPEN_NOFOLLOW;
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
  sqlite3_busy_handler(handle, Database::waitWhileBusy, database.get());
  limitForUntrustedFiles(handle);
  if (history) {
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
  refuseSuperJournal();
}

void History::refuseSuperJournal() const {
  // A rollback journal ends, where its transaction spanned several
  // databases, in the name of the super-journal that SQLite deletes once it
  // has rolled the journal back: the name's length, a checksum and the
  // journal's magic, 16 bytes in all, after the name.
  std::optional<InputFile> journal;
  try {
    journal.emplace(fullPath_ + "-journal", InputFile::Buffering::kUnbuffered, Links::kRefuse,
                    name_ + "-journal");
  } catch (const RunFailure&) {
    return;  // gone meanwhile; whatever is there now SQLite takes alone
  }
  const std::uint64_t size = journal->sizeBytes();
  constexpr std::size_t kTail = 16;
  if (size < kTail) return;
  journal->seek(size - kTail);
  unsigned char tail[kTail];
  if (journal->read(reinterpret_cast<char*>(tail), kTail) != kTail) return;
  constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const std::uint32_t length = static_cast<std::uint32_t>(tail[0]) << 24 |
                               static_cast<std::uint32_t>(tail[1]) << 16 |
                               static_cast<std::uint32_t>(tail[2]) << 8 | tail[3];
  if (length == 0 || !std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), tail + 8)) {
    return;
  }
  std::string named;
  if (length <= 4096 && length <= size - kTail) {
    named.resize(length);
    journal->seek(size - kTail - length);
    named.resize(journal->read(named.data(), length));
    named = named.substr(0, named.find('\0'));
  }
  throw RunFailure("cannot open " + name_ + "-journal: it names a super-journal" +
                   (named.empty() ? "" : " (" + oneLine(shortened(named)) + ")") +
                   ", which SQLite would delete, and dorvex never writes one");
}

void History::confirmIdentity() const {
  if (!identity_) return;
  const std::optional<FileIdentity> now = identityAt(fullPath_);
  const std::optional<EntryStatus> entry = entryStatusAt(fullPath_);
  if (now != identity_ || !entry || (waysAreGuarded() && entry->ownerUser != 0)) {
    throw RunFailure(name_ + " changed while it was opened: another program is using it");
  }
}

void History::openPrivateCopy(const std::string& scratchDirectory, const std::string& why) {
  if (scratchDirectory.empty()) throw RunFailure("cannot read " + name_ + " now: " + why);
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
  // The history and the side files that hold its state, which SQLite then
  // takes up in the copy, beside it.
  copy(fullPath_, kHistoryCopyNames[0]);
  for (const char* suffix : {"-journal", "-wal"}) {
    if (entryStatusAt(fullPath_ + suffix)) {
      copy(fullPath_ + suffix, (std::string(kHistoryCopyNames[0]) + suffix).c_str());
    }
  }
  open((std::filesystem::path(scratchDirectory) / kHistoryCopyNames[0]).string(), Opening::kCopy);
}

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
  earlierLayout_ = number == 1;
  if (earlierLayout_) {
    checkEntries(kSchemaVersion1, "");
  } else {
    checkEntries(kSchema, "sqlite_autoindex_nightly_record_1");
  }
  made_ = true;
}

void History::failDamaged(const std::string& what) const {
  throw RunFailure(name_ + " is damaged: " + what);
}

HistoryRecord History::checkedRecord(std::int64_t id, std::int64_t time, std::string night,
                                     std::int64_t conferences, std::int64_t messages) const {
  const std::string record = "its record " + std::to_string(id);
  if (id <= 0) failDamaged("a record is numbered " + std::to_string(id));
  if (time < 0 || time > kLatestTime) {
    failDamaged(record + " has the time " + std::to_string(time) + ", not one of 1970 to 9999");
  }
  if (!dayOfNight(night)) {
    failDamaged(record + " has the night \"" + oneLine(shortened(night)) + "\", not a date");
  }
  if (conferences < 0 || conferences > kHighestConference) {
    failDamaged(record + " counts " + std::to_string(conferences) + " conferences");
  }
  if (messages < 0 || messages > conferences * kMostCount) {
    failDamaged(record + " has the total " + std::to_string(messages) + " for " +
                std::to_string(conferences) + " conferences");
  }
  return {id, time, std::move(night), static_cast<std::uint64_t>(conferences),
          static_cast<std::uint64_t>(messages)};
}

namespace {

// The first row of `statement` as a record, checked by `check`.
template <typename Check>
std::optional<HistoryRecord> firstRecordOf(Statement& statement, Check check) {
  if (!statement.step()) return std::nullopt;
  return check(statement);
}

// What the newest record holds of each conference, by number (a history's
// numbers are 1 to 9999): its count, nothing when it left the ranking, and
// its name; `known` where any record held it.
struct Latest {
  bool known = false;
  bool changed = false;  // by the record being written
  std::optional<std::uint32_t> messages;
  std::string_view name;  // the bytes of a name that lives as long as this
};
constexpr std::size_t kNumbers = 10000;
using LatestOf = std::vector<Latest>;

// The rows that record `id` adds to `latest`, the counts `sorted` (by
// number): a count row for each conference whose count changed, that came
// or that left, a name row for each whose name is new or changed.
void writeChanges(const History::Database& database, std::int64_t id,
                  const std::vector<const ConferenceCount*>& sorted, LatestOf& latest) {
  Statement addCount(database,
                     "INSERT INTO conference_count (conference, from_record, messages) "
                     "VALUES (?1, ?2, ?3)",
                     "");
  Statement addName(database,
                    "INSERT INTO conference_name (conference, from_record, name, board_name) "
                    "VALUES (?1, ?2, ?3, ?4)",
                    "");
  std::vector<bool> tonight(kNumbers, false);
  for (const ConferenceCount* count : sorted) {
    Latest& was = latest[count->number];
    tonight[count->number] = true;
    if (!was.known || was.messages != count->messages) {
      addCount.bind(1, count->number).bind(2, id).bind(3, count->messages).run();
      was.messages = count->messages;
      was.changed = true;
    }
    if (!was.known || was.name != count->name) {
      addName.bind(1, count->number).bind(2, id).bindText(3, utf8OfBoardText(count->name));
      addName.bindBytes(4, count->name).run();
      was.name = count->name;
      was.changed = true;
    }
    was.known = true;
  }
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    Latest& was = latest[number];
    if (!was.known || tonight[number] || !was.messages) continue;
    addCount.bind(1, number).bind(2, id).bindNull(3).run();  // it left the ranking
    was.messages.reset();
    was.changed = true;
  }
}

// Writes `latest` as latest_state, where anything of it changed.
void saveLatest(const History::Database& database, LatestOf& latest) {
  bool changed = false;
  std::string packed;
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    Latest& entry = latest[number];
    changed = changed || entry.changed;
    entry.changed = false;
    if (!entry.known) continue;
    const std::uint32_t messages = entry.messages.value_or(0);
    const char fixed[] = {static_cast<char>(number & 0xFF),
                          static_cast<char>(number >> 8),
                          static_cast<char>(entry.messages ? 1 : 0),
                          static_cast<char>(messages & 0xFF),
                          static_cast<char>((messages >> 8) & 0xFF),
                          static_cast<char>((messages >> 16) & 0xFF),
                          static_cast<char>(messages >> 24),
                          static_cast<char>(entry.name.size())};
    packed.append(fixed, sizeof fixed);
    packed.append(entry.name);
  }
  if (!changed) return;
  Statement save(database, "INSERT OR REPLACE INTO latest_state (id, state) VALUES (1, ?1)", "");
  save.bindBytes(1, packed).run();
}

// The conferences of `packed` (latest_state's) into `latest`, their names
// viewing `packed`; false when it is not whole.
bool unpackLatest(std::string_view packed, LatestOf& latest) {
  std::uint32_t previous = 0;
  for (std::size_t at = 0; at < packed.size();) {
    if (packed.size() - at < 8) return false;
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at + i]));
    };
    const std::uint32_t number = byte(0) | byte(1) << 8;
    const std::size_t length = byte(7);
    if (number <= previous || number >= kNumbers || packed.size() - at - 8 < length) return false;
    Latest& entry = latest[number];
    entry.known = true;
    if (byte(2) != 0) {
      entry.messages = byte(3) | byte(4) << 8 | byte(5) << 16 |
                       byte(6) << 24;
    }
    entry.name = packed.substr(at + 8, length);
    previous = number;
    at += 8 + length;
  }
  return true;
}

// latest_state as read: each conference's entry, its name viewing the bytes
// read, which it keeps (so it neither copies nor moves). A history without
// records has none. Raises RunFailure "NAME is damaged: its latest state is
// cut short", NAME the history's `historyName`.
class LatestState {
 public:
  LatestState(const History::Database& database, const std::string& historyName) {
    Statement state(database, "SELECT state FROM latest_state WHERE id = 1", "");
    if (state.step()) bytes_ = std::string(state.bytesView(0));
    if (!unpackLatest(bytes_, entries)) {
      throw RunFailure(historyName + " is damaged: its latest state is cut short");
    }
  }
  LatestState(const LatestState&) = delete;
  LatestState& operator=(const LatestState&) = delete;

  LatestOf entries = LatestOf(kNumbers);

 private:
  std::string bytes_;
};

}  // namespace

std::uint64_t History::recordCount() {
  const BoundedWork step = readStep();
  if (!made_) return 0;
  Statement count(*database_, "SELECT count(*) FROM nightly_record", "cannot read " + name_);
  return count.step() ? static_cast<std::uint64_t>(count.integer(0)) : 0;
}

template <typename Row>
HistoryRecord History::recordOf(const Row& row) const {
  return checkedRecord(row.integer(0), row.integer(1), row.text(2).value_or(""), row.integer(3),
                       row.integer(4));
}

void History::checkOrder(const HistoryRecord& earlier, const HistoryRecord& later) const {
  if (earlier.id < later.id && earlier.night < later.night && earlier.time < later.time) return;
  failDamaged("its records " + std::to_string(earlier.id) + " (" + earlier.night + ") and " +
              std::to_string(later.id) + " (" + later.night +
              ") are out of order: a record's number, night and time follow the one before");
}

std::optional<HistoryRecord> History::endRecord(bool newest) {
  if (!made_) return std::nullopt;
  const char* const order = newest ? "DESC" : "ASC";
  Statement end(*database_,
                std::string(kRecordColumns) + "ORDER BY taken_at " + order + ", id " + order +
                    " LIMIT 1",
                "cannot read " + name_);
  if (!end.step()) return std::nullopt;
  const HistoryRecord record = recordOf(end);
  // The first or last by time is the first or last by number and night.
  const char* const most = newest ? "max" : "min";
  Statement ends(*database_,
                 std::string("SELECT (SELECT ") + most + "(id) FROM nightly_record), (SELECT " +
                     most + "(night) FROM nightly_record)",
                 "cannot read " + name_);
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

std::optional<HistoryRecord> History::latestAtOrBefore(std::int64_t time) {
  const BoundedWork step = readStep();
  if (!made_) return std::nullopt;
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
  if (next.step()) checkOrder(record, recordOf(next));
  return record;
}

std::optional<HistoryRecord> History::recordBefore(const HistoryRecord& record) {
  const BoundedWork step = readStep();
  if (!made_) return std::nullopt;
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
  if (!made_) return records;
  Statement from(*database_,
                 std::string(kRecordColumns) + "WHERE night >= ?1 ORDER BY night LIMIT ?2",
                 "cannot read " + name_);
  from.bindText(1, firstNight).bind(2, kMostHistoryDays + 1);
  while (from.step()) {
    records.push_back(recordOf(from));
    if (records.size() > 1) checkOrder(records[records.size() - 2], records.back());
  }
  return records;
}

std::vector<ConferenceCount> History::countsOf(std::int64_t id, Names names) {
  const BoundedWork step = readStep();
  if (!made_) return {};
  const std::string record = "the counts of its record " + std::to_string(id);
  std::int64_t conferences = 0;
  {
    Statement of(*database_, "SELECT conferences FROM nightly_record WHERE id = ?1",
                 "cannot read " + name_);
    of.bind(1, id);
    if (!of.step()) return {};
    conferences = of.integer(0);
  }
  // Each conference's latest count row at or before the record.
  std::vector<ConferenceCount> counts;
  {
    const LatestState latest(*database_, name_);
    Statement rows(*database_,
                   "SELECT conference, messages FROM conference_count WHERE conference = ?1 AND "
                   "from_record <= ?2 ORDER BY from_record DESC LIMIT 1",
                   "cannot read " + name_);
    for (std::uint32_t known = 1; known < kNumbers; ++known) {
      if (!latest.entries[known].known) continue;
      rows.bind(1, known).bind(2, id);
      const bool found = rows.step() && !rows.isNull(1);
      const std::int64_t number = found ? rows.integer(0) : 0;
      const std::int64_t messages = found ? rows.integer(1) : 0;
      rows.reset();
      if (!found) continue;
      if (number < 1 || number > kHighestConference || messages < 0 || messages > kMostCount) {
        failDamaged(record + " hold the conference " + std::to_string(number) + " with " +
                    std::to_string(messages) + " messages, out of range");
      }
      counts.push_back({static_cast<std::uint32_t>(number), "",
                        static_cast<std::uint32_t>(messages)});
    }
  }
  if (static_cast<std::int64_t>(counts.size()) != conferences) {
    failDamaged(record + " are " + std::to_string(counts.size()) + " conferences, not " +
                std::to_string(conferences));
  }
  if (names == Names::kRead) {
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
        count.name = std::string(name);
      }
      named.reset();
    }
  }
  return counts;
}

void History::forEachChangeAfter(std::int64_t id,
                                 const std::function<void(const CountChange&)>& take) {
  const BoundedWork step = readStep();
  if (!made_) return;
  const auto checked = [this](const Statement& row, int column) -> std::optional<std::uint32_t> {
    if (row.isNull(column)) return std::nullopt;
    const std::int64_t messages = row.integer(column);
    if (messages < 0 || messages > kMostCount) {
      failDamaged("a count of its conference " + std::to_string(row.integer(0)) + " is " +
                  std::to_string(messages));
    }
    return static_cast<std::uint32_t>(messages);
  };
  // In the index of the rows by record, only those after `id` are read;
  // each conference's count before its first change is looked up once.
  Statement rows(*database_,
                 "SELECT conference, from_record, messages FROM conference_count "
                 "WHERE from_record > ?1 ORDER BY from_record, conference",
                 "cannot read " + name_);
  rows.bind(1, id);
  Statement before(*database_,
                   "SELECT conference, messages FROM conference_count WHERE conference = ?1 AND "
                   "from_record <= ?2 ORDER BY from_record DESC LIMIT 1",
                   "cannot read " + name_);
  std::vector<std::optional<std::uint32_t>> current(kNumbers);
  std::vector<bool> seen(kNumbers, false);
  while (rows.step()) {
    const std::int64_t number = rows.integer(0);
    const std::int64_t record = rows.integer(1);
    if (number < 1 || number > kHighestConference || record <= id) {
      failDamaged("a count row of its conference " + std::to_string(number) + " is out of range");
    }
    const auto conference = static_cast<std::size_t>(number);
    if (!seen[conference]) {
      seen[conference] = true;
      before.bind(1, number).bind(2, id);
      if (before.step()) current[conference] = checked(before, 1);
      before.reset();
    }
    const CountChange change{static_cast<std::uint32_t>(number), record, current[conference],
                             checked(rows, 2)};
    current[conference] = change.after;
    take(change);
  }
}

std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> History::newestCounts() {
  const BoundedWork step = readStep();
  std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> counts;
  if (!made_) return counts;
  const LatestState latest(*database_, name_);
  for (std::uint32_t number = 1; number < kNumbers; ++number) {
    if (latest.entries[number].known) counts.emplace_back(number, latest.entries[number].messages);
  }
  return counts;
}

std::string History::nameOf(std::uint32_t conference) {
  const BoundedWork step = readStep();
  if (!made_ || conference >= kNumbers) return "";
  const LatestState latest(*database_, name_);
  return std::string(latest.entries[conference].name);
}

void History::migrate() {
  // Written as this version's records, in one transaction: in place, where
  // the run records, the earlier tables set aside under other names until
  // they are read; else into a copy in the scratch directory (in memory
  // without one), the file as it was.
  const bool inPlace = use_ == Use::kRecord;
  const std::string failing = inPlace ? "cannot migrate " + name_ + " to layout version " +
                                            std::to_string(kHistoryVersion)
                                      : "cannot read " + name_;
  std::unique_ptr<Database> source;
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
  Database& target = *database_;
  const Database& from = inPlace ? target : *source;
  const char* const records = inPlace ? "earlier_nightly_record" : "nightly_record";
  const char* const names = inPlace ? "earlier_conference_name" : "conference_name";
  try {
    target.execute("BEGIN IMMEDIATE");
    try {
      // The earlier records are read in the order of their times' index,
      // which has the name of this layout's: that one is made last.
      if (inPlace) {
        target.execute(
            "DROP TABLE first_count;"
            "ALTER TABLE nightly_record RENAME TO earlier_nightly_record;"
            "ALTER TABLE conference_name RENAME TO earlier_conference_name;");
      }
      target.execute(layoutScript(kTimeIndexLast).c_str());
      migrateRecords(from, records, names, target);
      if (inPlace) {
        target.execute("DROP TABLE earlier_nightly_record; DROP TABLE earlier_conference_name;");
      }
      target.execute(layoutScript(kTimeIndexOnly).c_str());
      target.execute("COMMIT");
    } catch (...) {
      target.rollBack();
      throw;
    }
  } catch (const RunFailure& failure) {
    throw RunFailure(failing + ": " + failure.what() +
                     (inPlace ? "; it is left as it was, at layout version 1" : ""));
  }
  if (inPlace) database_->execute("PRAGMA legacy_alter_table = OFF");
}

void History::migrateRecords(const Database& from, const char* records, const char* names,
                             Database& target) const {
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

std::optional<std::int64_t> History::placeOfRecord(std::int64_t time) {
  if (!made_) return std::nullopt;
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

BoundedWork History::readStep() const {
  return BoundedWork("cannot read " + name_, deadline_, longestStep());
}

void History::record(std::int64_t time, const std::vector<ConferenceCount>& counts,
                     const std::string& failing) {
  deadline_ = std::chrono::steady_clock::now() + longestStep();
  const BoundedWork step(failing.empty() ? "cannot write " + name_ : failing, deadline_,
                         longestStep());
  if (!database_) createForRecord();
  Database& database = *database_;
  // The rollback journal, removed at each commit; and the commit synced as
  // the bulletin's rename is, the journal's directory included.
  database.execute("PRAGMA journal_mode = DELETE");
  database.execute("PRAGMA synchronous = EXTRA");
  database.execute("BEGIN IMMEDIATE");
  try {
    // Another run may have made the history meanwhile, or another program
    // put something else at its name.
    checkLayout();
    if (earlierLayout_) {
      throw RunFailure(name_ + " was given layout version 1 by another program during the run");
    }
    if (!made_) {
      database.execute(layoutScript().c_str());
      made_ = true;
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
    if (replaced) {
      // Tonight's earlier record goes: each conference it changed is as it
      // was before it.
      id = *replaced;
      Statement changed(database,
                        "SELECT conference FROM conference_count WHERE from_record = ?1 UNION "
                        "SELECT conference FROM conference_name WHERE from_record = ?1",
                        "");
      changed.bind(1, id);
      Statement count(database,
                      "SELECT messages FROM conference_count WHERE conference = ?1 AND "
                      "from_record < ?2 ORDER BY from_record DESC LIMIT 1",
                      "");
      Statement named(database,
                      "SELECT board_name FROM conference_name WHERE conference = ?1 AND "
                      "from_record < ?2 ORDER BY from_record DESC LIMIT 1",
                      "");
      while (changed.step()) {
        const auto number = static_cast<std::size_t>(changed.integer(0));
        if (number < 1 || number >= kNumbers) continue;
        Latest& entry = latest[number];
        entry = Latest{};
        entry.changed = true;
        count.bind(1, static_cast<std::int64_t>(number)).bind(2, id);
        if (count.step()) {
          entry.known = true;
          if (!count.isNull(0)) entry.messages = static_cast<std::uint32_t>(count.integer(0));
        }
        count.reset();
        named.bind(1, static_cast<std::int64_t>(number)).bind(2, id);
        if (named.step()) entry.name = held.emplace_back(named.bytesView(0));
        named.reset();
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
