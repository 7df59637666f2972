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
#include "run/privileges.h"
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

// Refuses a name in /proc or /dev: the files there are the system's and the
// processes', never a bulletin (/dev/stdout, /proc/self/fd/1).
void refuseSystemTree(const fs::path& path, const std::string& target) {
  std::error_code error;
  const fs::path directory =
      fs::weakly_canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
  if (error) return;
  for (const char* tree : {"/proc", "/dev"}) {
    const std::string text = directory.string();
    if (text == tree || text.starts_with(std::string(tree) + "/")) {
      refuse(target, std::string("it leads into ") + tree + ", where no bulletin belongs");
    }
  }
}

// Refuses the program's own standard output or error as a target.
void refuseOwnOutputs(const fs::path& path, const std::string& target) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return;
  const struct {
    int descriptor;
    const char* what;
  } outputs[] = {{STDOUT_FILENO, "standard output"}, {STDERR_FILENO, "standard error"}};
  for (const auto& output : outputs) {
    struct stat open;
    if (::fstat(output.descriptor, &open) == 0 && open.st_dev == status.st_dev &&
        open.st_ino == status.st_ino) {
      refuse(target, std::string("it is this program's own ") + output.what);
    }
  }
}

FileIdentity identityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}
#endif

// The file that replacing `path` replaces: links followed by the rules of
// the header. Raises RunFailure for a link or file the rules refuse.
std::string destinationOf(const std::string& path, const std::string& target) {
  fs::path current(path);
#ifndef _WIN32
  int links = 0;
  for (;; ++links) {
    refuseSystemTree(current, target);
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0) {
      // A name the file system cannot hold fails before anything is written,
      // in a check as in a run.
      if (errno == ENAMETOOLONG) refuse(target, errorText(errno));
      return current.string();
    }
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
  if (links > 0 && runsAsRoot()) {
    const std::string directory =
        current.has_parent_path() ? current.parent_path().string() : std::string(".");
    if (const std::string refusal = refusalOfDirectory(directory); !refusal.empty()) {
      refuse(target, "it is a link to " + shortened(current.string()) + ", and " + refusal);
    }
  }
  refuseOwnOutputs(current, target);
#endif
  if (const std::optional<std::string> kind = irregularKindOf(current.string())) {
    refuse(target, notRegularReason(*kind));
  }
  return current.string();
}

// A fixed-length file name, new at every call; short whatever the
// destination's length.
std::string temporaryName() {
  static std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "dorvex-";
  for (int i = 0; i < 4; ++i) {
    const unsigned value = random();
    for (int shift = 0; shift < 16; shift += 4) name.push_back(kHex[(value >> shift) & 15]);
  }
  return name + ".tmp";
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target, Writing writing)
    : target_(shortened(target)),
      destination_(destinationOf(existingOrCaseMatchingPath(target), target_)) {
  const fs::path destination(destination_);
  directory_ = destination.has_parent_path() ? destination.parent_path().string() : "";
  name_ = destination.filename().string();
  const auto beside = [this](const std::string& name) {
    return directory_.empty() ? name : (fs::path(directory_) / name).string();
  };
  if (writing == Writing::kCheckOnly) {
    const std::string refusal = creationRefusal(beside(temporaryName()), false);
    if (!refusal.empty()) throw RunFailure("cannot create " + target_ + ": " + refusal);
    return;
  }
#ifdef _WIN32
  // The name is new at every attempt, and created only if no file has it.
  for (int attempt = 0;; ++attempt) {
    temporaryName_ = temporaryName();
    temporary_ = beside(temporaryName_);
    std::error_code error;
    try {
      const SignalsHeldBack heldBack;
      file_.emplace(temporary_, target_, OutputFile::Mode::kCreateNew);
      registerTemporaryFile(temporary_.c_str());
      return;
    } catch (const RunFailure&) {
      if (attempt == 20 || !fs::exists(fs::symlink_status(temporary_, error))) throw;
    }
  }
#else
  const std::string directory = directory_.empty() ? "." : directory_;
  directoryDescriptor_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryDescriptor_ < 0) {
    throw RunFailure("cannot create " + target_ + ": " + errorText(errno));
  }
  try {
    // The name is new at every attempt, and created only if no file has it.
    for (int attempt = 0;; ++attempt) {
      temporaryName_ = temporaryName();
      temporary_ = beside(temporaryName_);
      // A signal between the file's making and its registering would leave
      // it behind.
      const SignalsHeldBack heldBack;
      const int descriptor =
          ::openat(directoryDescriptor_, temporaryName_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
      if (descriptor < 0) {
        if (errno == EEXIST && attempt < 20) continue;
        throw RunFailure("cannot create " + target_ + ": " + errorText(errno));
      }
      registerTemporaryFile(temporary_.c_str());
      try {
        file_.emplace(descriptor, target_);
        temporaryIdentity_ = file_->identity();
      } catch (const RunFailure&) {
        file_.reset();
        ::unlinkat(directoryDescriptor_, temporaryName_.c_str(), 0);
        forgetTemporaryFile();
        throw;
      }
      return;
    }
  } catch (const RunFailure&) {
    ::close(directoryDescriptor_);
    throw;
  }
#endif
}

