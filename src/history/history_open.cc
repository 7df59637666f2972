// Opening a history: its directory and the way to it, the file at its name,
// the side files SQLite would take beside it, and, for a reader, a copy of
// its own where the history is in a state SQLite would change as it reads.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "base/quoting.h"
#include "base/run_failure.h"
#include "history/history.h"
#include "history/history_layout.h"
#include "history/history_rows.h"
#include "history/sqlite_database.h"
#include "files/file_refusals.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"

namespace dorvex {

const bool kHistoryAvailable = true;

namespace {

// The side files SQLite opens by name beside a database.
constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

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

History::History(const std::string& path, Use use, HistoryOptions options)
    : name_(oneLine(shortened(path))),
      path_(path),
      ways_(options.ways != nullptr ? *options.ways : resolverInUse()),
      program_(ways_.program()),
      use_(use),
      scratchDirectory_(std::move(options.scratchDirectory)),
      deadline_(std::chrono::steady_clock::now() + longestStep()) {
  const BoundedWork step = readStep();
  const std::string& scratchDirectory = scratchDirectory_;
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
  sqlitePath_ = ways_.systemPathOf(path);
  if (sqlitePath_.empty()) {
    throw RunFailure((recording ? "cannot create " : "cannot open ") + name_ + ": " +
                     errorText(errno));
  }
  // SQLite makes, reads and removes its journal beside the history by
  // name: in a root run, no other user may make files there.
  if (const std::optional<std::uint32_t> mode = ways_.sharedDirectoryMode(path)) {
    const std::string advice = "or run " + std::string(program_) + " with --user USER";
    throw RunFailure("a history in " + shownDirectoryOf(path) +
                     " is refused in a root run: other users may create files there (mode " +
                     octal(*mode) + "), and SQLite opens its journal there by name: keep it in "
                     "a directory only root can write, " + advice);
  }
  if (!checkExisting()) {
    if (recording) {
      if (const Refusal refusal = creationRefusal(path, false, program_)) {
        throw RunFailure("cannot create " + located + ": " + refusal.why());
      }
    }
    return;  // made with its first record
  }
  if (recording) {
    if (!writableFile(path)) {
      throw RunFailure("the history " + located + " " + unwritableState(path, errno, program_));
    }
    if (!writableDirectory(directory)) {
      throw RunFailure("cannot write " + located + ": its journal is made beside it, and " +
                       unwritableDirectoryOf(path, errno, program_));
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
}

History::~History() = default;

bool History::checkExisting() {
  std::optional<InputFile> existing =
      InputFile::openIfExists(path_, InputFile::Buffering::kUnbuffered);
  if (!existing) return false;
  // Refused as DORVEX.CFG is.
  if (const Refusal refusal = othersFileRefusal(*existing, program_)) {
    throw RunFailure(refusal.why());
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
  auto database = std::make_unique<HistoryDatabase>();
  const bool history = opening != Opening::kCopy;
  // One thread uses a history: no locking of its own inside SQLite.
  int flags = (opening == Opening::kHistoryToRead ? SQLITE_OPEN_READONLY
               : opening == Opening::kCopy         ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                   : SQLITE_OPEN_READWRITE) |
              SQLITE_OPEN_NOMUTEX;
  // A guarded way's name holds no link; none may be met at it either.
  if (ways_.guarded() && history) flags |= SQLITE_OPEN_NOFOLLOW;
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
  sqlite3_busy_handler(handle, HistoryDatabase::waitWhileBusy, database.get());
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
  if (now != identity_ || !entry || (ways_.guarded() && entry->ownerUser != 0)) {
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

}  // namespace dorvex
