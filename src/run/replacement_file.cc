#include "run/replacement_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run/dry_run.h"
#include "run/file_names.h"
#include "run/interruption.h"
#include "run/run_failure.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// Links followed at most, as the system does.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
  throw RunFailure("cannot replace " + target + ": " + why);
}

#ifndef _WIN32
// Whether the link at `link` may be followed by the protected-links rule.
bool mayFollow(const fs::path& link, const struct stat& linkStatus) {
  const fs::path directory = link.has_parent_path() ? link.parent_path() : ".";
  struct stat directoryStatus;
  if (::stat(directory.c_str(), &directoryStatus) != 0) return true;
  const bool openToAll =
      (directoryStatus.st_mode & S_ISVTX) && (directoryStatus.st_mode & S_IWOTH);
  return !openToAll || linkStatus.st_uid == ::geteuid() ||
         linkStatus.st_uid == directoryStatus.st_uid;
}
#endif

// The file that replacing `path` replaces: links followed by the rules of
// the header. Raises RunFailure for a link or file the rules refuse.
std::string destinationOf(const std::string& path, const std::string& target) {
  fs::path current(path);
#ifndef _WIN32
  for (int links = 0;; ++links) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0) return current.string();
    if (!S_ISLNK(status.st_mode)) break;
    if (links == kMaxLinks) refuse(target, "too many levels of links");
    if (!mayFollow(current, status)) {
      refuse(target, "it is a link in a directory that anyone may write (sticky), "
                     "and it belongs to neither this user nor the directory's owner");
    }
    std::error_code error;
    const fs::path leadsTo = fs::read_symlink(current, error);
    if (error) refuse(target, error.message());
    current = leadsTo.is_absolute() ? leadsTo : current.parent_path() / leadsTo;
  }
#endif
  if (const std::optional<std::string> kind = irregularKindOf(current.string())) {
    refuse(target, notRegularReason(*kind));
  }
  return current.string();
}

// A fixed-length name, new at every call, for the temporary file beside
// `destination`; short whatever the destination's length.
std::string temporaryNameBeside(const std::string& destination) {
  static std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "dorvex-";
  for (int i = 0; i < 4; ++i) {
    const unsigned value = random();
    for (int shift = 0; shift < 16; shift += 4) name.push_back(kHex[(value >> shift) & 15]);
  }
  name += ".tmp";
  const fs::path directory = fs::path(destination).parent_path();
  return directory.empty() ? name : (directory / name).string();
}

// Has the system put the directory of `path` (its list of names) on the
// disk, so that a rename in it survives a power cut.
void flushDirectoryOf(const std::string& path, const std::string& target) {
#ifdef _WIN32
  (void)path;
  (void)target;  // the move is written through (MOVEFILE_WRITE_THROUGH)
#else
  const fs::path parent = fs::path(path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int errorNumber = descriptor < 0 ? errno : 0;
  if (descriptor >= 0) {
    if (::fsync(descriptor) != 0) errorNumber = errno;
    ::close(descriptor);
  }
  // Some file systems cannot flush a directory; theirs is written anyway.
  if (errorNumber != 0 && errorNumber != EINVAL && errorNumber != ENOTSUP) {
    throw RunFailure("cannot flush the directory of " + target + ": " +
                     errorText(errorNumber) +
                     " (the new file is in place, but may not survive a power cut)");
  }
#endif
}

// Puts `from` in the place of `to`; the error's text, or empty.
std::string renameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (!MoveFileExA(from.c_str(), to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::system_category().message(static_cast<int>(GetLastError()));
  }
  return "";
#else
  return ::rename(from.c_str(), to.c_str()) == 0 ? "" : errorText(errno);
#endif
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target)
    : target_(shortened(target)),
      destination_(destinationOf(existingOrCaseMatchingPath(target), target_)) {
  if (DryRun::active() != nullptr) {
    const std::string refusal = creationRefusal(temporaryNameBeside(destination_), false);
    if (!refusal.empty()) throw RunFailure("cannot create " + target_ + ": " + refusal);
    return;
  }
  // The name is new at every attempt, and created only if no file has it.
  for (int attempt = 0;; ++attempt) {
    temporary_ = temporaryNameBeside(destination_);
    std::error_code error;
    try {
      // A signal between the file's making and its registering would leave
      // it behind.
      const SignalsHeldBack heldBack;
      file_.emplace(temporary_, target_, OutputFile::Mode::kCreateNew);
      registerTemporaryFile(temporary_.c_str());
      return;
    } catch (const RunFailure&) {
      if (attempt == 20 || !fs::exists(fs::symlink_status(temporary_, error))) throw;
    }
  }
}

void ReplacementFile::write(std::string_view bytes) {
  if (file_) {
    file_->write(bytes);
  } else {
    bytesCounted_ += bytes.size();
  }
}

ReplacementFile::~ReplacementFile() {
  if (committed_ || !file_) return;
  file_.reset();
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  forgetTemporaryFile();
}

void ReplacementFile::commit() {
  if (DryRun* dry = DryRun::active()) {
    dry->bulletinDestination = destination_;
    dry->bulletinBytes = bytesCounted_;
    return;
  }
  std::error_code error;
  const fs::file_status old = fs::status(destination_, error);
  if (!error && fs::exists(old)) {
    fs::permissions(temporary_, old.permissions(), error);
  }
  file_->close(OutputFile::Durability::kFlushedToDisk);
  {
    const SignalsHeldBack heldBack;
    const std::string failure = renameOver(temporary_, destination_);
    if (!failure.empty()) throw RunFailure("cannot replace " + target_ + ": " + failure);
    committed_ = true;
    forgetTemporaryFile();
  }
  flushDirectoryOf(destination_, target_);
}

}  // namespace dorvex