void ReplacementFile::write(std::string_view bytes) {
  if (file_) file_->write(bytes);
  bytesWritten_ += bytes.size();
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && file_) {
    file_.reset();
#ifdef _WIN32
    std::error_code ignored;
    fs::remove(temporary_, ignored);
#else
    ::unlinkat(directoryDescriptor_, temporaryName_.c_str(), 0);
#endif
    forgetTemporaryFile();
  }
#ifndef _WIN32
  if (directoryDescriptor_ >= 0) ::close(directoryDescriptor_);
#endif
}

#ifdef _WIN32

void ReplacementFile::commit(AfterCommit after) {
  if (!file_) return;  // only checked
  std::error_code error;
  const fs::file_status old = fs::status(destination_, error);
  if (!error && fs::exists(old)) {
    fs::permissions(temporary_, old.permissions() & fs::perms::all, error);
  }
  file_->close(OutputFile::Durability::kFlushedToDisk);
  if (after == AfterCommit::kSignalsHeldUntilExit) holdSignalsUntilExit();
  // The move is written through, so that it survives a power cut.
  if (!MoveFileExA(temporary_.c_str(), destination_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw RunFailure("cannot replace " + target_ + ": " +
                     std::system_category().message(static_cast<int>(GetLastError())));
  }
  committed_ = true;
  forgetTemporaryFile();
}

#else

void ReplacementFile::commit(AfterCommit after) {
  if (!file_) return;  // only checked
  // What carries over from the earlier file: its permission bits, never
  // set-user-ID, set-group-ID or sticky, and, as root, its owner and group.
  struct stat old;
  if (::fstatat(directoryDescriptor_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    if (::geteuid() == 0 && ::fchown(file_->descriptor(), old.st_uid, old.st_gid) != 0) {
      refuse(target_, "cannot give the new file the earlier one's owner: " + errorText(errno));
    }
    if (::fchmod(file_->descriptor(), old.st_mode & 0777) != 0) {
      refuse(target_, "cannot give the new file the earlier one's permissions: " +
                          errorText(errno));
    }
  }
  file_->close(OutputFile::Durability::kFlushedToDisk);
  {
    std::optional<SignalsHeldBack> heldBack;
    if (after == AfterCommit::kSignalsHeldUntilExit) {
      holdSignalsUntilExit();
    } else {
      heldBack.emplace();
    }
    struct stat now;
    if (::fstatat(directoryDescriptor_, temporaryName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(now) != temporaryIdentity_) {
      refuse(target_, "another program moved its new contents away during the run");
    }
    if (::renameat(directoryDescriptor_, temporaryName_.c_str(), directoryDescriptor_,
                   name_.c_str()) != 0) {
      refuse(target_, errorText(errno));
    }
    committed_ = true;
    forgetTemporaryFile();
  }
  // Has the system put the directory (its list of names) on the disk, so
  // that the rename survives a power cut. Some file systems cannot flush a
  // directory; theirs is written anyway.
  if (::fsync(directoryDescriptor_) != 0 && errno != EINVAL && errno != ENOTSUP) {
    throw RunFailure("cannot flush the directory of " + target_ + ": " + errorText(errno) +
                     " (the new file is in place, but may not survive a power cut)");
  }
}

#endif

}  // namespace dorvex
