// The POSIX part of ReplacementFile: links followed by the protected-links
// rule, the directory opened once, the temporary file made in it and set up
// through its descriptor, the rename in it.

#include "files/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "files/output_file.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

// Links followed at most, as the system does.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
  throw RunFailure("cannot replace " + target + ": " + why);
}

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
  // The working directory as the system names it is canonical already.
  const fs::path directory = path.has_parent_path()
                                 ? fs::weakly_canonical(path.parent_path(), error)
                                 : fs::current_path(error);
  if (error) return;
  for (const char* tree : {"/proc", "/dev"}) {
    const std::string text = directory.string();
    if (text == tree || text.starts_with(std::string(tree) + "/")) {
      refuse(target, std::string("it leads into ") + tree + ", where no bulletin belongs");
    }
  }
}

// Refuses the program's own standard output or error as a target, the file
// that `status` describes.
void refuseOwnOutputs(const struct stat& status, const std::string& target) {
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
}  // namespace

// The file that replacing `path` replaces: links followed by the rules of
// the header. Raises RunFailure for a link or file the rules refuse.
std::string ReplacementFile::destinationOf(const std::string& path, const std::string& target) {
  if (waysAreGuarded()) {
    // The resolver refuses every way another user could change; the links
    // are then followed as for any run, through directories only root can
    // change.
    resolvePath(path, LastLink::kFollow);
  }
  fs::path current(path);
  int links = 0;
  struct stat status;
  for (;; ++links) {
    refuseSystemTree(current, target);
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
  // The file is the one the last look found: not a link.
  refuseOwnOutputs(status, target);
  if (const std::optional<std::string> kind = irregularKindOf(current.string())) {
    refuse(target, notRegularReason(*kind));
  }
  return current.string();
}

void ReplacementFile::createTemporary() {
  directoryDescriptor_ = openResolvedDirectory(directory_);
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
      registerTemporaryFile(directoryDescriptor_, temporaryName_.c_str());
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
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && file_) {
    file_.reset();
    ::unlinkat(directoryDescriptor_, temporaryName_.c_str(), 0);
    forgetTemporaryFile();
  }
  if (directoryDescriptor_ >= 0) ::close(directoryDescriptor_);
}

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
      // Gone since the look just above: moved away in between.
      refuse(target_, errno == ENOENT ? "another program moved its new contents away during the run"
                                      : errorText(errno));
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

}  // namespace dorvex
